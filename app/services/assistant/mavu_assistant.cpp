/*
 * Runs the assistant's turns. Phrases from the wake listener, push-to-talk, text input and the
 * voice chat meet in submitPhrases, which lets the brain learn from them first and otherwise has
 * resolveRequest turn them into a command, a question or an AI answer; speak then says the reply,
 * and a follow-up window may take the next phrase. A turn holds a number from _generation, and
 * current() tells after a suspension whether it is still the newest; interruptions work by raising
 * it. refreshMicrophone recomputes from the shared flags whether the wake listener may run, and
 * notify announces state changes.
 */
#include "services/assistant/mavu_assistant.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QLoggingCategory>

#include <stdexcept>

#include "base/mavu_assistant_mic.h"
#include "base/mavu_launch.h"
#include "services/assistant_language/mavu_assistant_parser.h"
#include "services/assistant_language/mavu_assistant_requests.h"
#include "services/assistant_language/mavu_assistant_wake.h"
#include "services/assistant_language/mavu_creation_requests.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/media_player/mavu_media_player.h"
#include "services/preferences/mavu_preferences.h"
#include "services/tour/mavu_tour_voice.h"

Q_LOGGING_CATEGORY(lcAssistant, "mavu.assistant")

using std::chrono::milliseconds;

// restore() reads a missing key as false, so renaming one of these turns that switch off for users
// who had it on.
const QString MavuAssistant::kWakeKey = QStringLiteral("mavu_assistant_wake_v1");
const QString MavuAssistant::kBackgroundKey = QStringLiteral("mavu_assistant_background_v1");

namespace {

// A QPointer turns null by itself when the assistant is destroyed. The latest constructed
// assistant takes the place, and dispose() clears it only if it still points at the one being
// disposed.
QPointer<MavuAssistant> activeAssistant;

// A newer request or an interruption owns the state now.
struct Overtaken {};

// These sets are compared with normalised phrases, so the entries carry no capitals or
// punctuation. The three chips of proposalReply have counterparts here ("Да, выполни" and "да
// выполни"), so a new chip wording needs a new entry.
const QSet<QString> kAccept = {"да",        "да выполни",  "выполни",
                               "да сделай", "подтверждаю", "запомни и выполни"};
const QSet<QString> kAskWhat = {"что именно",
                                "что сделаешь",
                                "что именно сделаешь",
                                "что ты сделаешь",
                                "что ты собираешься сделать",
                                "какое действие",
                                "повтори команду"};
const QSet<QString> kDecline = {"нет",         "нет спасибо", "нет отмена",
                                "не выполняй", "отклоняю",    "оставь как есть"};

// All recognition alternatives must belong to the set: "да" next to "дай" gives false, so a
// doubtful hearing confirms nothing. An empty list is false as well, or silence would count as
// consent.
bool allIn(const QStringList& phrases, const QSet<QString>& set) {
  if (phrases.isEmpty()) return false;
  for (const QString& phrase : phrases)
    if (!set.contains(phrase)) return false;
  return true;
}

// The reply carries no question action, because the open proposal is kept in _proposal and not in
// the dialogue.
MavuAssistantReply proposalReply(const QString& command) {
  return {QStringLiteral("ai_confirm"),
          std::nullopt,
          {QStringLiteral("Да, выполни"), QStringLiteral("Запомни и выполни"),
           QStringLiteral("Нет, отмена")},
          QStringLiteral("Правильно понял: «") + command + QStringLiteral("»? Выполнить?")};
}

// Gives the subject that is remembered with a reply. Tabs "1" and "2" count as people, "3" as
// cinema, "4" as music and other tabs as general; no command, or one outside the list, gives none.
std::optional<MavuCompanionTopic> companionTopic(const std::optional<MavuAssistantCommand>& c) {
  if (!c) return std::nullopt;
  using A = MavuAssistantAction;
  switch (c->action) {
    case A::play:
    case A::createMusic:
    case A::searchMusic:
    case A::wave:
    case A::pause:
    case A::resume:
    case A::nextTrack:
    case A::previousTrack:
    case A::restartTrack:
    case A::nowPlaying:
    case A::volumeUp:
    case A::volumeDown:
    case A::setVolume:
    case A::mute:
    case A::playlists:
    case A::downloads:
      return MavuCompanionTopic::music;
    case A::openChat:
    case A::audioCall:
    case A::videoCall:
      return MavuCompanionTopic::people;
    case A::searchCinema:
      return MavuCompanionTopic::cinema;
    case A::openTab:
      if (c->argument == QLatin1String("1") || c->argument == QLatin1String("2"))
        return MavuCompanionTopic::people;
      if (c->argument == QLatin1String("3")) return MavuCompanionTopic::cinema;
      if (c->argument == QLatin1String("4")) return MavuCompanionTopic::music;
      return MavuCompanionTopic::general;
    default:
      return std::nullopt;
  }
}

// The task's outcome, or none once `limit` has passed on the clock.
template <typename T>
QCoro::Task<std::optional<MavuOutcome<T>>> withinOnClock(QCoro::Task<T> task,
                                                         std::shared_ptr<MavuAssistantClock> clock,
                                                         milliseconds limit) {
  auto waiter = std::make_shared<MavuWaiter<MavuOutcome<T>>>();
  auto running = mavuCompleteWith(std::move(task), waiter);
  const std::weak_ptr<MavuWaiter<MavuOutcome<T>>> reach = waiter;
  // The limit runs on the given clock, so a substituted clock governs it too. The callback holds a
  // weak reference and finds nothing to complete once the waiter is gone.
  MavuAssistantTimer timer(clock.get());
  timer.start(limit, [reach] {
    if (auto w = reach.lock()) w->complete(MavuOutcome<T>{});
  });
  auto waiting = mavuAwait(waiter, milliseconds(-1));
  std::optional<MavuOutcome<T>> outcome = co_await std::move(waiting);
  // An outcome with neither value nor failure is the mark the timer leaves, and it becomes none. A
  // task that threw carries its failure and passes through for the caller to rethrow.
  if (outcome && !outcome->value && !outcome->failure) co_return std::nullopt;
  co_return outcome;
}

}  // namespace

// Turns an action that lacks its argument into a question. The key names the clip to play, and the
// action travels in the reply so that resolveRequest can make the dialogue expect the argument.
MavuAssistantReply mavuAssistantClarification(MavuAssistantAction action,
                                              std::optional<QString> message) {
  using A = MavuAssistantAction;
  QString key = QStringLiteral("question");
  switch (action) {
    case A::openChat:
      key = QStringLiteral("ask_chat");
      break;
    case A::audioCall:
      key = QStringLiteral("ask_call");
      break;
    case A::videoCall:
      key = QStringLiteral("ask_video");
      break;
    case A::play:
      key = QStringLiteral("ask_play");
      break;
    case A::searchMusic:
      key = QStringLiteral("ask_search");
      break;
    case A::searchCinema:
      key = QStringLiteral("ask_cinema");
      break;
    default:
      break;
  }
  // The caller's message comes first, then the action's own question, then the general "Что
  // сделать?".
  const QString text =
      message.value_or(mavuAssistantQuestion(action).value_or(QStringLiteral("Что сделать?")));
  return {key, action, {}, text};
}

// An empty clock, sounds path or listener factory in `parts` is replaced by the system clock, the
// folder beside the executable or a plain MavuWakeListener. The timers take a raw pointer from
// _clock, which must therefore be initialised before them.
MavuAssistant::MavuAssistant(MavuAssistantBrain* brain, Executor executor, Feedback feedback,
                             MavuTourVoice* voice, Parts parts, QObject* parent)
    : QObject(parent),
      _brain(brain),
      _executor(std::move(executor)),
      _feedback(std::move(feedback)),
      _voice(voice),
      _clock(parts.clock ? parts.clock : MavuAssistantClock::system()),
      _timings(parts.timings),
      _replySounds(parts.replySounds.isEmpty()
                       ? QDir(QCoreApplication::applicationDirPath())
                             .filePath(QStringLiteral("data/assets/mavu_assistant"))
                       : parts.replySounds),
      _followupTimer(_clock.get()),
      _questionTimer(_clock.get()),
      _expressionTimer(_clock.get()),
      _echoTimer(_clock.get()) {
  // Many changes in one turn of the event loop reach the listeners once.
  _notifyTimer.setSingleShot(true);
  _notifyTimer.setInterval(0);
  connect(&_notifyTimer, &QTimer::timeout, this, &MavuAssistant::emitChanged);
  activeAssistant = this;
  if (_voice) connect(_voice, &MavuTourVoice::changed, this, &MavuAssistant::microphoneChanged);
  connect(&MavuAssistantMic::instance(), &MavuAssistantMic::blocksChanged, this,
          &MavuAssistant::microphoneChanged);
  MavuAssistantMic::instance().setLetGo([] {
    // Whoever is active when the block comes; none: nothing to wait for.
    auto letGo = [](QPointer<MavuAssistant> assistant) -> QCoro::Task<> {
      if (!assistant) co_return;
      auto lettingGo = assistant->letGoOfMicrophone();
      co_await std::move(lettingGo);
    };
    return letGo(activeAssistant);
  });
  _wake = parts.listener ? parts.listener() : std::make_unique<MavuWakeListener>();
  connect(_wake.get(), &MavuWakeListener::changed, this, &MavuAssistant::wakeChanged);
  connect(_wake.get(), &MavuWakeListener::heard, this, &MavuAssistant::heard);
  _wake->setHeartbeat([this](int count) { heartbeat(count); });
  _background.onStopped = [this](bool byUser) { backgroundStopped(byUser); };
  if (_brain) {
    connect(_brain, &MavuAssistantBrain::changed, this, &MavuAssistant::brainChanged);
    // A constructor cannot co_await, so the loading runs on after it has returned.
    mavuLaunch(this, _brain->load(), "assistant brain load");
  }
}

MavuAssistant::~MavuAssistant() {
  if (!_disposed) dispose();
}

MavuAssistant* MavuAssistant::active() { return activeAssistant; }

// --- derived state -------------------------------------------------------

bool MavuAssistant::isAvailable() const {
  // Outside the foreground the background service must be running. A single microphone block makes
  // the assistant unavailable in both cases.
  return (_foreground || _backgroundRunning) && mavuAssistantMicBlocks() == 0;
}

// A reply being spoken does not count as busy: _working drops before speak() is called, so a new
// request can cut the reply off.
bool MavuAssistant::busy() const {
  return _working || _capturing || (_brain && _brain->requestInFlight());
}

bool MavuAssistant::thinking() const {
  // _heardText separates work on a real phrase from a turn that began with an empty recognition.
  return (_working && _heardText) || (_brain && _brain->requestInFlight());
}

// Two things can wait for an answer: a question in the dialogue and a proposed command that has
// not expired. Both are measured on the assistant's clock.
bool MavuAssistant::awaitingAnswer() const {
  const QDateTime now = _clock->now();
  return _dialogue.isWaiting(now) || (_proposal && _proposal->expiresMs > _clock->nowMs());
}

bool MavuAssistant::awaitingMood() const {
  return !awaitingAnswer() && _companion.awaitsMood(_clock->now());
}

// Decides whether the wake listener may hold the microphone. During speech it may do so only while
// _prompt is set, that is, for the assistant's own reply, so the user can talk over it. _working
// is left to shouldListen(), which lets heard() still catch the wake name during a request.
bool MavuAssistant::canCaptureWake() const {
  if (!_enabled || _voiceChatActive || !isAvailable() || _capturing) return false;
  const MavuTourVoiceActivity activity = _voice ? _voice->activity() : MavuTourVoiceActivity::idle;
  return activity == MavuTourVoiceActivity::idle ||
         (activity == MavuTourVoiceActivity::speaking && _prompt);
}

// Stricter than canCaptureWake(): phrases are taken as commands only while no request is running.
bool MavuAssistant::shouldListen() const {
  return canCaptureWake() && !_working && !(_brain && _brain->requestInFlight());
}

// Coroutines ask this after resuming. If turn 7 is suspended and an interruption raises
// _generation to 8, turn 7 gets false and must leave the state alone. A microphone block ends
// other turns but not a chat request, which is why _chatRequest has to stay set until the turn is
// finished.
bool MavuAssistant::current(int generation) const {
  if (_disposed || (!_foreground && !_backgroundRunning)) return false;
  if (!_chatRequest && mavuAssistantMicBlocks() > 0) return false;
  return generation == _generation;
}

// The spaces around both sides make this a match of whole words: against the echo "открываю кино",
// the text "кино" matches and "кин" does not.
bool MavuAssistant::matchesReply(const QString& text) const {
  if (!_replyEcho) return false;
  const QString words = mavuAssistantWords(text);
  if (words.isEmpty()) return false;
  return (u' ' + *_replyEcho + u' ').contains(u' ' + words + u' ');
}

bool MavuAssistant::listening() const {
  return _capturing || (followupOpen() && _wake->streaming());
}

// A wake word in the middle of speech counts only once wakeChanged() has filled _bargeInEcho. A
// reply that says the name itself switches both detections off, as the microphone would be hearing
// the assistant.
bool MavuAssistant::hearingWakeWord() const {
  if (!canCaptureWake() || _replyNamesWake) return false;
  return _wake->wakePrefixDetected() || (_bargeInEcho && _wake->embeddedWakeDetected());
}

// Gives the words to show while the user is still talking. Hesitations and the assistant's own
// reply are hidden, a leading wake name is cut off, and the name alone shows nothing.
std::optional<QString> MavuAssistant::liveTranscript() const {
  if (!shouldListen() || !(listening() || hearingWakeWord()) || _prompt) return std::nullopt;
  const QString partial = _wake->partialWords();
  if (partial.isEmpty() || matchesReply(partial) || mavuAssistantIsHesitation(partial))
    return std::nullopt;
  if (const std::optional<QString> command = mavuAssistantWakeCommand(partial)) {
    if (command->isEmpty()) return std::nullopt;
    return command;
  }
  if (listening()) return partial;
  return std::nullopt;
}

// Works everything out anew from the current flags, so it can be called after any change and as
// often as needed. The background mode is set first, so that the listener is activated in the
// right one.
void MavuAssistant::refreshMicrophone() {
  if (_disposed) return;
  _wake->setBackgroundMode(_backgroundRunning && !_foreground);
  mavuLaunch(this, _wake->setActive(canCaptureWake()), "assistant microphone refresh");
}

void MavuAssistant::notify() {
  if (_disposed) return;
  _notifyTimer.start();
}

void MavuAssistant::emitChanged() {
  if (_disposed) return;
  Q_EMIT changed();
  if (!_backgroundRunning) return;
  const QString status = backgroundStatusText();
  // The service is called only if the text differs from the last one sent. backgroundStopped()
  // forgets that text, so a restarted service gets its first status even when the wording is the
  // same.
  if (_backgroundStatus == status) return;
  _backgroundStatus = status;
  mavuLaunch(this, _background.update(status), "assistant background status");
}

// The order is the priority: a blocked microphone hides everything else, then comes the listener's
// own message, and the invitation to speak is left for when nothing else applies.
QString MavuAssistant::backgroundStatusText() const {
  if (mavuAssistantMicBlocks() >= 1) return QStringLiteral("Микрофон занят звонком или записью");
  if (const std::optional<QString> status = _wake->statusMessage()) return *status;
  if (_wake->starting()) return QStringLiteral("Подключаю микрофон");
  if (listening() || hearingWakeWord()) return QStringLiteral("Слушаю команду");
  if (_prompt || (_voice && _voice->activity() == MavuTourVoiceActivity::speaking))
    return QStringLiteral("Отвечаю");
  if (thinking()) return QStringLiteral("Обдумываю ответ");
  return QStringLiteral("Скажи «Маву» и назови команду");
}

// --- requests ------------------------------------------------------------

QCoro::Task<void> MavuAssistant::submit(QString text) {
  // Text that is blank after trimming starts no turn. Other text runs as a non-chat turn, so its
  // reply may also be spoken.
  if (text.trimmed().isEmpty()) co_return;
  auto submitting = submitPhrases({text});
  co_await std::move(submitting);
}

QCoro::Task<void> MavuAssistant::submitChat(QString text, std::optional<QString> photoId) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) co_return;
  // Coding messages may have 4000 characters and others 1500, so 1501 characters of plain talk
  // throw with a text for the user. size() counts UTF-16 units: an emoji outside the basic plane
  // takes two.
  const bool coding = _brain && (_brain->programming() || _brain->codingRequest(trimmed));
  const int limit = coding ? 4000 : 1500;
  if (trimmed.size() > limit)
    throw std::invalid_argument(
        (QStringLiteral("До %1 символов в сообщении.").arg(limit)).toStdString());
  // A message with a photo goes straight to the brain and is not looked at as a command; without a
  // brain nothing is sent.
  if (photoId) {
    if (!_brain) co_return;
    auto sending = _brain->sendChat(trimmed, *photoId);
    co_await std::move(sending);
    co_return;
  }
  auto submitting = submitPhrases({trimmed}, true);
  co_await std::move(submitting);
}

QCoro::Task<void> MavuAssistant::submitPhrases(QStringList phrases, bool chat,
                                               std::optional<QString> hint, bool spoken) {
  // `phrases` are alternatives for one utterance with the leading one first, `hint` is the text to
  // use if the list is empty, and `spoken` allows a follow-up window. A turn that cannot start
  // returns silently: chat needs the foreground but no free microphone, other turns need
  // isAvailable(), and neither starts while busy.
  if ((chat && !_foreground) || (!chat && !isAvailable()) || busy()) co_return;
  QPointer<MavuAssistant> self(this);
  // From here on current() is false for older turns that are still suspended, so they cannot write
  // over the state set up below.
  const int generation = ++_generation;
  _chatRequest = chat;
  clearFollowup();
  _working = true;
  _heardText = phrases.isEmpty() ? std::nullopt : std::optional<QString>(phrases.first());
  _suggestions.clear();
  _replyTitle.reset();
  _message = QStringLiteral("Выполняю");
  cancelPrompt();
  refreshMicrophone();
  notify();

  std::exception_ptr failure;
  try {
    // Only chat turns are announced to the brain. The number returned pairs this beginning with
    // finishAppTurn() further down.
    std::optional<qint64> turn;
    if (chat && !phrases.isEmpty() && _brain) turn = _brain->beginAppTurn(phrases.first());
    std::optional<QString> learned;
    bool learningFailed = false;
    try {
      // In chat rememberRequest() is tried first, and learningRequest() sees the phrase only if
      // that gave no text. Any text in `learned` is the turn's whole answer, and no command is
      // resolved.
      if (chat && !phrases.isEmpty() && _brain) {
        auto remembering = _brain->rememberRequest(phrases.first());
        learned = co_await std::move(remembering);
        // Overtaken does not derive from std::exception, so the learning handlers below let it
        // through to the outer catch, which ends the turn quietly.
        if (!self || !current(generation)) throw Overtaken{};
      }
      if (!learned && !phrases.isEmpty() && _brain) {
        auto learning = _brain->learningRequest(
            phrases.first(), [self, generation] { return self && self->current(generation); });
        learned = co_await std::move(learning);
        if (!self || !current(generation)) throw Overtaken{};
      }
    } catch (const std::invalid_argument& error) {
      // A failed learning step becomes the reply instead of leaving this method. The first two
      // handlers show the error's own text; other exceptions get a general sentence.
      learned = QString::fromStdString(error.what());
      learningFailed = true;
    } catch (const MavuStateError& error) {
      learned = error.message();
      learningFailed = true;
    } catch (const std::exception&) {
      learned =
          QStringLiteral("Не удалось обновить знания. Проверь соединение и попробуй ещё раз.");
      learningFailed = true;
    }
    if (learningFailed) _replyTitle = QStringLiteral("Ошибка");
    if (!learned) {
      auto resolving = resolveRequest(phrases, spoken, hint, generation, chat);
      co_await std::move(resolving);
      if (!self) co_return;
    } else {
      _message = learned;
      // Dropped before the answer is spoken, as shouldListen() would otherwise refuse what the
      // user says over it.
      _working = false;
      notify();
      if (!chat) {
        if (_feedback) _feedback(*learned);
        auto speaking = speak(*learned, QStringLiteral("ai_reply"), generation);
        co_await std::move(speaking);
        if (!self) co_return;
        // The brain still waits for a topic, and the window lets the user name it without the wake
        // name.
        if (spoken && current(generation) && _brain && _brain->awaitingLearningTopic())
          openFollowupWindow();
      }
    }
    // Only a turn that is still the newest is closed with its message. The title is how
    // resolveRequest passes on the kind of result: one value marks an AI answer, the other an
    // error.
    if (chat && turn && current(generation) && _message && _brain) {
      _brain->finishAppTurn(*turn, *_message,
                            !learned && _replyTitle == QStringLiteral("Ответ помощника"),
                            _replyTitle == QStringLiteral("Ошибка"));
    }
  } catch (const Overtaken&) {
  } catch (...) {
    // Kept until the state has been tidied and rethrown at the end; leaving from here would skip
    // finishRequest() and keep _working set.
    failure = std::current_exception();
  }
  if (!self) co_return;
  finishRequest(generation);
  // Cleared after finishRequest(), because current() needs the flag while the microphone is
  // blocked. A newer turn has set the flag for itself and must not lose it here.
  if (generation == _generation) _chatRequest = false;
  if (failure) std::rethrow_exception(failure);
}

void MavuAssistant::finishRequest(int generation) {
  // An overtaken turn changes nothing here: _working may already belong to its successor.
  if (!current(generation)) return;
  _working = false;
  // A face other than neutral is shown for _timings.expression and then falls back.
  if (_expression != MavuCompanionExpression::neutral) {
    _expressionTimer.start(_timings.expression, [this] {
      _expression = MavuCompanionExpression::neutral;
      notify();
    });
  }
  refreshMicrophone();
  notify();
}

MavuAssistantReply MavuAssistant::assistantHint(const QString& text, const QString& key,
                                                const QString& phrase) const {
  MavuAssistantReply reply{key, std::nullopt, mavuAssistantSuggestions(phrase), text};
  // An unclear phrase with a suggestion gets a text that quotes the first one. Three suggestions
  // also have a clip key of their own; the others keep "unclear". Text and key must change
  // together, since playReply() plays the clip in place of the text.
  if (key == QLatin1String("unclear") && !reply.suggestions.isEmpty()) {
    const QString first = reply.suggestions.first();
    reply.text =
        QStringLiteral("Я не понял команду. Попробуй сказать «") + first + QStringLiteral("».");
    if (first == QStringLiteral("Позвони"))
      reply.clip = QStringLiteral("unclear_contact");
    else if (first == QStringLiteral("Открой кино"))
      reply.clip = QStringLiteral("unclear_cinema");
    else if (first == QStringLiteral("Громкость 35 процентов"))
      reply.clip = QStringLiteral("volume_hint");
  }
  return reply;
}

QCoro::Task<void> MavuAssistant::resolveRequest(QStringList phrases, bool spoken,
                                                std::optional<QString> hint, int generation,
                                                bool chat) {
  QPointer<MavuAssistant> self(this);
  // The phrases pass through a fixed order: answer to an open proposal, command from the dialogue,
  // execution, AI, and last a hint. The start time serves both the proposal's expiry and the
  // recorded duration.
  const qint64 startedMs = _clock->nowMs();
  const QDateTime now = _clock->now();
  const auto stillCurrent = [self, generation] { return self && self->current(generation); };
  const bool companionFollowup = _companion.awaitsMood(now);

  // Holds the phrases normalised and without the wake name, so a proposal can be answered with the
  // name or without it.
  QStringList confirmation;
  for (const QString& phrase : phrases)
    confirmation.append(mavuAssistantWakeCommand(phrase).value_or(mavuAssistantWords(phrase)));
  bool accept = false;
  bool askWhat = false;
  bool decline = false;
  // An expired proposal cannot be answered. The three results exclude each other, and alternatives
  // that disagree, such as "да" and "нет", match none of them and go on as a new request.
  if (_proposal && _proposal->expiresMs > startedMs) {
    accept = allIn(confirmation, kAccept);
    askWhat = !accept && allIn(confirmation, kAskWhat);
    decline = !accept && !askWhat && allIn(confirmation, kDecline);
  }
  // Teaches the brain the original phrase together with its command before running it. This needs
  // _proposal, so it comes before the reset below. An interruption that clears _proposal during
  // the wait also raises the generation, and the check afterwards keeps the later read valid.
  if (accept && confirmation.first() == QStringLiteral("запомни и выполни") && _brain) {
    auto teaching = _brain->teach(_proposal->phrase, _proposal->command);
    co_await std::move(teaching);
    if (!stillCurrent()) co_return;
  }
  // On acceptance the stored command takes the place of the spoken "да". Otherwise the brain may
  // rewrite each phrase, and without a brain they stay as they are.
  QStringList candidates;
  if (accept) {
    candidates = {_proposal->command};
  } else {
    for (const QString& phrase : phrases)
      candidates.append(_brain ? _brain->expand(phrase) : phrase);
  }
  // Any turn except the question about what would be done uses the proposal up, so a later "да"
  // cannot start an old command.
  if (!askWhat) _proposal.reset();

  const QString first = phrases.value(0);
  // A request for a text is left to the AI instead of being resolved as a command. In chat, a
  // phrase that continues the last answer counts as one too.
  const bool textRequest =
      !accept && !phrases.isEmpty() &&
      (mavuAssistantRequestsText(first) || (chat && _brain && _brain->continuesAnswer(first)));
  // Drops the open question, so that a later phrase is not taken as its argument.
  if (textRequest || decline) _dialogue.clear();
  bool coding = false;
  if (candidates.isEmpty()) {
    coding = chat && _brain && _brain->programming();
  } else {
    const QString c = candidates.first();
    // Creating a picture or music is tested first and wins over coding, even in programming mode.
    const bool creation =
        mavuPhotoCreationPrompt(c) || mavuMusicCreationPrompt(c) || mavuPhotoNeedsAttachment(c);
    coding = !creation && _brain && ((chat && _brain->programming()) || _brain->codingRequest(c));
  }

  std::optional<MavuAssistantCommand> command;
  bool ambiguous = false;
  // Whatever is excluded here leaves `command` empty and is handled by the other branches below.
  if (!candidates.isEmpty() && !coding && !textRequest && !askWhat && !decline) {
    // Typed or confirmed text has one reading, so the first candidate is enough. Spoken
    // alternatives are weighed against each other and may come back as ambiguous.
    if (!spoken || accept) {
      command = _dialogue.resolve(candidates.first(), now, companionFollowup);
    } else {
      const MavuAssistantSpeechResolution resolution =
          _dialogue.resolveSpeech(candidates, now, companionFollowup);
      command = resolution.command;
      ambiguous = resolution.ambiguous;
    }
  }
  // The question may just have been answered or dropped. A timer left running would later clear
  // the dialogue and replace the message of this turn.
  if (!_dialogue.isWaiting(now)) _questionTimer.stop();

  MavuAssistantReply reply;
  QString kind;
  std::optional<MavuCompanionIntent> companionIntent;
  std::optional<MavuCompanionExpression> companionFace;
  bool fromAi = false;
  try {
    // Repeats the open proposal; its expiry is not extended by asking.
    if (askWhat) {
      _replyTitle = QStringLiteral("Помощник предлагает команду");
      reply = proposalReply(_proposal->command);
      kind = QStringLiteral("clarify");
    } else if (decline) {
      reply = {QStringLiteral("cancel"), std::nullopt, {}, QStringLiteral("Хорошо, отменяю.")};
      // Set although nothing was parsed, because the code after the branches clears the
      // companion's memory on a cancel command and records its name.
      command = MavuAssistantCommand{MavuAssistantAction::cancel, QString()};
      kind = QStringLiteral("cancel");
    } else if (ambiguous) {
      // Offers the second and third alternatives as chips: of four phrases A, B, C and D, these
      // are B and C.
      reply = {QStringLiteral("ambiguous"), std::nullopt, phrases.mid(1, 2),
               QStringLiteral("Я услышал разные варианты. Повтори команду или поправь фразу.")};
      kind = QStringLiteral("clarify");
    } else if (command && command->action == MavuAssistantAction::companion) {
      // An unknown intent name is answered as ordinary talk, but companionIntent itself stays
      // empty.
      companionIntent = mavuCompanionIntentFromName(command->argument);
      const MavuCompanionReply answer =
          _companion.respond(companionIntent.value_or(MavuCompanionIntent::talk), now);
      reply = {answer.clip, std::nullopt, answer.suggestions, answer.text};
      companionFace = answer.expression;
      kind = QStringLiteral("command");
    } else if (command && command->argument.isEmpty() && mavuAssistantQuestion(command->action)) {
      // An action that has a question text needs an argument, so it is asked for and nothing is
      // executed yet.
      reply = mavuAssistantClarification(command->action);
      kind = QStringLiteral("clarify");
    } else if (command) {
      // Shared: an executor cut off at its limit runs on, unheard, and may
      // still ask after this frame has gone.
      const auto running = std::make_shared<bool>(true);
      const auto executing = [self, generation, running] {
        return *running && self && self->current(generation);
      };
      auto executed = withinOnClock(_executor(*command, executing), _clock, _timings.executor);
      std::optional<MavuOutcome<MavuAssistantReply>> outcome = co_await std::move(executed);
      *running = false;
      if (!self) co_return;
      // No outcome means the limit has passed. Throwing sends this case to the same handler as an
      // executor's own failure, so the user gets the same reply for both.
      if (!outcome) throw MavuTimeLimit("the command took too long");
      if (outcome->failure) std::rethrow_exception(outcome->failure);
      reply = std::move(*outcome->value);
      kind = QStringLiteral("command");
    } else if (!phrases.isEmpty() && _brain && _brain->aiEnabled()) {
      _message = QStringLiteral("Обдумываю вопрос…");
      notify();
      auto asking = _brain->ask(first, stillCurrent, !chat);
      const MavuAssistantBrainAnswer answer = co_await std::move(asking);
      if (!stillCurrent()) co_return;
      _replyTitle = QStringLiteral("Ответ помощника");
      // If the user asked for a text, a command proposed along with it is ignored and only the
      // text is used.
      const std::optional<QString> proposed = textRequest ? std::nullopt : answer.command;
      if (!proposed) {
        reply = {QStringLiteral("ai_reply"), std::nullopt, {}, answer.text};
        kind = QStringLiteral("ai");
        fromAi = true;
      } else if (const auto parsed = parseMavuAssistantCommand(*proposed);
                 parsed && parsed->argument.isEmpty() && mavuAssistantQuestion(parsed->action)) {
        // A proposed command without its argument is not put up for confirmation. The argument is
        // asked for first, and the answer then goes through the dialogue.
        _replyTitle = QStringLiteral("Уточняю команду");
        reply = mavuAssistantClarification(parsed->action);
        kind = QStringLiteral("clarify");
      } else if (!parsed) {
        reply = assistantHint(QStringLiteral("Пока не умею выполнять эту команду."),
                              QStringLiteral("unsupported"), first);
        kind = QStringLiteral("unrecognized");
      } else {
        _replyTitle = QStringLiteral("Помощник предлагает команду");
        // The AI's command is not run here but waits for the user's consent. Its time counts from
        // the start of the turn: with a limit of 60000 ms, a turn begun at 1000 and answered at
        // 6000 expires at 61000, which leaves 55000 ms to confirm.
        _proposal = Proposal{*proposed, startedMs + _timings.proposal.count(), first};
        reply = proposalReply(*proposed);
        kind = QStringLiteral("clarify");
      }
    } else if (!phrases.isEmpty()) {
      reply = assistantHint(
          QStringLiteral("Я не понял команду. Попробуй одну из подсказок или поправь фразу."),
          QStringLiteral("unclear"), first);
      kind = QStringLiteral("unrecognized");
    } else {
      // Nothing was recognised. The caller's hint, such as the message of the tour voice, is
      // preferred to the general text.
      reply =
          assistantHint(hint.value_or(QStringLiteral("Я не расслышал. Повтори или введи команду.")),
                        QStringLiteral("retry"), first);
      kind = QStringLiteral("unrecognized");
    }
  } catch (...) {
    if (!self) co_return;
    _replyTitle = QStringLiteral("Ошибка");
    kind = QStringLiteral("error");
    // `command` tells the cases apart: if it is set, carrying it out failed. If not, the AI path
    // failed, and in chat the brain words the message from the current exception, which can be
    // read only inside this handler.
    if (command) {
      reply = {QStringLiteral("missing"),
               std::nullopt,
               {},
               QStringLiteral("Не получилось выполнить команду.")};
    } else {
      const QString text = chat && _brain
                               ? _brain->failureMessage(std::current_exception())
                               : QStringLiteral(
                                     "Помощник сейчас недоступен. Попробуй позже; обычные "
                                     "команды работают.");
      reply = {QStringLiteral("ai_unavailable"), std::nullopt, {}, text};
    }
  }
  // An overtaken turn leaves here, before its reply is recorded, remembered or shown.
  if (!self || !current(generation)) co_return;

  // The duration covers the waiting too: a turn from 1000 to 4500 ms is recorded as 3500.
  if (_brain)
    _brain->record(
        first, kind, _clock->nowMs() - startedMs,
        command ? std::optional<QString>(mavuAssistantActionName(command->action)) : std::nullopt);
  // The companion's own face comes first, then a happy one for three fixed clips, then a curious
  // one for replies that ask or offer something.
  MavuCompanionExpression face = MavuCompanionExpression::neutral;
  if (companionFace) {
    face = *companionFace;
  } else if (reply.clip == QStringLiteral("wake") || reply.clip == QStringLiteral("thanks") ||
             reply.clip == QStringLiteral("done")) {
    face = MavuCompanionExpression::happy;
  } else if (reply.question || !reply.suggestions.isEmpty()) {
    face = MavuCompanionExpression::curious;
  }
  // Cancelling wipes the companion's memory. A repeat is not remembered again, so the reply it
  // repeated stays the latest entry.
  if (command && command->action == MavuAssistantAction::cancel) {
    _companion.clear();
  } else if (companionIntent != MavuCompanionIntent::repeat) {
    _companion.remember({reply.clip.value_or(QString()), face, reply.suggestions, reply.text}, now,
                        companionTopic(command));
  }
  // The clock is read again, since `now` dates from before any wait for the executor or the AI and
  // would shorten the time to answer. When that time is up the question is dropped, but the
  // message changes only if no request is running.
  if (reply.question) {
    _dialogue.expect(*reply.question, _clock->now());
    _questionTimer.start(_timings.question, [this] {
      _dialogue.clear();
      if (!busy()) _message = QStringLiteral("Скажи команду заново, когда будешь готов.");
      notify();
    });
  }
  _message = reply.text;
  _suggestions = reply.suggestions;
  _expressionTimer.stop();
  _expression = face;
  _working = false;
  notify();
  // Chat replies are only shown here; the voice chat speaks its answers itself.
  if (!chat) {
    if (_feedback) _feedback(reply.text);
    if (reply.clip) {
      auto speaking = speak(reply.text, *reply.clip, generation);
      co_await std::move(speaking);
      if (!self) co_return;
    }
  }
  if (current(generation) && _enabled && !chat) {
    const bool answer = awaitingAnswer();
    // An open question or proposal opens the window even after typed text. Otherwise the turn must
    // have been spoken and end in an AI answer, a question about mood, or chips for a user who
    // addressed the assistant. In that case _addressed is used up, so a later reply that only has
    // chips does not reopen the window.
    if (answer ||
        (spoken && (fromAi || awaitingMood() || (_addressed && !reply.suggestions.isEmpty())))) {
      if (!answer) _addressed = false;
      openFollowupWindow();
    }
  }
}

// --- speaking ------------------------------------------------------------

QCoro::Task<void> MavuAssistant::speak(QString text, QString key, int generation) {
  if (!current(generation)) co_return;
  QPointer<MavuAssistant> self(this);
  // Stands for this one reply. Comparing _prompt with it after the wait shows whether the reply
  // was cancelled or replaced in the meantime.
  auto prompt = std::make_shared<MavuWaiter<bool>>();
  _prompt = prompt;
  // Must come before the new echo is set: it also stops the timer of the previous reply, which
  // would otherwise erase the new words.
  clearReplyEcho();
  _replyEcho = mavuAssistantWords(text);
  // If the reply says the wake name, the microphone would hear it as a call, so wake detection is
  // held back until the echo is cleared.
  _replyNamesWake = key == QLatin1String("wake") || key == QLatin1String("companion_identity") ||
                    mavuAssistantMentionsWakeName(text);
  refreshMicrophone();
  notify();

  const milliseconds limit =
      key.startsWith(QLatin1String("ai_")) ? _timings.aiReply : _timings.reply;
  // The playback, the prompt's end or the limit, whichever comes first.
  auto ended = std::make_shared<MavuWaiter<bool>>();
  connect(prompt->signal(), &MavuDoneSignal::done, ended->signal(), [reach = std::weak_ptr(ended)] {
    if (auto e = reach.lock()) e->complete(true);
  });
  // This lambda is a coroutine without captures. Parameters are kept in the coroutine's own frame,
  // whereas captures would be gone with the lambda object while the playback is still running.
  auto played = [](QCoro::Task<void> playing,
                   std::shared_ptr<MavuWaiter<bool>> done) -> QCoro::Task<void> {
    bool ok = true;
    try {
      co_await std::move(playing);
    } catch (const std::exception&) {
      ok = false;
    }
    done->complete(ok);
  };
  mavuLaunch(this, played(playReply(text, key, prompt), ended), "assistant reply playback");
  // The clock outlives this frame's timer even when the assistant goes first.
  const std::shared_ptr<MavuAssistantClock> clock = _clock;
  MavuAssistantTimer timer(clock.get());
  timer.start(limit, [reach = std::weak_ptr(ended)] {
    if (auto e = reach.lock()) e->complete(false);
  });
  auto waiting = mavuAwait(ended, milliseconds(-1));
  const std::optional<bool> fine = co_await std::move(waiting);
  if (!self) co_return;
  // False means that playback failed or the limit passed, so any remaining sound is stopped. The
  // comparison leaves a newer reply alone.
  if (!fine.value_or(false) && _prompt == prompt) cancelPrompt();
  // Reached with the prompt still in place only after a normal end. _prompt is cleared before the
  // waiter completes, so whoever is signalled finds the reply already over.
  if (_prompt == prompt) {
    _prompt.reset();
    prompt->complete(true);
    retainReplyEcho();
  }
  // What the listener gathered while the reply was sounding is dropped, so that it is not carried
  // into the user's next phrase.
  if (current(generation) && !_prompt) {
    _bargeInEcho.reset();
    _wakeNoticed = false;
    _wake->resetRecognition();
    refreshMicrophone();
  }
  notify();
}

QCoro::Task<void> MavuAssistant::playReply(QString text, QString key,
                                           std::shared_ptr<MavuWaiter<bool>> prompt) {
  if (!prompt->pending()) co_return;
  QPointer<MavuAssistant> self(this);
  if (!_assets) {
    // Listed once: none ship, so keys speak through the tour voice.
    _assets.emplace();
    for (const QString& name : QDir(_replySounds).entryList({QStringLiteral("*.wav")}, QDir::Files))
      _assets->insert(name);
  }
  // A file named after the key is preferred, "wake.wav" for the key "wake". The tour voice reads
  // the text if there is no such file or it does not play.
  const QString file = key + QStringLiteral(".wav");
  if (_assets->contains(file)) {
    if (!_replyPlayer) _replyPlayer = std::make_unique<MavuMediaPlayer>();
    auto ended = std::make_shared<MavuWaiter<bool>>();
    const auto reach = std::weak_ptr(ended);
    // Receiver of the three connections below. It is destroyed at the end of this block, which
    // disconnects them, so the reused player cannot reach the handlers of an earlier reply.
    QObject context;
    connect(_replyPlayer.get(), &MavuMediaPlayer::eofChanged, &context, [reach](bool atEnd) {
      if (auto e = reach.lock(); e && atEnd) e->complete(true);
    });
    connect(_replyPlayer.get(), &MavuMediaPlayer::errorOccurred, &context, [reach] {
      if (auto e = reach.lock()) e->complete(false);
    });
    connect(prompt->signal(), &MavuDoneSignal::done, &context, [reach] {
      if (auto e = reach.lock()) e->complete(true);
    });
    if (_replyPlayer->isReady()) {
      _replyPlayer->open(QDir(_replySounds).filePath(file));
    } else {
      ended->complete(false);
    }
    auto waiting = mavuAwait(ended, milliseconds(-1));
    const std::optional<bool> played = co_await std::move(waiting);
    // A finished file or an ended prompt needs nothing more; only a failed file goes on to the
    // tour voice.
    if (!self || played.value_or(false) || !prompt->pending()) co_return;
  }
  if (!_voice) co_return;
  auto saying = _voice->say(text);
  co_await std::move(saying);
}

void MavuAssistant::cancelPrompt() {
  if (!_prompt) return;
  // Moved out and cleared before it completes, because completing wakes speak(), which compares
  // _prompt with its own prompt to see whether the reply is still its own.
  std::shared_ptr<MavuWaiter<bool>> prompt = std::move(_prompt);
  _prompt.reset();
  prompt->complete(true);
  if (_replyPlayer) _replyPlayer->stop();
  if (_voice) mavuLaunch(this, _voice->stop(), "assistant voice stop");
  retainReplyEcho();
}

void MavuAssistant::retainReplyEcho() {
  // The reply's last words may be recognised only after the sound has ended. Until this timer
  // fires, matchesReply() still turns them away.
  _echoTimer.start(_timings.replyEcho, [this] { clearReplyEcho(); });
}

void MavuAssistant::clearReplyEcho() {
  _echoTimer.stop();
  _replyEcho.reset();
  _replyNamesWake = false;
}

void MavuAssistant::stopReply() {
  // Ends the sound only. _generation stays as it is, so the turn waiting in speak() goes on and
  // may still open its follow-up window.
  cancelPrompt();
  refreshMicrophone();
  notify();
}

QCoro::Task<void> MavuAssistant::readReply(QString text) {
  if (!isAvailable() || busy() || _voiceChatActive || _prompt ||
      (_voice && _voice->activity() == MavuTourVoiceActivity::speaking))
    co_return;
  // Uses the present generation and not a new one: reading aloud overtakes no turn, but a turn
  // that starts meanwhile overtakes it.
  auto speaking = speak(text, QStringLiteral("ai_reply"), _generation);
  co_await std::move(speaking);
}

// --- interruptions -------------------------------------------------------

void MavuAssistant::interruptInteraction() {
  // Ends the voice chat, request, capture, question, reply and companion memory together. It
  // neither refreshes the microphone nor notifies, which is left to the callers.
  _voiceChatActive = false;
  ++_voiceChatGeneration;
  if (_brain) _brain->cancel();
  _proposal.reset();
  // Asked before the capture, work and dialogue states are cleared below, since these calls read
  // them. If nothing was going on, the last message stays visible.
  if (busy() || listening() || awaitingAnswer()) {
    _message.reset();
    _heardText.reset();
    _suggestions.clear();
  }
  ++_generation;
  _capturing = false;
  _working = false;
  _chatRequest = false;
  _addressed = false;
  clearFollowup();
  _questionTimer.stop();
  _dialogue.clear();
  _companion.clear();
  _expressionTimer.stop();
  _expression = MavuCompanionExpression::neutral;
  // cancelPrompt() stops the tour voice as well. Without a prompt it is stopped directly, as a
  // capture or the voice chat may be using it.
  if (_prompt) {
    cancelPrompt();
  } else if (_voice) {
    mavuLaunch(this, _voice->stop(), "assistant voice stop");
  }
  clearReplyEcho();
  _bargeInEcho.reset();
}

void MavuAssistant::interruptPendingRequest() {
  // Narrower than interruptInteraction(): it ends a running request but keeps the dialogue and the
  // companion's memory, so the user can go on from there.
  if (!_working && !(_brain && _brain->requestInFlight())) return;
  ++_generation;
  _working = false;
  _chatRequest = false;
  _proposal.reset();
  if (_brain) _brain->cancel();
  clearFollowup();
  _message = QStringLiteral("Слушаю тебя");
  notify();
}

void MavuAssistant::interruptSpokenReply() {
  if (!_prompt) return;
  // Raising the number also ends the turn behind the reply. Unlike after stopReply(), that turn
  // opens no follow-up window when speak() returns.
  ++_generation;
  _expression = MavuCompanionExpression::neutral;
  cancelPrompt();
}

void MavuAssistant::cancelRequest() {
  interruptInteraction();
  _message = QStringLiteral("Хорошо, отменяю.");
  refreshMicrophone();
  notify();
}

// --- voice turns ---------------------------------------------------------

void MavuAssistant::heard(const QStringList& alternatives, bool prefixHeard, bool wakeHeld) {
  if (_disposed) return;
  // During a request only a phrase whose first alternative holds the wake name gets through. It
  // interrupts the request and is then handled like any other, provided that listening is now
  // allowed.
  if (!shouldListen()) {
    if (!canCaptureWake() || !busy() || _replyNamesWake || alternatives.isEmpty() ||
        !mavuAssistantWakeCommand(alternatives.first()))
      return;
    interruptPendingRequest();
    if (!shouldListen()) return;
  }
  if (alternatives.isEmpty()) {
    // The wake word was held but no words came: this is taken as a bare call, unless the
    // assistant's own reply may have caused it.
    if (wakeHeld && !_replyEcho && !_bargeInEcho) waitForCommand();
    return;
  }
  if (!prefixHeard && !_bargeInEcho && mavuAssistantIsHesitation(alternatives.first())) return;
  QStringList candidates = alternatives;
  // The microphone picked up the reply and the user together. Alternatives that can be separated
  // from the echo are rewritten; the others stay as heard.
  if (_bargeInEcho) {
    for (QString& candidate : candidates)
      if (const auto rewritten = mavuAssistantBargeInPhrase(candidate, *_bargeInEcho))
        candidate = *rewritten;
  }
  std::optional<QString> command = mavuAssistantWakeCommand(candidates.first());
  // The listener noticed the name but the first alternative lacks it, so the others are searched.
  // One with words after the name is preferred: from "Маву" and "Маву открой кино" the second is
  // taken, and the bare name serves only if nothing better follows.
  if (!command && prefixHeard && !_replyNamesWake) {
    std::optional<QString> firstFound;
    for (const QString& other : candidates.mid(1)) {
      const std::optional<QString> found = mavuAssistantWakeCommand(other);
      if (!found) continue;
      if (!firstFound) firstFound = found;
      if (!found->isEmpty()) {
        firstFound = found;
        break;
      }
    }
    command = firstFound;
  }
  if (!command) {
    if (!followupOpen() && wakeHeld && !_replyEcho && !_bargeInEcho) {
      // The name was held but appears in no usable alternative. If the alternatives agree on a
      // playback control it is run anyway; for anything else the user is asked to repeat.
      if (mavuAssistantAgreesOnPlaybackControl(candidates)) {
        _addressed = true;
        mavuLaunch(this, submitPhrases(candidates, false, std::nullopt, true), "assistant voice");
        return;
      }
      _message = QStringLiteral("Скажи «Маву» и повтори команду.");
      _heardText.reset();
      _suggestions.clear();
      notify();
      return;
    }
    // In an open window a phrase needs no name, but it is dropped while a reply is sounding or if
    // it only repeats that reply.
    if (!followupOpen() || _prompt || matchesReply(candidates.first())) return;
    mavuLaunch(this, submitPhrases(candidates, false, std::nullopt, true), "assistant voice");
    return;
  }
  // The reply spoke the name itself, so its echo can look like a call. Only words that are not
  // part of the reply and parse as a command may pass.
  if (_replyNamesWake &&
      (command->isEmpty() || matchesReply(*command) || !parseMavuAssistantCommand(*command)))
    return;
  _addressed = true;
  if (command->isEmpty()) {
    QStringList others;
    // Collects the alternatives that are more than the bare name: those with words after it and
    // those without it.
    for (const QString& other : candidates.mid(1)) {
      const std::optional<QString> found = mavuAssistantWakeCommand(other);
      if (!found || !found->isEmpty()) others.append(other);
    }
    bool oneNamed = false;
    for (const QString& other : others)
      if (const auto found = mavuAssistantWakeCommand(other); found && !found->isEmpty())
        oneNamed = true;
    // The first alternative lost the command but another kept it. It is run at once only if the
    // rest agree on a playback control; otherwise the user is asked to say it again.
    if (prefixHeard && oneNamed && mavuAssistantAgreesOnPlaybackControl(others)) {
      mavuLaunch(this, submitPhrases(others, false, std::nullopt, true), "assistant voice");
      return;
    }
    bool repeat = !others.isEmpty();
    // Looks at the phrase as heard, before the rewriting: words after a name inside it mean that a
    // command was spoken and got lost, which also asks for a repeat.
    if (_bargeInEcho) {
      const auto embedded = mavuAssistantEmbeddedWakePhrase(alternatives.first());
      if (embedded) {
        const auto after = mavuAssistantWakeCommand(*embedded);
        repeat = repeat || (after && !after->isEmpty());
      }
    }
    waitForCommand(repeat);
    return;
  }
  mavuLaunch(this, submitPhrases(candidates, false, std::nullopt, true), "assistant voice");
}

void MavuAssistant::waitForCommand(bool repeat) {
  _addressed = true;
  interruptSpokenReply();
  _message =
      repeat ? QStringLiteral("Слушаю тебя. Повтори команду.") : QStringLiteral("Слушаю тебя");
  _heardText.reset();
  _suggestions.clear();
  openFollowupWindow();
  notify();
}

void MavuAssistant::wakeChanged() {
  if (_disposed) return;
  // Both detections are over, so the next wake word counts as a new one.
  if (!_wake->wakePrefixDetected() && !_wake->embeddedWakeDetected()) {
    _wakeNoticed = false;
    _bargeInEcho.reset();
  }
  // Keeps the reply's words before the prompt is ended below. It has to run first, since
  // hearingWakeWord() accepts a name inside other speech only once _bargeInEcho is set.
  if (shouldListen() && _prompt && !_replyNamesWake && _wake->embeddedWakeDetected() &&
      !_bargeInEcho)
    _bargeInEcho = _replyEcho;
  // The listener can report changes many times during one wake word; the flag lets only the first
  // of them interrupt.
  if (hearingWakeWord() && !_wakeNoticed) {
    _wakeNoticed = true;
    interruptPendingRequest();
    interruptSpokenReply();
  }
  notify();
}

void MavuAssistant::openFollowupWindow() {
  clearFollowup();
  _wake->setFollowupOpen(true);
  // An open question, proposal or mood question has its own window length.
  const milliseconds window =
      awaitingAnswer() || awaitingMood() ? _timings.followupAnswer : _timings.followup;
  _followupTimer.start(window, [this] { followupEnded(false); });
}

void MavuAssistant::followupEnded(bool extended) {
  const QString partial = _wake->partialWords();
  // A user in the middle of a phrase gets one extension. The second call arrives with `extended`
  // set and closes the window whatever is being said; hesitations and the reply's echo earn no
  // extension.
  if (!extended && !partial.isEmpty() && !mavuAssistantIsHesitation(partial) &&
      !matchesReply(partial)) {
    _followupTimer.start(_timings.followupSpeaking, [this] { followupEnded(true); });
    return;
  }
  clearFollowup();
  // While an answer is still expected, the message that asks for it stays.
  if (!awaitingAnswer() && !awaitingMood())
    _message = QStringLiteral("Можно снова сказать «Маву».");
  notify();
}

void MavuAssistant::clearFollowup() {
  _followupTimer.stop();
  if (_wake) _wake->setFollowupOpen(false);
}

QCoro::Task<void> MavuAssistant::pushToTalk() {
  // One button has three uses: it closes an open follow-up window, ends a running capture or
  // starts a new one.
  if (followupOpen() && _wake->streaming() && !_capturing) {
    clearFollowup();
    _message = QStringLiteral("Прослушивание команды остановлено.");
    notify();
    co_return;
  }
  if (_capturing) {
    // Makes the capture that is still suspended in listenCandidates() stop at its next check
    // instead of submitting what it heard.
    ++_generation;
    _capturing = false;
    if (_voice) mavuLaunch(this, _voice->stop(), "assistant voice stop");
    refreshMicrophone();
    notify();
    co_return;
  }
  if (!isAvailable() || _working) co_return;
  QPointer<MavuAssistant> self(this);
  const int generation = ++_generation;
  clearFollowup();
  _capturing = true;
  _addressed = true;
  _message = QStringLiteral("Скажи команду");
  _heardText.reset();
  _suggestions.clear();
  cancelPrompt();
  notify();
  // The wake listener has to let go before the tour voice listens. _capturing is already true, so
  // a refresh during this wait does not switch the listener back on.
  auto stopping = _wake->setActive(false);
  co_await std::move(stopping);
  if (!self || !current(generation)) co_return;
  QStringList alternatives;
  std::optional<QString> hint;
  try {
    // Sends a missing voice to the handler below, so it gives the same hint as a microphone
    // failure.
    if (!_voice) throw std::runtime_error("no voice");
    auto listening = _voice->listenCandidates(QStringLiteral("Скажи команду."));
    alternatives = co_await std::move(listening);
    if (!self) co_return;
    if (_voice) hint = _voice->message();
  } catch (const std::exception&) {
    if (!self) co_return;
    if (current(generation)) {
      if (_voice) mavuLaunch(this, _voice->stop(), "assistant voice stop");
      hint = QStringLiteral("Микрофон недоступен. Попробуй снова или введи команду.");
      alternatives.clear();
    }
  }
  if (!current(generation)) co_return;
  // Must be cleared first: submitPhrases() returns at once while busy() is true. An empty list is
  // submitted as well, and the hint then becomes the reply.
  _capturing = false;
  auto submitting = submitPhrases(alternatives, false, hint, true);
  co_await std::move(submitting);
}

QCoro::Task<std::optional<QString>> MavuAssistant::startVoiceChat() {
  if (_voiceChatActive || busy() || !_foreground) co_return std::nullopt;
  if (!isAvailable()) co_return QStringLiteral("Микрофон занят. Завершите запись или звонок.");
  QPointer<MavuAssistant> self(this);
  // The conversation has its own counter, because every turn inside it raises _generation.
  const int conversation = ++_voiceChatGeneration;
  // Also keeps the wake listener off, as canCaptureWake() is false during a voice chat.
  _voiceChatActive = true;
  clearFollowup();
  cancelPrompt();
  notify();
  const auto going = [self, conversation] {
    return self && !self->_disposed && self->_voiceChatActive &&
           self->_voiceChatGeneration == conversation && self->_foreground;
  };
  std::optional<QString> reason;
  try {
    auto stopping = _wake->setActive(false);
    co_await std::move(stopping);
    while (going() && isAvailable() && _voice) {
      auto listening =
          _voice->listenForTurn(QStringLiteral("Говорите, я слушаю"), _timings.voiceChatTurn);
      const QStringList alternatives = co_await std::move(listening);
      if (!going() || !isAvailable()) break;
      // Silence ends the conversation with a reason instead of listening again in a loop.
      if (alternatives.isEmpty()) {
        reason = _voice ? _voice->message() : std::nullopt;
        if (!reason) reason = QStringLiteral("Не расслышал. Начните разговор ещё раз.");
        break;
      }
      // Submitted as chat, so submitPhrases() neither speaks the reply nor opens a window. The
      // answer is read from _message and spoken here.
      auto submitting = submitPhrases(alternatives, true, std::nullopt, true);
      co_await std::move(submitting);
      if (!going()) break;
      const QString answer = _message.value_or(QString()).trimmed();
      if (answer.isEmpty()) {
        reason = QStringLiteral("Не удалось получить ответ.");
        break;
      }
      auto saying = _voice->say(answer);
      co_await std::move(saying);
      if (!going() || !_voice) break;
      if (_voice->message()) {
        reason = _voice->message();
        break;
      }
      // An error is spoken first and then ends the conversation with the same text as the reason.
      if (_replyTitle == QStringLiteral("Ошибка")) {
        reason = answer;
        break;
      }
    }
  } catch (const std::exception&) {
    if (going()) reason = QStringLiteral("Голосовой чат прервался. Попробуйте ещё раз.");
  }
  // Only the newest conversation tidies up; one that was already ended or replaced must not
  // interrupt what came after it.
  if (self && _voiceChatGeneration == conversation) endVoiceChat();
  co_return reason;
}

void MavuAssistant::endVoiceChat() {
  if (!_voiceChatActive) return;
  // Raises the conversation's counter too, so the loop in startVoiceChat() leaves at its next
  // check.
  interruptInteraction();
  refreshMicrophone();
  notify();
}

// --- microphone, switches, background ------------------------------------

QCoro::Task<void> MavuAssistant::letGoOfMicrophone() {
  QPointer<MavuAssistant> self(this);
  if (_disposed || mavuAssistantMicBlocks() == 0) co_return;
  // A chat request outside the voice chat goes on under a microphone block, and only its voice is
  // stopped. Everything else is interrupted.
  if (_voiceChatActive || !_chatRequest) {
    interruptInteraction();
  } else if (_voice) {
    mavuLaunch(this, _voice->stop(), "assistant voice stop");
  }
  notify();
  // The caller can wait for this task: it ends after the wake listener has stopped and a pending
  // recognition has been cancelled.
  auto stopping = _wake->setActive(false);
  co_await std::move(stopping);
  if (!self || !_voice) co_return;
  auto cancelling = _voice->pendingRecognitionCancel();
  co_await std::move(cancelling);
}

void MavuAssistant::microphoneChanged() {
  refreshMicrophone();
  notify();
}

void MavuAssistant::brainChanged() {
  if (_disposed) return;
  refreshMicrophone();
  notify();
}

void MavuAssistant::heartbeat(int count) {
  if (_disposed || !_backgroundRunning) return;
  const auto flag = [](bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
  };
  const MavuTourVoiceActivity activity = _voice ? _voice->activity() : MavuTourVoiceActivity::idle;
  const QString voice = activity == MavuTourVoiceActivity::speaking    ? QStringLiteral("speaking")
                        : activity == MavuTourVoiceActivity::listening ? QStringLiteral("listening")
                                                                       : QStringLiteral("idle");
  // `partial` is the length of the words heard so far, not their text. Each arg() call fills the
  // lowest free placeholders, so the order of the calls must follow the numbers.
  const QString line =
      QStringLiteral(
          "accept=%1 working=%2 ai=%3 voice=%4 prompt=%5 blocks=%6 partial=%7 "
          "prefix=%8 embedded=%9 peak=%10 resets=%11")
          .arg(flag(shouldListen()), flag(_working), flag(_brain && _brain->requestInFlight()),
               voice, flag(_prompt != nullptr))
          .arg(mavuAssistantMicBlocks())
          .arg(_wake->partialWords().size())
          .arg(flag(_wake->wakePrefixDetected()), flag(_wake->embeddedWakeDetected()))
          .arg(_wake->peak())
          .arg(_wake->resets());
  mavuLaunch(this, _background.heartbeat(count, line), "assistant heartbeat");
}

void MavuAssistant::storeSwitches(bool wakeSwitch) {
  if (wakeSwitch) MavuPreferences::setValue(kWakeKey, _enabled);
  MavuPreferences::setValue(kBackgroundKey, _backgroundEnabled);
}

QCoro::Task<void> MavuAssistant::restore() {
  QPointer<MavuAssistant> self(this);
  // A switch that was changed before the stored values were read wins over them.
  if (_disposed || _enabledTouched) co_return;
  _enabled = MavuPreferences::value(kWakeKey, false).toBool();
  if (!_backgroundTouched)
    _backgroundEnabled = MavuPreferences::value(kBackgroundKey, false).toBool();
  auto syncing = syncBackground();
  co_await std::move(syncing);
  if (!self || _disposed) co_return;
  refreshMicrophone();
  notify();
}

QCoro::Task<void> MavuAssistant::setEnabled(bool value) {
  QPointer<MavuAssistant> self(this);
  _enabledTouched = true;
  _enabled = value;
  if (!value) {
    // Background listening depends on the wake switch and goes off with it.
    _backgroundEnabled = false;
    clearFollowup();
  }
  // Stored first: the listener's start may take long, and quitting meanwhile
  // must keep the choice.
  if (!_disposed) storeSwitches(true);
  notify();
  try {
    _wake->setBackgroundMode(_backgroundRunning && !_foreground);
    // If the listener fails to switch, this is only logged: the choice stands, and the background
    // service is still brought into line below.
    auto applying = _wake->setActive(canCaptureWake(), value);
    co_await std::move(applying);
  } catch (const std::exception& error) {
    qCInfo(lcAssistant) << "The wake listener did not switch:" << error.what();
  }
  if (!self) co_return;
  auto syncing = syncBackground();
  co_await std::move(syncing);
}

QCoro::Task<void> MavuAssistant::setBackgroundEnabled(bool value) {
  if (_disposed || _backgroundSyncing) co_return;
  QPointer<MavuAssistant> self(this);
  _backgroundTouched = true;
  // The background mode needs the wake switch, so that is turned on and awaited first.
  if (value && !_enabled) {
    auto enabling = setEnabled(true);
    co_await std::move(enabling);
    if (!self) co_return;
  }
  if (_disposed) co_return;
  _backgroundEnabled = value;
  storeSwitches(false);
  // Only switching on passes true: it may ask for permission and may restart a service that the
  // user had stopped.
  auto syncing = syncBackground(value);
  co_await std::move(syncing);
}

void MavuAssistant::setForeground(bool value) {
  if (_foreground == value) return;
  _foreground = value;
  // With the service running the interaction goes on in the background, except for a voice chat,
  // which needs the foreground.
  if (!value && (!_backgroundRunning || _voiceChatActive)) interruptInteraction();
  // runBackgroundSync() starts the service only in the foreground, so coming back is the moment to
  // catch up.
  if (value) mavuLaunch(this, syncBackground(), "assistant background sync");
  refreshMicrophone();
  notify();
}

QCoro::Task<void> MavuAssistant::syncBackground(bool requestPermission) {
  // One synchronisation at a time, in order.
  auto running = _backgroundSync.run(
      this, [this, requestPermission] { return runBackgroundSync(requestPermission); });
  co_await std::move(running);
}

QCoro::Task<void> MavuAssistant::runBackgroundSync(bool requestPermission) {
  if (_disposed) co_return;
  QPointer<MavuAssistant> self(this);
  _backgroundSyncing = true;
  notify();
  try {
    if (!_enabled || !_backgroundEnabled) {
      _backgroundRunning = false;
      auto stopping = _background.stop();
      co_await std::move(stopping);
      _backgroundError.reset();
    } else if (!_foreground) {
      _backgroundError.reset();
    } else {
      auto asking = _background.status();
      const MavuAssistantBackgroundStatus status = co_await std::move(asking);
      if (!self || _disposed) co_return;
      // A service that the user stopped is not restarted on its own; without an explicit request
      // it counts as switched off.
      if (!status.stoppedByUser || requestPermission) {
        bool running = status.running;
        if (!running) {
          auto starting = _background.start(requestPermission);
          running = co_await std::move(starting);
          if (!self) co_return;
        }
        _backgroundRunning = running;
        // The switches may have changed during the waits above. In that case the service that was
        // just found or started is stopped again.
        if (!_disposed && _enabled && _backgroundEnabled) {
          if (!running) throw std::runtime_error("Background service unavailable");
          _backgroundError.reset();
        } else {
          _backgroundRunning = false;
          auto stopping = _background.stop();
          co_await std::move(stopping);
        }
      } else {
        backgroundStopped(true);
      }
    }
  } catch (const std::exception&) {
    if (!self) co_return;
    _backgroundRunning = false;
    _backgroundEnabled = false;
    _backgroundError = QStringLiteral("Не удалось включить фоновый режим. Открой Mavu и повтори.");
  }
  if (!self) co_return;
  _backgroundSyncing = false;
  if (_disposed) co_return;
  // Without the foreground or the service no turn could stay current, so whatever is open is
  // ended.
  if (!_foreground && !_backgroundRunning) interruptInteraction();
  refreshMicrophone();
  notify();
}

void MavuAssistant::backgroundStopped(bool byUser) {
  if (_disposed) return;
  _backgroundRunning = false;
  _backgroundStatus.reset();
  // A stop by the user switches the whole assistant off. setEnabled(false) stores both switches,
  // so the next start does not bring the listening back.
  if (byUser) {
    _backgroundEnabled = false;
    interruptInteraction();
    mavuLaunch(this, setEnabled(false), "assistant switch off");
  }
  if (!_foreground) interruptInteraction();
  refreshMicrophone();
  notify();
}

void MavuAssistant::dispose() {
  if (_disposed) return;
  // Set before anything else, so that notify(), refreshMicrophone() and current() do nothing for
  // calls arriving from the steps below.
  _disposed = true;
  if (_voiceChatActive) {
    if (_voice) mavuLaunch(this, _voice->stop(), "assistant voice stop");
    _voiceChatActive = false;
    ++_voiceChatGeneration;
  }
  if (_brain) {
    disconnect(_brain, nullptr, this, nullptr);
    _brain->dispose();
  }
  _backgroundRunning = false;
  _background.dispose();
  mavuLaunch(this, _background.stop(), "assistant background stop");
  // If a newer assistant has taken over, the pointer and the microphone hook belong to it and
  // stay.
  if (activeAssistant == this) {
    activeAssistant = nullptr;
    MavuAssistantMic::instance().setLetGo(nullptr);
  }
  if (_voice) disconnect(_voice, nullptr, this, nullptr);
  disconnect(&MavuAssistantMic::instance(), nullptr, this, nullptr);
  disconnect(_wake.get(), nullptr, this, nullptr);
  // The callback captures this object and must not be called after it.
  _wake->setHeartbeat(nullptr);
  _wake->dispose();
  clearFollowup();
  _questionTimer.stop();
  _expressionTimer.stop();
  _notifyTimer.stop();
  cancelPrompt();
  clearReplyEcho();
  // Released last, since cancelPrompt() above still stops the player.
  _replyPlayer.reset();
}
