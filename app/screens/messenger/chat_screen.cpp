#include "screens/messenger/chat_screen.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/messenger/chat_message_delegate.h"
#include "screens/messenger/chat_message_list_model.h"
#include "screens/messenger/chat_message_list_view.h"
#include "services/appearance/mavu_keyboard_preferences.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_page_stack.h"

ChatScreen::ChatScreen(ChatScreenContext context, ChatScreenArguments arguments, QWidget* parent)
    : QWidget(parent),
      _state(std::make_unique<ChatScreenState>(std::move(context), std::move(arguments))),
      _model(new ChatMessageListModel(this)),
      _back(new QToolButton),
      _title(new QLabel),
      _list(new ChatMessageListView),
      _composer(new QPlainTextEdit),
      _send(new QPushButton(QStringLiteral("Отправить"))) {
  setObjectName(QStringLiteral("chatScreen"));
  const QString ring = MavuColors::secondary().name(QColor::HexArgb);

  _back->setObjectName(QStringLiteral("back"));
  _back->setArrowType(Qt::LeftArrow);
  _back->setAccessibleName(QStringLiteral("Назад"));
  _back->setToolTip(QStringLiteral("Назад"));
  _back->setFocusPolicy(Qt::StrongFocus);
  _back->setAutoRaise(true);
  _back->setStyleSheet(QStringLiteral("QToolButton { border: 2px solid transparent; "
                                      "border-radius: 8px; padding: 4px; }"
                                      "QToolButton:focus { border-color: %1; }")
                           .arg(ring));
  _title->setObjectName(QStringLiteral("title"));
  // Server names are plain text, never Qt's rich-text guess.
  _title->setTextFormat(Qt::PlainText);
  QFont titleFont = _title->font();
  titleFont.setBold(true);
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
  _title->setFont(titleFont);
  _title->setText(_state->title());

  auto* header = new QHBoxLayout;
  header->setContentsMargins(8, 8, 8, 8);
  header->addWidget(_back);
  header->addWidget(_title, 1);

  _list->setItemDelegate(new ChatMessageDelegate(_list));
  _list->setMessages(_model);

  _composer->setObjectName(QStringLiteral("composer"));
  _composer->setPlaceholderText(QStringLiteral("Сообщение"));
  _composer->setTabChangesFocus(true);
  _composer->setFixedHeight(_composer->fontMetrics().lineSpacing() * 3 + 16);
  _composer->setStyleSheet(
      QStringLiteral("QPlainTextEdit { border: 2px solid transparent; border-radius: 8px; }"
                     "QPlainTextEdit:focus { border-color: %1; }")
          .arg(ring));
  _composer->installEventFilter(this);
  _send->setObjectName(QStringLiteral("send"));
  mavuStyleTextButton(_send);

  auto* bottom = new QHBoxLayout;
  bottom->setContentsMargins(8, 4, 8, 8);
  bottom->addWidget(_composer, 1);
  bottom->addWidget(_send, 0, Qt::AlignBottom);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addLayout(header);
  column->addWidget(_list, 1);
  column->addLayout(bottom);

  // The page stack's back (Esc, the back button, the system) asks the state
  // first: an open search or selection closes before the page does.
  new MavuBackGuard(this, [this] { return _state->handleBack(); });
  connect(_back, &QToolButton::clicked, this, &ChatScreen::goBack);
  connect(_send, &QPushButton::clicked, this, &ChatScreen::sendComposer);
  connect(_composer, &QPlainTextEdit::textChanged, this, [this] {
    _state->setComposerText(_composer->toPlainText());
    _send->setEnabled(!_composer->toPlainText().trimmed().isEmpty());
  });
  connect(_list, &ChatMessageListView::scrolled, this,
          [this](double distance) { _state->reportScroll(distance); });
  connect(_state.get(), &ChatScreenState::changed, this, &ChatScreen::sync);
  connect(_state.get(), &ChatScreenState::scrollToNewestRequested, _list,
          &ChatMessageListView::scrollToNewest);
  connect(_state.get(), &ChatScreenState::focusComposerRequested, _composer,
          qOverload<>(&QWidget::setFocus));

  MavuKeyboardPreferences& keyboard = MavuKeyboardPreferences::instance();
  if (!keyboard.loaded()) mavuLaunch(this, keyboard.load(), "Keyboard preferences");
  mavuTabInReadingOrder(this);
  _state->start();
  sync();
}

ChatScreen::~ChatScreen() = default;

void ChatScreen::sync() {
  _title->setText(_state->title());
  _model->update(_state->visibleMessages(), _state->textEchoes(), _state->selfId());
  // The state empties the composer after a send and fills it from a draft;
  // typing never comes back here unchanged.
  if (_state->composerText() != _composer->toPlainText()) {
    const QSignalBlocker quiet(_composer);
    _composer->setPlainText(_state->composerText());
    _composer->moveCursor(QTextCursor::End);
  }
  _send->setEnabled(!_state->composerText().trimmed().isEmpty());
}

void ChatScreen::sendComposer() {
  _state->setComposerText(_composer->toPlainText());
  if (_state->composerText().trimmed().isEmpty()) return;
  _state->send();
  sync();
}

void ChatScreen::goBack() {
  if (MavuPageStack* stack = MavuPageStack::of(this)) {
    stack->back();
  } else {
    _state->handleBack();
  }
}

bool ChatScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _composer && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
      const bool enterSends = MavuKeyboardPreferences::instance().enterToSend();
      // With Enter-sends on, Enter sends and Shift+Enter breaks the line;
      // otherwise Enter breaks the line and Ctrl+Enter sends.
      const bool sends =
          enterSends ? modifiers == Qt::NoModifier : modifiers == Qt::ControlModifier;
      if (sends) {
        sendComposer();
        return true;
      }
      if (modifiers == Qt::ShiftModifier || modifiers == Qt::ControlModifier) {
        _composer->insertPlainText(QStringLiteral("\n"));
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void ChatScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    goBack();
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_F5) {
    mavuLaunch(_state.get(), _state->refresh(), "Chat refresh");
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void ChatScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  _state->setLaidOut(true);
  _state->setOnTop(true);
}

void ChatScreen::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  _state->setOnTop(false);
}
