// The in-app keyboard of the conversation page: it edits the composer's
// field through a text controller, sends its stickers through the outgoing
// queue and lies under the composer, or beside it on short wide windows.
#include <QBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>

#include <stdexcept>

#include "base/mavu_launch.h"
#include "screens/messenger/chat_composer.h"
#include "screens/messenger/chat_screen.h"
#include "services/appearance/mavu_keyboard_preferences.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_snack_bar.h"
#include "widgets/composer/mavu_chat_keyboard.h"
#include "widgets/composer/mavu_emoji_search.h"
#include "widgets/composer/mavu_text_controller.h"

namespace {

// Below this window height the open keyboard makes the composer compact.
constexpr int kCompactHeight = 400;
// A compact composer at least this wide puts the keyboard beside it.
constexpr int kSideBySideWidth = 560;
constexpr int kCompactLines = 4;
constexpr int kLines = 10;
// The composer column and the keyboard share the row 4 to 7.
constexpr int kComposerShare = 4;
constexpr int kKeyboardShare = 7;
constexpr int kSideGap = 8;

QCoro::Task<> sendSticker(QPointer<ChatScreenState> state, QString code) {
  // The keyboard reports a refusal as a failed send.
  if (!state || !state->canSendText()) throw std::runtime_error("no conversation to send to");
  state->sendText(code);
  co_return;
}

QCoro::Task<std::optional<QString>> searchEmoji(QPointer<QWidget> page) {
  if (!page) co_return std::nullopt;
  auto searching = searchMavuEmoji(page);
  const std::optional<QString> picked = co_await std::move(searching);
  co_return picked;
}

}  // namespace

void ChatScreen::makeKeyboard() {
  auto* text = new MavuPlainTextEditController(composer(), this);
  MavuChatKeyboardInputs inputs;
  inputs.controller = text;
  ChatComposerHost* host = &_composerHost;
  inputs.loadStickers = [host] { return host->stickersRequest(); };
  inputs.reloadStickers = [host] {
    host->forgetStickersRequest();
    return host->stickersRequest();
  };
  const QPointer<ChatScreenState> state(_state.get());
  inputs.onSticker = [state](QString code) { return sendSticker(state, std::move(code)); };
  inputs.enabled = !_state->voiceBusy();
  // The field's own change signal already queues the draft save.
  inputs.onSend = [this] { sendComposer(); };
  inputs.onHide = [this] { _state->setKeyboardOpen(false); };
  if (_state->offersKeyboardSettings()) {
    inputs.onSettings = [this] {
      mavuLaunch(_state.get(), _state->showKeyboardSettings(), "Keyboard settings");
    };
  }
  MavuChatKeyboardSeams seams = MavuChatKeyboardSeams::platform();
  const QPointer<QWidget> page(this);
  seams.searchEmoji = [page] { return searchEmoji(page); };
  seams.notice = [page](QString message, int durationMs) {
    if (page) MavuSnackBar::show(page, message, durationMs);
  };
  _keyboard = new MavuChatKeyboard(std::move(inputs), std::move(seams));
  _keyboard->setObjectName(QStringLiteral("chatKeyboard"));
  _keyboard->hide();
  _composerSplit->addWidget(_keyboard);
}

void ChatScreen::syncKeyboard() {
  if (!_composerSplit) return;
  MavuKeyboardPreferences& preferences = MavuKeyboardPreferences::instance();
  const bool custom = preferences.customKeyboard();
  const bool shown = custom && _state->keyboardOpen() && !_composer->isHidden();
  const QWidget* top = window();
  const bool compact = shown && top->height() < kCompactHeight;
  const bool sideBySide = compact && top->width() >= kSideBySideWidth;
  _composer->setCustomKeyboard(custom);
  _composer->setMaxLines(compact ? kCompactLines : kLines);
  _composer->setInputFontSize(preferences.inputFontSize());
  _composer->stickerButton()->setEnabled(_state->canSendText());
  if (shown && !_keyboard) makeKeyboard();
  if (!_keyboard) return;
  const bool enabled = !_state->voiceBusy();
  if (_keyboard->state().inputs().enabled != enabled) {
    MavuChatKeyboardInputs inputs = _keyboard->state().inputs();
    inputs.enabled = enabled;
    _keyboard->setInputs(std::move(inputs));
  }
  if (sideBySide) {
    _composerSplit->setDirection(QBoxLayout::LeftToRight);
    _composerSplit->setSpacing(kSideGap);
    _composerSplit->setStretch(0, kComposerShare);
    _composerSplit->setStretch(1, kKeyboardShare);
    _composerSplit->setAlignment(_composerColumn, Qt::AlignBottom);
    _composerSplit->setAlignment(_keyboard, Qt::AlignBottom);
  } else {
    _composerSplit->setDirection(QBoxLayout::TopToBottom);
    _composerSplit->setSpacing(0);
    _composerSplit->setStretch(0, 0);
    _composerSplit->setStretch(1, 0);
    _composerSplit->setAlignment(_composerColumn, {});
    _composerSplit->setAlignment(_keyboard, {});
  }
  _keyboard->setVisible(shown);
}
