/*
 * Builds a searchable, single-choice list and runs it in a bottom sheet as an awaitable question.
 * Input goes from the widgets into MavuMusicPickerState, whose changed() calls sync(), and sync()
 * redraws the whole content from that state. The body is a stack of four pages (progress, retry,
 * message, list), of which one shows at a time. Confirming emits the selected id;
 * showMavuMusicPicker() stores it, closes the sheet and returns it once the sheet has closed, or
 * returns none if nothing was confirmed.
 */
#include "widgets/composer/mavu_music_pickers.h"

#include <QtCore/QPointer>
#include <QtCore/QSignalBlocker>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_signal_wait.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_row_mirror.h"
#include "widgets/composer/mavu_composer_texts.h"

namespace {

// The item's own text holds the title; these roles carry the id for the click handlers and the
// subtitle for the delegate.
constexpr int kIdRole = Qt::UserRole + 1;
constexpr int kSubtitleRole = Qt::UserRole + 2;

// Rows: the picker's icon, the title and subtitle on one line each, and a
// check mark on the selected row.
class PickerRowDelegate : public QStyledItemDelegate {
 public:
  PickerRowDelegate(QString icon, QObject* parent)
      : QStyledItemDelegate(parent), _icon(std::move(icon)) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    // Two text lines plus 20 px: 8 above, 2 between and 10 below, so a 16 px line gives a 52 px
    // row. A row without a subtitle gets the same height, which the list's uniform item sizes
    // depend on.
    return QSize(option.rect.width(), option.fontMetrics.height() * 2 + 20);
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // The view uses one painter for many rows, so the pen, font and mirroring set here must be
    // undone by the restore at the end.
    painter->save();
    const QRect row = option.rect;
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    if (selected) painter->fillRect(row, MavuColors::secondary().lighter(170));
    if (option.state.testFlag(QStyle::State_HasFocus)) {
      painter->setPen(QPen(MavuColors::secondary(), 2));
      // A 2 px pen straddles the line it draws; the inset keeps the whole stroke inside the row,
      // where a neighbour's painting doesn't cut it.
      painter->drawRect(row.adjusted(1, 1, -2, -2));
    }
    const QColor text = selected ? QColor(Qt::black) : MavuColors::text();
    const MavuRowMirror mirror(option);
    mirror.begin(*painter);
    mavuPaintIcon(*painter, mirror.place(QRectF(row.left() + 12, row.center().y() - 12, 24, 24)),
                  _icon, text);
    // A selected row gives up 44 px for the check mark: it starts 36 px from the right edge, which
    // leaves an 8 px gap after the text. With the right edge at 399 the text ends at 355 and the
    // mark starts at 363.
    const int right = row.right() - (selected ? 44 : 12);
    const QString title = index.data(Qt::DisplayRole).toString();
    const QString subtitle = index.data(kSubtitleRole).toString();
    QFont bold = option.font;
    bold.setBold(true);
    painter->setFont(bold);
    painter->setPen(text);
    const QFontMetrics titleMetrics(bold);
    // Past the icon: 12 px margin, 24 px icon, 12 px gap.
    const int left = row.left() + 48;
    const int lineHeight = option.fontMetrics.height();
    // A lone title is centred in the row; with a subtitle it moves up to leave room for the second
    // line.
    const int top = subtitle.isEmpty() ? row.center().y() - lineHeight / 2 : row.top() + 8;
    mirror.drawText(*painter, QRect(left, top, right - left, lineHeight),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    titleMetrics.elidedText(title, Qt::ElideRight, right - left));
    if (!subtitle.isEmpty()) {
      painter->setFont(option.font);
      mirror.drawText(*painter, QRect(left, top + lineHeight + 2, right - left, lineHeight),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(subtitle, Qt::ElideRight, right - left));
    }
    if (selected) {
      mavuPaintIcon(*painter, mirror.place(QRectF(row.right() - 36, row.center().y() - 12, 24, 24)),
                    QStringLiteral("check"), text);
    }
    painter->restore();
  }

 private:
  QString _icon;
};

}  // namespace

// ---- Sheet content ----

MavuMusicPicker::Texts MavuMusicPicker::trackTexts() {
  // The values fill Texts by position: title, search hint, empty-list text, icon name. Reordering
  // the struct's fields would silently swap them, as all four are strings.
  return {composerText(QStringLiteral("Выберите трек")),
          composerText(QStringLiteral("Поиск по названию или исполнителю")),
          composerText(QStringLiteral("В «Музыке» пока нет треков для отправки")),
          QStringLiteral("music_note")};
}

MavuMusicPicker::Texts MavuMusicPicker::recipientTexts() {
  return {composerText(QStringLiteral("Кому отправить трек?")),
          composerText(QStringLiteral("Найти друга")),
          composerText(QStringLiteral("В списке пока нет друзей")),
          QStringLiteral("person_outline")};
}

// The child widgets are created without a parent and get this one when the column layout takes
// them in; the state is a QObject child from the start.
MavuMusicPicker::MavuMusicPicker(Texts texts, MavuMusicPickerState::Loader loader, QWidget* parent)
    : QWidget(parent),
      _texts(std::move(texts)),
      _state(new MavuMusicPickerState(std::move(loader), this)),
      _search(new QLineEdit),
      _body(new QStackedLayout),
      _progress(new MavuCircularProgress(28)),
      _retry(mavuTextButton(composerText(QStringLiteral("Не удалось загрузить. Повторить")))),
      _message(new QLabel),
      _list(new QListWidget),
      _confirm(new QPushButton(composerText(QStringLiteral("Отправить трек")))) {
  setObjectName(QStringLiteral("musicPicker"));
  auto* title = new QLabel(_texts.title);
  title->setObjectName(QStringLiteral("musicPickerTitle"));
  QFont large = title->font();
  large.setPointSizeF(large.pointSizeF() * 1.35);
  large.setBold(true);
  title->setFont(large);
  _search->setObjectName(QStringLiteral("musicPickerSearch"));
  _search->setPlaceholderText(_texts.hint);
  _search->addAction(mavuIcon(QStringLiteral("search"), MavuColors::muted()),
                     QLineEdit::LeadingPosition);
  _search->setClearButtonEnabled(true);
  _retry->setObjectName(QStringLiteral("musicPickerRetry"));
  _retry->setIcon(mavuIcon(QStringLiteral("refresh"), MavuColors::primary()));
  _message->setObjectName(QStringLiteral("musicPickerMessage"));
  _message->setAlignment(Qt::AlignCenter);
  _message->setWordWrap(true);
  _message->setTextFormat(Qt::PlainText);
  _list->setObjectName(QStringLiteral("musicPickerList"));
  // A view doesn't own its delegate, so the list is also made its parent and deletes it.
  _list->setItemDelegate(new PickerRowDelegate(_texts.icon, _list));
  _list->setSelectionMode(QAbstractItemView::SingleSelection);
  _list->setUniformItemSizes(true);
  _confirm->setObjectName(QStringLiteral("musicPickerConfirm"));
  _confirm->setProperty("mavuRole", QStringLiteral("filled"));
  _confirm->setMinimumHeight(44);

  // Centres a widget on a page of its own. The stack then holds the holder, not the widget, which
  // is why sync() and message() reach these pages through parentWidget().
  auto wrap = [](QWidget* inner) {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->addWidget(inner, 0, Qt::AlignCenter);
    return holder;
  };
  _body->addWidget(wrap(_progress));
  _body->addWidget(wrap(_retry));
  _body->addWidget(wrap(_message));
  _body->addWidget(_list);

  auto* column = new QVBoxLayout(this);
  column->addWidget(title);
  column->addWidget(_search);
  column->addLayout(_body, 1);
  column->addWidget(_confirm);

  connect(_search, &QLineEdit::textChanged, _state, &MavuMusicPickerState::setQuery);
  connect(_retry, &QPushButton::clicked, _state, &MavuMusicPickerState::load);
  // Covers moves by keyboard as well as by mouse; the item is null when the list has no current
  // row. select() can lead to sync(), which deletes all items, so the id is read first and the
  // item must not be used afterwards.
  connect(_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
    if (item) _state->select(item->data(kIdRole).toString());
  });
  // A click on the row that is already current doesn't change the current item, so it needs its
  // own connection. When both signals name the same id, select() ignores the second.
  connect(_list, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { _state->select(item->data(kIdRole).toString()); });
  connect(_confirm, &QPushButton::clicked, this, [this] {
    if (const std::optional<QString> id = _state->selected()) Q_EMIT confirmed(*id);
  });
  connect(_state, &MavuMusicPickerState::changed, this, &MavuMusicPicker::sync);
  setTabOrder(_search, _retry);
  setTabOrder(_retry, _list);
  setTabOrder(_list, _confirm);
  // The state hasn't signalled anything yet; this first call shows the progress page and disables
  // the confirm button.
  sync();
}

// Showing the picker again leaves a loaded or failed state as it is; a failed load starts again
// through the retry button.
void MavuMusicPicker::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The load starts at first use.
  if (_state->phase() == MavuMusicPickerState::Phase::idle) _state->load();
}

// The label keeps its last text while another page is on top, so the current page decides whether
// that text counts.
QString MavuMusicPicker::message() const {
  return _body->currentWidget() == _message->parentWidget() ? _message->text() : QString();
}

void MavuMusicPicker::sync() {
  using Phase = MavuMusicPickerState::Phase;
  const Phase phase = _state->phase();
  // Set before the early returns, so the button follows the selection in every phase.
  _confirm->setEnabled(_state->selected().has_value());
  if (phase == Phase::idle || phase == Phase::loading) {
    _body->setCurrentWidget(_progress->parentWidget());
    return;
  }
  if (phase == Phase::failed) {
    _body->setCurrentWidget(_retry->parentWidget());
    return;
  }
  const QList<MavuMusicPickerEntry> shown = _state->visible();
  if (shown.isEmpty()) {
    // The query is stored trimmed, so typing only spaces still counts as no search and gives the
    // empty-library text.
    _message->setText(_state->query().isEmpty() ? _texts.empty
                                                : composerText(QStringLiteral("Совпадений нет")));
    _body->setCurrentWidget(_message->parentWidget());
    return;
  }
  // Clearing the list and setting its current item would emit currentItemChanged, which selects an
  // entry and could call sync() again in the middle of the rebuild.
  const QSignalBlocker quiet(_list);
  _list->clear();
  for (const MavuMusicPickerEntry& entry : shown) {
    auto* item = new QListWidgetItem(entry.title, _list);
    item->setData(kIdRole, entry.id);
    item->setData(kSubtitleRole, entry.subtitle);
    item->setToolTip(entry.subtitle.isEmpty()
                         ? entry.title
                         : entry.title + QStringLiteral(" — ") + entry.subtitle);
    // The rebuild loses the list's own selection, so it is restored from the state. With nothing
    // selected no id matches.
    if (_state->selected() == entry.id) {
      item->setSelected(true);
      _list->setCurrentItem(item);
    }
  }
  _body->setCurrentWidget(_list);
}

// Takes over the picker: without a context there is no sheet to put it in, so it is deleted here
// and the answer is none.
QCoro::Task<std::optional<QString>> showMavuMusicPicker(QWidget* context, MavuMusicPicker* picker) {
  if (!context) {
    delete picker;
    co_return std::nullopt;
  }
  auto* sheet = new MavuBottomSheet(picker, context);
  sheet->setObjectName(QStringLiteral("musicPickerSheet"));
  sheet->setHeightFraction(0.84);
  // Shared between the handler, which lives as long as the sheet's connection, and this coroutine,
  // which reads it after the sheet has closed.
  auto chosen = std::make_shared<std::optional<QString>>();
  QObject::connect(picker, &MavuMusicPicker::confirmed, sheet, [chosen, sheet](const QString& id) {
    *chosen = id;
    // The id is stored before closing, because the code after the wait on closed reads it.
    sheet->close();
  });
  // Deletion is put off to the event loop, so the sheet isn't destroyed while it is still emitting
  // closed. After the wait below the sheet must not be touched.
  QObject::connect(sheet, &MavuBottomSheet::closed, sheet, &QObject::deleteLater);
  sheet->open();
  picker->search()->setFocus(Qt::OtherFocusReason);
  auto closing = mavuSignalOrGone(sheet, &MavuBottomSheet::closed);
  co_await std::move(closing);
  const std::optional<QString> result = *chosen;
  co_return result;
}

// The loader is only handed over here and first called when the picker is shown. With a null
// context the picker is deleted unshown, so the loader never runs and the result is none.
QCoro::Task<std::optional<QString>> pickMavuChatMusicTrack(QWidget* context,
                                                           MavuMusicPickerState::Loader tracks) {
  auto* picker = new MavuMusicPicker(MavuMusicPicker::trackTexts(), std::move(tracks));
  auto showing = showMavuMusicPicker(context, picker);
  const std::optional<QString> id = co_await std::move(showing);
  co_return id;
}

// Works as the track picker does, with its own texts and loader; the id returned is that of the
// chosen friend's entry.
QCoro::Task<std::optional<QString>> pickMavuChatMusicRecipient(
    QWidget* context, MavuMusicPickerState::Loader friends) {
  auto* picker = new MavuMusicPicker(MavuMusicPicker::recipientTexts(), std::move(friends));
  auto showing = showMavuMusicPicker(context, picker);
  const std::optional<QString> id = co_await std::move(showing);
  co_return id;
}
