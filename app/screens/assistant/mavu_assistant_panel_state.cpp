/*
 * Holds the logic behind the panel: it turns live values of the assistant and the voice into
 * labels, chips and the mascot's look, and passes commands and settings back. The getters compute
 * their answer on each call, so a listener just reads them again after changed(). Signals are
 * emitted only while `_shown` holds, and the two coroutines check after their wait that the object
 * still exists.
 */
#include "screens/assistant/mavu_assistant_panel_state.h"

#include "base/mavu_launch.h"
#include "screens/assistant/mavu_assistant_texts.h"
#include "screens/assistant/mavu_voice_picker_state.h"
#include "services/assistant/mavu_assistant.h"
#include "services/tour/mavu_tour_voice.h"

// Forwards no changes, unlike the other constructor: the panel does not listen for changed() when
// there is no assistant.
MavuAssistantPanelState::MavuAssistantPanelState(MavuTourVoice* voice, std::function<void()> onTour,
                                                 QObject* parent)
    : QObject(parent), _voice(voice), _onTour(std::move(onTour)) {}

// An assistant may come without a voice, hence the check before the second connection. Both
// connections end with this object.
MavuAssistantPanelState::MavuAssistantPanelState(MavuAssistant& assistant,
                                                 std::function<void()> onTour, QObject* parent)
    : QObject(parent),
      _voice(assistant.voice()),
      _assistant(&assistant),
      _onTour(std::move(onTour)) {
  connect(&assistant, &MavuAssistant::changed, this, [this] {
    if (_shown) Q_EMIT changed();
  });
  if (_voice) {
    connect(_voice, &MavuTourVoice::changed, this, [this] {
      if (_shown) Q_EMIT changed();
    });
  }
}

bool MavuAssistantPanelState::idle() const {
  return _assistant && _assistant->isAvailable() && !_assistant->busy();
}

bool MavuAssistantPanelState::attentive() const {
  return _assistant && (_assistant->listening() || _assistant->hearingWakeWord());
}

// The voice is asked as well, so speech is noticed when there is no assistant or when the
// assistant does not report it.
bool MavuAssistantPanelState::speaking() const {
  if (_assistant && _assistant->speaking()) return true;
  return _voice && _voice->activity() == MavuTourVoiceActivity::speaking;
}

// Two starter phrases appear until there is a message or work in progress; after that the
// assistant's own suggestions take over. While the wake word is being heard there are none.
QStringList MavuAssistantPanelState::chips() const {
  if (!_assistant || _assistant->hearingWakeWord()) return {};
  if (!_assistant->message() && !_assistant->busy()) {
    return {QStringLiteral("Как дела?"), QStringLiteral("Что посоветуешь?")};
  }
  return _assistant->suggestions();
}

// The first match wins, so the order is the priority. A gentle expression hides speaking and gives
// "Рядом", while a curious one yields to it and gives "Говорю".
MavuAssistantStateLabel MavuAssistantPanelState::stateLabel() const {
  const auto rgb = [](QRgb value) { return QColor::fromRgba(value); };
  if (attentive()) return {QStringLiteral("Слушаю"), rgb(0xFFA2EDFF)};
  if (_assistant && _assistant->thinking()) return {QStringLiteral("Думаю"), rgb(0xFFD9C4FF)};
  const MavuCompanionExpression expression =
      _assistant ? _assistant->expression() : MavuCompanionExpression::neutral;
  if (expression == MavuCompanionExpression::gentle) {
    return {QStringLiteral("Рядом"), rgb(0xFFFFBDE0)};
  }
  if (speaking()) return {QStringLiteral("Говорю"), rgb(0xFFFFD99E)};
  if (expression == MavuCompanionExpression::curious) {
    // No null check is needed: without an assistant the expression is neutral and this branch is
    // not reached.
    if (_assistant->awaitingAnswer() || _assistant->awaitingMood()) {
      return {QStringLiteral("Жду ответа"), rgb(0xFFD9C4FF)};
    }
    return {QStringLiteral("Подсказываю"), rgb(0xFFD9C4FF)};
  }
  return {QStringLiteral("На связи"), rgb(0xFFB5EADB)};
}

// Goes from the most pressing to the most general: a running request's status hides the wake
// listener's message, which in turn hides the assistant's last message.
QString MavuAssistantPanelState::statusLine() const {
  if (!_assistant) return QStringLiteral("Голосовой помощник");
  if (!_assistant->isAvailable()) return QStringLiteral("Помощник временно недоступен");
  if (_assistant->hearingWakeWord()) return QStringLiteral("Слушаю тебя");
  MavuAssistantBrain* brain = _assistant->brain();
  if (const auto request = brain ? brain->requestStatus() : std::nullopt) return *request;
  MavuWakeListener* wake = _assistant->wake();
  if (wake && wake->statusMessage()) return *wake->statusMessage();
  if (_assistant->message()) return *_assistant->message();
  if (wake && wake->starting()) return QStringLiteral("Готовлю микрофон");
  if (wake && wake->streaming()) return QStringLiteral("Скажи «Маву»");
  return QStringLiteral("Голосовой помощник");
}

// Live speech comes first. The last heard phrase is held back while the wake word is being heard,
// so an old command does not pass for the new one.
QString MavuAssistantPanelState::transcript() const {
  if (!_assistant) return {};
  if (const auto live = _assistant->liveTranscript(); live && !live->isEmpty()) return *live;
  if (!_assistant->hearingWakeWord() && _assistant->heardText()) return *_assistant->heardText();
  return {};
}

MavuMascotLook MavuAssistantPanelState::mascotLook() const {
  MavuMascotLook look;
  look.interactive = true;
  look.listening = attentive();
  look.speaking = speaking();
  if (_assistant) {
    look.thinking = _assistant->thinking();
    look.expression = _assistant->expression();
  }
  return look;
}

QString MavuAssistantPanelState::mascotLine() const {
  return _reaction ? mavuMascotReactionText(*_reaction)
                   : mavuAssistantText(QStringLiteral("Коснись меня или подержи палец"));
}

void MavuAssistantPanelState::setReaction(std::optional<MavuMascotReaction> reaction) {
  // changed() makes the panel call setLook() on the mascot that reported the reaction, so a
  // repeated value stops here.
  if (_reaction == reaction) return;
  _reaction = reaction;
  if (_shown) Q_EMIT changed();
}

// Adds a check for blank text to the conditions of idle(): three spaces are refused.
bool MavuAssistantPanelState::accepts(const QString& text) const {
  return _assistant && !text.trimmed().isEmpty() && _assistant->isAvailable() &&
         !_assistant->busy();
}

// True means the command was launched, not that it has finished. The cut matters for suggestions,
// which do not pass through the length-limited field.
bool MavuAssistantPanelState::submit(const QString& text) {
  if (!accepts(text)) return false;
  mavuLaunch(_assistant, _assistant->submit(text.left(kCommandLimit)), "Assistant command");
  return true;
}

// Sends only phrases that are complete as they stand. Two short answers are expanded first:
// "Хорошо" goes out as "У меня всё хорошо". False, also when submit() refuses, tells the panel to
// put the text into the field.
bool MavuAssistantPanelState::useSuggestion(const QString& text) {
  static const QStringList sent = {
      QStringLiteral("Как дела?"),         QStringLiteral("Что посоветуешь?"),
      QStringLiteral("Поболтаем"),         QStringLiteral("Да, выполни"),
      QStringLiteral("Запомни и выполни"), QStringLiteral("Нет, отмена"),
      QStringLiteral("Расскажи шутку")};
  if (text == QLatin1String("Хорошо")) return submit(QStringLiteral("У меня всё хорошо"));
  if (text == QLatin1String("Не очень")) return submit(QStringLiteral("Мне не очень"));
  if (sent.contains(text)) return submit(text);
  return false;
}

QCoro::Task<void> MavuAssistantPanelState::setAiEnabled(bool value) {
  MavuAssistantBrain* brain = _assistant ? _assistant->brain() : nullptr;
  if (!brain || !brain->aiSwitchable() || !_shown) co_return;
  QPointer<MavuAssistantPanelState> self(this);
  bool saved = true;
  try {
    auto saving = brain->setAiEnabled(value);
    co_await std::move(saving);
  } catch (...) {
    // Only noted here, because the object may be gone by now and must be checked before a signal
    // is emitted.
    saved = false;
  }
  if (!self || !_shown) co_return;
  if (!saved) Q_EMIT notice(mavuAssistantText(QStringLiteral("Не удалось сохранить настройку.")));
  // Sent after a failure too: the click has already flipped the switch, and the rebuild returns it
  // to the value the brain holds.
  Q_EMIT changed();
}

QCoro::Task<void> MavuAssistantPanelState::openVoicePicker() {
  // A second tap while the list loads opens no second picker.
  if (!_voice || _loading || !_shown) co_return;
  QPointer<MavuAssistantPanelState> self(this);
  _loading = true;
  auto loading = MavuVoicePickerState::load(*_voice);
  std::optional<MavuVoiceList> list = co_await std::move(loading);
  // Comes before any member is touched, as closing the panel during the wait deletes this object.
  if (!self) co_return;
  _loading = false;
  if (!_shown) co_return;
  if (!list || !_voice) {
    Q_EMIT notice(mavuAssistantText(QStringLiteral("Не удалось загрузить список голосов.")));
    co_return;
  }
  // Created as a child of this state, so it does not leak if nobody handles pickerReady().
  auto* picker = new MavuVoicePickerState(*_voice, std::move(*list), this);
  connect(picker, &MavuVoicePickerState::chosen, this, [this](const QString& name) {
    if (_shown) {
      Q_EMIT notice(mavuAssistantText(QStringLiteral("Выбран голос ")) + name +
                    QStringLiteral("."));
    }
  });
  Q_EMIT pickerReady(picker);
}

void MavuAssistantPanelState::startTour() {
  if (_onTour) _onTour();
}
