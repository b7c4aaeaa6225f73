#include "screens/cinema/mavu_watch_panel.h"

#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <tuple>

#include "base/mavu_launch.h"
#include "screens/cinema/mavu_watch_call_block.h"
#include "services/cinema/mavu_watch_party.h"
#include "services/gateway/mavu_api.h"
#include "theme/cinema_colors.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_avatar.h"
#include "widgets/common/mavu_busy_button.h"
#include "widgets/common/mavu_dialog.h"
#include "widgets/common/mavu_flow_layout.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"

namespace {

constexpr int kRoomPlaces = 4;
const char* kActionFailed = "Не удалось выполнить действие. Попробуйте ещё раз.";

// A chat bubble's colours, from the design that shows now.
void styleMessage(QLabel* body) {
  const bool mine = body->property("mine").toBool();
  body->setStyleSheet(
      QStringLiteral("padding: 8px 10px; border-radius: 12px; background: %1; color: %2;")
          .arg(mine ? CinemaColors::action().name() : MavuColors::card2().name(),
               mine ? QStringLiteral("white") : MavuColors::text().name()));
}

QLabel* wrappedPlainLabel(QWidget* parent, const QString& content = {}) {
  auto* label = new QLabel(content, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

// A bold line over a second one, taking the row's free width.
std::pair<QLabel*, QLabel*> addTwoLines(QHBoxLayout* row, QWidget* parent, const char* firstName,
                                        const char* secondName, const char* firstStyle) {
  auto* lines = new QVBoxLayout;
  QLabel* first = wrappedPlainLabel(parent);
  first->setObjectName(QString::fromLatin1(firstName));
  first->setStyleSheet(QString::fromLatin1(firstStyle));
  QLabel* second = wrappedPlainLabel(parent);
  second->setObjectName(QString::fromLatin1(secondName));
  lines->addWidget(first);
  lines->addWidget(second);
  row->addLayout(lines, 1);
  return {first, second};
}

void deleteLayoutItems(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
}

}  // namespace

MavuWatchPanel::MavuWatchPanel(MavuWatchParty& party, FriendsLoader friends,
                               std::function<void()> onCollapse, QString inviteUserId,
                               QWidget* parent)
    : QWidget(parent),
      _party(party),
      _friends(std::move(friends)),
      _onCollapse(std::move(onCollapse)),
      _inviteUserId(std::move(inviteUserId)) {
  setObjectName(QStringLiteral("watchPanel"));
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 10, 14, 10);
  column->setSpacing(8);

  auto* header = new QHBoxLayout;
  std::tie(_title, _count) = addTwoLines(header, this, "watchPanelTitle", "watchPanelCount",
                                         "font-size: 17px; font-weight: 800;");
  _unreadButton = new MavuIconButton(QStringLiteral("arrow_downward"), QString(), this);
  _unreadButton->setObjectName(QStringLiteral("watchUnread"));
  _unreadBadge = wrappedPlainLabel(this);
  _unreadBadge->setObjectName(QStringLiteral("watchUnreadBadge"));
  _unreadBadge->setStyleSheet(QStringLiteral("font-weight: 800;"));
  connect(_unreadButton, &QAbstractButton::clicked, this, [this] { scrollToLatest(); });
  header->addWidget(_unreadBadge);
  header->addWidget(_unreadButton);
  _collapse = new MavuIconButton(QStringLiteral("close"), QString::fromUtf8("Свернуть чат"), this);
  _collapse->setObjectName(QStringLiteral("watchCollapse"));
  _collapse->setVisible(bool(_onCollapse));
  connect(_collapse, &QAbstractButton::clicked, this, [this] {
    if (_onCollapse) _onCollapse();
  });
  header->addWidget(_collapse);
  column->addLayout(header);

  _pages = new QStackedWidget(this);
  column->addWidget(_pages, 1);

  // The intro: no room yet.
  _intro = new QWidget(_pages);
  auto* intro = new QVBoxLayout(_intro);
  intro->setContentsMargins(0, 0, 0, 0);
  _introTitle = wrappedPlainLabel(_intro);
  _introTitle->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 800;"));
  _introText = wrappedPlainLabel(_intro);
  _create = new MavuBusyButton(_intro);
  _create->setObjectName(QStringLiteral("watchCreateRoom"));
  _create->setLabel(QString::fromUtf8("Создать комнату"));
  connect(_create, &QAbstractButton::clicked, this, [this] {
    if (_onJoin) {
      mavuLaunch(this, _onJoin(), "watch room join");
    } else {
      mavuLaunch(this, action(_party.create()), "watch room create");
    }
  });
  _createWithFriends = new MavuBusyButton(_intro);
  _createWithFriends->setObjectName(QStringLiteral("watchCreateWithFriends"));
  _createWithFriends->setLabel(QString::fromUtf8("Выбрать друзей и создать"));
  connect(_createWithFriends, &QAbstractButton::clicked, this,
          [this] { mavuLaunch(this, createWithFriends(), "watch room friends"); });
  _introError = wrappedPlainLabel(_intro);
  _introError->setObjectName(QStringLiteral("watchError"));
  intro->addWidget(_introTitle);
  intro->addWidget(_introText);
  intro->addWidget(_create);
  intro->addWidget(_createWithFriends);
  intro->addWidget(_introError);
  intro->addStretch(1);
  _pages->addWidget(_intro);

  // The room view: card, errors, chat.
  _roomPage = new QWidget(_pages);
  _roomColumn = new QVBoxLayout(_roomPage);
  _roomColumn->setContentsMargins(0, 0, 0, 0);
  _scroll = new QScrollArea(_roomPage);
  _scroll->setFocusPolicy(Qt::NoFocus);
  _scroll->setObjectName(QStringLiteral("watchChat"));
  _scroll->setWidgetResizable(true);
  _scroll->setFrameShape(QFrame::NoFrame);
  auto* list = new QWidget(_scroll);
  auto* room = new QVBoxLayout(list);
  room->setContentsMargins(0, 0, 0, 0);
  auto* roleRow = new QHBoxLayout;
  std::tie(_roleTitle, _roleStatus) =
      addTwoLines(roleRow, list, "watchRole", "watchRoleStatus", "font-weight: 800;");
  _resync = new MavuIconButton(QStringLiteral("sync"),
                               QString::fromUtf8("Синхронизировать с ведущим"), list);
  _resync->setObjectName(QStringLiteral("watchResync"));
  connect(_resync, &QAbstractButton::clicked, this,
          [this] { mavuLaunch(this, action(_party.resync()), "watch room resync"); });
  roleRow->addWidget(_resync);
  room->addLayout(roleRow);
  _memberRow = new QWidget(list);
  new MavuFlowLayout(_memberRow, 6);
  room->addWidget(_memberRow);
  _waiting = wrappedPlainLabel(list);
  _waiting->setObjectName(QStringLiteral("watchWaiting"));
  _waiting->setMaximumHeight(_waiting->fontMetrics().lineSpacing() * 2 + 4);
  room->addWidget(_waiting);
  _invite = new MavuBusyButton(list);
  _invite->setObjectName(QStringLiteral("watchInviteFriends"));
  _invite->setLabel(QString::fromUtf8("Пригласить друзей"));
  connect(_invite, &QAbstractButton::clicked, this,
          [this] { mavuLaunch(this, inviteFriends(), "watch room invite"); });
  room->addWidget(_invite);
  _callBlock = new MavuWatchCallBlock(
      _party,
      [this](QCoro::Task<> task) { mavuLaunch(this, action(std::move(task)), "watch call"); },
      list);
  room->addWidget(_callBlock);
  _roomError = wrappedPlainLabel(list);
  _roomError->setObjectName(QStringLiteral("watchError"));
  room->addWidget(_roomError);
  auto* chatHeader = new QHBoxLayout;
  _chatTitle = wrappedPlainLabel(list);
  _chatTitle->setStyleSheet(QStringLiteral("font-weight: 800;"));
  chatHeader->addWidget(_chatTitle, 1);
  auto* leave = new MavuButton(QString::fromUtf8("Выйти"), MavuButton::Kind::Outlined, list);
  leave->setObjectName(QStringLiteral("watchLeave"));
  connect(leave, &QAbstractButton::clicked, this,
          [this] { mavuLaunch(this, action(_party.leave()), "watch room leave"); });
  _leave = leave;
  chatHeader->addWidget(leave);
  room->addLayout(chatHeader);
  _emptyChat = wrappedPlainLabel(list);
  _emptyChat->setObjectName(QStringLiteral("watchChatEmpty"));
  room->addWidget(_emptyChat);
  _messages = new QVBoxLayout;
  _messages->setSpacing(6);
  room->addLayout(_messages);
  room->addStretch(1);
  _scroll->setWidget(list);
  _roomColumn->addWidget(_scroll, 1);
  // Scrolled to the end, the chat stays there while new messages lay out.
  connect(_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
    if (_pinnedToEnd) _scroll->verticalScrollBar()->setValue(maximum);
  });
  connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    if (distanceFromEnd() >= kReadNear) _pinnedToEnd = false;
    if (_unread > 0 && distanceFromEnd() < kReadNear) {
      _unread = 0;
      rebuild();
    }
  });
  _pages->addWidget(_roomPage);

  // The composer, moved between the room and the compact view.
  _composerRow = new QWidget(this);
  auto* composer = new QHBoxLayout(_composerRow);
  composer->setContentsMargins(0, 0, 0, 0);
  _input = new QLineEdit(_composerRow);
  _input->setObjectName(QStringLiteral("watchChatInput"));
  _input->setPlaceholderText(QString::fromUtf8("Написать сообщение…"));
  _input->setMaxLength(2000);
  connect(_input, &QLineEdit::returnPressed, this,
          [this] { mavuLaunch(this, send(), "watch chat send"); });
  _sendButton = new MavuBusyButton(_composerRow);
  _sendButton->setObjectName(QStringLiteral("watchChatSend"));
  _sendButton->setLabel(QStringLiteral("↑"));
  _sendButton->setToolTip(QString::fromUtf8("Отправить сообщение"));
  _sendButton->setAccessibleName(QString::fromUtf8("Отправить сообщение"));
  connect(_sendButton, &QAbstractButton::clicked, this,
          [this] { mavuLaunch(this, send(), "watch chat send"); });
  composer->addWidget(_input, 1);
  composer->addWidget(_sendButton);
  _roomColumn->addWidget(_composerRow);

  _compactPage = new QWidget(_pages);
  _compactColumn = new QVBoxLayout(_compactPage);
  _compactColumn->setContentsMargins(0, 0, 0, 0);
  _compactTitle = wrappedPlainLabel(_compactPage);
  _compactTitle->setWordWrap(false);
  _compactColumn->addWidget(_compactTitle);
  _compactColumn->addStretch(1);
  _pages->addWidget(_compactPage);

  mavuOnThemeChange(this, [this] {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, MavuColors::card());
    setPalette(palette);
    const QString error = QStringLiteral(
                              "color: %1; background: %2; border-radius: 10px; "
                              "padding: 8px;")
                              .arg(MavuColors::text().name(), MavuColors::card2().name());
    _introError->setStyleSheet(error);
    _roomError->setStyleSheet(error);
    _count->setStyleSheet(QStringLiteral("color: %1;").arg(MavuColors::muted().name()));
    _waiting->setStyleSheet(QStringLiteral("color: %1;").arg(MavuColors::muted().name()));
    // The bubbles already shown take the new design too.
    for (QLabel* body : findChildren<QLabel*>(QStringLiteral("watchMessageBody")))
      styleMessage(body);
  });
  connect(&_party, &MavuWatchParty::changed, this, [this] { rebuild(); });
  mavuTabInReadingOrder(this);
  rebuild();
}

QString MavuWatchPanel::unreadText(int unread) {
  return unread >= 100 ? QStringLiteral("99+") : QString::number(unread);
}

bool MavuWatchPanel::compact() const { return _party.room() && height() < kCompactBelow; }

void MavuWatchPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  rebuild();
}

void MavuWatchPanel::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && _onCollapse) {
    _onCollapse();
    return;
  }
  QWidget::keyPressEvent(event);
}

qreal MavuWatchPanel::distanceFromEnd() const {
  const QScrollBar* bar = _scroll->verticalScrollBar();
  return std::max(0, bar->maximum() - bar->value());
}

void MavuWatchPanel::rebuild() {
  const bool music = _party.isMusic();
  const std::optional<MavuWatchRoom>& room = _party.room();
  // The panel's own error first, then the room's, then the call's.
  const QString callError = _party.rtc() ? _party.rtc()->error() : QString();
  std::optional<QString> errorLine;
  if (_panelError)
    errorLine.emplace(*_panelError);
  else if (_party.error())
    errorLine.emplace(*_party.error());
  else if (!callError.isEmpty())
    errorLine.emplace(callError);

  _title->setText(music ? QString::fromUtf8("Комната прослушивания")
                        : QString::fromUtf8("Смотреть вместе"));
  _count->setVisible(room.has_value());
  if (room)
    _count->setText(QString::number(_party.members().size()) +
                    QString::fromUtf8(" из 4 участников"));
  _unreadButton->setVisible(_unread >= 1);
  _unreadBadge->setVisible(_unread >= 1);
  _unreadBadge->setText(unreadText(_unread));
  _unreadButton->setToolTip(QString::fromUtf8("К новым сообщениям · ") + QString::number(_unread));
  _unreadButton->setAccessibleName(_unreadButton->toolTip());

  if (!room) {
    _lastRoomId.reset();
    _lastMessageId.reset();
    _unread = 0;
    _unreadButton->hide();
    _unreadBadge->hide();
    const bool invited = static_cast<bool>(_onJoin);
    _introTitle->setText(invited ? QString::fromUtf8("Приглашение в комнату")
                         : music ? QString::fromUtf8("Создайте комнату")
                                 : QString::fromUtf8("Кино становится ближе"));
    _create->setLabel(invited ? QString::fromUtf8("Подключиться")
                              : QString::fromUtf8("Создать комнату"));
    _createWithFriends->setVisible(!invited);
    _introText->setText(
        music ? QString::fromUtf8("Ведущий управляет запуском, паузой и позицией трека.")
              : QString::fromUtf8("Пригласите до трёх друзей. Смотрите синхронно, обсуждайте "
                                  "фильм в чате и включайте аудио или видео."));
    _create->setBusy(_party.busy());
    _create->setEnabled(!_party.busy());
    _createWithFriends->setBusy(_picking);
    _createWithFriends->setEnabled(!_party.busy() && !_picking);
    _introError->setVisible(errorLine.has_value());
    _introError->setText(errorLine.value_or(QString()));
    _pages->setCurrentWidget(_intro);
    return;
  }

  const QString chatTitle =
      music ? QString::fromUtf8("Чат комнаты") : QString::fromUtf8("Чат просмотра");
  if (compact()) {
    _compactTitle->setText(chatTitle);
    if (_composerRow->parentWidget() != _compactPage) {
      _compactColumn->insertWidget(1, _composerRow);
    }
    _pages->setCurrentWidget(_compactPage);
    return;
  }
  if (_composerRow->parentWidget() != _roomPage) _roomColumn->addWidget(_composerRow);
  _pages->setCurrentWidget(_roomPage);

  const bool host = _party.isHost();
  _roleTitle->setText(host ? QString::fromUtf8("Вы ведущий")
                           : (music ? QString::fromUtf8("Вместе с ведущим")
                                    : QString::fromUtf8("Просмотр с ведущим")));
  QColor status(0x44, 0xD7, 0xA0);
  QString statusText;
  if (_party.resyncing()) {
    status = MavuColors::muted();
    statusText = QString::fromUtf8("Синхронизируем…");
  } else if (_party.error()) {
    status = CinemaColors::accent();
    statusText = QString::fromUtf8("Связь с комнатой прервалась");
  } else {
    statusText = host ? QString::fromUtf8("Ваши действия видят участники")
                      : QString::fromUtf8("Позиция и пауза следуют за ведущим");
  }
  if (_party.error()) status = CinemaColors::accent();
  _roleStatus->setText(statusText);
  // A notice comes at every poll: what has not changed is left as it is.
  if (const QString sheet = QStringLiteral("color: %1;").arg(status.name());
      _roleStatus->styleSheet() != sheet)
    _roleStatus->setStyleSheet(sheet);
  _resync->setVisible(!host);
  _resync->setEnabled(!_party.resyncing());

  const QString hostId = _party.hostId();
  QStringList members{hostId};
  for (const MavuWatchMember& member : _party.members())
    members << member.userId << member.name << member.picture;
  if (members != _shownMembers) rebuildMembers(hostId);
  _shownMembers = members;
  const QList<MavuWatchMember> invites = _party.invites();
  QStringList waiting;
  for (const MavuWatchMember& invited : invites)
    waiting.append(invited.name.isEmpty() ? QString::fromUtf8("Друг") : invited.name);
  _waiting->setVisible(!waiting.isEmpty());
  _waiting->setText(QString::fromUtf8("Ожидаем: ") + waiting.join(QStringLiteral(", ")));
  _invite->setVisible(host);
  _invite->setBusy(_picking);
  _invite->setEnabled(!_picking && !_party.busy() &&
                      _party.members().size() + invites.size() < kRoomPlaces);
  _callBlock->rebuild();
  _roomError->setVisible(errorLine.has_value());
  _roomError->setText(errorLine.value_or(QString()));
  _chatTitle->setText(chatTitle);
  _leave->setEnabled(!_party.busy());
  _emptyChat->setVisible(_party.messages().isEmpty());
  _emptyChat->setText(
      music ? QString::fromUtf8("Сообщения видны участникам комнаты.")
            : QString::fromUtf8("Обсуждайте фильм здесь. Сообщения видны только участникам "
                                "комнаты."));
  _sendButton->setBusy(_party.sending());
  _sendButton->setEnabled(!_party.sending());
  rebuildMessages();
  followMessages();
}

void MavuWatchPanel::rebuildMembers(const QString& hostId) {
  deleteLayoutItems(_memberRow->layout());
  for (const MavuWatchMember& member : _party.members()) {
    auto* chip = new QWidget(_memberRow);
    chip->setMaximumWidth(230);
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(4, 2, 8, 2);
    const QString& name = member.name;
    row->addWidget(
        new MavuAvatar(name.isEmpty() ? QStringLiteral("?") : name, member.picture, 12, chip));
    auto* label = wrappedPlainLabel(chip, name.isEmpty() ? QString::fromUtf8("Участник") : name);
    label->setWordWrap(false);
    row->addWidget(label);
    if (member.userId == hostId) {
      auto* star = wrappedPlainLabel(chip, QStringLiteral("★"));
      star->setObjectName(QStringLiteral("watchHostStar"));
      star->setAccessibleName(QString::fromUtf8("Ведущий"));
      row->addWidget(star);
    }
    _memberRow->layout()->addWidget(chip);
  }
}

void MavuWatchPanel::rebuildMessages() {
  const QList<MavuWatchMessage>& messages = _party.messages();
  // The party keeps a window of the newest messages: new ones join its end
  // and, once it is full, the oldest leave its front. Where the last one
  // shown stands now tells both; anything else starts the list anew.
  qsizetype last = -1;
  if (_lastRoomId == _party.roomId() && _lastShownId) {
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
      if (messages.at(i).id == *_lastShownId) {
        last = i;
        break;
      }
    }
  }
  if (last < 0) {
    deleteLayoutItems(_messages);
    _shownMessages = 0;
  }
  for (; _shownMessages > last + 1; --_shownMessages) {
    QLayoutItem* oldest = _messages->takeAt(0);
    if (QWidget* bubble = oldest->widget()) {
      bubble->hide();
      bubble->deleteLater();
    }
    delete oldest;
  }
  const QString self = _party.selfId();
  for (qsizetype i = last + 1; i < messages.size(); ++i) {
    const MavuWatchMessage& message = messages.at(i);
    const bool mine = message.userId == self;
    auto* bubble = new QWidget(_scroll->widget());
    bubble->setObjectName(mine ? QStringLiteral("watchMessageMine")
                               : QStringLiteral("watchMessage"));
    auto* row = new QHBoxLayout(bubble);
    row->setContentsMargins(0, 0, 0, 0);
    auto* body = wrappedPlainLabel(bubble);
    body->setMaximumWidth(290);
    const QString& name = message.name;
    body->setText(mine ? message.text
                       : (name.isEmpty() ? QString::fromUtf8("Участник") : name) + u'\n' +
                             message.text);
    body->setObjectName(QStringLiteral("watchMessageBody"));
    body->setProperty("mine", mine);
    styleMessage(body);
    if (mine) row->addStretch(1);
    row->addWidget(body);
    if (!mine) row->addStretch(1);
    _messages->addWidget(bubble);
  }
  _shownMessages = static_cast<int>(messages.size());
  _lastShownId = messages.isEmpty() ? std::nullopt : std::optional(messages.last().id);
}

void MavuWatchPanel::followMessages() {
  const QList<MavuWatchMessage>& messages = _party.messages();
  const QString roomId = _party.roomId();
  const bool roomChanged = _lastRoomId != roomId;
  const std::optional<QString> newest =
      messages.isEmpty() ? std::nullopt : std::optional(messages.last().id);
  if (!roomChanged && newest == _lastMessageId) return;
  qsizetype previous = -1;
  if (!roomChanged && _lastMessageId) {
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
      if (messages.at(i).id == *_lastMessageId) {
        previous = i;
        break;
      }
    }
  }
  _lastRoomId = roomId;
  _lastMessageId = newest;
  if (!roomChanged && distanceFromEnd() >= kUnreadFrom) {
    const QString self = _party.selfId();
    for (qsizetype i = previous + 1; i < messages.size(); ++i) {
      if (messages.at(i).userId != self) ++_unread;
    }
    _unreadButton->setVisible(_unread >= 1);
    _unreadBadge->setVisible(_unread >= 1);
    _unreadBadge->setText(unreadText(_unread));
    _unreadButton->setToolTip(QString::fromUtf8("К новым сообщениям · ") +
                              QString::number(_unread));
    return;
  }
  _unread = 0;
  _unreadButton->hide();
  _unreadBadge->hide();
  scrollToLatest();
}

void MavuWatchPanel::scrollToLatest() {
  // After the layout has taken the new messages in.
  _pinnedToEnd = true;
  QTimer::singleShot(0, this, [this] {
    QScrollBar* bar = _scroll->verticalScrollBar();
    bar->setValue(bar->maximum());
  });
}

void MavuWatchPanel::setPanelError(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const MavuApiException& error) {
    _panelError = error.message();
  } catch (...) {
    _panelError = QString::fromUtf8(kActionFailed);
  }
}

void MavuWatchPanel::setOnJoin(std::function<QCoro::Task<>()> join) {
  _onJoin = std::move(join);
  rebuild();
}

QAbstractButton* MavuWatchPanel::mainButton() const { return _create; }

QCoro::Task<> MavuWatchPanel::action(QCoro::Task<> operation) {
  QPointer<MavuWatchPanel> self(this);
  _panelError.reset();
  rebuild();
  try {
    co_await std::move(operation);
  } catch (...) {
    if (self) {
      setPanelError(std::current_exception());
      rebuild();
    }
  }
}

QCoro::Task<> MavuWatchPanel::send() {
  const QString sent = _input->text().trimmed();
  if (sent.isEmpty() || _party.sending()) co_return;
  QPointer<MavuWatchPanel> self(this);
  _panelError.reset();
  try {
    QCoro::Task<bool> sending = _party.sendMessage(sent);
    const bool posted = co_await std::move(sending);
    if (!self) co_return;
    if (posted) {
      if (_input->text().trimmed() == sent) {
        _input->clear();
        scrollToLatest();
      }
    } else {
      _panelError = _party.sendError().value_or(QString::fromUtf8("Сообщение не отправлено"));
    }
  } catch (...) {
    if (!self) co_return;
    setPanelError(std::current_exception());
  }
  rebuild();
}

QCoro::Task<std::optional<QStringList>> MavuWatchPanel::pick(QList<MavuWatchFriend> friends,
                                                             int maximum, bool createMode,
                                                             QString emptyText,
                                                             QString preselected) {
  if (_pickerHook) co_return _pickerHook(friends, maximum, createMode);
  const bool music = _party.isMusic();
  auto* dialog = new MavuDialog(createMode ? (music ? QString::fromUtf8("С кем слушать?")
                                                    : QString::fromUtf8("С кем смотреть?"))
                                           : QString::fromUtf8("Пригласить друзей"),
                                this);
  dialog->setObjectName(QStringLiteral("watchFriendPicker"));
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  auto* search = new QLineEdit(content);
  search->setPlaceholderText(QString::fromUtf8("Найти друга"));
  column->addWidget(search);
  if (createMode) {
    column->addWidget(wrappedPlainLabel(
        content, QString::fromUtf8("Можно выбрать до трёх друзей. Приглашение придёт сразу "
                                   "после создания комнаты.")));
  }
  auto* none = wrappedPlainLabel(
      content, friends.isEmpty() ? emptyText : QString::fromUtf8("Друзья не найдены"));
  column->addWidget(none);
  auto chosen = std::make_shared<QStringList>();
  if (!preselected.isEmpty() && maximum > 0 &&
      std::any_of(friends.begin(), friends.end(),
                  [&](const MavuWatchFriend& person) { return person.userId == preselected; }))
    chosen->append(preselected);
  QList<QCheckBox*> boxes;
  for (const MavuWatchFriend& person : friends) {
    auto* box = new QCheckBox(person.name, content);
    box->setProperty("userId", person.userId);
    box->setChecked(chosen->contains(box->property("userId").toString()));
    column->addWidget(box);
    boxes.append(box);
  }
  column->addStretch(1);
  dialog->setContent(content);
  dialog->addButton(QString::fromUtf8("Отмена"), MavuButton::Kind::Outlined, QDialog::Rejected);
  MavuButton* confirm = dialog->addButton(QString(), MavuButton::Kind::Filled, QDialog::Accepted);
  const auto refresh = [=] {
    const QString needle = search->text().toLower();
    int visible = 0;
    for (QCheckBox* box : boxes) {
      const bool shown = box->text().toLower().contains(needle);
      box->setVisible(shown);
      visible += shown ? 1 : 0;
      box->setEnabled(box->isChecked() || chosen->size() < maximum);
    }
    none->setVisible(visible == 0);
    const qsizetype n = chosen->size();
    confirm->setText(n > 0 ? (createMode ? QString::fromUtf8("Создать и пригласить (")
                                         : QString::fromUtf8("Пригласить (")) +
                                 QString::number(n) + QLatin1Char(')')
                           : (createMode ? QString::fromUtf8("Создать без приглашений")
                                         : QString::fromUtf8("Пригласить")));
    confirm->setEnabled(n > 0 || createMode);
  };
  for (QCheckBox* box : boxes) {
    QObject::connect(box, &QCheckBox::toggled, dialog, [=](bool on) {
      const QString id = box->property("userId").toString();
      if (on && !chosen->contains(id)) chosen->append(id);
      if (!on) chosen->removeAll(id);
      refresh();
    });
  }
  QObject::connect(search, &QLineEdit::textChanged, dialog, refresh);
  refresh();
  dialog->resize(360, std::max(240, int(window()->height() * 0.42)));
  QPointer<QDialog> guard(dialog);
  QCoro::Task<int> result = mavuDialogResult(dialog);
  const int code = co_await std::move(result);
  if (guard) guard->deleteLater();
  if (code != QDialog::Accepted) co_return std::nullopt;
  co_return *chosen;
}

QCoro::Task<> MavuWatchPanel::createWithFriends() { return chooseFriends(true); }

QCoro::Task<> MavuWatchPanel::inviteFriends() { return chooseFriends(false); }

QCoro::Task<> MavuWatchPanel::chooseFriends(bool creating) {
  if (_picking || (creating && _party.busy())) co_return;
  QPointer<MavuWatchPanel> self(this);
  _picking = true;
  _panelError.reset();
  rebuild();
  try {
    QCoro::Task<QList<MavuWatchFriend>> loading = _friends();
    const QList<MavuWatchFriend> loaded = co_await std::move(loading);
    // Creating asks for no room yet, inviting for one.
    if (self && _party.room().has_value() != creating) {
      QSet<QString> excluded{_party.selfId()};
      int free = 3;
      if (!creating) {
        for (const MavuWatchMember& member : _party.members()) excluded.insert(member.userId);
        const QList<MavuWatchMember> invites = _party.invites();
        for (const MavuWatchMember& invited : invites) excluded.insert(invited.userId);
        free = std::clamp(kRoomPlaces - static_cast<int>(_party.members().size() + invites.size()),
                          0, 3);
      }
      QList<MavuWatchFriend> candidates;
      for (const MavuWatchFriend& person : loaded) {
        const QString& id = person.userId;
        if (id.isEmpty() || excluded.contains(id)) continue;
        excluded.insert(id);
        candidates.append(person);
      }
      QCoro::Task<std::optional<QStringList>> picking =
          creating
              ? pick(candidates, free, true,
                     QString::fromUtf8("Друзей пока нет. Комнату можно создать без приглашений."),
                     _inviteUserId)
              : pick(candidates, free, false,
                     QString::fromUtf8("Все доступные друзья уже в комнате."), QString());
      const std::optional<QStringList> chosen = co_await std::move(picking);
      if (self && chosen && creating) {
        QCoro::Task<> entering = _party.create(*chosen);
        co_await std::move(entering);
      } else if (self && chosen && !chosen->isEmpty()) {
        QCoro::Task<> inviting = _party.invite(*chosen);
        co_await std::move(inviting);
      }
    }
  } catch (...) {
    if (self) setPanelError(std::current_exception());
  }
  if (!self) co_return;
  _picking = false;
  rebuild();
}
