#include "services/tour/mavu_tour_voice.h"

#include <algorithm>

#include "base/mavu_launch.h"
#include "services/preferences/mavu_preferences.h"

namespace {

using std::chrono::milliseconds;

// A newer turn began (or the voice was disposed) while this one waited.
struct Superseded {};

constexpr double kPitch = 1.38;
constexpr double kRate = 0.46;
constexpr double kPreviewPitch = 1.08;
constexpr double kPreviewRate = 0.48;

bool russian(const QVariantMap& voice) {
  return voice.value(QStringLiteral("locale"))
      .toString()
      .toLower()
      .replace(QLatin1Char('_'), QLatin1Char('-'))
      .startsWith(QLatin1String("ru"));
}

bool preferred(const QVariantMap& voice) {
  if (voice.value(QStringLiteral("gender")).toString().toLower() == QLatin1String("female"))
    return true;
  const QString name = voice.value(QStringLiteral("name")).toString().toLower();
  return name.contains(QLatin1String("irina")) || name.contains(QLatin1String("svetlana")) ||
         name.contains(QLatin1String("ru-ru-x-ruf"));
}

// The voice a normal utterance uses: the stored choice when it is still
// installed, else the preferred Russian voice, else the first Russian one.
std::optional<QVariantMap> chooseVoice(const QList<QVariantMap>& voices,
                                       const std::optional<QString>& storedId) {
  if (storedId) {
    for (const QVariantMap& voice : voices)
      if (MavuTourVoice::voiceId(voice) == *storedId) return voice;
  }
  std::optional<QVariantMap> first;
  for (const QVariantMap& voice : voices) {
    if (!russian(voice)) continue;
    if (preferred(voice)) return voice;
    if (!first) first = voice;
  }
  return first;
}

std::optional<QString> storedVoiceId() {
  const QVariant stored = MavuPreferences::value(MavuTourVoice::kVoiceKey);
  if (!stored.isValid() || stored.isNull()) return std::nullopt;
  const QString text = stored.toString();
  if (text.isEmpty()) return std::nullopt;
  return text;
}

QVariantMap nameAndLocale(const QVariantMap& voice) {
  return {{QStringLiteral("name"), voice.value(QStringLiteral("name")).toString()},
          {QStringLiteral("locale"), voice.value(QStringLiteral("locale")).toString()}};
}

// One platform call whose failure and lateness do not matter.
QCoro::Task<void> finishPlatformOperation(QCoro::Task<void> operation, milliseconds limit) {
  try {
    auto limited = mavuWithin(std::move(operation), limit);
    co_await std::move(limited);
  } catch (...) {
  }
}

// A start that throws before its first wait fails like one that fails later.
QCoro::Task<bool> startedBy(std::function<QCoro::Task<bool>()> start) {
  auto starting = start();
  co_return co_await std::move(starting);
}

QCoro::Task<void> finishInto(QCoro::Task<void> operation, milliseconds limit,
                             std::shared_ptr<MavuWaiter<bool>> done) {
  auto finishing = finishPlatformOperation(std::move(operation), limit);
  co_await std::move(finishing);
  done->complete(true);
}

}  // namespace

const QString MavuTourVoice::kVoiceKey = QStringLiteral("mavu_assistant_local_tts_voice_v1");
const QString MavuTourVoice::kListenHint =
    QStringLiteral("Скажите «дальше», «назад» или «покажи кнопку».");

MavuTourVoice::MavuTourVoice(SynthesiserFactory synthesiser, RecogniserFactory recogniser,
                             MavuTourVoiceTimings timings, QObject* parent)
    : QObject(parent),
      _makeSynthesiser(std::move(synthesiser)),
      _makeRecogniser(std::move(recogniser)),
      _timings(timings) {}

MavuTourVoice::~MavuTourVoice() {
  // No task starts here: it would run on after the object it reads. Every
  // waiting turn ends now; the platform objects cut their own work as they go.
  _disposed = true;
  ++_turn;
  disconnect(this, &MavuTourVoice::changed, nullptr, nullptr);
  releaseWaiters();
}

void MavuTourVoice::releaseWaiters() {
  if (auto listen = std::exchange(_listen, nullptr)) listen->complete({});
  if (auto utterance = std::exchange(_utterance, nullptr)) utterance->complete(true);
}

QString MavuTourVoice::voiceId(const QVariantMap& voice) {
  return voice.value(QStringLiteral("locale")).toString() + QLatin1Char('|') +
         voice.value(QStringLiteral("name")).toString();
}

int MavuTourVoice::utteranceLimit(const QString& text) {
  return std::clamp(static_cast<int>(text.size() / 9) + 8, 25, 90);
}

void MavuTourVoice::update(MavuTourVoiceActivity activity, std::optional<QString> message) {
  if (_disposed) return;
  if (activity == _activity && message == _message) return;
  _activity = activity;
  _message = std::move(message);
  Q_EMIT changed();
}

void MavuTourVoice::hint(const QString& text) { update(MavuTourVoiceActivity::idle, text); }

void MavuTourVoice::dispose() {
  if (_disposed) return;
  _disposed = true;
  mavuLaunch(this, stop(), "Tour voice stop");
  disconnect(this, &MavuTourVoice::changed, nullptr, nullptr);
}

MavuSpeechSynthesiser* MavuTourVoice::synthesiser() {
  if (!_synthesiser && _makeSynthesiser) {
    _synthesiser = _makeSynthesiser();
    if (_synthesiser) {
      connect(_synthesiser.get(), &MavuSpeechSynthesiser::completed, this,
              [this] { finishUtterance(true); });
      connect(_synthesiser.get(), &MavuSpeechSynthesiser::cancelled, this,
              [this] { finishUtterance(true); });
      connect(_synthesiser.get(), &MavuSpeechSynthesiser::failed, this,
              [this] { finishUtterance(false); });
    }
  }
  if (!_synthesiser) throw std::runtime_error("No speech synthesiser");
  return _synthesiser.get();
}

MavuSpeechRecogniser* MavuTourVoice::recogniser() {
  if (!_recogniser && _makeRecogniser) {
    _recogniser = _makeRecogniser();
    if (_recogniser) {
      connect(_recogniser.get(), &MavuSpeechRecogniser::result, this, &MavuTourVoice::heard);
      connect(_recogniser.get(), &MavuSpeechRecogniser::failed, this, [this] {
        if (_listen) _listen->complete({});
      });
    }
  }
  if (!_recogniser) throw std::runtime_error("No speech recogniser");
  return _recogniser.get();
}

void MavuTourVoice::finishUtterance(bool spoken) {
  if (_utterance) _utterance->complete(spoken);
}

void MavuTourVoice::heard(const QStringList& alternatives, bool final) {
  if (_disposed || !final || !_listen || !_listen->pending() || _listenTurn != _turn) return;
  QStringList texts;
  for (const QString& alternative : alternatives.mid(0, 4)) {
    const QString text = alternative.trimmed();
    if (!text.isEmpty() && !texts.contains(text)) texts << text;
  }
  _listen->complete(texts);
}

QCoro::Task<void> MavuTourVoice::stopPlatform() {
  releaseWaiters();
  // Side by side: both tasks start here and run at once.
  auto synthesiserStop = stopSynthesiser();
  auto recognitionCancel = cancelRecognition();
  co_await std::move(synthesiserStop);
  co_await std::move(recognitionCancel);
}

QCoro::Task<void> MavuTourVoice::stopSynthesiser() {
  if (!_synthesiser) co_return;
  auto stopping = finishPlatformOperation(_synthesiser->stop(), _timings.call);
  co_await std::move(stopping);
}

QCoro::Task<void> MavuTourVoice::cancelRecognition() {
  QPointer<MavuTourVoice> self(this);
  if (!_recogniser) co_return;
  std::shared_ptr<MavuWaiter<bool>> running = _cancelling;
  if (!running) {
    running = std::make_shared<MavuWaiter<bool>>();
    _cancelling = running;
    auto started = finishInto(_recogniser->cancel(), _timings.call, running);
    mavuLaunch(this, std::move(started), "Recognition cancel");
  }
  auto waiting = mavuAwait(running, milliseconds(-1));
  co_await std::move(waiting);
  if (self && _cancelling == running) _cancelling.reset();
}

QCoro::Task<void> MavuTourVoice::pendingRecognitionCancel() {
  const std::shared_ptr<MavuWaiter<bool>> running = _cancelling;
  if (!running) co_return;
  auto waiting = mavuAwait(running, milliseconds(-1));
  co_await std::move(waiting);
}

QCoro::Task<QList<QVariantMap>> MavuTourVoice::availableLocalVoices() {
  QPointer<MavuTourVoice> self(this);
  synthesiser();
  auto preparing = preparedSynthesiser();
  if (!co_await std::move(preparing)) throw std::runtime_error("The speech engine did not start");
  if (!self) throw std::runtime_error("The tour voice has gone");
  auto listing = mavuWithin(synthesiser()->voices(), _timings.call);
  QList<QVariantMap> all = co_await std::move(listing);
  QList<QVariantMap> voices;
  for (const QVariantMap& voice : all) {
    const QVariant locale = voice.value(QStringLiteral("locale"));
    if (locale.typeId() == QMetaType::QString && !locale.toString().trimmed().isEmpty())
      voices << voice;
  }
  std::stable_sort(voices.begin(), voices.end(), [](const QVariantMap& a, const QVariantMap& b) {
    const bool ra = russian(a);
    const bool rb = russian(b);
    if (ra != rb) return ra;
    const QString la = a.value(QStringLiteral("locale")).toString().toLower();
    const QString lb = b.value(QStringLiteral("locale")).toString().toLower();
    if (la != lb) return la < lb;
    return a.value(QStringLiteral("name")).toString() < b.value(QStringLiteral("name")).toString();
  });
  co_return voices;
}

QCoro::Task<std::optional<QString>> MavuTourVoice::selectedVoiceId() {
  if (std::optional<QString> stored = storedVoiceId()) co_return stored;
  auto listing = availableLocalVoices();
  const QList<QVariantMap> voices = co_await std::move(listing);
  const std::optional<QVariantMap> voice = chooseVoice(voices, std::nullopt);
  if (!voice) co_return std::nullopt;
  co_return voiceId(*voice);
}

QCoro::Task<bool> MavuTourVoice::configureVoice() {
  QPointer<MavuTourVoice> self(this);
  auto listing = availableLocalVoices();
  const QList<QVariantMap> voices = co_await std::move(listing);
  if (!self) co_return false;
  const std::optional<QVariantMap> voice = chooseVoice(voices, storedVoiceId());
  if (!voice) co_return false;
  auto setting = mavuWithin(synthesiser()->setVoice(nameAndLocale(*voice)), _timings.call);
  co_await std::move(setting);
  if (!self) co_return false;
  auto pitch = mavuWithin(synthesiser()->setPitch(kPitch), _timings.call);
  co_await std::move(pitch);
  if (!self) co_return false;
  auto rate = mavuWithin(synthesiser()->setRate(kRate), _timings.call);
  co_await std::move(rate);
  co_return static_cast<bool>(self);
}

// A start whose yes is kept in `slot` and shared by every caller; a no or a
// failure is forgotten, so the next caller starts it again.
QCoro::Task<bool> MavuTourVoice::kept(std::shared_ptr<Kept> MavuTourVoice::*slot,
                                      std::function<QCoro::Task<bool>()> start, const char* what) {
  QPointer<MavuTourVoice> self(this);
  std::shared_ptr<Kept> running = this->*slot;
  if (!running) {
    running = std::make_shared<Kept>();
    this->*slot = running;
    auto completing = mavuCompleteWith(startedBy(std::move(start)), running);
    mavuLaunch(this, std::move(completing), what);
  }
  auto waiting = mavuAwait(running, milliseconds(-1));
  const std::optional<MavuOutcome<bool>> outcome = co_await std::move(waiting);
  const bool ready = outcome && !outcome->failure && outcome->value.value_or(false);
  if (!ready && self && self->*slot == running) (self->*slot).reset();
  if (outcome && outcome->failure) std::rethrow_exception(outcome->failure);
  co_return ready;
}

// The engine's start (libraries, data, a sound registry built on a first run)
// may take seconds on a busy machine; it has a limit of its own, so the 4 s
// of each call are the calls' alone.
QCoro::Task<bool> MavuTourVoice::preparedSynthesiser() {
  auto preparing = kept(
      &MavuTourVoice::_prepared,
      [this] { return mavuWithin(synthesiser()->prepare(), _timings.start); }, "Speech start");
  co_return co_await std::move(preparing);
}

// The voice is chosen once for the instance.
QCoro::Task<bool> MavuTourVoice::configuredVoice() {
  auto configuring = kept(
      &MavuTourVoice::_configured, [this] { return configureVoice(); }, "Voice configuration");
  co_return co_await std::move(configuring);
}

QCoro::Task<bool> MavuTourVoice::initialisedRecogniser() {
  auto initialising = kept(
      &MavuTourVoice::_initialised,
      [this] { return mavuWithin(recogniser()->initialize(), _timings.initialise); },
      "Recogniser start");
  co_return co_await std::move(initialising);
}

QCoro::Task<void> MavuTourVoice::say(QString text, std::optional<QString> caption) {
  QPointer<MavuTourVoice> self(this);
  const int turn = ++_turn;
  auto stopping = stopPlatform();
  co_await std::move(stopping);
  if (!self || !current(turn)) co_return;
  bool failed = false;
  try {
    synthesiser();
    auto configuring = configuredVoice();
    const bool ready = co_await std::move(configuring);
    if (!self) co_return;
    if (!current(turn)) throw Superseded{};
    if (!ready) {
      hint(caption.value_or(
          QStringLiteral("Установите русский голос в настройках синтеза речи устройства.")));
      co_return;
    }
    auto utterance = std::make_shared<MavuWaiter<bool>>();
    _utterance = utterance;
    update(MavuTourVoiceActivity::speaking, caption);
    auto speaking = mavuWithin(synthesiser()->speak(text), _timings.call);
    const int started = co_await std::move(speaking);
    if (!self) co_return;
    if (!current(turn)) throw Superseded{};
    if (started == 0) throw std::runtime_error("Speech could not start");
    auto ending = mavuAwait(utterance, utteranceLimit(text) * _timings.second);
    const std::optional<bool> spoken = co_await std::move(ending);
    if (!self) co_return;
    if (!current(turn)) throw Superseded{};
    // A synthesis error report is a failure, not an end of speech.
    if (!spoken || !*spoken) throw std::runtime_error("Speech did not end");
    update(MavuTourVoiceActivity::idle, caption);
  } catch (const Superseded&) {
    co_return;
  } catch (...) {
    failed = true;
  }
  // A wait that failed may end after the voice went (its calls are cut off
  // with it): nothing of it is read then.
  if (!self || !failed || !current(turn)) co_return;
  _configured.reset();
  auto cleaning = stopPlatform();
  co_await std::move(cleaning);
  if (!self || !current(turn)) co_return;
  hint(caption.value_or(QStringLiteral("Озвучка сейчас недоступна.")));
}

QCoro::Task<std::optional<QString>> MavuTourVoice::listen() {
  auto listening = listenCandidates();
  const QStringList candidates = co_await std::move(listening);
  if (candidates.isEmpty()) co_return std::nullopt;
  co_return candidates.first();
}

QCoro::Task<QStringList> MavuTourVoice::listenCandidates(QString hintText) {
  auto listening = listenForTurn(hintText, _timings.turn);
  co_return co_await std::move(listening);
}

QCoro::Task<QStringList> MavuTourVoice::listenForTurn(QString prompt, milliseconds duration) {
  QPointer<MavuTourVoice> self(this);
  const int turn = ++_turn;
  update(MavuTourVoiceActivity::listening, prompt);
  auto stopping = stopPlatform();
  co_await std::move(stopping);
  if (!self || !current(turn)) co_return {};
  bool failed = false;
  try {
    recogniser();
    auto initialising = initialisedRecogniser();
    const bool ready = co_await std::move(initialising);
    if (!self) co_return {};
    if (!current(turn)) throw Superseded{};
    if (!ready) {
      hint(QStringLiteral("Проверьте доступ к микрофону и системное распознавание речи."));
      co_return {};
    }
    auto listing = mavuWithin(recogniser()->locales(), _timings.call);
    const QStringList locales = co_await std::move(listing);
    if (!self) co_return {};
    if (!current(turn)) throw Superseded{};
    QString locale = QStringLiteral("ru-RU");
    for (const QString& id : locales) {
      if (id.toLower().startsWith(QLatin1String("ru"))) {
        locale = id;
        break;
      }
    }
    auto waiter = std::make_shared<MavuWaiter<QStringList>>();
    _listen = waiter;
    _listenTurn = turn;
    auto starting =
        mavuWithin(recogniser()->listen(locale, duration, _timings.pause), _timings.call);
    co_await std::move(starting);
    if (!self) co_return {};
    if (!current(turn)) throw Superseded{};
    auto waiting = mavuAwait(waiter, duration + _timings.resultGrace);
    const std::optional<QStringList> got = co_await std::move(waiting);
    if (!self) co_return {};
    if (!current(turn)) throw Superseded{};
    const QStringList texts = got.value_or(QStringList());
    if (_listen == waiter) _listen.reset();
    auto cancelling = cancelRecognition();
    co_await std::move(cancelling);
    if (!self) co_return {};
    if (!current(turn)) throw Superseded{};
    if (texts.isEmpty()) {
      hint(QStringLiteral("Не расслышал команду. Попробуйте ещё раз."));
      co_return {};
    }
    update(MavuTourVoiceActivity::idle, std::nullopt);
    co_return texts;
  } catch (const Superseded&) {
    co_return {};
  } catch (...) {
    failed = true;
  }
  if (!failed || !current(turn)) co_return {};
  _initialised.reset();
  auto cleaning = stopPlatform();
  co_await std::move(cleaning);
  if (!self || !current(turn)) co_return {};
  hint(QStringLiteral("Распознавание речи сейчас недоступно."));
  co_return {};
}

QCoro::Task<void> MavuTourVoice::stop() {
  QPointer<MavuTourVoice> self(this);
  const int turn = ++_turn;
  const bool wasListening = _activity == MavuTourVoiceActivity::listening;
  if (!wasListening) update(MavuTourVoiceActivity::idle, std::nullopt);
  auto stopping = stopPlatform();
  co_await std::move(stopping);
  if (wasListening && self && current(turn)) update(MavuTourVoiceActivity::idle, std::nullopt);
}

QCoro::Task<void> MavuTourVoice::selectVoice(QVariantMap voice) {
  QPointer<MavuTourVoice> self(this);
  const QString id = voiceId(voice);
  auto listing = availableLocalVoices();
  const QList<QVariantMap> voices = co_await std::move(listing);
  const bool installed = std::any_of(voices.begin(), voices.end(),
                                     [&id](const QVariantMap& v) { return voiceId(v) == id; });
  if (!installed) throw std::runtime_error("The selected local voice is no longer available.");
  if (!self) co_return;
  ++_turn;
  auto stopping = stopPlatform();
  co_await std::move(stopping);
  if (!self) co_return;
  std::exception_ptr failure;
  try {
    auto setting = mavuWithin(synthesiser()->setVoice(nameAndLocale(voice)), _timings.call);
    co_await std::move(setting);
    if (self && !MavuPreferences::setValueChecked(kVoiceKey, id))
      throw std::runtime_error("The chosen voice was not stored");
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  // The synthesiser may already speak with the new voice: whatever became of
  // the choice, the next utterance sets up the stored one again.
  _configured.reset();
  if (failure) std::rethrow_exception(failure);
  hint(QStringLiteral("Голос Mavu: ") + voice.value(QStringLiteral("name")).toString());
}

QCoro::Task<void> MavuTourVoice::previewVoice(QVariantMap voice) {
  QPointer<MavuTourVoice> self(this);
  const int turn = ++_turn;
  auto stopping = stopPlatform();
  co_await std::move(stopping);
  if (!self || !current(turn)) co_return;
  bool failed = false;
  bool began = false;
  try {
    synthesiser();
    began = true;
    auto preparing = preparedSynthesiser();
    if (!co_await std::move(preparing)) throw std::runtime_error("The speech engine did not start");
    if (!self) co_return;
    if (!current(turn)) throw Superseded{};
    MavuSpeechSynthesiser* speech = synthesiser();
    auto setting = mavuWithin(speech->setVoice(nameAndLocale(voice)), _timings.call);
    co_await std::move(setting);
    if (!self) co_return;
    if (!current(turn)) throw Superseded{};
    auto pitch = mavuWithin(synthesiser()->setPitch(kPreviewPitch), _timings.call);
    co_await std::move(pitch);
    if (!self) co_return;
    if (!current(turn)) throw Superseded{};
    auto rate = mavuWithin(synthesiser()->setRate(kPreviewRate), _timings.call);
    co_await std::move(rate);
    if (!self) co_return;
    if (!current(turn)) throw Superseded{};
    auto utterance = std::make_shared<MavuWaiter<bool>>();
    _utterance = utterance;
    update(MavuTourVoiceActivity::speaking, QStringLiteral("Проба голоса"));
    auto speaking = mavuWithin(
        synthesiser()->speak(QStringLiteral("Привет! Я Mavu. Этот голос работает на устройстве.")),
        _timings.call);
    const int started = co_await std::move(speaking);
    if (!self) co_return;
    if (!current(turn)) throw Superseded{};
    if (started == 0) throw std::runtime_error("Speech could not start");
    auto ending = mavuAwait(utterance, _timings.preview);
    const std::optional<bool> spoken = co_await std::move(ending);
    if (!self) co_return;
    if (!current(turn)) throw Superseded{};
    if (!spoken || !*spoken) throw std::runtime_error("The sample did not end");
    update(MavuTourVoiceActivity::idle, std::nullopt);
  } catch (const Superseded&) {
  } catch (...) {
    failed = true;
  }
  if (!self) co_return;
  if (began) _configured.reset();
  if (failed && current(turn)) hint(QStringLiteral("Не удалось воспроизвести этот голос."));
}
