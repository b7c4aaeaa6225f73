/*
 * Lays out the chats tab and turns its clicks, keys and timer ticks into calls on the conversation
 * state. That state holds the filter, the selected dialog and the loaded records; when it signals
 * a change, the list model refreshes its entries and rebuild() then decides which widgets show.
 * The search text is kept in the shared MavuChatHeaderQuery: typing goes out to it and comes back
 * through its signal before the model sees it. Opening a chat, deleting one and loading people run
 * as coroutines that hold the panel through a QPointer, because it can be destroyed while they
 * wait.
 */
#include "screens/home/conversations_panel.h"

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "l10n/mavu_text.h"
#include "screens/home/mavu_chat_header_query.h"
#include "screens/home/mavu_chat_row_delegate.h"
#include "screens/home/mavu_delete_chat_dialog.h"
#include "screens/home/mavu_delete_chat_state.h"
#include "screens/home/mavu_home_pages.h"
#include "screens/home/mavu_titled_page.h"
#include "services/messenger/mavu_chat_operations.h"
#include "services/notifications/mavu_notifications.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_pending_section.h"
#include "widgets/common/mavu_snack_bar.h"
#include "widgets/common/mavu_tour_targets.h"

namespace {

// rebuild() looks for the typed query inside this string, not the other way round, so "бот"
// matches through "робот" while "маву помощник" does not, as another word stands between the two.
// The query is lowercased first, so the words here must stay in lower case.
const QString kAssistantWords = QStringLiteral("mavu маву робот помощник");

// `key` is the value the state's filter is set to and compared with; `label` is the source text
// that restyle() translates.
struct FilterChip {
  const char* key;
  const char* label;
  const char* icon;
};
// The order matters: _chips is filled in this order, and restyle() and rebuild() pair chip and
// filter by index.
constexpr FilterChip kFilters[] = {{"all", "Все", "chat_bubble_outline"},
                                   {"unread", "Непрочитанные", "mark_chat_unread"},
                                   {"contacts", "Контакты", "people_outline"}};

}  // namespace

// The model is built from *_state, so _state must be declared before _model in the class; members
// are initialised in declaration order.
ConversationsPanel::ConversationsPanel(const MavuHomeContext& home, const MavuHomePages& pages,
                                       MavuConversationsState::Clock clock, QWidget* parent)
    : QWidget(parent),
      _home(home),
      _pages(pages),
      _state(new MavuConversationsState(mavuChatOperations(home.services()), pages.chatStore,
                                        std::move(clock), this)),
      _model(new MavuChatListModel(*_state, this)) {
  setObjectName(QStringLiteral("conversationsPanel"));
  // The panel takes no focus itself. Its keyPressEvent() still gets keys, since Qt passes on to
  // the parent those that a focused child ignores.
  setFocusPolicy(Qt::NoFocus);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 8, 12, 0);
  column->setSpacing(8);

  _searchRow = new QWidget;
  auto* searchRow = new QHBoxLayout(_searchRow);
  searchRow->setContentsMargins(0, 0, 0, 0);
  // Takes over the shared query before textChanged is connected, so filling the field here sends
  // nothing back.
  _search = new QLineEdit(MavuChatHeaderQuery::instance().text());
  _search->setObjectName(QStringLiteral("chatSearch"));
  _search->setClearButtonEnabled(false);
  _search->setMinimumHeight(44);
  // Added with an empty icon; restyle() sets the real one, as its colour depends on the theme.
  _searchIcon = _search->addAction(QIcon(), QLineEdit::LeadingPosition);
  searchRow->addWidget(_search, 1);
  _clear = new MavuIconButton(QStringLiteral("close"), QString());
  _clear->setObjectName(QStringLiteral("clearSearch"));
  searchRow->addWidget(_clear);
  _compose = new MavuIconButton(QStringLiteral("edit"), QString());
  _compose->setObjectName(QStringLiteral("newMessage"));
  searchRow->addWidget(new MavuTourTarget(MavuTourControl::message, _compose));
  column->addWidget(_searchRow);

  _selectionBar = new QWidget;
  _selectionBar->setObjectName(QStringLiteral("selectionBar"));
  auto* selection = new QHBoxLayout(_selectionBar);
  selection->setContentsMargins(0, 0, 0, 0);
  auto* cancel = new MavuIconButton(QStringLiteral("close"), QStringLiteral("Отменить выбор чата"));
  cancel->setObjectName(QStringLiteral("cancelSelection"));
  selection->addWidget(cancel);
  // The text can be fixed because the state's selection is a single optional id, not a list.
  _selectionText = new QLabel(QStringLiteral("Выбран 1 чат"));
  selection->addWidget(_selectionText, 1);
  auto* remove = new MavuIconButton(QStringLiteral("delete"), QStringLiteral("Удалить чат"));
  remove->setObjectName(QStringLiteral("deleteSelected"));
  remove->setColor(QColor(0xFFE5484D));
  selection->addWidget(remove);
  column->addWidget(_selectionBar);

  auto* chips = new QHBoxLayout;
  chips->setSpacing(8);
  // The checked marks come from rebuild(), which compares each chip's key with the state's filter;
  // the click itself just hands the key to the state.
  for (const FilterChip& filter : kFilters) {
    auto* chip = new MavuChip(QString::fromUtf8(filter.label));
    chip->setObjectName(QStringLiteral("filter_") + QLatin1String(filter.key));
    chip->setIconName(QString::fromLatin1(filter.icon));
    chip->setCheckable(true);
    const QString key = QString::fromLatin1(filter.key);
    connect(chip, &QAbstractButton::clicked, this, [this, key] { _state->setFilter(key); });
    chips->addWidget(chip);
    _chips.append(chip);
  }
  chips->addStretch(1);
  column->addLayout(chips);

  _assistant = new QPushButton;
  _assistant->setObjectName(QStringLiteral("assistantTile"));
  _assistant->setMinimumHeight(56);
  column->addWidget(_assistant);

  _body = new QStackedWidget;
  _list = new QListView;
  _list->setObjectName(QStringLiteral("chatList"));
  _list->setModel(_model);
  _list->setItemDelegate(new MavuChatRowDelegate(_list));
  _list->setFrameShape(QFrame::NoFrame);
  // Makes the view ask the delegate for each row's size instead of applying the first row's size
  // to the whole list.
  _list->setUniformItemSizes(false);
  _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The selected chat is kept in the state, not in the view. The view still has a current index,
  // and that is what the keyboard handling in eventFilter() works on.
  _list->setSelectionMode(QAbstractItemView::NoSelection);
  _list->setContextMenuPolicy(Qt::CustomContextMenu);
  // Lets eventFilter() take the row keys before the list view acts on them.
  _list->installEventFilter(this);
  _list->viewport()->setAutoFillBackground(false);
  _body->addWidget(_list);
  _empty = new QWidget;
  auto* emptyColumn = new QVBoxLayout(_empty);
  emptyColumn->addStretch(1);
  auto* emptyIcon = new QLabel;
  emptyIcon->setObjectName(QStringLiteral("emptyIcon"));
  emptyColumn->addWidget(emptyIcon, 0, Qt::AlignHCenter);
  _emptyText = new QLabel;
  _emptyText->setObjectName(QStringLiteral("emptyText"));
  _emptyText->setAlignment(Qt::AlignCenter);
  _emptyText->setWordWrap(true);
  emptyColumn->addWidget(_emptyText);
  _writeFriend = new MavuButton(QString(), MavuButton::Kind::Filled);
  _writeFriend->setObjectName(QStringLiteral("writeFriend"));
  emptyColumn->addWidget(_writeFriend, 0, Qt::AlignHCenter);
  emptyColumn->addStretch(1);
  _body->addWidget(_empty);
  _spinner = new QWidget;
  auto* spinnerColumn = new QVBoxLayout(_spinner);
  spinnerColumn->addWidget(new MavuCircularProgress(36), 0, Qt::AlignCenter);
  _body->addWidget(_spinner);
  column->addWidget(_body, 1);

  // Field and shared query are bound both ways: this sends edits out, the next connection brings
  // in changes, including those made elsewhere such as a tab switch.
  connect(_search, &QLineEdit::textChanged, this,
          [](const QString& text) { MavuChatHeaderQuery::instance().setText(text); });
  connect(&MavuChatHeaderQuery::instance(), &MavuChatHeaderQuery::changed, this, [this] {
    const QString& shared = MavuChatHeaderQuery::instance().text();
    // When the change began in this field the texts are already equal. Setting the text again
    // would throw the cursor to the end in the middle of an edit, so only a differing text is
    // copied in.
    if (_search->text() != shared) {
      _search->setText(shared);
      _search->setCursorPosition(static_cast<int>(shared.size()));
    }
    _model->setQuery(shared);
    rebuild();
  });
  connect(_clear, &QAbstractButton::clicked, this,
          [] { MavuChatHeaderQuery::instance().setText(QString()); });
  connect(_compose, &QAbstractButton::clicked, this, &ConversationsPanel::newMessage);
  connect(_writeFriend, &QAbstractButton::clicked, this, &ConversationsPanel::newMessage);
  connect(cancel, &QAbstractButton::clicked, _state, &MavuConversationsState::cancelSelection);
  connect(remove, &QAbstractButton::clicked, this, [this] {
    if (_state->selected()) confirmDeleteChat(*_state->selected());
  });
  connect(_assistant, &QAbstractButton::clicked, this, [this] {
    // Without an assistantChat factory the tile stays visible but a click does nothing.
    if (_pages.assistantChat) _home.pages().push(_pages.assistantChat(_home));
  });
  connect(_list, &QAbstractItemView::clicked, this,
          [this](const QModelIndex& index) { activateRow(index.row()); });
  connect(_list, &QAbstractItemView::activated, this,
          [this](const QModelIndex& index) { activateRow(index.row()); });
  connect(_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // For a scroll area the requested position is in viewport coordinates, which is why indexAt()
    // can use it as it is and the global position is mapped from the viewport rather than from the
    // list.
    const QModelIndex index = _list->indexAt(at);
    if (!index.isValid()) return;
    const MavuChatListRow& row = _model->row(index.row());
    if (row.kind == MavuChatListRow::Kind::conversation && row.dialogId)
      showDialogMenu(*row.dialogId, _list->viewport()->mapToGlobal(at));
  });
  connect(_state, &MavuConversationsState::changed, this, [this] {
    // The model goes first: rebuild() chooses between list, spinner and empty page by the model's
    // row count.
    _model->refreshEntries();
    rebuild();
  });
  connect(_state, &MavuConversationsState::draftsChanged, this, [this] {
    _model->refreshEntries();
    rebuild();
  });
  MavuNotifications& notifications = home.notifications();
  connect(&notifications, &MavuNotifications::changed, this, [this, &notifications] {
    _model->setSystemUnread(notifications.systemUnread());
    rebuild();
  });
  // While a row is selected, a back request clears the selection instead.
  new MavuBackGuard(this, [this] {
    if (!_state->selected()) return true;
    _state->cancelSelection();
    return false;
  });

  // The signals above report later changes only, so the model is given the present query and
  // unread count by hand.
  _model->setQuery(_search->text());
  _model->setSystemUnread(notifications.systemUnread());
  // The timer runs for the panel's whole life, also while it is hidden; onTick() decides whether a
  // tick leads to a request.
  _refresh.setInterval(kRefreshMs);
  connect(&_refresh, &QTimer::timeout, this, &ConversationsPanel::onTick);
  _refresh.start();
  mavuOnThemeChange(this, [this] { restyle(); });
  restyle();
  // restyle() has already run rebuild() once; the call after start() brings the widgets in line
  // with the state without waiting for its first signal.
  _state->start();
  rebuild();
}

// A tick is dropped, not postponed, when the panel is hidden, dialogs are already loading, another
// page lies on top or the page is not resumed; the next chance comes a full interval later. The
// reload passes true, unlike F5 and the retry row, which use the default.
void ConversationsPanel::onTick() {
  if (!isVisible() || _state->dialogsLoading()) return;
  if (!MavuPageStack::onTop(this) || !MavuPageStack::resumed(this)) return;
  mavuLaunch(this, _state->reload(true), "Chat list refresh");
}

// Runs once from the constructor and again on each theme change, so a text or colour that depends
// on the theme belongs here rather than in the constructor. It ends in rebuild(), which needs all
// the widgets to exist.
void ConversationsPanel::restyle() {
  const MavuTheme theme = mavuTheme();
  _search->setPlaceholderText(mavuNavigationText(QStringLiteral("Поиск по чатам")));
  _searchIcon->setIcon(mavuIcon(QStringLiteral("search"), MavuColors::muted()));
  _search->setAccessibleName(mavuNavigationText(QStringLiteral("Поиск по чатам")));
  _clear->setToolTip(mavuNavigationText(QStringLiteral("Очистить поиск")));
  _clear->setAccessibleName(_clear->toolTip());
  _compose->setToolTip(mavuNavigationText(QStringLiteral("Новое сообщение")));
  _compose->setAccessibleName(_compose->toolTip());
  _compose->setColor(MavuColors::secondary());
  for (int i = 0; i < _chips.size(); ++i) {
    // Relies on _chips holding exactly one chip per kFilters entry, in the same order.
    _chips.at(i)->setText(mavuNavigationText(QString::fromUtf8(kFilters[i].label)));
  }
  _assistant->setText(QStringLiteral("Mavu · ") +
                      mavuInboxText(QStringLiteral("Помощник Mavu · вопросы, поиск и память")));
  _assistant->setIcon(mavuIcon(QStringLiteral("smart_toy"), MavuColors::secondary()));
  _writeFriend->setText(mavuInboxText(QStringLiteral("Написать другу")));
  _writeFriend->setIcon(mavuIcon(QStringLiteral("edit"), Qt::white));
  _emptyText->setFont(theme.text.bodyMedium.font());
  QPalette palette = _emptyText->palette();
  palette.setColor(QPalette::WindowText, MavuColors::muted());
  _emptyText->setPalette(palette);
  // The icon label has no member of its own and is found by the object name given in the
  // constructor; renaming it there would leave the empty page without a picture.
  if (auto* icon = _empty->findChild<QLabel*>(QStringLiteral("emptyIcon"))) {
    // The size is in logical pixels and the ratio scales it: at a ratio of 2 the picture is drawn
    // 112 pixels wide and still takes up 56.
    icon->setPixmap(mavuIcon(QStringLiteral("mark_chat_unread"), MavuColors::secondary())
                        .pixmap(QSize(56, 56), devicePixelRatioF()));
  }
  _model->refreshEntries();
  rebuild();
}

// Derives what is visible from the state, the model and the query, and keeps nothing of its own,
// so it can be called after any change and as often as needed.
void ConversationsPanel::rebuild() {
  const bool selecting = _state->selected().has_value();
  _searchRow->setVisible(!selecting);
  _selectionBar->setVisible(selecting);
  _clear->setVisible(!MavuChatHeaderQuery::instance().text().isEmpty());
  for (int i = 0; i < _chips.size(); ++i) {
    _chips.at(i)->setChecked(_state->filter() == QLatin1String(kFilters[i].key));
  }
  // The trimming and lowercasing serve the assistant tile alone; the model receives the query as
  // typed.
  const QString query = _search->text().trimmed().toLower();
  _assistant->setVisible(_state->filter() == QLatin1String("all") &&
                         (query.isEmpty() || kAssistantWords.contains(query)));
  // Rows win over the spinner, so a refresh of a filled list leaves the rows in place. The spinner
  // shows when there are no rows and a load is running, the empty page when there are no rows and
  // none is.
  if (_model->rowCount() > 0) {
    _body->setCurrentWidget(_list);
  } else if (_model->loading()) {
    _body->setCurrentWidget(_spinner);
  } else {
    _emptyText->setText(_model->emptyText());
    // The unread filter can be empty for a user who has plenty of chats, so the button for
    // starting one is left out there.
    _writeFriend->setVisible(_state->filter() != QLatin1String("unread"));
    // With no text to show, the bare list is preferred to an empty page that has just an icon and
    // perhaps a button.
    _body->setCurrentWidget(_model->emptyText().isEmpty() ? _list : _empty);
  }
  // The visible widgets may have changed, so the Tab key order is worked out again.
  mavuTabInReadingOrder(this);
}

// Handles a click or Enter on a row. While a chat is selected just conversation rows react, so
// that a click cannot leave the page in the middle of a selection. The range check also takes the
// -1 that Qt gives for an invalid index.
void ConversationsPanel::activateRow(int at) {
  if (at < 0 || at >= _model->rowCount()) return;
  // Copied rather than referenced: the calls below can make the model refresh its entries while
  // the row is still being read.
  const MavuChatListRow row = _model->row(at);
  const bool selecting = _state->selected().has_value();
  switch (row.kind) {
    case MavuChatListRow::Kind::service:
      if (!selecting) {
        if (_pages.openSystemNotifications) {
          _pages.openSystemNotifications(_home);
        } else {
          _home.pages().push(
              new MavuTitledPage(QStringLiteral("Уведомления Mavu"),
                                 new MavuPendingSection(QStringLiteral("Уведомления"),
                                                        QStringLiteral("notifications"))));
        }
      }
      break;
    case MavuChatListRow::Kind::failure:
      // One kind of row stands for two failures; the flag tells whether the people or the chat
      // list is to be loaded again.
      if (row.retryPeople) {
        mavuLaunch(
            this,
            [](QPointer<ConversationsPanel> self) -> QCoro::Task<void> {
              // loadContacts() yields a result, which this wrapper awaits and drops. `self` needs
              // no check here, since a QCoro task runs at once up to its first suspension and the
              // panel is therefore still alive.
              auto loading = self->_state->loadContacts();
              co_await std::move(loading);
            }(this),
            "People retry");
      } else {
        mavuLaunch(this, _state->reload(), "Chat list retry");
      }
      break;
    case MavuChatListRow::Kind::conversation:
      if (selecting) {
        // During a selection the click goes to the selection instead of opening the chat.
        if (row.dialogId) _state->selectDialog(*row.dialogId);
      } else {
        openChat(row.record);
      }
      break;
    case MavuChatListRow::Kind::person:
      if (!selecting) openContact(row.record);
      break;
    case MavuChatListRow::Kind::heading:
      break;
  }
}

// The keyboard's way to select a chat, reached from eventFilter(). Rows other than conversations,
// and conversations without a dialog id, cannot be selected.
void ConversationsPanel::selectRow(int at) {
  if (at < 0 || at >= _model->rowCount()) return;
  const MavuChatListRow& row = _model->row(at);
  if (row.kind != MavuChatListRow::Kind::conversation || !row.dialogId) return;
  // Selecting hides the search row, so a text field that has the focus gives it up first.
  if (QWidget* focused = QApplication::focusWidget(); qobject_cast<QLineEdit*>(focused)) {
    focused->clearFocus();
  }
  _state->selectDialog(*row.dialogId);
}

// Opens a conversation by its own id and a person by the user id. An empty id or "0" counts as no
// id, and then nothing opens.
void ConversationsPanel::openChat(const MavuChatListRecord& record) {
  const QString& id = record.isConversation() ? record.conversationId : record.userId;
  if (id.isEmpty() || id == QLatin1String("0")) return;
  MavuChatScreenArgs args;
  args.title = record.name;
  // Left unset for a person, so the chat screen gets just the recipient to go by.
  if (record.isConversation()) args.conversationId = id;
  args.recipientId = record.recipientId;
  args.peerPicture = record.picture;
  QWidget* page =
      _pages.chatScreen
          ? _pages.chatScreen(_home, args)
          : new MavuTitledPage(args.title, new MavuPendingSection(QStringLiteral("Чаты"),
                                                                  QStringLiteral("chat_bubble")));
  // The lambda captures nothing and takes its values as parameters: a coroutine's frame keeps
  // copies of its parameters, whereas captures would vanish with the lambda object when openChat()
  // returns.
  auto run = [](QPointer<ConversationsPanel> self, MavuPageStack* stack,
                QWidget* page) -> QCoro::Task<void> {
    auto closing = stack->pushAndWait(page);
    co_await std::move(closing);
    // Runs once the chat page has closed, so the list takes in what happened there. The panel may
    // have been replaced by another tab meanwhile, hence the check.
    if (self) mavuLaunch(self, self->_state->reload(), "Chat list load");
  };
  mavuLaunch(this, run(QPointer<ConversationsPanel>(this), &_home.pages(), page), "Chat screen");
}

// Prefers an existing conversation with this person. If the person's userId is "7" and a loaded
// record has userId "7" and conversationId "31", conversation 31 opens; with a conversationId of
// "0" that record is passed over and the chat opens by user id. The same happens when no
// conversations are loaded.
void ConversationsPanel::openContact(const MavuChatListRecord& person) {
  if (const auto& load = _state->conversations()) {
    for (const MavuChatListRecord& record : load->items) {
      const QString& id = record.conversationId;
      if (id.isEmpty() || id == QLatin1String("0")) continue;
      if (record.userId == person.userId) {
        openChat(record);
        return;
      }
    }
  }
  openChat(person);
}

void ConversationsPanel::showDialogMenu(const QString& id, const QPoint& at) {
  // popup() returns at once, so the menu must outlive this function; it lives on the heap and
  // deletes itself on closing. The action keeps its own copy of the id for the same reason.
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QAction* remove = menu->addAction(mavuIcon(QStringLiteral("delete"), QColor(0xFFE5484D)),
                                    QStringLiteral("Удалить чат"));
  connect(remove, &QAction::triggered, this, [this, id] { confirmDeleteChat(id); });
  menu->popup(at);
}

// Shows one confirmation at a time, guarded by a flag in the state. The flag is raised after the
// record has been found, so the early return for an unknown id cannot leave it set.
void ConversationsPanel::confirmDeleteChat(const QString& id) {
  if (_state->deleteDialogOpen) return;
  const std::optional<MavuChatListRecord> record = _state->findDialog(id);
  if (!record) return;
  _state->deleteDialogOpen = true;
  auto* dialog = new MavuDeleteChatDialog(
      new MavuDeleteChatState(_state->chat(), id, record->historyHead), record->name, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::finished, this, [this, dialog, id](int) {
    // Lowered first, before the outcome is looked at, so a cancelled dialog can be opened again
    // too.
    _state->deleteDialogOpen = false;
    // This is the dialog's own optional result, not the int code of QDialog, which the slot
    // ignores. An empty value means that nothing was deleted.
    const std::optional<qint64> cleared = dialog->result();
    if (!cleared) return;
    auto run = [](QPointer<ConversationsPanel> self, QString id,
                  qint64 through) -> QCoro::Task<void> {
      auto applying = self->_state->applyDeletion(id, through);
      co_await std::move(applying);
      // The panel may go away during either wait, so the pointer is tested again after each before
      // it is used.
      if (!self) co_return;
      MavuSnackBar::show(self, QStringLiteral("Чат удалён из вашего списка"), 4000);
      // The order counts: the deletion is applied, the user is told, and the reload starts after
      // settledDialogs() has finished.
      auto settled = self->_state->settledDialogs();
      co_await std::move(settled);
      if (self) mavuLaunch(self, self->_state->reload(true), "Chat list refresh");
    };
    mavuLaunch(this, run(QPointer<ConversationsPanel>(this), id, *cleared), "Chat deletion");
  });
  // open() does not block; the outcome arrives through the finished signal connected above.
  dialog->open();
}

// Lets the user pick a person on a bottom sheet and opens the chat once the sheet has closed.
// pickerOpen stops a second sheet, and the sheet's closed signal lowers it again.
void ConversationsPanel::newMessage() {
  if (_state->pickerOpen) return;
  MavuTourTargets::record(this, MavuTourControl::message);
  _state->pickerOpen = true;
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  auto* title = new QLabel(mavuNavigationText(QStringLiteral("Новое сообщение")));
  QFont font = mavuTheme().text.titleMedium.font();
  font.setWeight(QFont::Bold);
  title->setFont(font);
  column->addWidget(title);
  auto* people = new QListWidget;
  people->setObjectName(QStringLiteral("pickerList"));
  people->setFrameShape(QFrame::NoFrame);
  column->addWidget(people, 1);
  auto* sheet = new MavuBottomSheet(content, this);
  sheet->setObjectName(QStringLiteral("newMessageSheet"));
  sheet->setHeightFraction(0.55);
  // Shared by two handlers: choosing a row fills it, closing the sheet reads it. It is still empty
  // if the sheet was dismissed without a choice.
  auto chosen = std::make_shared<std::optional<MavuChatListRecord>>();
  // The records the list shows, by row.
  auto shown = std::make_shared<QList<MavuChatListRecord>>();
  // Replaces the list's content with a load, which may carry an error and people together.
  // UserRole holds a person's index in `shown`, and UserRole + 1 marks the error row. The row
  // number would not do: with an error and two people, the first person is on row 1 but has index
  // 0.
  auto fill = [people, shown](const MavuChatLoad& load) {
    *shown = load.items;
    people->clear();
    if (load.error) {
      auto* item =
          new QListWidgetItem(mavuIcon(QStringLiteral("warning_amber"), QColor(0xFFFFAB40)),
                              mavuInboxText(QStringLiteral("Не удалось загрузить контакты")) +
                                  QStringLiteral(": ") + *load.error);
      item->setData(Qt::UserRole + 1, true);
      people->addItem(item);
    }
    for (qsizetype at = 0; at < load.items.size(); ++at) {
      auto* item = new QListWidgetItem(load.items.at(at).name);
      item->setData(Qt::UserRole, qlonglong(at));
      people->addItem(item);
    }
    if (load.items.isEmpty() && !load.error) {
      people->addItem(mavuInboxText(QStringLiteral("Добавьте друга, чтобы начать переписку.")));
    }
  };
  auto load = [](QPointer<ConversationsPanel> self, std::function<void(const MavuChatLoad&)> fill,
                 QPointer<QListWidget> list) -> QCoro::Task<void> {
    if (!self) co_return;
    MavuChatLoad result;
    // People already loaded without an error are used at once; after a failure, or before the
    // first load, they are requested.
    if (self->_state->people() && !self->_state->people()->error) {
      result = *self->_state->people();
    } else {
      if (list) list->addItem(mavuInboxText(QStringLiteral("Загрузка контактов")));
      auto loading = self->_state->loadContacts();
      result = co_await std::move(loading);
    }
    // After the wait just the list matters. It is null if the sheet was destroyed meanwhile, and
    // `fill` must not run then because it holds the list as a plain pointer.
    if (list) fill(result);
  };
  connect(people, &QListWidget::itemActivated, sheet,
          [this, sheet, chosen, shown, fill, load, people](QListWidgetItem* item) {
            // The error row doubles as a retry button.
            if (item->data(Qt::UserRole + 1).toBool()) {
              mavuLaunch(this, load(QPointer<ConversationsPanel>(this), fill, people), "People");
              return;
            }
            const QVariant at = item->data(Qt::UserRole);
            // The loading line and the "add a friend" line carry no index, so choosing them does
            // nothing.
            if (!at.isValid() || at.toLongLong() >= shown->size()) return;
            *chosen = shown->at(at.toLongLong());
            sheet->close();
          });
  // Makes a single click count as activation, so one handler serves mouse and keyboard.
  connect(people, &QListWidget::itemClicked, people, &QListWidget::itemActivated);
  connect(sheet, &MavuBottomSheet::closed, this, [this, chosen, sheet] {
    // The flag is lowered before the chat opens, and the sheet is deleted later rather than now
    // because this code runs inside one of its own signals.
    _state->pickerOpen = false;
    sheet->deleteLater();
    if (*chosen) openContact(**chosen);
  });
  // Opened before loading starts, so the loading line is visible while the request runs.
  sheet->open();
  mavuLaunch(this, load(QPointer<ConversationsPanel>(this), fill, people), "People");
}

// Returning true keeps a key from the list view, which would otherwise also react to Enter with
// its own activation. With no current row the index is -1, which both row methods turn away.
bool ConversationsPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _list && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const int current = _list->currentIndex().row();
    // The modifiers must be exactly Shift; with Ctrl held as well the key goes on to the list.
    if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier) {
      selectRow(current);
      return true;
    }
    if (key->key() == Qt::Key_Menu) {
      selectRow(current);
      return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      activateRow(current);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Handles keys that the focused child left unused. Escape is taken while a chat is selected;
// otherwise it goes to the base class, so a parent can use it.
void ConversationsPanel::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F5) {
    mavuLaunch(this, _state->reload(), "Chat list load");
    return;
  }
  if (event->key() == Qt::Key_Escape && _state->selected()) {
    _state->cancelSelection();
    return;
  }
  QWidget::keyPressEvent(event);
}
