/*
 * Shows one page at a time for the conversation and floats two buttons over it. sync() takes the
 * state and the number of visible rows, asks the static rules which view fits, switches the stack
 * to it and refreshes texts and enabled flags. It ends in place(), which sets the geometry by hand
 * and calls syncEarlierRow(); resizing and the list's own signals reach the same helpers without a
 * sync(). The state is only read: clicks leave as signals for the owner to act on, and the result
 * shows at the next sync().
 */
#include "screens/messenger/chat_message_area.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "screens/messenger/chat_message_list_view.h"
#include "screens/messenger/chat_screen_state.h"
#include "screens/messenger/chat_texts.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_icons.h"

namespace {

// Pixels. The first two hold the jump button off the column's right edge and the area's bottom.
// kEarlierRow is both the inset asked of the list and the band the earlier button is centred in,
// so the two uses must share one value.
constexpr int kJumpRight = 18;
constexpr int kJumpBottom = 14;
constexpr int kEarlierRow = 48;

// The label has no parent yet: the layout that takes it in column() gives it one. Plain text
// format shows markup characters as they are, and a size of 0 keeps the default font's size.
QLabel* centred(const QString& text, const QString& name, qreal size = 0, bool bold = false) {
  auto* label = new QLabel(text);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  QFont font = label->font();
  if (size > 0) font.setPixelSize(int(size));
  font.setBold(bold);
  label->setFont(font);
  return label;
}

// Also made without a parent. Strong focus lets the button be reached by Tab as well as by a
// click, which the focus border in the style sheet relies on.
QPushButton* textButton(const QString& text, const QString& name) {
  auto* button = new QPushButton(text);
  button->setObjectName(name);
  button->setFlat(true);
  button->setFocusPolicy(Qt::StrongFocus);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

// A round plate holding an icon, as the empty and no-match views show.
QLabel* iconPlate(const QString& name, int radius) {
  auto* plate = new QLabel;
  plate->setObjectName(name);
  plate->setFixedSize(2 * radius, 2 * radius);
  plate->setAlignment(Qt::AlignCenter);
  return plate;
}

// Equal stretches above and below keep the children in the vertical middle. Adding a child to the
// layout makes the page its owner.
QWidget* column(std::initializer_list<QWidget*> children) {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->addStretch(1);
  for (QWidget* child : children) {
    // A wrapped label takes the page's width and centres its own lines: given
    // only its hint's width it would wrap and cut its second line.
    if (qobject_cast<QLabel*>(child)) {
      layout->addWidget(child);
    } else {
      layout->addWidget(child, 0, Qt::AlignHCenter);
    }
  }
  layout->addStretch(1);
  return page;
}

}  // namespace

// ---- Rules ----

bool ChatAreaRules::queryActive(const ChatScreenState& state) {
  return state.searchOpen() && !state.searchText().trimmed().isEmpty();
}

// The order of the tests is the priority. Loading and errors take the area only while nothing is
// listed, so a reload or a failure with messages present leaves them on screen. With 40 messages
// listed and 0 visible, an active query wins over a filter, and with neither the answer is
// noneFound; `empty` needs a state that lists nothing.
ChatAreaView ChatAreaRules::view(const ChatScreenState& state, qsizetype visibleCount) {
  const bool listed = state.listsAnything();
  if (!listed && (state.opening() || state.loading())) return ChatAreaView::spinner;
  if (!listed && state.historyError()) return ChatAreaView::error;
  if (visibleCount > 0) return ChatAreaView::list;
  if (queryActive(state)) return ChatAreaView::noMatchQuery;
  if (state.chatFilter() != ChatFilter::all) return ChatAreaView::noMatchFilter;
  return listed ? ChatAreaView::noneFound : ChatAreaView::empty;
}

bool ChatAreaRules::jumpShown(const ChatScreenState& state) {
  return state.viewingTimeline() && (state.showJumpToLatest() || !state.heldIncoming().isEmpty());
}

// Counts by walking the loaded messages instead of taking the set's size, so a held id without a
// loaded message adds nothing. jumpShown() asks only whether the set is non-empty, so the button
// can appear without a badge. 99 gives "99", 100 gives "99+".
QString ChatAreaRules::jumpBadge(const ChatScreenState& state) {
  const QSet<QString>& held = state.heldIncoming();
  if (held.isEmpty()) return {};
  int count = 0;
  for (const MavuChatMessage& message : state.messages()) {
    if (held.contains(message->id) && !state.mine(*message)) ++count;
  }
  if (count <= 0) return {};
  return count > 99 ? QStringLiteral("99+") : QString::number(count);
}

// Loading wins over both wordings, so a button tells of the running request wherever it is shown.
QString ChatAreaRules::earlierText(bool loading, bool timeline) {
  if (loading) return chatText(QStringLiteral("Загружаем историю…"));
  return timeline ? chatText(QStringLiteral("Загрузить старые сообщения"))
                  : chatText(QStringLiteral("Искать в старых сообщениях"));
}

// ---- The area ----

ChatMessageArea::ChatMessageArea(ChatMessageListView* list, QWidget* parent)
    : QWidget(parent),
      _list(list),
      _pages(new QStackedWidget(this)),
      _spinner(new MavuCircularProgress(36)),
      _retry(textButton(chatText(QStringLiteral("Повторить")), QStringLiteral("retryHistory"))),
      _noMatchIcon(iconPlate(QStringLiteral("noMatchIcon"), 24)),
      _noMatchTitle(centred({}, QStringLiteral("noMatchTitle"), 17, true)),
      _noMatchHint(centred(chatText(QStringLiteral("Поиск по загруженной истории")),
                           QStringLiteral("noMatchHint"))),
      _matchEarlier(textButton(chatText(QStringLiteral("Искать в старых сообщениях")),
                               QStringLiteral("searchEarlier"))),
      _showAll(textButton(chatText(QStringLiteral("Показать все сообщения")),
                          QStringLiteral("showAllMessages"))),
      _jump(new QToolButton(this)),
      _badge(new QLabel(_jump)),
      _earlier(textButton({}, QStringLiteral("earlierHistory"))) {
  // Members are initialised in declaration order, which puts _jump before _badge: the badge takes
  // the button as its parent and moves and hides with it.
  setObjectName(QStringLiteral("messagesArea"));
  _spinnerPage = column({_spinner});
  auto* errorIcon = new QLabel;
  _errorPage = column({errorIcon,
                       centred(chatText(QStringLiteral("Не удалось загрузить переписку")),
                               QStringLiteral("historyErrorText")),
                       _retry});
  _noMatchPage = column({_noMatchIcon, _noMatchTitle, _noMatchHint, _matchEarlier, _showAll});
  _noneFoundPage = column(
      {centred(chatText(QStringLiteral("Сообщений не найдено")), QStringLiteral("noneFound"))});
  auto* emptyIcon = iconPlate(QStringLiteral("emptyIcon"), 33);
  auto* emptyHint =
      centred(chatText(QStringLiteral("Отправьте первое сообщение")), QStringLiteral("emptyHint"));
  _emptyPage = column(
      {emptyIcon,
       centred(chatText(QStringLiteral("Начните общение")), QStringLiteral("emptyTitle"), 20, true),
       emptyHint});
  // The first page added becomes the current one, so the spinner shows until the first sync(), in
  // step with the initial value of _view.
  for (QWidget* page : {_spinnerPage, _errorPage, _noMatchPage, _noneFoundPage, _emptyPage})
    _pages->addWidget(page);
  // The stack becomes the list's parent here, which is how the area takes ownership of it.
  _pages->addWidget(_list);

  const QString tip = chatText(QStringLiteral("К последним сообщениям"));
  _jump->setObjectName(QStringLiteral("jumpToLatest"));
  _jump->setToolTip(tip);
  _jump->setAccessibleName(tip);
  _jump->setFocusPolicy(Qt::StrongFocus);
  _jump->setFixedSize(40, 40);
  _jump->setIconSize(QSize(22, 22));
  _jump->hide();
  _badge->setObjectName(QStringLiteral("jumpBadge"));
  _badge->setTextFormat(Qt::PlainText);
  _badge->setAlignment(Qt::AlignCenter);
  _badge->hide();
  // A child of the area and not of the list, so scrolling does not carry it along;
  // syncEarlierRow() moves it.
  _earlier->setParent(this);
  _earlier->hide();

  // Icons and style sheets hold fixed colours, so they are all built again when the theme changes.
  // The captured labels live in pages this area owns.
  const auto restyle = [this, errorIcon, emptyIcon, emptyHint] {
    const QColor accent = MavuColors::secondary();
    const QString plate = QStringLiteral("background: %1; border-radius: %2px;");
    errorIcon->setPixmap(mavuIcon(QStringLiteral("wifi_off"), accent).pixmap(42, 42));
    emptyIcon->setPixmap(mavuIcon(QStringLiteral("chat_bubble_outline"), accent).pixmap(32, 32));
    // The corner radius repeats the one given to iconPlate(): a 66 px square with 33 px corners is
    // a circle. The 24 px plate below and the 40 px jump button with its 20 px radius work the
    // same way.
    emptyIcon->setStyleSheet(plate.arg(MavuColors::card2().name()).arg(33));
    _noMatchIcon->setStyleSheet(plate.arg(MavuColors::card2().name()).arg(24));
    const QString muted = QStringLiteral("color: %1;").arg(MavuColors::muted().name());
    emptyHint->setStyleSheet(muted);
    _noMatchHint->setStyleSheet(muted);
    _retry->setIcon(mavuIcon(QStringLiteral("refresh"), accent));
    _earlier->setIcon(mavuIcon(QStringLiteral("history"), accent));
    _jump->setIcon(mavuIcon(QStringLiteral("arrow_downward"), accent));
    _jump->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; border: 2px solid %2; "
                       "border-radius: 20px; }"
                       "QToolButton:focus { border-color: %3; }")
            .arg(MavuColors::card().name(), MavuColors::outline().name(), accent.name()));
    _badge->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 9px; "
                                         "font-size: 10px; font-weight: bold; padding: 0 4px;")
                              .arg(MavuColors::primary().name()));
    // The unfocused border is transparent instead of absent, so gaining focus does not change the
    // button's size or shift its neighbours.
    const QString ring = QStringLiteral(
                             "QPushButton { color: %1; border: 2px solid transparent; "
                             "border-radius: 8px; padding: 4px 10px; }"
                             "QPushButton:focus { border-color: %1; }"
                             "QPushButton:disabled { color: %2; }")
                             .arg(accent.name(), MavuColors::muted().name());
    for (QPushButton* button : {_retry, _matchEarlier, _showAll, _earlier})
      button->setStyleSheet(ring);
    // This button lies over the list, so it also gets a background. The sheet replaces the one set
    // in the loop, hence the repeated ring rules.
    _earlier->setStyleSheet(
        ring + QStringLiteral("QPushButton { background: %1; }").arg(MavuColors::card().name()));
  };
  restyle();
  mavuOnThemeChange(this, restyle);

  connect(_retry, &QPushButton::clicked, this, &ChatMessageArea::retryRequested);
  connect(_matchEarlier, &QPushButton::clicked, this, &ChatMessageArea::earlierRequested);
  connect(_earlier, &QPushButton::clicked, this, &ChatMessageArea::earlierRequested);
  connect(_showAll, &QPushButton::clicked, this, &ChatMessageArea::showAllRequested);
  connect(_jump, &QToolButton::clicked, this, &ChatMessageArea::jumpRequested);
  // The button has to follow the oldest row, which moves both when the list scrolls and when its
  // rows are laid out again.
  connect(_list, &ChatMessageListView::scrolled, this, [this] { syncEarlierRow(); });
  connect(_list, &ChatMessageListView::laidOut, this, [this] { syncEarlierRow(); });
}

// To be called after a change of the state or of the visible rows, as the area does not watch
// either. The view is decided first because the button rules below depend on it, and place() runs
// last because it needs the new badge width and _earlierWanted.
void ChatMessageArea::sync(const ChatScreenState& state, qsizetype visibleCount) {
  _view = ChatAreaRules::view(state, visibleCount);
  switch (_view) {
    case ChatAreaView::spinner:
      _pages->setCurrentWidget(_spinnerPage);
      break;
    case ChatAreaView::error:
      _pages->setCurrentWidget(_errorPage);
      break;
    case ChatAreaView::noMatchQuery:
    case ChatAreaView::noMatchFilter: {
      const bool query = _view == ChatAreaView::noMatchQuery;
      _noMatchTitle->setText(query ? chatText(QStringLiteral("Совпадений нет"))
                                   : chatText(QStringLiteral("Нет сообщений этого типа")));
      _noMatchIcon->setPixmap(
          mavuIcon(query ? QStringLiteral("search_off") : QStringLiteral("filter_alt_off"),
                   MavuColors::secondary())
              .pixmap(24, 24));
      _noMatchHint->setVisible(query);
      // Offered for a filter only; for a query the hint about the loaded history stands in its
      // place. Without an older cursor there is nothing earlier to ask for.
      _matchEarlier->setVisible(!query && state.olderCursor().has_value());
      _matchEarlier->setText(ChatAreaRules::earlierText(state.loadingEarlier(), false));
      _matchEarlier->setEnabled(!state.loadingEarlier() && !state.deleting());
      _pages->setCurrentWidget(_noMatchPage);
      break;
    }
    case ChatAreaView::noneFound:
      _pages->setCurrentWidget(_noneFoundPage);
      break;
    case ChatAreaView::empty:
      _pages->setCurrentWidget(_emptyPage);
      break;
    case ChatAreaView::list:
      _pages->setCurrentWidget(_list);
      break;
  }
  const bool listShown = _view == ChatAreaView::list;
  // An active query drops the row even when matches are listed.
  _earlierWanted = listShown && state.olderCursor() && !ChatAreaRules::queryActive(state);
  _earlier->setText(ChatAreaRules::earlierText(state.loadingEarlier(), state.viewingTimeline()));
  _earlier->setEnabled(!state.loadingEarlier() && !state.deleting());
  // Reserves the band above the oldest row; without it the button would have no space of its own
  // at the list's end.
  _list->setTopInset(_earlierWanted ? kEarlierRow : 0);
  const QString badge = ChatAreaRules::jumpBadge(state);
  _badge->setText(badge);
  _badge->setVisible(!badge.isEmpty());
  // place() aligns the badge by its width, which differs between "5" and "99+", so the size must
  // be settled first.
  _badge->adjustSize();
  _jump->setVisible(listShown && ChatAreaRules::jumpShown(state));
  place();
}

// Shows the button only while the oldest row's top lies inside the viewport. No top at all, or one
// at or above the upper edge, hides it.
void ChatMessageArea::syncEarlierRow() {
  const std::optional<int> top = _list->oldestTop();
  const bool inView = top && *top > 0 && *top <= _list->viewport()->height();
  const bool shown = _earlierWanted && _pages->currentWidget() == _list && inView;
  if (shown) {
    _earlier->adjustSize();
    const QPoint origin = _list->viewport()->mapTo(this, QPoint(0, 0));
    // Centres the button in the band that ends at the oldest row's top. With a top of 60 and a
    // button 32 high, y is 60 - (48 + 32) / 2 = 20: the band runs from 12 to 60 and leaves 8 px on
    // either side.
    _earlier->move(origin.x() + (_list->viewport()->width() - _earlier->width()) / 2,
                   origin.y() + *top - (kEarlierRow + _earlier->height()) / 2);
    _earlier->raise();
  }
  if (_earlier->isVisible() != shown) _earlier->setVisible(shown);
}

// The stack and the buttons are in no layout, so each resize and each sync() has to come through
// here.
void ChatMessageArea::place() {
  _pages->setGeometry(rect());
  // The list spans the page for its wallpaper; the button keeps to the
  // column its rows are in.
  const QRect column = ChatMessageDelegate::pageColumn(rect());
  // QRect::right() is the last pixel inside, hence the + 1. For a column ending at pixel 599 the
  // 40 px button starts at 600 - 18 - 40 = 542 and leaves 18 px free.
  _jump->move(column.right() + 1 - kJumpRight - _jump->width(),
              height() - kJumpBottom - _jump->height());
  _jump->raise();
  // In the button's own coordinates: its top right corner.
  _badge->move(_jump->width() - _badge->width(), 0);
  syncEarlierRow();
}

void ChatMessageArea::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}
