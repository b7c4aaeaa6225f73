#include "services/tour/mavu_tour_state.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include "base/mavu_launch.h"
#include "services/preferences/mavu_preferences.h"
#include "services/tour/mavu_tour_voice_command.h"

const QString MavuTourState::kProgressKey = QStringLiteral("mavu_tour_progress_v1");
const QString MavuTourState::kPracticeKey = QStringLiteral("mavu_tour_practice_v1");
const QString MavuTourState::kVoiceKey = QStringLiteral("mavu_tour_voice_v1");
const QString MavuTourState::kSeenKey = QStringLiteral("mavu_tour_seen_v1");

MavuTourState::MavuTourState(MavuTourVoice& voice, MavuTourHooks hooks, QObject* parent)
    : QObject(parent), _voice(voice), _hooks(std::move(hooks)) {}

std::optional<MavuTourControl> MavuTourState::highlighted() const {
  if (!_step) return std::nullopt;
  return mavuTourStepInfo(*_step).control;
}

void MavuTourState::save(const QString& key, int value) {
  if (_hooks.save) {
    _hooks.save(key, value);
    return;
  }
  MavuPreferences::setValue(key, value);
  MavuPreferences::flush();
}

void MavuTourState::stopVoice() { mavuLaunch(this, _voice.stop(), "Tour voice stop"); }

void MavuTourState::offer() {
  if (_started) return;
  _practice = mavuTourStoredInt(MavuPreferences::value(kPracticeKey)).value_or(0);
  _voiceEnabled = mavuTourStoredInt(MavuPreferences::value(kVoiceKey)) != 0;
  const std::optional<MavuTourStep> resume =
      mavuTourResumeStep(MavuPreferences::value(kProgressKey), MavuPreferences::value(kSeenKey));
  Q_EMIT changed();
  if (resume) showStep(*resume);
}

void MavuTourState::setStep(MavuTourStep step) {
  _step = step;
  save(kProgressKey, mavuTourIndex(step));
  Q_EMIT changed();
  readStep(step);
}

void MavuTourState::showStep(MavuTourStep step) {
  _started = true;
  const std::optional<int> tab = mavuTourStepInfo(step).tab;
  if (!tab) {
    if (_hooks.clearFocus) _hooks.clearFocus();
    setStep(step);
    return;
  }
  if (!_hooks.selectTab) {
    tabSelected(*tab);
    return;
  }
  // The home's selection comes back through tabSelected, which moves the tour
  // also from the welcome step.
  _showing = true;
  _hooks.selectTab(*tab);
  if (_showing) {
    _showing = false;
    tabSelected(*tab);
  }
}

void MavuTourState::tabSelected(int tab) {
  // Only the tour's own selection starts a step or leaves the welcome step.
  const bool showing = std::exchange(_showing, false);
  if (!showing && (!_step || *_step == MavuTourStep::welcome)) return;
  const std::optional<MavuTourStep> step = mavuTourStepOfTab(tab);
  if (!step || step == _step) return;
  setStep(*step);
}

void MavuTourState::move(MavuTourStep step, int delta) {
  const int index = mavuTourIndex(step) + delta;
  if (index == kMavuTourStepCount) {
    dismiss();
    return;
  }
  if (const std::optional<MavuTourStep> next = mavuTourStepAt(index)) showStep(*next);
}

void MavuTourState::dismiss() {
  stopVoice();
  _step.reset();
  save(kProgressKey, -1);
  Q_EMIT changed();
}

QCoro::Task<void> MavuTourState::chooseStep() {
  QPointer<MavuTourState> self(this);
  stopVoice();
  if (!_step || !_hooks.chooseStep) co_return;
  auto choosing = _hooks.chooseStep(*_step, _practice);
  const std::optional<MavuTourStep> chosen = co_await std::move(choosing);
  if (!self || !chosen || !_step) co_return;
  showStep(*chosen);
}

void MavuTourState::toggleVoice() {
  _voiceEnabled = !_voiceEnabled;
  save(kVoiceKey, _voiceEnabled ? 1 : 0);
  Q_EMIT changed();
  if (_step && _voiceEnabled) {
    readStep(*_step);
  } else {
    stopVoice();
  }
}

void MavuTourState::readStep(MavuTourStep step) {
  if (!_voiceEnabled) return;
  if (_hooks.homeOnTop && !_hooks.homeOnTop()) return;
  repeatStep(step);
}

QString MavuTourState::spokenText(MavuTourStep step) {
  const MavuTourStepInfo& info = mavuTourStepInfo(step);
  QString text = info.title + QStringLiteral(". ") + info.hint;
  return text.replace(QStringLiteral("Mavu"), QStringLiteral("Маву"));
}

void MavuTourState::repeatStep(MavuTourStep step) {
  mavuLaunch(this, _voice.say(spokenText(step)), "Tour step reading");
}

void MavuTourState::recordPractice(MavuTourControl control) {
  if (!_step || mavuTourStepInfo(*_step).control != control) return;
  stopVoice();
  const int bit = 1 << mavuTourIndex(*_step);
  if (_practice & bit) return;
  _practice |= bit;
  save(kPracticeKey, _practice);
  Q_EMIT changed();
}

bool MavuTourState::practised(MavuTourStep step) const {
  const int index = mavuTourIndex(step);
  if (index > 30) return false;
  return (_practice & (1 << index)) != 0;
}

void MavuTourState::showTarget() {
  if (!_step) return;
  const MavuTourStep shown = *_step;
  const std::optional<MavuTourControl> control = mavuTourStepInfo(shown).control;
  if (control && _hooks.showSection && _hooks.showSection(*control)) {
    // The section builds its controls first; the step may change meanwhile.
    QTimer::singleShot(0, this, [this, shown] {
      if (_step == shown) locateTarget();
    });
    return;
  }
  locateTarget();
}

void MavuTourState::locateTarget() {
  if (_hooks.locate && _hooks.locate()) {
    ++_pulse;
    Q_EMIT changed();
    return;
  }
  if (_hooks.notice) _hooks.notice(QStringLiteral("Кнопка сейчас недоступна в этом разделе."));
}

void MavuTourState::reply(const QString& text) {
  mavuLaunch(this, _voice.say(text, text), "Tour reply");
}

QCoro::Task<void> MavuTourState::listenForCommand() {
  QPointer<MavuTourState> self(this);
  if (_voice.activity() == MavuTourVoiceActivity::listening) {
    auto stopping = _voice.stop();
    co_await std::move(stopping);
    co_return;
  }
  const std::optional<MavuTourStep> asked = _step;
  auto listening = _voice.listen();
  const std::optional<QString> text = co_await std::move(listening);
  if (!self || !_step || _step != asked || !text) co_return;
  const MavuTourStep step = *_step;
  using C = MavuTourVoiceCommand;
  const std::optional<C> command = parseMavuTourVoiceCommand(*text);
  if (!command) {
    _voice.hint(QStringLiteral("Попробуйте «дальше», «покажи кнопку» или «открой музыку»."));
    co_return;
  }
  switch (*command) {
    case C::next:
      move(step, 1);
      break;
    case C::back:
      if (step != MavuTourStep::welcome) move(step, -1);
      break;
    case C::locate:
      if (step == MavuTourStep::welcome) {
        _voice.hint(QStringLiteral("Скажите «дальше», чтобы открыть первый раздел."));
      } else {
        showTarget();
      }
      break;
    case C::repeat:
      repeatStep(step);
      break;
    case C::steps:
      mavuLaunch(this, chooseStep(), "Tour steps");
      break;
    case C::finish:
      dismiss();
      break;
    case C::greet:
      reply(QStringLiteral("Привет! Рад тебя видеть. Куда заглянем?"));
      break;
    case C::thanks:
      reply(QStringLiteral("Пожалуйста! Если что, я рядом."));
      break;
    case C::chat:
      reply(QStringLiteral("У меня всё хорошо! Хочешь, покажу что-нибудь в приложении?"));
      break;
    case C::help:
      reply(QStringLiteral(
          "Я помогу освоиться в Маву. Скажи «покажи кнопку», «дальше» или «открой музыку»."));
      break;
    case C::feed:
      showStep(MavuTourStep::feed);
      break;
    case C::chats:
      showStep(MavuTourStep::chats);
      break;
    case C::friends:
      showStep(MavuTourStep::friends);
      break;
    case C::cinema:
      showStep(MavuTourStep::cinema);
      break;
    case C::music:
      showStep(MavuTourStep::music);
      break;
    case C::profile:
      showStep(MavuTourStep::profile);
      break;
  }
}
