#include "screens/messenger/chat_screen.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/messenger/chat_composer.h"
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
      _composerHost(*_state),
      _composer(new ChatComposer(_composerHost)) {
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

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addLayout(header);
  column->addWidget(_list, 1);
  column->addWidget(_composer);

  // The page stack's back (Esc, the back button, the system) asks the state
  // first: an open search or selection closes before the page does.
  new MavuBackGuard(this, [this] { return _state->handleBack(); });
  connect(_back, &QToolButton::clicked, this, &ChatScreen::goBack);
  connect(_composer, &ChatComposer::sendRequested, this, &ChatScreen::sendComposer);
  connect(_composer, &ChatComposer::textEdited, _state.get(), &ChatScreenState::setComposerText);
  connect(_list, &ChatMessageListView::scrolled, this,
          [this](double distance) { _state->reportScroll(distance); });
  connect(_state.get(), &ChatScreenState::changed, this, &ChatScreen::sync);
  connect(_state.get(), &ChatScreenState::scrollToNewestRequested, _list,
          &ChatMessageListView::scrollToNewest);
  connect(_state.get(), &ChatScreenState::focusComposerRequested, composer(),
          qOverload<>(&QWidget::setFocus));

  MavuKeyboardPreferences& keyboard = MavuKeyboardPreferences::instance();
  if (!keyboard.loaded()) mavuLaunch(this, keyboard.load(), "Keyboard preferences");
  mavuTabInReadingOrder(this);
  _state->start();
  sync();
}

ChatScreen::~ChatScreen() = default;

QPlainTextEdit* ChatScreen::composer() const { return _composer->editor(); }

void ChatScreen::sync() {
  _title->setText(_state->title());
  _model->update(_state->visibleMessages(), _state->textEchoes(), _state->selfId());
  // The state empties the composer after a send and fills it from a draft;
  // typing never comes back here unchanged.
  _composer->setText(_state->composerText());
}

void ChatScreen::sendComposer() {
  _state->setComposerText(_composer->text());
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
