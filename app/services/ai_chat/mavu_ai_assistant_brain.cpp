/*
 * Runs the assistant's conversation: it loads and saves the account's record, sends questions as
 * server jobs, polls them and stores the answers. Public coroutines first await load(), then check
 * that the brain still exists. runAsk() carries a request from its checks through jobRequest() to
 * takeReady(), while _generation tells a live request from a cancelled one. Sources, knowledge and
 * the truncated flag of the latest answer are shared members that appendMessage() and study()
 * read, so they are reset before a new question. Callers that record their own turn use
 * beginAppTurn(), ask() and finishAppTurn() in that order.
 */
#include "services/ai_chat/mavu_ai_assistant_brain.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QRegularExpression>

#include <algorithm>
#include <stdexcept>

#include "base/mavu_launch.h"
#include "services/ai_chat/mavu_assistant_attachments.h"
#include "services/ai_chat/mavu_assistant_memory_rules.h"
#include "services/assistant_language/mavu_assistant_command.h"
#include "services/assistant_language/mavu_assistant_dialogue.h"
#include "services/assistant_language/mavu_assistant_parser.h"
#include "services/assistant_language/mavu_assistant_requests.h"
#include "services/assistant_language/mavu_assistant_wake.h"
#include "services/gateway/mavu_api.h"
#include "services/preferences/mavu_preferences.h"
#include "services/session/mavu_account_storage.h"
#include "services/session/mavu_session_operations.h"
#include "services/translation/mavu_translation.h"

using std::chrono::milliseconds;

namespace {

const QString kCancelled = QStringLiteral("Запрос отменён.");
const QString kWaitPrevious = QStringLiteral("Дождитесь предыдущего ответа.");
const QString kSaveFailed = QStringLiteral("Не удалось сохранить изменения на устройстве.");
// Two kinds of key: the first maps an account name to its owner text, the second holds the record
// under the hash of that owner text.
const QString kOwnerPrefix = QStringLiteral("mavu_assistant_owner_");
const QString kRecordPrefix = QStringLiteral("mavu_assistant_brain_v1_");

// Gives 64 hexadecimal characters, so a preference key has a fixed length and does not show the
// account name.
QString sha256Hex(const QString& text) {
  return QString::fromLatin1(
      QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool digitsOnly(const QString& text) {
  if (text.isEmpty()) return false;
  // Compares with ASCII digits; QChar::isDigit() would also accept digits of other scripts.
  return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool isCommandText(const QString& text) {
  return MavuAssistantDialogue::resolveText(text, std::nullopt).has_value();
}

QString contentOf(const QJsonObject& message) {
  return message.value(QLatin1String("content")).toString();
}

// The job ends on the server by itself; nothing waits for this.
QCoro::Task<> sendAssistantCancel(MavuApi* api, MavuOrderedObject body) {
  const QString method = QStringLiteral("POST");
  const QString path = QStringLiteral("mavu/assistant");
  try {
    co_await api->request(method, path, {}, std::move(body));
  } catch (const std::exception&) {
  }
}

// Launched on the client and not on the brain, because runAsk() may get here after the brain has
// been destroyed.
void releaseAssistantJob(const QPointer<MavuApi>& api, const QString& id) {
  if (!api) return;
  MavuOrderedObject body{{QStringLiteral("action"), QStringLiteral("cancel")},
                         {QStringLiteral("id"), id}};
  mavuLaunch(api, sendAssistantCancel(api, std::move(body)), "assistant job release");
}

}  // namespace

// Each empty part except userId is replaced by its default; an empty userId is handled in
// userId().
MavuAiAssistantBrain::MavuAiAssistantBrain(MavuApi& api, MavuAiAssistantBrainParts parts,
                                           QObject* parent)
    : MavuAssistantBrain(parent),
      _api(api),
      _clock(parts.clock ? std::move(parts.clock) : MavuAssistantClock::system()),
      _wallClock(parts.wallClock ? std::move(parts.wallClock)
                                 : std::function<QDateTime()>(&QDateTime::currentDateTime)),
      _accountName(parts.accountName ? std::move(parts.accountName)
                                     : std::function<QCoro::Task<std::optional<QString>>(MavuApi&)>(
                                           &MavuAccountStorage::accountName)),
      _userId(std::move(parts.userId)),
      _translation(parts.translation ? std::move(parts.translation)
                                     : std::make_shared<MavuTranslation>(api)) {
  // Turn numbers start at the wall clock in milliseconds times 1000. At 1,700,000,000,000 ms the
  // first turn is 1,700,000,000,000,001, which leaves room for a thousand turns per millisecond
  // before the numbers of a later start could overlap.
  _turnCounter = _wallClock().toMSecsSinceEpoch() * 1000;
}

MavuAiAssistantBrain::~MavuAiAssistantBrain() = default;

// Storage -------------------------------------------------------------------

QCoro::Task<void> MavuAiAssistantBrain::load() {
  // The first caller starts the read and the others wait on the same waiter, so the record is read
  // once per brain. The waiter is completed on failure too; a caller therefore cannot take its
  // return as proof that anything was stored.
  if (!_loaded) {
    _loaded = std::make_shared<MavuWaiter<bool>>();
    mavuLaunch(this, runLoad(), "assistant record load");
  }
  auto waiter = _loaded;
  auto waiting = mavuAwait(waiter, milliseconds(-1));
  co_await std::move(waiting);
}

QCoro::Task<void> MavuAiAssistantBrain::runLoad() {
  QPointer<MavuAiAssistantBrain> self(this);
  // Used on each way out. It holds the waiter by value, so callers stuck in load() are released
  // even if the brain was destroyed meanwhile.
  const auto finish = [self, loaded = _loaded] {
    if (self) self->notify();
    loaded->complete(true);
  };
  std::optional<QString> account;
  try {
    auto naming = _accountName(_api);
    account = co_await std::move(naming);
  } catch (const std::exception&) {
    account.reset();
  }
  // Without an account name _storageKey stays unset: the assistant works, but its record lives in
  // memory only.
  if (!self || self->_disposed || !account || account->isEmpty()) co_return finish();
  const QString host = _api.siteName();
  const QString ownerKey = kOwnerPrefix + sha256Hex(host + u':' + *account);
  // The owner is settled in three steps: the hash of host and account name, then the text stored
  // by an earlier start, then the id the server reports. A failure in a later step keeps the
  // result of the one before.
  QString owner = sha256Hex(host + u':' + *account);
  try {
    if (auto stored = MavuPreferences::checkedValue(ownerKey); stored && stored->isValid())
      owner = stored->toString();
  } catch (const std::exception&) {
  }
  try {
    auto asking = endpoint(MavuOrderedObject{{QStringLiteral("action"), QStringLiteral("info")}});
    const QJsonObject info = co_await std::move(asking);
    if (!self) co_return finish();
    const QString id = mavuValueText(info.value(QLatin1String("owner_id")));
    // An owner id names the signed-in user only: an empty or foreign one
    // would let accounts share a record.
    if (digitsOnly(id) && id == userId()) {
      // Remembered under the name's key, so that a later start without a server answer still opens
      // the same record.
      owner = host + u':' + id;
      MavuPreferences::setValueChecked(ownerKey, owner);
    }
  } catch (const std::exception&) {
  }
  if (!self || _disposed) co_return finish();
  _storageKey = kRecordPrefix + sha256Hex(owner);
  try {
    const std::optional<QVariant> stored = MavuPreferences::checkedValue(*_storageKey);
    // Nothing stored yet is read as an empty record, not as a damaged one.
    const QByteArray text = stored ? stored->toString().toUtf8() : QByteArray("{}");
    MavuAssistantRecordRead read = mavuReadAssistantRecord(text, isCommandText);
    if (read.damaged) _storageError = QStringLiteral("Сохранённая статистика недоступна.");
    _record = std::move(read.record);
  } catch (const std::exception&) {
    _storageError = QStringLiteral("Сохранённая статистика недоступна.");
  }
  // Turn numbers go on above the stored ones even when the clock was set back.
  for (const QJsonObject& message : _record.messages) {
    if (const auto turn = mavuJsonInteger(message.value(QLatin1String("turn"))))
      _turnCounter = std::max(_turnCounter, *turn);
  }
  co_return finish();
}

// Reports success when there is no storage key, so a brain without an account does not fail its
// changes. On failure it sets the storage error and notifies; callers then decide whether to
// ignore the result, throw or undo.
bool MavuAiAssistantBrain::save() {
  if (!_storageKey) return true;
  const QByteArray text = _record.encode();
  if (MavuPreferences::setValueChecked(*_storageKey, QString::fromUtf8(text))) return true;
  _storageError = kSaveFailed;
  notify();
  return false;
}

void MavuAiAssistantBrain::saveOrThrow() {
  if (!save()) throw std::runtime_error(kSaveFailed.toStdString());
}

template <typename T>
void MavuAiAssistantBrain::keepOrUndo(T& field, T before) {
  if (!save()) {
    // save() has already notified listeners with the new value in place, so restoring the old one
    // needs a second notification.
    field = std::move(before);
    notify();
    throw std::runtime_error(kSaveFailed.toStdString());
  }
  notify();
}

void MavuAiAssistantBrain::notify() {
  // Listeners hear nothing more once dispose() has finished.
  if (!_disposed) Q_EMIT changed();
}

QString MavuAiAssistantBrain::now() const {
  // Local wall time without a zone suffix, for stored stamps; durations are measured with _clock
  // instead.
  return _wallClock().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

std::optional<QString> MavuAiAssistantBrain::userId() const {
  if (_userId) return _userId();
  return MavuSessionOperations(_api).sessionUserId();
}

// Messages ------------------------------------------------------------------

QJsonObject MavuAiAssistantBrain::appendMessage(const QString& role, const QString& content,
                                                NewMessage extra) {
  // Optional fields are left out when unset, so a reader can tell "no turn" from a turn of zero.
  // Context, sources, knowledge, truncated and time are written for each message.
  QJsonObject message{{QStringLiteral("role"), role}, {QStringLiteral("content"), content}};
  if (extra.imageId) message.insert(QStringLiteral("image_id"), *extra.imageId);
  if (extra.musicJobId) message.insert(QStringLiteral("music_job_id"), *extra.musicJobId);
  if (extra.turn) message.insert(QStringLiteral("turn"), *extra.turn);
  if (extra.purpose) message.insert(QStringLiteral("purpose"), *extra.purpose);
  message.insert(QStringLiteral("context"), extra.context);
  if (extra.conversational) message.insert(QStringLiteral("conversational"), *extra.conversational);
  message.insert(QStringLiteral("sources"), extra.sources);
  if (!extra.contextRefs.isEmpty())
    message.insert(QStringLiteral("context_refs"), extra.contextRefs);
  if (!extra.taskContext.isEmpty())
    message.insert(QStringLiteral("task_context"), QJsonArray::fromStringList(extra.taskContext));
  if (extra.evidenceMode) message.insert(QStringLiteral("evidence_mode"), *extra.evidenceMode);
  if (!extra.images.isEmpty()) message.insert(QStringLiteral("images"), extra.images);
  // Taken from the members and not from the arguments: whoever appends a question must have
  // cleared them, or it would carry the previous answer's knowledge.
  message.insert(QStringLiteral("knowledge"), _lastKnowledge);
  message.insert(QStringLiteral("truncated"),
                 role == QLatin1String("assistant") && _answerTruncated);
  message.insert(QStringLiteral("time"), now());
  // Adding may also drop the oldest messages. Pointers and references into the list, such as those
  // from messageOfTurn(), must not be used after this call.
  _record.messages.append(message);
  while (_record.messages.size() > MavuAssistantRecord::kMessages) _record.messages.removeFirst();
  notify();
  // The result is ignored on purpose of keeping the message on screen: a failed save shows up as
  // the storage error only.
  save();
  return message;
}

// Returns a pointer into the list, valid until the list changes. Messages without a turn number
// cannot match.
QJsonObject* MavuAiAssistantBrain::messageOfTurn(qint64 turn, const QString& role) {
  for (QJsonObject& message : _record.messages) {
    if (message.value(QLatin1String("role")).toString() == role &&
        mavuJsonInteger(message.value(QLatin1String("turn"))) == turn)
      return &message;
  }
  return nullptr;
}

// Opens a turn whose answer the caller supplies later. The number returned has to be passed to
// finishAppTurn().
qint64 MavuAiAssistantBrain::beginAppTurn(const QString& text) {
  _lastSources = {};
  _pendingAnswerContext.reset();
  _lastKnowledge = {};
  _answerTruncated = false;
  const qint64 turn = ++_turnCounter;
  NewMessage user;
  user.turn = turn;
  // Judged before the message is appended, since the purpose also depends on the messages already
  // there.
  user.purpose = purposeOf(text);
  appendMessage(QStringLiteral("user"), text, std::move(user));
  return turn;
}

void MavuAiAssistantBrain::finishAppTurn(qint64 turn, const QString& message, bool conversational,
                                         bool error) {
  // Does nothing if the question has been cleared or trimmed away, or if the turn already has an
  // answer or an error, so a repeated call does not add a second reply.
  if (_disposed) return;
  QJsonObject* user = messageOfTurn(turn, QStringLiteral("user"));
  if (!user) return;
  for (const QJsonObject& other : std::as_const(_record.messages)) {
    if (other.value(QLatin1String("role")).toString() != QLatin1String("user") &&
        mavuJsonInteger(other.value(QLatin1String("turn"))) == turn)
      return;
  }
  // Must come before appendMessage(), which can invalidate the pointer and also saves this change.
  user->insert(QStringLiteral("context"), !error);
  NewMessage answer;
  // ask() without recording leaves its references here through takeReady(). They are used only for
  // a successful conversational answer of the same turn, and dropped afterwards either way.
  if (_pendingAnswerContext && _pendingAnswerContext->turn == turn) {
    if (!error && conversational) {
      answer.contextRefs = _pendingAnswerContext->contextRefs;
      answer.evidenceMode = _pendingAnswerContext->evidenceMode;
      answer.images = _pendingAnswerContext->images;
      answer.taskContext = _pendingAnswerContext->taskContext;
    }
    _pendingAnswerContext.reset();
  }
  answer.context = !error;
  answer.conversational = conversational;
  answer.sources = _lastSources;
  answer.turn = turn;
  appendMessage(error ? QStringLiteral("error") : QStringLiteral("assistant"), message,
                std::move(answer));
}

// Finds the question to send again, as its text and photo id; the id is empty when there was no
// photo.
std::optional<std::pair<QString, QString>> MavuAiAssistantBrain::retryForError(
    const QJsonObject& error) const {
  const auto pairOf = [](const QJsonObject& user) {
    return std::pair<QString, QString>{contentOf(user),
                                       user.value(QLatin1String("image_id")).toString()};
  };
  const auto& list = _record.messages;
  if (const auto turn = mavuJsonInteger(error.value(QLatin1String("turn")))) {
    for (const QJsonObject& message : list) {
      if (message.value(QLatin1String("role")).toString() == QLatin1String("user") &&
          mavuJsonInteger(message.value(QLatin1String("turn"))) == turn)
        return pairOf(message);
    }
    // An error with a turn number is matched by that number alone; if its question has been
    // trimmed, the neighbouring message is not tried.
    return std::nullopt;
  }
  const qsizetype at = list.indexOf(error);
  // Covers both an error that is not in the list (-1) and one with nothing before it (0).
  if (at <= 0) return std::nullopt;
  // For an error without a number the message just before it must be a question that is not yet
  // marked as answered context.
  const QJsonObject& before = list[at - 1];
  if (before.value(QLatin1String("role")).toString() != QLatin1String("user") ||
      before.value(QLatin1String("context")).toBool())
    return std::nullopt;
  return pairOf(before);
}

void MavuAiAssistantBrain::record(const QString& phrase, const QString& kind, qint64 elapsedMs,
                                  const std::optional<QString>& action) {
  if (_disposed || phrase.trimmed().isEmpty()) return;
  // Newest first: analyzeCommands() reads from the front and the limit removes from the back.
  _record.events.prepend(QJsonObject{
      {QStringLiteral("text"), mavuAssistantCodePoints(phrase, 180)},
      {QStringLiteral("kind"), kind},
      {QStringLiteral("action"), action ? QJsonValue(*action) : QJsonValue(QJsonValue::Null)},
      {QStringLiteral("ms"), elapsedMs},
      {QStringLiteral("time"), now()}});
  while (_record.events.size() > MavuAssistantRecord::kEvents) _record.events.removeLast();
  notify();
  save();
}

qint64 MavuAiAssistantBrain::recognized() const {
  // Counts within the kept events only, so the number can fall when old ones drop out.
  return std::count_if(_record.events.begin(), _record.events.end(), [](const QJsonObject& e) {
    const QString kind = e.value(QLatin1String("kind")).toString();
    return kind == QLatin1String("command") || kind == QLatin1String("ai");
  });
}

QCoro::Task<void> MavuAiAssistantBrain::addGeneratedPhoto(QString prompt, QString photoId) {
  QPointer<MavuAiAssistantBrain> alive(this);
  co_await load();
  if (!alive) throw MavuStateError(kCancelled);
  if (!mavuAssistantIsLongHex(photoId))
    throw MavuAssistantArgumentError(QStringLiteral("Некорректный ID фото."));
  // Refused while a request runs, as the photo message would land between that question and its
  // answer.
  if (_requestStatus) throw MavuStateError(kWaitPrevious);
  NewMessage extra;
  extra.imageId = photoId;
  appendMessage(QStringLiteral("assistant"), QStringLiteral("Создано фото: ") + prompt,
                std::move(extra));
}

QCoro::Task<void> MavuAiAssistantBrain::addSongJob(QString text, QString jobId) {
  QPointer<MavuAiAssistantBrain> alive(this);
  co_await load();
  if (!alive) throw MavuStateError(kCancelled);
  // The question and the song card share one turn. The question is marked as context before the
  // card is appended, because that append saves both changes and may move the list.
  const qint64 turn = beginAppTurn(text);
  NewMessage card;
  card.musicJobId = jobId;
  card.turn = turn;
  card.conversational = false;
  if (QJsonObject* user = messageOfTurn(turn, QStringLiteral("user")))
    user->insert(QStringLiteral("context"), true);
  appendMessage(QStringLiteral("assistant"), text, std::move(card));
}

void MavuAiAssistantBrain::rememberReadySong(const QJsonObject& job) {
  if (_disposed) return;
  const QString id = mavuValueText(job.value(QLatin1String("id")));
  // Searches from the newest message and stops at the first card with this job id. A card that
  // already has its song is left alone, so repeated reports of a ready job cause no further saves.
  for (qsizetype at = _record.messages.size() - 1; at >= 0; --at) {
    QJsonObject& message = _record.messages[at];
    if (message.value(QLatin1String("music_job_id")).toString() != id) continue;
    if (message.contains(QLatin1String("ready_song"))) return;
    static const QStringList keys = QStringLiteral(
                                        "id title status description style lyrics generated_lyrics "
                                        "duration variant_count instrumental voice language tracks")
                                        .split(u' ');
    QJsonObject song;
    // Copies the listed fields only; whatever else the job holds does not enter the record.
    for (const QString& key : keys) {
      if (job.contains(key)) song.insert(key, job.value(key));
    }
    message.insert(QStringLiteral("ready_song"), song);
    save();
    return;
  }
}

// Switches ------------------------------------------------------------------

QCoro::Task<void> MavuAiAssistantBrain::setAiEnabled(bool value) {
  QPointer<MavuAiAssistantBrain> alive(this);
  co_await load();
  if (!alive) throw MavuStateError(kCancelled);
  const bool before = _record.ai;
  _record.ai = value;
  keepOrUndo(_record.ai, before);
  // Reached only once the switch is stored. If saving fails, keepOrUndo() throws, the switch goes
  // back and a running request continues.
  if (!value) cancel();
}

QCoro::Task<void> MavuAiAssistantBrain::setProgramming(bool value) {
  QPointer<MavuAiAssistantBrain> alive(this);
  co_await load();
  if (!alive) throw MavuStateError(kCancelled);
  _record.programming = value;
  saveOrThrow();
  notify();
}

QCoro::Task<void> MavuAiAssistantBrain::setWebMode(QString mode) {
  // An unknown mode is ignored before anything is loaded or changed.
  if (mode != QLatin1String("auto") && mode != QLatin1String("on") && mode != QLatin1String("off"))
    co_return;
  QPointer<MavuAiAssistantBrain> alive(this);
  co_await load();
  if (!alive) throw MavuStateError(kCancelled);
  _record.web = mode;
  saveOrThrow();
  notify();
}

QCoro::Task<void> MavuAiAssistantBrain::clearConversation() {
  QPointer<MavuAiAssistantBrain> alive(this);
  co_await load();
  if (!alive) throw MavuStateError(kCancelled);
  // Cancelled before clearing, so that a pending request finds itself outdated and cannot add its
  // answer or error to the emptied conversation.
  cancel();
  _record.messages.clear();
  _lastSources = {};
  _pendingAnswerContext.reset();
  saveOrThrow();
  notify();
}

QCoro::Task<void> MavuAiAssistantBrain::clearAnalytics() {
  QPointer<MavuAiAssistantBrain> alive(this);
  co_await load();
  if (!alive) throw MavuStateError(kCancelled);
  _record.events.clear();
  // The analysis was made from these events and goes with them.
  _commandAnalysis.reset();
  save();
  notify();
}

// Memory --------------------------------------------------------------------

QCoro::Task<std::optional<QString>> MavuAiAssistantBrain::rememberRequest(QString text) {
  // No value means the text was not a request to remember, and the caller should treat it as
  // something else. A refused note, for example a too short one, becomes the reply; a cancelled
  // request or a failed save still throws.
  const auto note = mavuAssistantMemoryRequest(text);
  if (!note) co_return std::nullopt;
  try {
    co_await remember(*note);
  } catch (const MavuAssistantArgumentError& refused) {
    co_return refused.message();
  }
  co_return QStringLiteral("Запомнил. Заметку можно изменить или удалить в «Память Mavu».");
}

QCoro::Task<void> MavuAiAssistantBrain::remember(QString note) {
  QPointer<MavuAiAssistantBrain> alive(this);
  co_await load();
  if (!alive) throw MavuStateError(kCancelled);
  note = note.trimmed();
  // Measured after trimming, in UTF-16 units: "  да " has two and is refused.
  if (note.size() < 3 || note.size() > 240)
    throw MavuAssistantArgumentError(QStringLiteral("От 3 до 240 символов."));
  // A new note pushes out the notes that say the same and those it supersedes.
  const auto matches = [&note](const QString& existing) {
    return mavuAssistantSameMemory(note, existing) || mavuAssistantMemoryReplaces(note, existing);
  };
  const bool replacing = std::any_of(_record.memory.begin(), _record.memory.end(), matches);
  // A full memory still accepts a note that takes the place of another, since the list does not
  // grow.
  if (!replacing && _record.memory.size() >= MavuAssistantRecord::kMemory)
    throw MavuAssistantArgumentError(
        QStringLiteral("Память заполнена: удалите одну из 20 заметок."));
  const QStringList before = _record.memory;
  _record.memory.removeIf(matches);
  _record.memory.append(note);
  keepOrUndo(_record.memory, before);
}

QCoro::Task<void> MavuAiAssistantBrain::replaceMemory(QString oldNote, QString newNote) {
  QPointer<MavuAiAssistantBrain> alive(this);
  co_await load();
  if (!alive) throw MavuStateError(kCancelled);
  // The note may have gone while the editor was open; the new text is then treated as a fresh
  // note, with the limits of remember().
  if (!_record.memory.contains(oldNote)) {
    co_await remember(newNote);
    co_return;
  }
  newNote = newNote.trimmed();
  if (newNote.size() < 3 || newNote.size() > 240)
    throw MavuAssistantArgumentError(QStringLiteral("От 3 до 240 символов."));
  for (const QString& other : std::as_const(_record.memory)) {
    // An exact copy of another note is refused, while one that merely says the same is merged by
    // the removal below.
    if (other != oldNote && other == newNote)
      throw MavuAssistantArgumentError(QStringLiteral("Такая заметка уже есть."));
  }
  const QStringList before = _record.memory;
  // Removes at least the old note and appends one, so the list cannot grow and needs no check for
  // room.
  _record.memory.removeIf([&](const QString& existing) {
    return existing == oldNote || mavuAssistantSameMemory(newNote, existing) ||
           mavuAssistantMemoryReplaces(newNote, existing);
  });
  _record.memory.append(newNote);
  keepOrUndo(_record.memory, before);
}

QCoro::Task<void> MavuAiAssistantBrain::forgetMemory(QString note) {
  QPointer<MavuAiAssistantBrain> alive(this);
  co_await load();
  if (!alive) throw MavuStateError(kCancelled);
  const qsizetype at = _record.memory.indexOf(note);
  // A note that is already gone counts as forgotten, without a save.
  if (at < 0) co_return;
  QStringList before = _record.memory;
  _record.memory.removeAt(at);
  keepOrUndo(_record.memory, std::move(before));
}

// Own phrases and learning --------------------------------------------------

QString MavuAiAssistantBrain::normalizePhrase(const QString& text) {
  // A phrase said with the wake address and the same phrase without it get one key. teach() stores
  // keys in this form and expand() looks them up in it, so a change here orphans the stored
  // phrases.
  if (const auto command = mavuAssistantWakeCommand(text)) return mavuAssistantWords(*command);
  return mavuAssistantWords(text);
}

QString MavuAiAssistantBrain::expand(const QString& phrase) const {
  const QString key = normalizePhrase(phrase);
  for (const auto& [stored, command] : _record.aliases) {
    if (stored == key) return command;
  }
  // An unknown phrase comes back exactly as given, not normalised.
  return phrase;
}

QCoro::Task<void> MavuAiAssistantBrain::teach(QString phrase, QString command) {
  QPointer<MavuAiAssistantBrain> alive(this);
  co_await load();
  if (!alive) throw MavuStateError(kCancelled);
  const QString key = normalizePhrase(phrase);
  const QString target = command.trimmed();
  const auto parsed = parseMavuAssistantCommand(command);
  // The length limits apply to the normalised key, and the command must be one the parser
  // understands; otherwise the phrase would expand into nothing that can run.
  if (key.size() < 3 || key.size() > 160 || command.size() > 200 || !parsed)
    throw MavuAssistantArgumentError(
        QStringLiteral("Введите фразу и поддерживаемую команду из базы."));
  // A phrase that is itself a command may only be taught the same action and argument, or the
  // alias would hide the built-in meaning.
  if (const auto own = parseMavuAssistantCommand(phrase);
      own && (own->action != parsed->action || own->argument != parsed->argument))
    throw MavuAssistantArgumentError(
        QStringLiteral("Эта фраза уже выполняет другую команду. Выберите новую."));
  auto it = std::find_if(_record.aliases.begin(), _record.aliases.end(),
                         [&key](const auto& entry) { return entry.first == key; });
  // The limit concerns new keys only, so it does not stand in the way of a phrase that is already
  // stored.
  if (it == _record.aliases.end() && _record.aliases.size() >= MavuAssistantRecord::kAliases)
    throw MavuAssistantArgumentError(QStringLiteral("Можно сохранить до 100 своих фраз."));
  const auto before = _record.aliases;
  if (it != _record.aliases.end()) {
    it->second = target;
  } else {
    _record.aliases.append({key, target});
  }
  keepOrUndo(_record.aliases, before);
}

QCoro::Task<void> MavuAiAssistantBrain::forget(QString phrase) {
  QPointer<MavuAiAssistantBrain> alive(this);
  co_await load();
  if (!alive) throw MavuStateError(kCancelled);
  const auto before = _record.aliases;
  // Compares with the stored key as it is: the caller passes the normalised form from the list,
  // not a raw phrase.
  _record.aliases.removeIf([&phrase](const auto& entry) { return entry.first == phrase; });
  keepOrUndo(_record.aliases, before);
}

QCoro::Task<std::optional<QString>> MavuAiAssistantBrain::learningRequest(QString text,
                                                                          IsCurrent isCurrent) {
  // Returns the reply when the text was about learning, else no value. A study verb with a topic
  // studies it at once: "Маву, изучи: чёрные дыры" loses its address here, and the next pattern
  // captures "чёрные дыры". A verb alone sets _awaitingTopic, and the next message is then taken
  // as the topic.
  static const QRegularExpression address(QStringLiteral("^(?:эй\\s+)?(?:маву|mavu)[\\s,:;.!?…]+"),
                                          QRegularExpression::CaseInsensitiveOption);
  // The verb must be followed by a mark, a space or the end of the text, so "изучить" does not
  // match. Dots match line breaks too, which lets a topic span several lines.
  static const QRegularExpression studyPattern(
      QStringLiteral("^(?:изучи|обучись|научись)(?:\\s+тем[уе])?(?:\\s*[:：,–—]\\s*|\\s+|(?=[.!?…]*"
                     "$))(.*)$"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression analysis(
      QStringLiteral("^(?:проанализируй|разбери) (?:мои )?(?:голосовые )?команды[.!?]?$"),
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression teaching(
      QStringLiteral("^запомни команду\\s+(.+?)\\s+(?:это|означает)\\s+(.+)$"),
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression onlyMarks(QStringLiteral("^[.!?…]+$"));
  const QString trimmed = text.trimmed();
  QString stripped;
  if (const auto lead = address.match(trimmed); lead.hasMatch()) {
    stripped = trimmed.mid(lead.capturedEnd()).trimmed();
  } else {
    stripped = mavuAssistantWakeCommand(text).value_or(trimmed);
  }
  const auto match = studyPattern.match(stripped);
  // While a topic is awaited this branch is skipped: a message that would otherwise analyse or
  // teach commands is read as the topic.
  if (!match.hasMatch() && !_awaitingTopic) {
    const QString command = mavuAssistantWakeCommand(text).value_or(trimmed);
    if (analysis.match(command).hasMatch()) co_return co_await analyzeCommands(isCurrent);
    if (const auto taught = teaching.match(command); taught.hasMatch()) {
      co_await teach(taught.captured(1), taught.captured(2));
      co_return QStringLiteral("Запомнил вашу фразу. Теперь она выполняет команду «") +
          taught.captured(2) + QStringLiteral("».");
    }
    co_return std::nullopt;
  }
  // The cancel words count only as the answer to the question about the topic, not after a study
  // verb.
  if (!match.hasMatch()) {
    const QString words = mavuAssistantWords(stripped);
    if (words == QStringLiteral("отмена") || words == QStringLiteral("отмени") ||
        words == QStringLiteral("не надо")) {
      _awaitingTopic = false;
      co_return QStringLiteral("Обучение отменено.");
    }
  }
  const QString topic = (match.hasMatch() ? match.captured(1) : stripped).trimmed();
  // Marks alone are no topic: "изучи..." asks for one just as "изучи" does.
  if (!topic.isEmpty() && !onlyMarks.match(topic).hasMatch()) {
    // Cleared before the study starts, so a failure there does not turn the user's next message
    // into a topic.
    _awaitingTopic = false;
    co_await study(topic, isCurrent);
    co_return QStringLiteral("Изучил тему «") + topic +
        QStringLiteral("» и сохранил конспект с источниками в базе знаний.");
  }
  _awaitingTopic = true;
  co_return QStringLiteral("Что изучить? Назови тему или напиши её следующим сообщением.");
}

QCoro::Task<QString> MavuAiAssistantBrain::analyzeCommands(IsCurrent isCurrent) {
  QPointer<MavuAiAssistantBrain> alive(this);
  co_await load();
  if (!alive) throw MavuStateError(kCancelled);
  if (_record.events.isEmpty())
    co_return QStringLiteral("Пока нет обращений для анализа. Попробуйте несколько команд.");
  QStringList lines;
  // The eight newest events, cut to 1200 characters. With the 60 characters of the instruction the
  // request is at most 1260 long and stays under the limit of 1500 in runAsk().
  for (const QJsonObject& event : _record.events.mid(0, 8)) {
    lines.append(event.value(QLatin1String("kind")).toString() + QStringLiteral(": ") +
                 event.value(QLatin1String("text")).toString());
  }
  QString joined = lines.join(u'\n');
  if (joined.size() > 1200) joined = joined.left(1200);
  QPointer<MavuAiAssistantBrain> self(this);
  // Without a check from the caller the request stays current for as long as the brain is in use.
  if (!isCurrent) isCurrent = [self] { return self && !self->_disposed; };
  Request request{
      QStringLiteral("Проанализируй обращения: что непонятно и как сказать лучше?\n") + joined,
      isCurrent,
      MavuAssistantPurpose::analysis,
      true,
      std::nullopt,
      false,
      false};
  const MavuAssistantBrainAnswer answer = co_await runAsk(std::move(request));
  // The coroutine may resume after the brain has gone, so this precedes any use of members.
  if (!self) throw MavuStateError(kCancelled);
  _commandAnalysis = answer.text;
  notify();
  co_return answer.text;
}

QCoro::Task<void> MavuAiAssistantBrain::study(QString topic, IsCurrent isCurrent) {
  // Asks for a summary of the topic, has the server save it and keeps the returned item in the
  // record. The sources come from the shared members that takeReady() filled during runAsk(), so
  // they have to be read before another request starts.
  topic = topic.trimmed();
  if (topic.size() < 3 || topic.size() > 160)
    throw MavuAssistantArgumentError(QStringLiteral("Тема: от 3 до 160 символов."));
  QPointer<MavuAiAssistantBrain> self(this);
  if (!isCurrent) isCurrent = [self] { return self && !self->_disposed; };
  Request request{topic, isCurrent, MavuAssistantPurpose::learn, true, std::nullopt, false, false};
  const MavuAssistantBrainAnswer answer = co_await runAsk(std::move(request));
  if (!self || !isCurrent()) throw MavuStateError(QStringLiteral("Обучение остановлено."));
  // A summary that was cut short or has no sources is not saved as knowledge.
  if (_lastSources.isEmpty() || _answerTruncated)
    throw MavuStateError(QStringLiteral(
        "Не получилось подготовить полный конспект с источниками. Уточните тему и повторите."));
  MavuOrderedObject body{{QStringLiteral("action"), QStringLiteral("knowledge_save")},
                         {QStringLiteral("title"), topic},
                         {QStringLiteral("content"), answer.text},
                         {QStringLiteral("sources"), _lastSources}};
  const QJsonObject saved = co_await endpoint(std::move(body));
  if (!self) throw MavuStateError(QStringLiteral("Обучение остановлено."));
  const QJsonValue item = saved.value(QLatin1String("item"));
  if (!item.isObject()) throw MavuFormatException("knowledge item");
  const QJsonValue id = item.toObject().value(QLatin1String("id"));
  const auto before = _record.knowledge;
  // An item with the same id is replaced and moves to the front, so the list holds no duplicates
  // of it.
  _record.knowledge.removeIf(
      [&id](const QJsonObject& entry) { return entry.value(QLatin1String("id")) == id; });
  _record.knowledge.prepend(item.toObject());
  keepOrUndo(_record.knowledge, before);
}

// Requests ------------------------------------------------------------------

QString MavuAiAssistantBrain::purposeOf(const QString& text) const {
  return mavuAssistantPurposeFor(_record.messages, text, _record.programming);
}

bool MavuAiAssistantBrain::continuesAnswer(const QString& text) const {
  return mavuAssistantContinuesAnswer(_record.messages, text);
}

bool MavuAiAssistantBrain::codingRequest(const QString& text) const {
  return mavuAssistantCodingRequest(text);
}

QString MavuAiAssistantBrain::failureMessage(const std::exception_ptr& failure) const {
  // Rethrown to choose by type: the assistant's own errors already carry text for the user, and
  // the rest is translated by the shared helper.
  try {
    std::rethrow_exception(failure);
  } catch (const MavuAssistantArgumentError& error) {
    return error.message();
  } catch (const MavuStateError& error) {
    return error.message();
  } catch (...) {
    return mavuAssistantFailureMessage(failure);
  }
}

QCoro::Task<MavuAssistantBrainAnswer> MavuAiAssistantBrain::ask(QString text, IsCurrent isCurrent,
                                                                bool recordMessages) {
  QPointer<MavuAiAssistantBrain> alive(this);
  // Loaded before the purpose is chosen, because that depends on the stored messages and the
  // programming switch.
  co_await load();
  if (!alive) throw MavuStateError(kCancelled);
  Request request;
  request.text = text;
  request.isCurrent = std::move(isCurrent);
  request.purpose = purposeOf(text) == QLatin1String("programming")
                        ? MavuAssistantPurpose::programming
                        : MavuAssistantPurpose::general;
  // When false, the caller records the turn itself with beginAppTurn() and finishAppTurn().
  request.recordMessages = recordMessages;
  co_return co_await runAsk(std::move(request));
}

QCoro::Task<void> MavuAiAssistantBrain::sendChat(QString text, QString photoId) {
  // A blank text or a busy assistant is ignored silently, while a malformed photo id throws.
  if (_requestStatus || text.trimmed().isEmpty()) co_return;
  text = text.trimmed();
  if (!mavuAssistantIsLongHex(photoId))
    throw MavuAssistantArgumentError(QStringLiteral("Выберите корректное фото."));
  QPointer<MavuAiAssistantBrain> self(this);
  QPointer<MavuAiAssistantBrain> alive(this);
  co_await load();
  if (!alive) throw MavuStateError(kCancelled);
  // Tested again, since another request may have started while the record was loading.
  if (!self || _requestStatus) co_return;
  const qint64 started = _clock->nowMs();
  Request request{text, [] { return true; }, MavuAssistantPurpose::vision, true, photoId, true,
                  false};
  std::exception_ptr failure;
  try {
    co_await runAsk(std::move(request));
  } catch (...) {
    // Held back so that the event is recorded with its duration for failures as well, then thrown
    // on to the caller.
    failure = std::current_exception();
  }
  if (self) {
    record(text, failure ? QStringLiteral("error") : QStringLiteral("ai"),
           _clock->nowMs() - started, std::nullopt);
  }
  if (failure) std::rethrow_exception(failure);
}

void MavuAiAssistantBrain::cancel() {
  _awaitingTopic = false;
  // Makes the active() test of the running request false. Its coroutine is not interrupted; it
  // notices at its next check and ends as cancelled.
  ++_generation;
  // Taken out before notify(), so a listener that calls cancel() again finds no id and does not
  // release the job a second time.
  const std::optional<QString> id = std::exchange(_jobId, std::nullopt);
  _requestStatus.reset();
  _requestStartedMs.reset();
  notify();
  if (id) releaseAssistantJob(&_api, *id);
}

void MavuAiAssistantBrain::dispose() {
  if (_disposed) return;
  // Comes before the flag is set, so that the last changed() still goes out and listeners see the
  // request end.
  cancel();
  _disposed = true;
}

QCoro::Task<void> MavuAiAssistantBrain::sleep(milliseconds delay) {
  // The coroutine keeps the clock alive, because the timer holds a bare pointer to it and the
  // brain may be destroyed during the wait. The timer is declared later and therefore goes first.
  const std::shared_ptr<MavuAssistantClock> clock = _clock;
  auto waiter = std::make_shared<MavuWaiter<bool>>();
  MavuAssistantTimer timer(clock.get());
  // The weak reference makes a late callback harmless once the wait is over.
  timer.start(delay, [reach = std::weak_ptr(waiter)] {
    if (auto w = reach.lock()) w->complete(true);
  });
  auto waiting = mavuAwait(waiter, milliseconds(-1));
  co_await std::move(waiting);
}

QCoro::Task<QJsonObject> MavuAiAssistantBrain::endpoint(MavuOrderedObject body) {
  auto requesting =
      _api.request(QStringLiteral("POST"), QStringLiteral("mavu/assistant"), {}, std::move(body));
  // No member is used after this point, so the call can finish even if the brain is destroyed
  // meanwhile.
  const QJsonObject answer = co_await std::move(requesting);
  const QJsonValue data = answer.value(QLatin1String("data"));
  if (!data.isObject()) throw MavuFormatException("assistant response");
  co_return data.toObject();
}

// Sends one action and repeats it after failures that are worth retrying. The list of delays sets
// the number of retries: 700, 2000 and 4000 ms allow four attempts in all, an empty list one.
// Leaving the loop means the request was cancelled.
QCoro::Task<QJsonObject> MavuAiAssistantBrain::jobRequest(QString action, MavuOrderedObject payload,
                                                          IsActive active, qint64 deadlineMs,
                                                          QList<milliseconds> delays) {
  QPointer<MavuAiAssistantBrain> self(this);
  const std::shared_ptr<MavuAssistantClock> clock = _clock;
  MavuOrderedObject body{{QStringLiteral("action"), action}};
  for (const auto& [key, value] : payload.members()) body.insert(key, value);
  qsizetype retries = 0;
  while (active()) {
    std::exception_ptr failure;
    try {
      // The body is passed as a copy, so that a retry sends the same content, including the job
      // id.
      QJsonObject state = co_await endpoint(body);
      // An answer that arrives after a cancel changes nothing.
      if (!active()) break;
      co_return state;
    } catch (...) {
      failure = std::current_exception();
    }
    // The brain is checked before the members used below; a cancelled request ends as cancelled
    // and not with the network error.
    if (!self || !active()) break;
    if (retries >= delays.size() || !mavuAssistantRetryable(failure))
      std::rethrow_exception(failure);
    const milliseconds delay = delays[retries++];
    // A wait that would end past the deadline is not begun: with one second left and a delay of
    // two, the original failure is thrown at once.
    if (clock->nowMs() + delay.count() > deadlineMs) std::rethrow_exception(failure);
    _requestStatus = QStringLiteral("Восстанавливаю связь с Mavu…");
    notify();
    co_await sleep(delay);
    if (!self) break;
  }
  throw MavuStateError(kCancelled);
}

// Handles one question from start to finish: checks, choice of context, the recorded question,
// then a server job that is polled, or a local answer. Both kinds end in the same state form and
// pass through takeReady(). Failures are caught so that the clean-up below runs for each outcome,
// and are thrown on at the end.
QCoro::Task<MavuAssistantBrainAnswer> MavuAiAssistantBrain::runAsk(Request request) {
  QPointer<MavuAiAssistantBrain> self(this);
  // The client outlives the brain; the job is released even when the brain went.
  const QPointer<MavuApi> api(&_api);
  const std::shared_ptr<MavuAssistantClock> clock = _clock;
  QPointer<MavuAiAssistantBrain> alive(this);
  co_await load();
  if (!alive) throw MavuStateError(kCancelled);
  if (!self || _disposed || !_record.ai || !request.isCurrent()) throw MavuStateError(kCancelled);
  // _requestStatus doubles as the busy mark. Nothing suspends between this test and the line that
  // sets it, so two requests cannot both get through.
  if (_requestStatus) throw MavuStateError(kWaitPrevious);
  const QString& text = request.text;
  const bool programming = request.purpose == MavuAssistantPurpose::programming;
  // The limit is in UTF-16 units of the untrimmed text.
  if (text.trimmed().isEmpty() || text.size() > (programming ? 4000 : 1500))
    throw MavuAssistantArgumentError(programming ? QStringLiteral("До 4000 символов кода.")
                                                 : QStringLiteral("До 1500 символов в сообщении."));
  const int generation = ++_generation;
  const std::optional<QString> owner = userId();
  // The test used after each wait: the brain exists and is not disposed, no cancel or newer
  // request has raised _generation, and the caller still wants the answer.
  const IsActive active = [self, generation, isCurrent = request.isCurrent] {
    return self && !self->_disposed && self->_generation == generation && isCurrent();
  };

  const bool photo = request.imageId.has_value();
  // Photo, workspace, study and analysis requests are not read as remarks on the previous answer.
  const bool followUps = !request.workspace && !photo &&
                         (request.purpose == MavuAssistantPurpose::general || programming);
  // Translation takes precedence over revision, and revision over continuation, so at most one of
  // the three applies.
  const std::optional<QString> translation =
      followUps ? mavuAssistantPreviousTranslationLanguage(text) : std::nullopt;
  const bool revises = followUps && !translation && mavuAssistantRevisesAnswer(text);
  const bool continues = followUps && !translation && !revises && continuesAnswer(text);
  // Read before the new question is appended, so the last turn is the one the user is referring
  // to.
  const QList<MavuAssistantTurn> turns = mavuAssistantCompletedTurns(_record.messages);
  const std::optional<MavuAssistantTurn> lastTurn =
      turns.isEmpty() ? std::nullopt : std::optional(turns.last());
  const QStringList taskContext =
      (revises || continues || translation) ? mavuAssistantTaskContext(lastTurn) : QStringList();
  const QJsonArray contextRefs =
      (revises || continues) && lastTurn
          ? mavuAssistantContextReferences(lastTurn->reply.value(QLatin1String("context_refs")))
          : QJsonArray();
  const bool chatMode = request.chat || mavuAssistantRequestsText(text) || continues;

  const QString jobId = mavuAssistantJobId();
  // Local requests start no assistant job: a translation of the previous answer, or a revision
  // when there is nothing to revise. They leave _jobId unset and have no job to release.
  const bool local = (revises && !lastTurn) || translation.has_value();
  if (!local) _jobId = jobId;
  _requestStatus = translation ? QStringLiteral("Перевожу предыдущий ответ…")
                   : photo ? QStringLiteral("Передаю фото на распознавание…")
                           : QStringLiteral("Передаю вопрос помощнику…");
  _requestStartedMs = clock->nowMs();
  // Cleared before the question is appended, as appendMessage() copies the knowledge into it.
  _lastSources = {};
  _lastKnowledge = {};
  _pendingAnswerContext.reset();
  _answerTruncated = false;
  notify();

  std::optional<qint64> turn;
  std::optional<qint64> callerTurn;
  if (request.recordMessages) {
    // Recorded requests open a turn of their own.
    turn = ++_turnCounter;
  } else if (!request.workspace && !_record.messages.isEmpty()) {
    // Otherwise, if the last message is this very question, it came from the caller's own turn.
    // Its number lets takeReady() leave the references where finishAppTurn() will look for them.
    const QJsonObject& last = _record.messages.last();
    if (last.value(QLatin1String("role")).toString() == QLatin1String("user") &&
        contentOf(last) == text)
      callerTurn = mavuJsonInteger(last.value(QLatin1String("turn")));
  }
  const QString purposeName = mavuAssistantPurposeName(request.purpose);
  if (request.recordMessages) {
    NewMessage user;
    user.imageId = request.imageId;
    user.turn = turn;
    user.purpose = purposeName;
    appendMessage(QStringLiteral("user"), text, std::move(user));
  }

  const qint64 startMs = clock->nowMs();
  const qint64 totalMs = startMs + MavuAssistantJobLimits::total.count();
  const qint64 runningLimit = mavuAssistantRunningLimit(request.purpose).count();
  // Limits each stage to the time left overall: a stage of 60 seconds that starts 20 seconds
  // before the total ends gets 20.
  const auto within = [totalMs, clock](qint64 span) {
    return std::min(clock->nowMs() + span, totalMs);
  };

  std::exception_ptr failure;
  MavuAssistantBrainAnswer answer;
  try {
    QJsonObject state;
    if (revises && !lastTurn) {
      // Built in the form of a server reply, so that the ready branch below handles it like any
      // other.
      state = {{QStringLiteral("state"), QStringLiteral("ready")},
               {QStringLiteral("reply"),
                QJsonObject{{QStringLiteral("kind"), QStringLiteral("chat")},
                            {QStringLiteral("text"),
                             QStringLiteral("Пришлите текст или задайте вопрос, который нужно "
                                            "уточнить.")}}}};
    } else if (translation) {
      QJsonObject reply{{QStringLiteral("kind"), QStringLiteral("chat")}};
      if (!lastTurn) {
        reply.insert(QStringLiteral("text"),
                     QStringLiteral("Сначала пришлите текст, который нужно перевести."));
      } else {
        // The active() test goes along, so the translation can tell when the request has been
        // cancelled.
        auto translating =
            _translation->translateText(contentOf(lastTurn->reply), *translation, active);
        const QString translated = co_await std::move(translating);
        reply.insert(QStringLiteral("text"), translated);
        // The translation inherits the sources, knowledge and references of the answer it renders,
        // and its evidence is marked as the previous answer.
        reply.insert(QStringLiteral("sources"), lastTurn->reply.value(QLatin1String("sources")));
        reply.insert(QStringLiteral("knowledge"),
                     lastTurn->reply.value(QLatin1String("knowledge")));
        reply.insert(
            QStringLiteral("context_refs"),
            mavuAssistantContextReferences(lastTurn->reply.value(QLatin1String("context_refs"))));
        reply.insert(QStringLiteral("evidence_mode"), QStringLiteral("previous"));
      }
      state = {{QStringLiteral("state"), QStringLiteral("ready")},
               {QStringLiteral("reply"), reply}};
    } else {
      // These requests stand on their own text and go out without the conversation's history.
      const bool bare = request.workspace || photo ||
                        request.purpose == MavuAssistantPurpose::learn ||
                        request.purpose == MavuAssistantPurpose::analysis;
      QJsonArray history;
      if (!bare) {
        for (const QJsonObject& entry : mavuAssistantHistory(_record.messages, text, revises))
          history.append(entry);
      }
      // The question itself is already the conversation's last message.
      const bool sparse = request.workspace || photo || revises || continues;
      // The user's web setting applies to ordinary questions only. Study forces it on, because
      // study() rejects an answer without sources; photos, workspace and analysis requests and
      // follow-ups force it off.
      QString web = _record.web;
      if (photo) {
        web = QStringLiteral("off");
      } else if (request.purpose == MavuAssistantPurpose::learn) {
        web = QStringLiteral("on");
      } else if (request.workspace || request.purpose == MavuAssistantPurpose::analysis ||
                 revises || continues) {
        web = QStringLiteral("off");
      }
      MavuOrderedObject payload{
          {QStringLiteral("id"), jobId},
          {QStringLiteral("text"), text},
          {QStringLiteral("history"), history},
          {QStringLiteral("memory"),
           sparse ? QJsonArray() : QJsonArray::fromStringList(_record.memory)},
          {QStringLiteral("web"), web},
          {QStringLiteral("purpose"), purposeName},
          {QStringLiteral("mode"),
           chatMode ? QStringLiteral("chat") : QStringLiteral("assistant")}};
      if (!contextRefs.isEmpty()) payload.insert(QStringLiteral("context_refs"), contextRefs);
      if (!taskContext.isEmpty() && (revises || continues))
        payload.insert(QStringLiteral("task_context"), QJsonArray::fromStringList(taskContext));
      if (photo) payload.insert(QStringLiteral("image_id"), *request.imageId);
      // One retry after 800 ms, with the same job id as the first attempt.
      auto asking = jobRequest(QStringLiteral("ask"), std::move(payload), active,
                               within(MavuAssistantJobLimits::ask.count()), {milliseconds(800)});
      state = co_await std::move(asking);
    }
    // Also stops a translation that finished after a cancel.
    if (!active()) throw MavuStateError(kCancelled);
    // The deadline moves with the job: it starts with the limit for asking, changes once to the
    // limit of the purpose when the job is first seen running, and starts anew once if the server
    // reports a recovery. After a recovery the running limit may be set one more time.
    qint64 pollDeadline = within(MavuAssistantJobLimits::ask.count());
    bool recovered = false;
    bool runningArmed = false;
    for (int count = 0;; ++count) {
      if (!recovered && state.value(QLatin1String("recovering")).toBool(false)) {
        recovered = true;
        pollDeadline = within(MavuAssistantJobLimits::recovering.count());
        runningArmed = false;
      }
      const QString kind = state.value(QLatin1String("state")).toString();
      if (kind == QLatin1String("running") && !runningArmed) {
        pollDeadline = within(runningLimit);
        runningArmed = true;
      }
      // Final states are handled before the deadline is checked, so an answer that arrives late is
      // still accepted.
      if (kind == QLatin1String("ready")) {
        answer = takeReady(state, request, chatMode, turn, callerTurn, taskContext);
        break;
      }
      if (kind == QLatin1String("expired"))
        throw MavuApiException(QStringLiteral("Запрос больше не доступен."), 410);
      if (kind == QLatin1String("failed"))
        throw MavuApiException(QStringLiteral("Помощник не смог подготовить ответ."), std::nullopt,
                               QStringLiteral("ASSISTANT_PROCESSING_FAILED"));
      // An unknown state ends the request at once instead of being polled until the time runs out.
      if (kind != QLatin1String("queued") && kind != QLatin1String("running"))
        throw MavuFormatException("assistant state");
      if (pollDeadline < clock->nowMs())
        throw MavuAssistantTimeout(
            QStringLiteral("Ответ помощника задерживается. Попробуйте позже."));
      _requestStatus = mavuAssistantProgressText(state, photo, recovered);
      notify();
      co_await sleep(mavuAssistantPollWait(count, state));
      if (!active()) throw MavuStateError(kCancelled);
      // Status requests may retry three times, but the poll deadline also bounds their waits.
      auto polling = jobRequest(
          QStringLiteral("status"), MavuOrderedObject{{QStringLiteral("id"), jobId}}, active,
          pollDeadline, {milliseconds(700), milliseconds(2000), milliseconds(4000)});
      state = co_await std::move(polling);
      if (!active()) throw MavuStateError(kCancelled);
    }
  } catch (...) {
    failure = std::current_exception();
  }

  // Clears the status only if this request still owns it, by job id or, for a local one, by
  // generation. After a cancel a newer request may have set its own, which must stay.
  if (self && ((_jobId && *_jobId == jobId) || (local && _generation == generation))) {
    _jobId.reset();
    _requestStatus.reset();
    _requestStartedMs.reset();
    notify();
  }
  // Done after success, failure and cancellation alike, through the client pointer, since the
  // brain may no longer exist.
  if (!local) releaseAssistantJob(api, jobId);
  if (failure) {
    // A cancelled request leaves no error in the conversation. The turn number on the error is
    // what retryForError() uses to find the question.
    if (self && request.recordMessages && active()) {
      NewMessage error;
      error.turn = turn;
      appendMessage(QStringLiteral("error"), mavuAssistantFailureMessage(failure, photo),
                    std::move(error));
    }
    std::rethrow_exception(failure);
  }
  co_return answer;
}

MavuAssistantBrainAnswer MavuAiAssistantBrain::takeReady(const QJsonObject& state,
                                                         const Request& request, bool chatMode,
                                                         std::optional<qint64> turn,
                                                         std::optional<qint64> callerTurn,
                                                         const QStringList& taskContext) {
  // Checks a ready reply and moves it into the shared members, then either records it or leaves
  // its references for the caller. A missing or blank text throws before anything is changed.
  const QJsonValue replyValue = state.value(QLatin1String("reply"));
  const QJsonObject reply = replyValue.toObject();
  const QJsonValue textValue = reply.value(QLatin1String("text"));
  if (!replyValue.isObject() || !textValue.isString() || textValue.toString().trimmed().isEmpty())
    throw MavuFormatException("empty answer");
  const bool photo = request.imageId.has_value();
  if (photo && reply.value(QLatin1String("error_code")).toString() ==
                   QLatin1String("VISION_REVIEW_UNAVAILABLE"))
    throw MavuApiException(QStringLiteral("Проверка фото временно недоступна."), std::nullopt,
                           QStringLiteral("VISION_REVIEW_UNAVAILABLE"));
  // Truncation, knowledge and sources are set before the answer is appended, because
  // appendMessage() takes the first two from the members.
  _answerTruncated = reply.value(QLatin1String("truncated")).toBool(false);
  _lastKnowledge = {};
  for (const QJsonObject& item : asRecords(reply.value(QLatin1String("knowledge"))))
    _lastKnowledge.append(item);
  const QString kind = reply.value(QLatin1String("kind")).toString();
  std::optional<QString> command;
  // In chat mode a command reply is kept as plain text, so no command is returned for the caller
  // to run.
  if (!chatMode && kind == QLatin1String("command"))
    command = mavuPresentValueText(reply, QLatin1String("command"));
  _lastSources = mavuAssistantSources(reply.value(QLatin1String("sources")));
  const QJsonArray images = kind == QLatin1String("command")
                                ? QJsonArray()
                                : mavuAssistantReplyImages(reply.value(QLatin1String("images")));
  const QJsonArray contextRefs =
      mavuAssistantContextReferences(reply.value(QLatin1String("context_refs")));
  std::optional<QString> evidence;
  static const QStringList evidenceModes{QStringLiteral("internet"), QStringLiteral("knowledge"),
                                         QStringLiteral("previous"), QStringLiteral("model")};
  // A mode outside the list is dropped and the message gets no evidence mode.
  if (const QString mode = reply.value(QLatin1String("evidence_mode")).toString();
      evidenceModes.contains(mode))
    evidence = mode;
  // The question becomes context for later requests only now that it has an answer. For a command
  // neither the question nor the reply is marked.
  if (!command && request.recordMessages && turn) {
    if (QJsonObject* user = messageOfTurn(*turn, QStringLiteral("user")))
      user->insert(QStringLiteral("context"), true);
  }
  const QString text = textValue.toString();
  if (request.recordMessages) {
    NewMessage extra;
    extra.context = !command;
    extra.conversational = !command;
    extra.sources = _lastSources;
    extra.contextRefs = contextRefs;
    extra.taskContext = taskContext;
    extra.evidenceMode = evidence;
    extra.images = images;
    extra.turn = turn;
    appendMessage(QStringLiteral("assistant"), text, std::move(extra));
  } else if (callerTurn && !command) {
    // Kept with the caller's turn number, so that finishAppTurn() cannot attach these references
    // to a different question.
    _pendingAnswerContext = AnswerContext{contextRefs, evidence, images, taskContext, *callerTurn};
  }
  return {text, command};
}
