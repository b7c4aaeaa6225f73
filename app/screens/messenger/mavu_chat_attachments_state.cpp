/*
 * Holds what an attachments view shows: one page of items, the chosen category and the outcome of
 * the last actions. Filtering happens on each request, so a new page or category needs no further
 * bookkeeping. Loading history, copying and opening links go through callbacks handed in at
 * construction, and a missing one is checked for before use. The changes are announced by
 * changed(), after the fields are set, so a listener can read the whole state right away.
 */
#include "screens/messenger/mavu_chat_attachments_state.h"

#include <QPointer>

#include "screens/messenger/chat_texts.h"

MavuChatAttachmentsState::MavuChatAttachmentsState(MavuChatAttachmentPage first,
                                                   LoadEarlier loadEarlier, bool linksOnly,
                                                   MavuChatAttachmentsSeams seams, QObject* parent)
    : QObject(parent),
      _page(std::move(first)),
      _loadEarlier(std::move(loadEarlier)),
      _linksOnly(linksOnly),
      _seams(std::move(seams)) {}

MavuChatAttachmentsState::~MavuChatAttachmentsState() = default;

const QList<MavuChatAttachmentCategory>& MavuChatAttachmentsState::categories() {
  using C = MavuChatAttachmentCategory;
  // This order is the order of the chips, and the view matches chips to categories by index.
  static const QList<C> list = {C::all, C::images, C::videos, C::voice, C::music, C::files};
  return list;
}

QString MavuChatAttachmentsState::label(MavuChatAttachmentCategory category) {
  // A new category needs a case here, in icon() and in contains(); without one it gets an empty
  // label, an empty icon name and no items.
  switch (category) {
    case MavuChatAttachmentCategory::all:
      return chatText(QStringLiteral("Все"));
    case MavuChatAttachmentCategory::images:
      return chatText(QStringLiteral("Фото"));
    case MavuChatAttachmentCategory::videos:
      return chatText(QStringLiteral("Видео"));
    case MavuChatAttachmentCategory::voice:
      return chatText(QStringLiteral("Голосовые"));
    case MavuChatAttachmentCategory::music:
      return chatText(QStringLiteral("Музыка"));
    case MavuChatAttachmentCategory::files:
      return chatText(QStringLiteral("Файлы"));
  }
  return {};
}

QString MavuChatAttachmentsState::icon(MavuChatAttachmentCategory category) {
  switch (category) {
    case MavuChatAttachmentCategory::all:
      return QStringLiteral("attach_file");
    case MavuChatAttachmentCategory::images:
      return QStringLiteral("image");
    case MavuChatAttachmentCategory::videos:
      return QStringLiteral("movie");
    case MavuChatAttachmentCategory::voice:
      return QStringLiteral("graphic_eq");
    case MavuChatAttachmentCategory::music:
      return QStringLiteral("music_note");
    case MavuChatAttachmentCategory::files:
      return QStringLiteral("description");
  }
  return {};
}

// Related kinds share a category: graffiti counts as an image and a circle as a video. A kind that
// no case names, such as "link", appears only under all.
bool MavuChatAttachmentsState::contains(MavuChatAttachmentCategory category, const QString& kind) {
  switch (category) {
    case MavuChatAttachmentCategory::all:
      return true;
    case MavuChatAttachmentCategory::images:
      return kind == QLatin1String("image") || kind == QLatin1String("graffiti");
    case MavuChatAttachmentCategory::videos:
      return kind == QLatin1String("video") || kind == QLatin1String("circle");
    case MavuChatAttachmentCategory::voice:
      return kind == QLatin1String("voice");
    case MavuChatAttachmentCategory::music:
      return kind == QLatin1String("music");
    case MavuChatAttachmentCategory::files:
      return kind == QLatin1String("file") || kind == QLatin1String("document");
  }
  return false;
}

void MavuChatAttachmentsState::setCategory(MavuChatAttachmentCategory category) {
  if (_linksOnly || category == _category) return;
  _category = category;
  // Sent before changed(), so a listener can reset its scroll position before the rows are
  // replaced.
  Q_EMIT categoryChanged();
  Q_EMIT changed();
}

QList<MavuChatAttachmentItem> MavuChatAttachmentsState::shownItems() const {
  QList<MavuChatAttachmentItem> shown;
  for (const MavuChatAttachmentItem& item : _page.items) {
    if (contains(_category, item.kind)) shown.append(item);
  }
  return shown;
}

QStringList MavuChatAttachmentsState::photoIds() const {
  QStringList ids;
  for (const MavuChatAttachmentItem& item : _page.items) {
    // Goes by the images category and not by the chosen one, so the list is the same under every
    // chip; graffiti is included.
    if (contains(MavuChatAttachmentCategory::images, item.kind)) ids.append(item.id);
  }
  return ids;
}

QString MavuChatAttachmentsState::emptyText() const {
  // While earlier history remains, the text speaks only of the loaded part, since older messages
  // may still hold something.
  if (_linksOnly) {
    return chatText(_page.hasEarlier ? QStringLiteral("В загруженной истории ссылок нет")
                                     : QStringLiteral("Ссылок нет"));
  }
  return chatText(_page.hasEarlier ? QStringLiteral("В загруженной истории вложений нет")
                                   : QStringLiteral("Вложений нет"));
}

std::optional<QString> MavuChatAttachmentsState::statusLine() const {
  // A failed copy or open outranks a failed load, which shows again once the link error is
  // cleared. No value means that there is nothing to report.
  if (_error) return _error;
  if (_failed) return chatText(QStringLiteral("Не удалось загрузить историю"));
  return std::nullopt;
}

QCoro::Task<void> MavuChatAttachmentsState::loadEarlier() {
  // One load at a time: a second call during a load ends here without a signal.
  if (_loading || !_loadEarlier) co_return;
  QPointer<MavuChatAttachmentsState> self(this);
  _loading = true;
  _failed = false;
  Q_EMIT changed();
  std::optional<MavuChatAttachmentPage> page;
  try {
    auto loading = _loadEarlier();
    page = co_await std::move(loading);
  } catch (...) {
    // The reason for the failure is dropped; an empty page value is what marks it below.
    page.reset();
  }
  // The object may have been destroyed during the wait, so this comes before any member is
  // touched.
  if (!self) co_return;
  _loading = false;
  if (page) {
    // The new page replaces the old one and is not appended, so the callback has to return
    // everything that should be shown. After a failure the old page stays.
    _page = std::move(*page);
  } else {
    _failed = true;
  }
  Q_EMIT changed();
}

void MavuChatAttachmentsState::copyLink(const QString& address) {
  // A missing callback counts as a failure. The link copied earlier then keeps its mark, as
  // _copied changes only on success.
  if (_seams.copy && _seams.copy(address)) {
    _copied = address;
    _error.reset();
  } else {
    _error = chatText(QStringLiteral("Не удалось скопировать ссылку"));
  }
  Q_EMIT changed();
}

void MavuChatAttachmentsState::openLink(const QString& address) {
  _error.reset();
  const QUrl url(address);
  // The order of the tests matters: the callback is called only if it exists and the address
  // parsed as valid, and its own false is reported in the same way.
  if (!_seams.openUrl || !url.isValid() || !_seams.openUrl(url)) {
    _error = chatText(QStringLiteral("Не удалось открыть ссылку"));
  }
  Q_EMIT changed();
}
