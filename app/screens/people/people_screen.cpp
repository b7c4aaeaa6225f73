#include "screens/people/people_screen.h"

#include <QtCore/QEvent>
#include <QtGui/QClipboard>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "base/mavu_launch.h"
#include "screens/people/mavu_add_friends_state.h"
#include "screens/people/mavu_friend_requests_state.h"
#include "screens/people/mavu_friend_row_delegate.h"
#include "screens/people/mavu_friends_list_model.h"
#include "services/gateway/mavu_answer_readers.h"
#include "services/notifications/mavu_app_lifecycle.h"
#include "services/people/mavu_activity_person.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_busy_button.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_card.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_dialog.h"
#include "widgets/common/mavu_error_view.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_qr_code.h"
#include "widgets/common/mavu_snack_bar.h"
#include "widgets/common/mavu_switch.h"
#include "widgets/common/mavu_text_field.h"

namespace {

QLabel* plainLabel(const QString& text, const QString& objectName) {
  auto* label = new QLabel(text);
  label->setObjectName(objectName);
  label->setTextFormat(Qt::PlainText);
  return label;
}

QLabel* sectionTitle(const QString& text, const QString& objectName) {
  QLabel* label = plainLabel(text, objectName);
  QFont font = label->font();
  font.setPixelSize(16);
  font.setWeight(QFont::Bold);
  label->setFont(font);
  return label;
}

}  // namespace

PeopleScreen::PeopleScreen(MavuApi& api, MavuAppLifecycle* lifecycle, Hooks hooks, QWidget* parent)
    : QWidget(parent),
      _api(api),
      _lifecycle(lifecycle),
      _hooks(std::move(hooks)),
      _requests(new MavuFriendRequestsState(api, std::nullopt, this)),
      _adding(new MavuAddFriendsState(api, this)),
      _model(new MavuFriendsListModel(this)) {
  setObjectName(QStringLiteral("peopleScreen"));
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("peopleScroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll);
  auto* body = new QWidget;
  body->setObjectName(QStringLiteral("peopleBody"));
  scroll->setWidget(body);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);

  // Search and the online switch.
  _search = new MavuTextField(QStringLiteral("Поиск друзей"));
  _search->setObjectName(QStringLiteral("friendSearch"));
  _search->setLeadingIcon(QStringLiteral("search"));
  column->addWidget(_search);
  auto* switchRow = new QHBoxLayout;
  QLabel* switchLabel = plainLabel(QStringLiteral("Только онлайн"), QStringLiteral("onlineLabel"));
  _onlineOnly = new MavuSwitch(QStringLiteral("Только онлайн"));
  _onlineOnly->setObjectName(QStringLiteral("onlineOnly"));
  _onlineOnly->setCheckable(true);
  switchLabel->setBuddy(_onlineOnly);
  switchRow->addWidget(switchLabel, 1);
  switchRow->addWidget(_onlineOnly);
  column->addLayout(switchRow);

  // The friends list: one view, the page scrolls around it.
  column->addWidget(sectionTitle(QStringLiteral("Друзья"), QStringLiteral("friendsTitle")));
  _spinner = new MavuCircularProgress(28);
  _spinner->setObjectName(QStringLiteral("friendsSpinner"));
  column->addWidget(_spinner, 0, Qt::AlignHCenter);
  _error = new ErrorView;
  _error->setObjectName(QStringLiteral("friendsError"));
  column->addWidget(_error);
  _empty = plainLabel(QString(), QStringLiteral("friendsEmpty"));
  _empty->setAlignment(Qt::AlignCenter);
  column->addWidget(_empty);
  _list = new QListView;
  _list->setObjectName(QStringLiteral("friendsList"));
  _list->setAccessibleName(QStringLiteral("Друзья"));
  _list->setModel(_model);
  _list->setItemDelegate(new MavuFriendRowDelegate(_list));
  _list->setUniformItemSizes(true);
  _list->setFrameShape(QFrame::NoFrame);
  _list->setSelectionMode(QAbstractItemView::SingleSelection);
  _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _list->setMinimumHeight(MavuFriendRowDelegate::kRowHeight * 4);
  _list->setMouseTracking(true);
  _list->installEventFilter(this);
  _list->viewport()->installEventFilter(this);
  column->addWidget(_list, 1);

  // Pending requests.
  _requestsTitle = sectionTitle(QStringLiteral("Заявки в друзья"), QStringLiteral("requestsTitle"));
  column->addWidget(_requestsTitle);
  _requestRows = new QVBoxLayout;
  _requestRows->setSpacing(8);
  column->addLayout(_requestRows);
  auto* requestsFailed = new QHBoxLayout;
  _requestsError =
      plainLabel(QStringLiteral("Не удалось загрузить заявки"), QStringLiteral("requestsError"));
  _requestsRetry = mavuTextButton(QStringLiteral("Повторить"));
  _requestsRetry->setObjectName(QStringLiteral("requestsRetry"));
  requestsFailed->addWidget(_requestsError, 1);
  requestsFailed->addWidget(_requestsRetry);
  column->addLayout(requestsFailed);
  _moreRequests = mavuTextButton(QStringLiteral("Показать ещё"));
  _moreRequests->setObjectName(QStringLiteral("moreRequests"));
  column->addWidget(_moreRequests, 0, Qt::AlignHCenter);

  // Adding friends: the own QR code and link for others, then a friend's
  // link or @username.
  column->addWidget(sectionTitle(QStringLiteral("Добавить друзей"), QStringLiteral("addTitle")));
  auto* own = new MavuCard;
  own->setObjectName(QStringLiteral("ownQrCard"));
  auto* ownColumn = new QVBoxLayout(own);
  ownColumn->setContentsMargins(16, 16, 16, 16);
  ownColumn->setSpacing(8);
  QLabel* ownTitle = sectionTitle(QStringLiteral("Мой QR-код"), QStringLiteral("ownQrTitle"));
  ownTitle->setAlignment(Qt::AlignCenter);
  ownColumn->addWidget(ownTitle);
  QLabel* ownHint =
      plainLabel(QStringLiteral("Покажите этот код другу, чтобы он мог найти ваш профиль."),
                 QStringLiteral("ownQrHint"));
  ownHint->setAlignment(Qt::AlignCenter);
  ownHint->setWordWrap(true);
  ownColumn->addWidget(ownHint);
  _settingsSpinner = new MavuCircularProgress(24);
  _settingsSpinner->setObjectName(QStringLiteral("settingsSpinner"));
  ownColumn->addWidget(_settingsSpinner, 0, Qt::AlignHCenter);
  _settingsError = new ErrorView;
  _settingsError->setObjectName(QStringLiteral("settingsError"));
  ownColumn->addWidget(_settingsError);
  _noQr = plainLabel(QStringLiteral("Сервер не вернул имя профиля; QR-код пока недоступен."),
                     QStringLiteral("noQr"));
  _noQr->setAlignment(Qt::AlignCenter);
  _noQr->setWordWrap(true);
  ownColumn->addWidget(_noQr);
  // The code sits in a white box of its own, in any design.
  _qrBox = new QWidget;
  _qrBox->setObjectName(QStringLiteral("qrBox"));
  _qrBox->setAttribute(Qt::WA_StyledBackground);
  _qrBox->setStyleSheet(QStringLiteral("#qrBox { background: white; border-radius: 18px; }"));
  auto* boxLayout = new QVBoxLayout(_qrBox);
  boxLayout->setContentsMargins(14, 14, 14, 14);
  _qr = new MavuQrCode;
  _qr->setObjectName(QStringLiteral("ownQr"));
  boxLayout->addWidget(_qr);
  ownColumn->addWidget(_qrBox, 0, Qt::AlignHCenter);
  _ownHandle = plainLabel(QString(), QStringLiteral("ownHandle"));
  _ownHandle->setAlignment(Qt::AlignCenter);
  QFont handleFont = _ownHandle->font();
  handleFont.setPixelSize(18);
  handleFont.setWeight(QFont::Bold);
  _ownHandle->setFont(handleFont);
  ownColumn->addWidget(_ownHandle);
  _copyLink = mavuTextButton(QStringLiteral("Копировать ссылку"));
  _copyLink->setObjectName(QStringLiteral("copyLink"));
  ownColumn->addWidget(_copyLink, 0, Qt::AlignHCenter);
  column->addWidget(own);
  _scanner = new MavuButton(QStringLiteral("Добавить друга по ссылке"), MavuButton::Kind::Filled);
  _scanner->setObjectName(QStringLiteral("openScanner"));
  column->addWidget(_scanner);
  auto* addRow = new QHBoxLayout;
  _link = new MavuTextField(QStringLiteral("Ссылка на профиль или @username"));
  _link->setObjectName(QStringLiteral("friendLink"));
  _add = new MavuBusyButton;
  _add->setObjectName(QStringLiteral("addFriend"));
  _add->setLabel(QStringLiteral("Добавить"));
  addRow->addWidget(_link, 1);
  addRow->addWidget(_add, 0, Qt::AlignVCenter);
  column->addLayout(addRow);
  QLabel* addNote = plainLabel(
      QStringLiteral("Для добавления потребуется подтверждение. Друг получит заявку через Mavu."),
      QStringLiteral("addNote"));
  addNote->setAlignment(Qt::AlignCenter);
  addNote->setWordWrap(true);
  column->addWidget(addNote);
  column->addStretch(1);

  connect(_search, &MavuTextField::textChanged, this, [this](const QString& text) {
    if (_directory) _directory->setQuery(text);
  });
  connect(_onlineOnly, &QAbstractButton::toggled, this, &PeopleScreen::setOnlineOnly);
  connect(_error, &ErrorView::retry, this, [this] {
    if (_directory) mavuLaunch(_directory.get(), _directory->refresh(), "Friends reload");
  });
  connect(_list, &QListView::activated, this, &PeopleScreen::openRow);
  connect(_requests, &MavuFriendRequestsState::changed, this, &PeopleScreen::showRequests);
  connect(_requestsRetry, &QPushButton::clicked, this,
          [this] { mavuLaunch(_requests, _requests->load(), "Friend requests load"); });
  connect(_moreRequests, &QPushButton::clicked, this,
          [this] { mavuLaunch(_requests, _requests->load(true), "Friend requests page"); });
  connect(_requests, &MavuFriendRequestsState::notice, this,
          [this](const QString& text, int milliseconds) { notice(text, milliseconds); });
  _adding->setConfirm([this](QJsonObject user) { return confirmFriend(std::move(user)); });
  connect(_adding, &MavuAddFriendsState::feedback, this,
          [this](const QString& text) { notice(text); });
  connect(_adding, &MavuAddFriendsState::sent, _link, [this] { _link->setText(QString()); });
  connect(_adding, &MavuAddFriendsState::changed, this, &PeopleScreen::showAdding);
  connect(_settingsError, &ErrorView::retry, this,
          [this] { mavuLaunch(_adding, _adding->loadSettings(), "Own profile settings"); });
  connect(_copyLink, &QPushButton::clicked, this, [this] {
    if (!_adding->link()) return;
    QGuiApplication::clipboard()->setText(*_adding->link());
    notice(QStringLiteral("Ссылка на профиль скопирована."));
  });
  connect(_scanner, &QPushButton::clicked, _adding, &MavuAddFriendsState::openScanner);
  const auto submit = [this] {
    if (_adding->busy() || _link->text().trimmed().isEmpty()) return;
    mavuLaunch(_adding, _adding->resolveFriend(_link->text()), "Friend add");
  };
  connect(_add, &QPushButton::clicked, this, submit);
  connect(_link, &MavuTextField::submitted, this, submit);
  if (_lifecycle)
    connect(_lifecycle, &MavuAppLifecycle::changed, this, &PeopleScreen::updateResumed);
  mavuOnThemeChange(this, [this] { _list->viewport()->update(); });

  makeDirectory(false);
  showRequests();
  showAdding();
  mavuTabInReadingOrder(this);
}

PeopleScreen::~PeopleScreen() = default;

void PeopleScreen::makeDirectory(bool onlineOnly) {
  // One directory at a time: the one it replaces stops polling with it.
  _directory = std::make_unique<MavuFriendsDirectory>(_api, onlineOnly, _hooks.timings);
  _directory->setQuery(_search->text());
  connect(_directory.get(), &MavuFriendsDirectory::changed, this, &PeopleScreen::showFriends);
  if (_started) _directory->start(resumedNow());
  showFriends();
}

void PeopleScreen::setOnlineOnly(bool onlineOnly) {
  if (_directory && _directory->onlineOnly() == onlineOnly) return;
  if (_onlineOnly->isChecked() != onlineOnly) _onlineOnly->setChecked(onlineOnly);
  makeDirectory(onlineOnly);
}

bool PeopleScreen::resumedNow() const {
  if (!isVisible()) return false;
  if (_lifecycle && _lifecycle->state()) return *_lifecycle->state() == MavuLifecycleState::resumed;
  return !(window()->windowState() & Qt::WindowMinimized);
}

void PeopleScreen::updateResumed() {
  if (_started && _directory) _directory->setResumed(resumedNow());
}

void PeopleScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!_started) {
    _started = true;
    _directory->start(resumedNow());
    mavuLaunch(_requests, _requests->load(), "Friend requests load");
    mavuLaunch(_adding, _adding->loadSettings(), "Own profile settings");
    return;
  }
  updateResumed();
}

void PeopleScreen::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (_started && _directory) _directory->setResumed(false);
}

void PeopleScreen::showFriends() {
  const MavuFriendsDirectory& directory = *_directory;
  const QList<QJsonObject> rows = directory.visible();
  _model->setFriends(rows);
  _spinner->setVisible(directory.waiting());
  const std::optional<QString> error = directory.error();
  _error->setVisible(error.has_value());
  if (error) _error->setMessage(*error);
  const bool empty = !directory.waiting() && !error && rows.isEmpty();
  _empty->setVisible(empty);
  if (empty) {
    _empty->setText(directory.searching() ? QStringLiteral("Никого не нашли")
                    : directory.onlineOnly() ? QStringLiteral("Сейчас никого нет в сети")
                                             : QStringLiteral("У вас пока нет друзей"));
  }
  _list->setVisible(!rows.isEmpty());
}

void PeopleScreen::showRequests() {
  // The rows are few and change only on an answer or a page: rebuilt whole,
  // the focus goes back to the same request's control when it still exists.
  const QString focused =
      focusWidget() ? focusWidget()->property("requestControl").toString() : QString();
  while (QLayoutItem* item = _requestRows->takeAt(0)) {
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  const QList<MavuFriendRequestsState::Request>& requests = _requests->requests();
  _requestsTitle->setVisible(!requests.isEmpty() || _requests->loadError());
  _requestsError->setVisible(_requests->loadError());
  _requestsRetry->setVisible(_requests->loadError());
  _moreRequests->setVisible(_requests->cursor().has_value());
  _moreRequests->setEnabled(!_requests->loading());
  QWidget* refocus = nullptr;
  for (const MavuFriendRequestsState::Request& request : requests) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("request_") + request.id);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    QLabel* name = plainLabel(request.person.name, QStringLiteral("requestName"));
    line->addWidget(name, 1);
    const bool busy = _requests->answering(request.id);
    for (const bool accept : {true, false}) {
      auto* button = new MavuBusyButton;
      button->setObjectName(accept ? QStringLiteral("accept") : QStringLiteral("decline"));
      button->setLabel(accept ? QStringLiteral("Принять") : QStringLiteral("Отклонить"));
      button->setAccessibleName(button->label() + QStringLiteral(": ") + request.person.name);
      button->setBusy(busy);
      const QString key =
          request.id + (accept ? QStringLiteral("/accept") : QStringLiteral("/decline"));
      button->setProperty("requestControl", key);
      if (key == focused) refocus = button;
      const QString id = request.id;
      connect(button, &QPushButton::clicked, this, [this, id, accept] {
        if (_requests->answering(id)) return;
        mavuLaunch(_requests, _requests->answer(id, accept), "Friend request answer");
      });
      line->addWidget(button);
    }
    _requestRows->addWidget(row);
  }
  // A layout shows new children only on its next activation and Tab skips
  // hidden widgets; new widgets also join the window's focus chain at its end.
  // Shown and rechained now, Tab reaches the rows in reading order at once.
  for (int i = 0; i < _requestRows->count(); ++i) {
    if (QWidget* row = _requestRows->itemAt(i)->widget(); row && isVisible()) row->show();
  }
  mavuTabInReadingOrder(this);
  if (refocus && refocus->isVisible()) refocus->setFocus(Qt::OtherFocusReason);
}

void PeopleScreen::showAdding() {
  const MavuAddFriendsState& adding = *_adding;
  const bool loaded = !adding.settingsWaiting() && !adding.settingsError();
  _settingsSpinner->setVisible(adding.settingsWaiting());
  _settingsError->setVisible(adding.settingsError().has_value());
  if (adding.settingsError()) _settingsError->setMessage(*adding.settingsError());
  const std::optional<QString>& link = adding.link();
  _noQr->setVisible(loaded && !link);
  _qr->setText(link.value_or(QString()));
  _qrBox->setVisible(loaded && link);
  _ownHandle->setText(QStringLiteral("@") + adding.handle());
  _ownHandle->setVisible(loaded && link);
  _copyLink->setVisible(loaded && link);
  _scanner->setEnabled(!adding.busy());
  _add->setBusy(adding.busy());
  _link->setEnabled(!adding.busy());
}

void PeopleScreen::openRow(const QModelIndex& index) {
  if (!index.isValid() || !_hooks.openChat) return;
  const QString id = index.data(MavuFriendsListModel::IdRole).toString();
  // A friend without a valid id stays listed, inert.
  if (id.isEmpty()) return;
  _hooks.openChat(_model->record(index.row()), id);
}

void PeopleScreen::showActions(const QModelIndex& index, const QPoint& at) {
  if (!index.isValid()) return;
  const QString id = index.data(MavuFriendsListModel::IdRole).toString();
  const QJsonObject friendRecord = _model->record(index.row());
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("friendActions"));
  menu->setTitle(QStringLiteral("Действия"));
  menu->setAccessibleName(QStringLiteral("Действия"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const struct {
    const char* value;
    const char16_t* title;
  } entries[] = {{"profile", u"Открыть профиль"},
                 {"chat", u"Написать"},
                 {"audio", u"Аудиозвонок"},
                 {"video", u"Видеозвонок"},
                 {"posts", u"Публикации"}};
  for (const auto& entry : entries) {
    QAction* action = menu->addAction(QString::fromUtf16(entry.title));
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

bool PeopleScreen::eventFilter(QObject* watched, QEvent* event) {
  // A list's context menu event goes to its viewport, in its coordinates.
  if (watched == _list->viewport() && event->type() == QEvent::ContextMenu) {
    const auto* context = static_cast<QContextMenuEvent*>(event);
    const QModelIndex index = context->reason() == QContextMenuEvent::Mouse
                                  ? _list->indexAt(context->pos())
                                  : _list->currentIndex();
    const QRect row = _list->visualRect(index);
    showActions(index, context->reason() == QContextMenuEvent::Mouse
                           ? context->globalPos()
                           : _list->viewport()->mapToGlobal(row.bottomLeft()));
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
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        _list->currentIndex().isValid()) {
      openRow(_list->currentIndex());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

QCoro::Task<bool> PeopleScreen::confirmFriend(QJsonObject user) {
  QPointer<PeopleScreen> self(this);
  const QString handle = mavu::operations::textForm(user.value(QLatin1String("user_name")));
  if (user.value(QLatin1String("is_friend")).toBool()) {
    notice(QStringLiteral("@") + handle + QStringLiteral(" уже у вас в друзьях."));
    co_return false;
  }
  QPointer<MavuDialog> dialog = new MavuDialog(QStringLiteral("Добавить в друзья?"), this);
  dialog->setObjectName(QStringLiteral("confirmFriend"));
  dialog->setMessage(
      friendDisplayName(user) +
      (handle.isEmpty() ? QString() : QStringLiteral(" (@") + handle + QLatin1Char(')')));
  dialog->addButton(QStringLiteral("Отмена"), MavuButton::Kind::Outlined, QDialog::Rejected);
  dialog->addButton(QStringLiteral("Добавить"), MavuButton::Kind::Filled, QDialog::Accepted);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
  auto closing = qCoro(dialog.data(), &QDialog::finished);
  const int result = co_await std::move(closing);
  co_return self&& result == QDialog::Accepted;
}

void PeopleScreen::notice(const QString& text, int milliseconds) {
  MavuSnackBar::show(this, text,
                     milliseconds > 0 ? milliseconds : MavuSnackBar::kDefaultDurationMs);
}
