/*
 * Keeps the gift page of one user and tells its viewers through changed() and message(). refresh()
 * clears the page, loads the first answer and builds the searchable catalogue from it;
 * loadEarlier() adds older gifts behind it. Both compare `_generation` after waiting, so an answer
 * overtaken by a newer refresh is dropped. send() runs beside them under its own `_busy` flag,
 * keeps the nonce of an unacknowledged send for the retry, and ends a successful one with a
 * refresh. The coroutines hold a QPointer to the object, because it may be destroyed while they
 * wait.
 */
#include "screens/profile/profile_gifts_state.h"

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QTextBoundaryFinder>
#include <QtCore/QVarLengthArray>

#include <stdexcept>

#include "screens/profile/mavu_profile_texts.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_secure_random.h"
#include "services/profile/mavu_profile_operations.h"

QString mavuGiftSearchText(const QString& text) {
  // Lowering comes first, so the capital "Ё" is caught by the one replacement below: " Ёлка "
  // becomes "елка".
  QString lowered = text.toLower();
  lowered.replace(QChar(0x0451), QChar(0x0435));
  return lowered.trimmed();
}

// The site's own port stands for the standard one: the service's pictures
// come from where its gateway is.
std::optional<QUrl> mavuGiftArt(const MavuGift& gift, const QUrl& site) {
  // Strict parsing makes a malformed link invalid instead of letting QUrl repair it.
  const QUrl url(gift.imageUrl, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https")) return std::nullopt;
  if (url.host().isEmpty() || url.host().compare(site.host(), Qt::CaseInsensitive) != 0)
    return std::nullopt;
  if (!url.userInfo().isEmpty()) return std::nullopt;
  // A missing port counts as 443 on both sides, so ":443" matches a site without a port, while a
  // site on 8443 accepts only 8443.
  if (url.port(443) != site.port(443)) return std::nullopt;
  return url;
}

QString mavuGiftName(const MavuGift& gift) {
  return gift.name.value_or(mavuProfileText("Подарок"));
}

QString mavuGiftSenderAndDate(const MavuGift& gift) {
  QStringList parts;
  if (!gift.senderName.isEmpty()) parts << gift.senderName;
  if (gift.sentAt.isValid()) {
    parts << gift.sentAt.toLocalTime().toString(QStringLiteral("dd.MM.yyyy"));
  }
  return parts.join(QStringLiteral(" · "));
}

std::optional<QString> mavuGiftNoteError(const QString& note) {
  // Counted in UTF-32, so an emoji stored as two QChars is one symbol. Exactly 200 pass, 201 give
  // the error.
  if (note.trimmed().toUcs4().size() > 200) return mavuProfileText("Не больше 200 символов");
  return std::nullopt;
}

int mavuGraphemeCount(const QString& text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  // The finder starts at 0 and each boundary after it closes one character; at the end it returns
  // -1. An "e" with a combining accent has its first boundary at 2 and counts once; an empty text
  // gives 0.
  int count = 0;
  while (finder.toNextBoundary() > 0) ++count;
  return count;
}

QString mavuGiftNonce() { return secureRandomHexId(); }

// `_operations` is declared before `_site` and so is ready when the site is read from it. Nothing
// is loaded here: the state reads as loading until refresh() is called and answered.
ProfileGiftsState::ProfileGiftsState(MavuProfileOperations operations, QString title,
                                     bool ownProfile, std::optional<QString> userId,
                                     QObject* parent)
    : QObject(parent),
      _operations(operations),
      _title(std::move(title)),
      _ownProfile(ownProfile),
      _userId(std::move(userId)),
      _site(_operations.siteUrl()),
      _nonces(&mavuGiftNonce) {}

ProfileGiftsState::~ProfileGiftsState() { ++_generation; }

// The first page comes before the older ones, and the first entry with an id wins when pages
// overlap. Entries without an id count as one: ids 7, none, 7, none, 5 give 7, none, 5.
QList<MavuGift> ProfileGiftsState::received() const {
  QList<MavuGift> entries;
  if (!_answer) return entries;
  QList<MavuGift> all = _answer->received;
  all.append(_earlierReceived);
  QSet<qint64> seen;
  bool seenWithoutId = false;
  for (const MavuGift& entry : all) {
    const auto& id = entry.id;
    if (id) {
      if (seen.contains(*id)) continue;
      seen.insert(*id);
    } else {
      if (seenWithoutId) continue;
      seenWithoutId = true;
    }
    entries.append(entry);
  }
  return entries;
}

QString ProfileGiftsState::cursor() const {
  // `_loadedEarlier` tells "no older page read yet" from "the last one reached". Without it an
  // ended list would fall back to the first answer's cursor and load the same page again.
  if (_loadedEarlier) return _nextCursor.value_or(QString());
  return _answer ? _answer->nextCursor : QString();
}

bool ProfileGiftsState::canViewReceived() const { return !_answer || _answer->canViewReceived; }

MavuGiftCatalog::MavuGiftCatalog(const MavuGiftsPage& answer) : _categories(answer.categories) {
  QHash<qint64, qsizetype> places;
  for (qsizetype i = 0; i < _categories.size(); ++i) {
    places.insert(_categories.at(i).id, i);
    // Filled in step with `_categories`, so one index serves both lists.
    _categoryNames.append(mavuGiftSearchText(_categories.at(i).name));
  }
  _entries.reserve(answer.catalog.size());
  for (const MavuGift& gift : answer.catalog) {
    Entry entry;
    entry.gift = gift;
    // A category id that the answer does not list gives -1, and the gift is then found by its own
    // name alone.
    if (gift.categoryId) entry.categoryPlace = places.value(*gift.categoryId, -1);
    // Goes through mavuGiftName(), so a gift without a name is found under the word shown for it.
    entry.searchName = mavuGiftSearchText(mavuGiftName(gift));
    _entries.append(std::move(entry));
  }
}

QList<MavuGift> MavuGiftCatalog::shown(std::optional<qint64> category,
                                       const QString& search) const {
  const QString query = mavuGiftSearchText(search);
  // Whether each category's name holds the query, once per keystroke.
  QVarLengthArray<bool, 64> categoryMatches(_categoryNames.size());
  for (qsizetype i = 0; i < _categoryNames.size(); ++i) {
    categoryMatches[i] = !query.isEmpty() && _categoryNames.at(i).contains(query);
  }
  QList<MavuGift> shown;
  shown.reserve(_entries.size());
  for (const Entry& entry : _entries) {
    // A gift without a category never equals a chosen one and is left out.
    if (category && entry.gift.categoryId != category) continue;
    if (!query.isEmpty() && !entry.searchName.contains(query) &&
        !(entry.categoryPlace >= 0 && categoryMatches[entry.categoryPlace])) {
      continue;
    }
    shown.append(entry.gift);
  }
  return shown;
}

QList<ProfileGiftsState::Category> ProfileGiftsState::categories() const {
  return _catalog.categories();
}

// The choice is kept even when the catalogue lacks it. While a refresh has emptied the catalogue
// no category applies, and the old choice works again if the new answer still has it.
std::optional<qint64> ProfileGiftsState::effectiveCategory() const {
  if (!_selectedCategory) return std::nullopt;
  for (const Category& category : categories()) {
    if (category.id == *_selectedCategory) return _selectedCategory;
  }
  return std::nullopt;
}

void ProfileGiftsState::selectCategory(std::optional<qint64> id) {
  _selectedCategory = id;
  Q_EMIT changed();
}

void ProfileGiftsState::setSearch(const QString& search) {
  if (search == _search) return;
  _search = search;
  Q_EMIT changed();
}

QList<MavuGift> ProfileGiftsState::shownCatalog() const {
  return _answer ? _catalog.shown(effectiveCategory(), _search) : QList<MavuGift>();
}

bool ProfileGiftsState::canSend() const {
  if (_ownProfile || !_answer || !_userId) return false;
  // The service's permission counts only when the answer is about the very user the gift would go
  // to.
  return _answer->canSend && _answer->profileId == *_userId;
}

std::optional<ProfileGiftsState::PendingSend> ProfileGiftsState::pendingSend(qint64 giftId) const {
  const auto it = _pendingSends.constFind(giftId);
  if (it == _pendingSends.constEnd()) return std::nullopt;
  return *it;
}

QCoro::Task<void> ProfileGiftsState::refresh() {
  QPointer<ProfileGiftsState> self(this);
  // The new number makes requests already under way stale, both an older refresh and a
  // loadEarlier().
  const quint64 generation = ++_generation;
  _loading = true;
  _error.reset();
  _answer.reset();
  _catalog = MavuGiftCatalog();
  _earlierReceived.clear();
  _nextCursor.reset();
  _loadedEarlier = false;
  // A stale loadEarlier() returns without clearing its flag, so it is cleared here. Category,
  // search and pending sends survive a refresh.
  _loadingEarlier = false;
  Q_EMIT changed();
  std::optional<MavuGiftsPage> answer;
  QString failure;
  try {
    auto pending = _operations.profileGifts(_userId);
    answer = co_await std::move(pending);
  } catch (const MavuApiException& error) {
    failure = error.message() + mavuProfileText(". Повторить");
  } catch (...) {
    failure = mavuProfileText("Не удалось загрузить подарки. Повторить");
  }
  // `self` is tested first, because `_generation` can be read only while the object lives.
  if (!self || generation != _generation) co_return;
  _loading = false;
  if (answer) {
    _answer = std::move(answer);
    // Built from the member, since `answer` has just been moved from.
    _catalog = MavuGiftCatalog(*_answer);
  } else {
    _error = failure;
  }
  Q_EMIT changed();
}

QCoro::Task<void> ProfileGiftsState::loadEarlier() {
  const QString before = cursor();
  if (_loadingEarlier || before.isEmpty() || !_answer) co_return;
  QPointer<ProfileGiftsState> self(this);
  // Only read, not raised: an older page adds to the current answer and does not replace it.
  const quint64 generation = _generation;
  _loadingEarlier = true;
  Q_EMIT changed();
  std::optional<MavuGiftsPage> page;
  try {
    auto pending = _operations.profileGifts(_userId, before);
    page = co_await std::move(pending);
  } catch (...) {
  }
  // A refresh meanwhile made this page stale: it is dropped.
  if (!self || generation != _generation) co_return;
  _loadingEarlier = false;
  if (page) {
    // On failure neither the list nor the cursor changes, so the same page can be asked for again.
    _earlierReceived.append(page->received);
    const QString next = page->nextCursor;
    _nextCursor = next.isEmpty() ? std::nullopt : std::optional<QString>(next);
    _loadedEarlier = true;
  } else {
    Q_EMIT message(mavuProfileText("Не удалось загрузить подарки"));
  }
  Q_EMIT changed();
}

QCoro::Task<void> ProfileGiftsState::send(MavuGift gift, Confirm confirm) {
  const auto id = gift.id;
  if (_busy || _sendingGiftId || !id || !_userId || _ownProfile) co_return;
  QPointer<ProfileGiftsState> self(this);
  // Set before the dialog opens, so a second send cannot start while the first is still being
  // confirmed. `_sendingGiftId` covers only the request itself.
  _busy = true;
  Q_EMIT changed();
  const auto pending = pendingSend(*id);
  auto asking = confirm(gift, pending ? pending->note : QString());
  const std::optional<QString> note = co_await std::move(asking);
  if (!self) co_return;
  // Cancelling leaves an earlier pending entry for this gift as it was.
  if (!note) {
    _busy = false;
    Q_EMIT changed();
    co_return;
  }
  QString nonce;
  if (pending) {
    nonce = pending->nonce;
  } else {
    try {
      nonce = _nonces();
    } catch (...) {
      _busy = false;
      Q_EMIT message(mavuProfileText("Не удалось подтвердить отправку. Повторите попытку."));
      Q_EMIT changed();
      co_return;
    }
  }
  // Stored before the request goes out: if the outcome stays unknown, the next try finds the same
  // nonce. When no nonce could be made, nothing is stored or sent.
  _pendingSends.insert(*id, {nonce, *note});
  _sendingGiftId = id;
  Q_EMIT changed();
  std::optional<MavuGiftSent> answer;
  QString failure;
  try {
    auto sending = _operations.sendProfileGift(*id, nonce, *note, *_userId);
    answer = co_await std::move(sending);
  } catch (const MavuApiException& error) {
    failure = error.message();
  } catch (...) {
    failure = mavuProfileText("Не удалось подтвердить отправку. Повторите попытку.");
  }
  if (!self) co_return;
  _busy = false;
  _sendingGiftId.reset();
  if (answer) {
    // Once acknowledged the entry goes, so the next send of this gift gets a fresh nonce.
    _pendingSends.remove(*id);
    Q_EMIT message(answer->repeat ? mavuProfileText("Подарок уже доставлен")
                                  : mavuProfileText("Подарок отправлен"));
    Q_EMIT changed();
    auto refreshing = refresh();
    co_await std::move(refreshing);
    co_return;
  }
  Q_EMIT message(failure);
  Q_EMIT changed();
}
