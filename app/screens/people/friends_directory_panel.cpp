/*
 * Builds one tab of friends and keeps it in step with its directory. The constructor makes the
 * widgets once; after that showFriends() reads the whole state from the directory and sets texts,
 * rows and visibility, on each change signal and on a theme change. User input goes the other way:
 * the search text and the refresh requests are handed to the directory, while opening a row or
 * choosing a menu item ends in one of the hooks. Show, hide and lifecycle events tell the
 * directory whether it may count as resumed, but only after the first show has started it.
 */
#include "screens/people/friends_directory_panel.h"
#include "screens/people/mavu_people_widgets.h"

#include <QtCore/QEvent>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/people/mavu_friend_row_delegate.h"
#include "screens/people/mavu_friends_list_model.h"
#include "screens/people/mavu_people_texts.h"
#include "services/notifications/mavu_app_lifecycle.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_error_view.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_text_field.h"

namespace {

// The pill's look: the primary colour at 20 % when selected, else the
// secondary surface.
QColor pillBackground(bool selected) {
  // This is a local copy, so setting the alpha leaves the theme's own colour alone.
  QColor background = MavuColors::primary();
  background.setAlphaF(0.2);
  return selected ? background : MavuColors::card2();
}

// HexArgb keeps the alpha in the style sheet: 0.2 becomes 33 in hex, so the colour reads
// #33rrggbb. Plain name(), used for the text colour, would drop it and paint the selected pill
// solid.
void stylePill(QLabel* pill, bool selected) {
  pill->setStyleSheet(
      QStringLiteral("QLabel { background: %1; color: %2; border-radius: 14px;"
                     " padding: 5px 12px; font-size: 12px; font-weight: 600; }")
          .arg(pillBackground(selected).name(QColor::HexArgb), MavuColors::text().name()));
}

// The online pill: its green dot beside the count, both on the pill's colour.
void styleOnlinePill(QWidget* pill, bool selected) {
  // The rules select by object name, so the names given to the frame, the dot and the count in the
  // constructor must match these. The count is transparent because a second layer of the 20 %
  // colour would show as a darker patch.
  pill->setStyleSheet(
      QStringLiteral("#onlinePill { background: %1; border-radius: 14px; }"
                     " #onlineDot { background: #35D68B; border-radius: 4px; }"
                     " #onlineCount { background: transparent; color: %2; font-size: 12px;"
                     " font-weight: 600; }")
          .arg(pillBackground(selected).name(QColor::HexArgb), MavuColors::text().name()));
}

}  // namespace

// The directory is moved into its member before the body runs, so the body has to read _directory;
// the parameter is null by then.
FriendsDirectoryPanel::FriendsDirectoryPanel(std::unique_ptr<MavuFriendsDirectory> directory,
                                             MavuAppLifecycle* lifecycle, Hooks hooks,
                                             QWidget* parent)
    : QWidget(parent),
      _lifecycle(lifecycle),
      _hooks(std::move(hooks)),
      _directory(std::move(directory)),
      _model(new MavuFriendsListModel(this)) {
  // The search placeholder and the list's accessible name are chosen from this once and not
  // updated later, so they rely on the directory keeping its mode for the panel's life.
  const bool onlineOnly = _directory->onlineOnly();
  setObjectName(onlineOnly ? QStringLiteral("onlineFriendsPanel")
                           : QStringLiteral("allFriendsPanel"));
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // The content is at most 820 wide, centred.
  auto* content = new QWidget;
  content->setMaximumWidth(820);
  outer->addWidget(content);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 12, 16, 12);
  column->setSpacing(10);

  auto* searchRow = new QHBoxLayout;
  _search = new MavuTextField(onlineOnly
                                  ? mavuPeopleText(QStringLiteral("Найти друга в сети"))
                                  : mavuPeopleText(QStringLiteral("Поиск по имени или @username")));
  _search->setObjectName(QStringLiteral("friendSearch"));
  _search->setLeadingIcon(QStringLiteral("search"));
  _clear =
      new MavuIconButton(QStringLiteral("close"), mavuPeopleText(QStringLiteral("Очистить поиск")));
  _clear->setObjectName(QStringLiteral("clearSearch"));
  // The field starts empty, so there is nothing to clear yet; the textChanged handler below shows
  // the button with the first character.
  _clear->hide();
  searchRow->addWidget(_search, 1);
  searchRow->addWidget(_clear, 0, Qt::AlignVCenter);
  column->addLayout(searchRow);

  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  _allCount = mavuPeopleLabel(QString(), QStringLiteral("allCount"));
  _onlinePill = new QFrame;
  _onlinePill->setObjectName(QStringLiteral("onlinePill"));
  auto* pillRow = new QHBoxLayout(_onlinePill);
  pillRow->setContentsMargins(12, 5, 12, 5);
  pillRow->setSpacing(6);
  auto* dot = new QLabel;
  dot->setObjectName(QStringLiteral("onlineDot"));
  dot->setFixedSize(9, 9);
  pillRow->addWidget(dot, 0, Qt::AlignVCenter);
  _onlineCount = mavuPeopleLabel(QString(), QStringLiteral("onlineCount"));
  pillRow->addWidget(_onlineCount, 0, Qt::AlignVCenter);
  _refresh = new MavuIconButton(QStringLiteral("refresh"),
                                mavuPeopleText(QStringLiteral("Обновить друзей")));
  _refresh->setObjectName(QStringLiteral("refreshFriends"));
  header->addWidget(_allCount);
  header->addWidget(_onlinePill);
  header->addStretch(1);
  header->addWidget(_refresh);
  column->addLayout(header);

  // The spinner, the error, the marks retry, the list and the empty state share this column. A
  // hidden widget takes no room in a layout, so showFriends() switches between them by visibility
  // alone.
  _spinner = new MavuCircularProgress(28);
  _spinner->setObjectName(QStringLiteral("friendsSpinner"));
  column->addWidget(_spinner, 0, Qt::AlignHCenter);
  _error = new ErrorView;
  _error->setObjectName(QStringLiteral("friendsError"));
  column->addWidget(_error);
  _marksRetry =
      mavuTextButton(mavuPeopleText(QStringLiteral("Не удалось обновить статус. Повторить")));
  _marksRetry->setObjectName(QStringLiteral("marksRetry"));
  column->addWidget(_marksRetry, 0, Qt::AlignHCenter);

  _list = new QListView;
  _list->setObjectName(QStringLiteral("friendsList"));
  _list->setAccessibleName(onlineOnly ? mavuPeopleText(QStringLiteral("Онлайн"))
                                      : mavuPeopleText(QStringLiteral("Все друзья")));
  _list->setModel(_model);
  _list->setItemDelegate(new MavuFriendRowDelegate(_list, _directory->siteName()));
  // The view then measures one row and uses its size for all, which keeps long lists fast. A
  // delegate giving rows of different heights would break the layout.
  _list->setUniformItemSizes(true);
  _list->setFrameShape(QFrame::NoFrame);
  _list->setSelectionMode(QAbstractItemView::SingleSelection);
  _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _list->setMouseTracking(true);
  // Two filters are needed: key presses arrive at the list, which holds the focus, and context
  // menu events at its viewport.
  _list->installEventFilter(this);
  _list->viewport()->installEventFilter(this);
  column->addWidget(_list, 1);

  // The empty state: what it says depends on the tab and the search.
  _empty = new QWidget;
  _empty->setObjectName(QStringLiteral("friendsEmpty"));
  auto* emptyColumn = new QVBoxLayout(_empty);
  emptyColumn->setSpacing(10);
  // This stretch and the equal one after the buttons centre the group vertically.
  emptyColumn->addStretch(1);
  _emptyTitle = mavuPeopleLabel(QString(), QStringLiteral("emptyTitle"));
  _emptyTitle->setAlignment(Qt::AlignCenter);
  QFont titleFont = _emptyTitle->font();
  titleFont.setPixelSize(18);
  titleFont.setWeight(QFont::Bold);
  _emptyTitle->setFont(titleFont);
  _emptyText = mavuPeopleLabel(QString(), QStringLiteral("emptyText"));
  _emptyText->setAlignment(Qt::AlignCenter);
  _emptyText->setWordWrap(true);
  _emptyRefresh =
      new MavuButton(mavuPeopleText(QStringLiteral("Обновить")), MavuButton::Kind::Outlined);
  _emptyRefresh->setObjectName(QStringLiteral("emptyRefresh"));
  _emptyAdd =
      new MavuButton(mavuPeopleText(QStringLiteral("Добавить друзей")), MavuButton::Kind::Filled);
  _emptyAdd->setObjectName(QStringLiteral("emptyAdd"));
  emptyColumn->addWidget(_emptyTitle);
  emptyColumn->addWidget(_emptyText);
  emptyColumn->addWidget(_emptyRefresh, 0, Qt::AlignHCenter);
  emptyColumn->addWidget(_emptyAdd, 0, Qt::AlignHCenter);
  emptyColumn->addStretch(1);
  column->addWidget(_empty, 1);

  // This is where new data reaches the widgets. The search and refresh handlers below only call
  // the directory and leave the rows alone.
  connect(_directory.get(), &MavuFriendsDirectory::changed, this,
          &FriendsDirectoryPanel::showFriends);
  connect(_search, &MavuTextField::textChanged, this, [this](const QString& text) {
    _clear->setVisible(!text.isEmpty());
    _directory->setQuery(text);
  });
  connect(_clear, &QAbstractButton::clicked, this, [this] {
    // Only the text is reset here; hiding the button and passing on the empty query are left to
    // the textChanged handler. The focus goes back to the field because the clicked button is
    // about to disappear.
    _search->setText(QString());
    _search->lineEdit()->setFocus(Qt::OtherFocusReason);
  });
  connect(_refresh, &QAbstractButton::clicked, this, &FriendsDirectoryPanel::refresh);
  connect(_error, &ErrorView::retry, this, &FriendsDirectoryPanel::refresh);
  connect(_marksRetry, &QPushButton::clicked, this, &FriendsDirectoryPanel::refresh);
  connect(_emptyRefresh, &QPushButton::clicked, this, &FriendsDirectoryPanel::refresh);
  connect(_emptyAdd, &QPushButton::clicked, this, [this] {
    if (_hooks.goToAdd) _hooks.goToAdd();
  });
  connect(_list, &QListView::activated, this, &FriendsDirectoryPanel::openRow);
  // Without a lifecycle there is nothing to listen to, and resumedNow() falls back to the window
  // state.
  if (_lifecycle) {
    connect(_lifecycle, &MavuAppLifecycle::changed, this, &FriendsDirectoryPanel::updateResumed);
  }
  // The pills' style sheets hold literal colour values, so they have to be written again for a new
  // theme. The rows are painted by the delegate and need just a repaint.
  mavuOnThemeChange(this, [this] {
    showFriends();
    _list->viewport()->update();
  });
  // The directory starts only with the first show event, so the initial texts and visibility are
  // set by hand.
  showFriends();
  mavuTabInReadingOrder(this);
}

FriendsDirectoryPanel::~FriendsDirectoryPanel() = default;

// Decides in three steps. A hidden panel is not resumed, whatever the application does. A
// lifecycle with a known state then has the last word. With no lifecycle, or one whose state is
// still empty, the panel counts as resumed unless its window is minimised; that needs its own test
// because Qt keeps isVisible() true for a minimised window.
bool FriendsDirectoryPanel::resumedNow() const {
  if (!isVisible()) return false;
  if (_lifecycle && _lifecycle->state()) return *_lifecycle->state() == MavuLifecycleState::resumed;
  return !(window()->windowState() & Qt::WindowMinimized);
}

// Before the first show this does nothing, as start() is given the current state itself.
void FriendsDirectoryPanel::updateResumed() {
  if (_started) _directory->setResumed(resumedNow());
}

// Qt marks the widget visible before it sends this event, so resumedNow() already answers for the
// shown panel. The directory is started once; coming back to the panel only resumes it.
void FriendsDirectoryPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!_started) {
    _started = true;
    _directory->start(resumedNow());
    return;
  }
  updateResumed();
}

void FriendsDirectoryPanel::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // False is passed outright instead of asking resumedNow(): Qt may also send a hide event when
  // the window is minimised, and isVisible() then stays true.
  if (_started) _directory->setResumed(false);
}

// The key gets here only if the focused child did not take it. F5 with a modifier, such as
// Ctrl+F5, goes on to the base class.
void FriendsDirectoryPanel::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F5 && event->modifiers() == Qt::NoModifier) {
    refresh();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Shared by the refresh buttons, both retries and F5. The reload runs as a coroutine that is not
// awaited here, so the caller goes on at once and the panel learns of changes through the
// directory's signal.
void FriendsDirectoryPanel::refresh() {
  mavuLaunch(_directory.get(), _directory->refresh(), "Friends reload");
}

// Works everything out anew from the directory and keeps no state of its own, so it may be called
// at any time and as often as needed.
void FriendsDirectoryPanel::showFriends() {
  const MavuFriendsDirectory& directory = *_directory;
  const bool online = directory.onlineOnly();
  const QList<MavuFriendRecord> rows = directory.visible();
  _model->setFriends(rows);
  // The count is taken from friends(), not from the rows of visible(): with 40 friends and a
  // search that leaves 3 rows, the pill still says 40.
  _allCount->setText(mavuPeopleText(QStringLiteral("Друзья: ")) +
                     QString::number(directory.friends().size()));
  // While the marks are not current the number is replaced by a dash, so an outdated count is not
  // presented as the present one.
  _onlineCount->setText(
      mavuPeopleText(QStringLiteral("Онлайн: ")) +
      (directory.marksCurrent() ? QString::number(directory.onlineCount()) : QStringLiteral("—")));
  stylePill(_allCount, !online);
  styleOnlinePill(_onlinePill, online);
  const std::optional<QString> error = directory.error();
  // The pills, the refresh button, the list and the empty state need both conditions: loading
  // finished and no error.
  const bool shown = !directory.waiting() && !error;
  _spinner->setVisible(directory.waiting());
  _error->setVisible(error.has_value());
  if (error) _error->setMessage(*error);
  // On the online tab stale marks show nothing but the retry.
  const bool marksLost = shown && online && !directory.marksCurrent();
  _marksRetry->setVisible(marksLost);
  _allCount->setVisible(shown);
  _onlinePill->setVisible(shown);
  _refresh->setVisible(shown);
  // Lost marks are excluded because an empty online list then means "unknown", and the text would
  // wrongly say that no friend is online.
  const bool empty = shown && !marksLost && rows.isEmpty();
  _empty->setVisible(empty);
  // A search takes precedence over the tab: no match on the online tab reads "Никого не найдено",
  // not that friends are offline. The two button conditions are exact opposites, so one button is
  // visible at a time: refresh for a search or the online tab, add for a friendless full list.
  if (empty) {
    const bool searching = directory.searching();
    _emptyTitle->setText(searching ? mavuPeopleText(QStringLiteral("Никого не найдено"))
                         : online ? mavuPeopleText(QStringLiteral("Друзья сейчас не в сети"))
                                  : mavuPeopleText(QStringLiteral("Пока нет друзей")));
    _emptyText->setText(
        searching ? mavuPeopleText(QStringLiteral("Попробуйте другое имя или @username."))
        : online
            ? mavuPeopleText(QStringLiteral("Друзья появятся здесь, когда подключатся к MAVU."))
            : mavuPeopleText(QStringLiteral("Пригласите друга по QR-коду или ссылке на профиль.")));
    _emptyRefresh->setVisible(searching || online);
    _emptyAdd->setVisible(!searching && !online);
  }
  // The list and the empty state have the same stretch and are not visible together, so whichever
  // is shown fills the free height.
  _list->setVisible(shown && !rows.isEmpty());
}

void FriendsDirectoryPanel::openRow(const QModelIndex& index) {
  if (!index.isValid() || !_hooks.openChat) return;
  const QString id = index.data(MavuFriendsListModel::IdRole).toString();
  // A friend without a valid id stays listed, inert.
  if (id.isEmpty()) return;
  _hooks.openChat(_model->record(index.row()), id);
}

// An invalid index, as from a right click below the last row, opens no menu.
void FriendsDirectoryPanel::showActions(const QModelIndex& index, const QPoint& at) {
  if (!index.isValid()) return;
  const QString id = index.data(MavuFriendsListModel::IdRole).toString();
  // The record and the id are copied and later captured by value. The list may be refilled while
  // the menu is open, and the row number could then belong to another friend.
  const MavuFriendRecord friendRecord = _model->record(index.row());
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("friendActions"));
  menu->setTitle(mavuPeopleText(QStringLiteral("Действия")));
  menu->setAccessibleName(mavuPeopleText(QStringLiteral("Действия")));
  // popup() returns at once, so the menu must outlive this call; closing it deletes it.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // The value is the key tested below and passed to friendAction, so it must stay as the hook's
  // receiver expects; only the title is shown.
  const struct {
    const char* value;
    const char16_t* title;
  } entries[] = {{"profile", u"Открыть профиль"},
                 {"chat", u"Написать"},
                 {"audio", u"Аудиозвонок"},
                 {"video", u"Видеозвонок"},
                 {"posts", u"Публикации"}};
  for (const auto& entry : entries) {
    QAction* action = menu->addAction(mavuPeopleText(QString::fromUtf16(entry.title)));
    const QString value = QString::fromLatin1(entry.value);
    action->setData(value);
    // A friend without a valid id stays listed, inert.
    action->setEnabled(!id.isEmpty() && (value != QLatin1String("chat") || _hooks.openChat) &&
                       (value == QLatin1String("chat") || _hooks.friendAction));
    connect(action, &QAction::triggered, this, [this, value, friendRecord, id] {
      if (value == QLatin1String("chat")) {
        if (_hooks.openChat) _hooks.openChat(friendRecord, id);
      } else if (_hooks.friendAction) {
        _hooks.friendAction(value, friendRecord, id);
      }
    });
  }
  menu->popup(at);
}

// Returning true stops the event here; everything else goes on to the list as usual.
bool FriendsDirectoryPanel::eventFilter(QObject* watched, QEvent* event) {
  // A list's context menu event goes to its viewport, in its coordinates.
  if (watched == _list->viewport() && event->type() == QEvent::ContextMenu) {
    const auto* context = static_cast<QContextMenuEvent*>(event);
    // A mouse request concerns the row under the pointer. One from the keyboard concerns the
    // current row, and its menu opens at that row's lower left corner, since the pointer may be
    // anywhere.
    const QModelIndex index = context->reason() == QContextMenuEvent::Mouse
                                  ? _list->indexAt(context->pos())
                                  : _list->currentIndex();
    const QRect row = _list->visualRect(index);
    showActions(index, context->reason() == QContextMenuEvent::Mouse
                           ? context->globalPos()
                           : _list->viewport()->mapToGlobal(row.bottomLeft()));
    // The event is consumed even when there was no row, so no parent widget answers it with a menu
    // of its own.
    return true;
  }
  // Enter on the current row opens it like a double click; Shift+F10 opens
  // its menu where the platform sends no context-menu event for it.
  if (watched == _list && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier) {
      const QModelIndex index = _list->currentIndex();
      showActions(index, _list->viewport()->mapToGlobal(_list->visualRect(index).bottomLeft()));
      return true;
    }
    // Consuming the key keeps the list from also emitting activated for it, which would open the
    // chat twice. Key_Enter is the one on the keypad. With no current row the key goes on to the
    // list.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        _list->currentIndex().isValid()) {
      openRow(_list->currentIndex());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}
