// Text translation through the service's assistant job protocol: parts of at
// most 1360 units, one job per part, polled until ready; one translation at a
// time per client; recent results cached per account, language and text.

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <QCoro/QCoroTimer>

#include "services/translation/mavu_translation.h"

#include "base/mavu_signal_wait.h"
#include "services/gateway/mavu_answer_readers.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_patterns.h"

using namespace mavu::operations;

namespace {

// These texts reach the user. kNotTranslated covers a failed or refused translation, kCancelled
// one that lost its caller between or after the parts.
const QString kNotTranslated = QStringLiteral("Не удалось получить перевод.");
const QString kCancelled = QStringLiteral("Перевод отменён.");
const QString kAssistant = QStringLiteral("mavu/assistant");

// Fills 16 bytes as four 32-bit numbers and writes them as 32 lower-case hex characters. The
// length must stay a multiple of four, since the generator writes whole quint32 values up to the
// end pointer.
QString newJobId() {
  QByteArray bytes(16, Qt::Uninitialized);
  QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                       reinterpret_cast<quint32*>(bytes.data() + bytes.size()));
  return QString::fromLatin1(bytes.toHex());
}

// Cancels the job and reports on `signal` when the answer came, whatever it was.
QCoro::Task<void> cancelJob(QPointer<MavuApi> api, QString jobId,
                            std::shared_ptr<MavuCompletionSignal> signal) {
  // requestPart starts this task without awaiting its result, so nothing may escape it: an error
  // is swallowed here and the signal below is still sent. With the client already gone, no request
  // is made and the task finishes at once.
  try {
    if (api) {
      const MavuOrderedObject body{{QStringLiteral("action"), QStringLiteral("cancel")},
                                   {QStringLiteral("id"), jobId}};
      auto pending = api->request(QStringLiteral("POST"), kAssistant, {}, body);
      co_await std::move(pending);
    }
  } catch (...) {
    // Best effort: a translation never fails because its cancel did.
  }
  // The flag is set before the signal is emitted, so a caller that looks only after the work has
  // ended can tell that no signal will follow.
  signal->done = true;
  Q_EMIT signal->finished();
}

// One part through one assistant job; touches neither the translation object
// nor a closed client after its first suspension.
QCoro::Task<QString> requestPart(QPointer<MavuApi> self, MavuTranslationTiming timing, QString part,
                                 QString language, std::function<bool()> isCurrent) {
  // The id is chosen here and not read from the answer, so the job can be cancelled even when the
  // first request failed.
  const QString jobId = newJobId();
  QElapsedTimer stopwatch;
  stopwatch.start();

  QString translation;
  std::exception_ptr failed;
  try {
    if (!self) throw failure(kNotTranslated);
    const MavuOrderedObject body{
        {QStringLiteral("action"), QStringLiteral("ask")},
        {QStringLiteral("id"), jobId},
        {QStringLiteral("text"),
         QStringLiteral("Translate to ") + language + QStringLiteral(":\n") + part},
        {QStringLiteral("mode"), QStringLiteral("chat")},
        {QStringLiteral("web"), QStringLiteral("off")},
        {QStringLiteral("history"), QJsonArray()},
        {QStringLiteral("memory"), QJsonArray()}};
    auto pending3 = self->request(QStringLiteral("POST"), kAssistant, {}, body);
    QJsonObject answer = co_await std::move(pending3);
    QJsonObject data = dataMap(answer);
    // The state in the first answer is judged before any sleep, so a job that is ready at once
    // costs one request. A state other than queued or running ends the wait as a failure.
    for (;;) {
      if (!isCurrent()) throw failure(kNotTranslated);
      const QString jobState = textForm(data.value(QStringLiteral("state")));
      if (jobState == QLatin1String("ready")) break;
      if (jobState != QLatin1String("queued") && jobState != QLatin1String("running")) {
        throw failure(kNotTranslated);
      }
      // The limit is tested before the sleep, not after the answer. With the defaults, a job still
      // running at 179.5 s sleeps another 1.1 s and is asked once more, and a ready answer then
      // still counts.
      if (stopwatch.elapsed() > timing.maxWait.count()) throw failure(kNotTranslated);
      auto pending4 = QCoro::sleepFor(timing.pollInterval);
      co_await std::move(pending4);
      // The client may have been destroyed during the sleep, so it is tested again before it is
      // used.
      if (!isCurrent() || !self) throw failure(kNotTranslated);
      const MavuOrderedObject statusBody{{QStringLiteral("action"), QStringLiteral("status")},
                                         {QStringLiteral("id"), jobId}};
      auto pending5 = self->request(QStringLiteral("POST"), kAssistant, {}, statusBody);
      answer = co_await std::move(pending5);
      data = dataMap(answer);
    }
    const QJsonValue replyValue = data.value(QStringLiteral("reply"));
    const QJsonObject reply = replyValue.toObject();
    const QJsonValue replyText = reply.value(QStringLiteral("text"));
    // A truncated reply is refused, because translateText would otherwise join and cache an
    // incomplete text. A reply without the "truncated" field passes, since a missing value does
    // not equal true.
    if (!replyValue.isObject() ||
        reply.value(QStringLiteral("kind")) != QJsonValue(QStringLiteral("chat")) ||
        reply.value(QStringLiteral("truncated")) == QJsonValue(true) || !replyText.isString() ||
        replyText.toString().trimmed().isEmpty()) {
      throw failure(kNotTranslated);
    }
    // Whitespace the assistant adds at the edges is dropped; translateText puts the part's own
    // separator back.
    translation = replyText.toString().trimmed();
  } catch (const MavuApiException&) {
    // The error is stored and not rethrown here because a coroutine cannot co_await inside a catch
    // block, and the cancel below has to be awaited first.
    failed = std::current_exception();
  } catch (...) {
    failed = std::make_exception_ptr(failure(kNotTranslated));
  }

  // The job is cancelled whatever happened; its answer is awaited briefly.
  auto signal = std::make_shared<MavuCompletionSignal>();
  // The task starts running at the call and goes on when its handle is dropped. Both sides share
  // the signal object, so it outlives whichever of them ends first.
  cancelJob(self, jobId, signal);
  // A cancel that finished during the call has already emitted its signal; waiting for it now
  // would last the whole cancelTimeout.
  if (!signal->done) {
    auto pending6 =
        mavuSignalWithin(signal.get(), &MavuCompletionSignal::finished, timing.cancelTimeout);
    co_await std::move(pending6);
  }
  if (failed) std::rethrow_exception(failed);
  co_return translation;
}

}  // namespace

MavuTranslation::MavuTranslation(MavuApi& api)
    : _api(api), _state(std::make_shared<MavuTranslationState>()) {}

// translateText reads the timing anew for each part, so a change during a translation applies from
// its next part.
void MavuTranslation::setTranslationTiming(MavuTranslationTiming timing) {
  _state->timing = timing;
}

QCoro::Task<QString> MavuTranslation::translateText(QString text, QString language,
                                                    std::function<bool()> isCurrent) {
  // A letter and up to 40 more letters, spaces or hyphens. The name is pasted into the prompt's
  // first line, so line breaks and punctuation are kept out.
  static const QRegularExpression languagePattern =
      mavuWholePattern(QStringLiteral("[A-Za-z][A-Za-z -]{0,40}"));
  // Everything needed later is copied into locals before the first suspension, because this object
  // may be gone when the coroutine resumes.
  QPointer<MavuApi> self(&_api);
  const QString trimmed = MavuTranslationSplitter::trim(text);
  const std::optional<QString> token = _api.sessionToken();
  const QString key = MavuTranslationCache::keyFor(token, language, trimmed);
  const std::shared_ptr<MavuTranslationState> state = _state;

  auto pending = state->queue.acquire();
  const quint64 ticket = co_await std::move(pending);
  // Gives the turn back on every way out, including a throw. Without it, one failed translation
  // would block those queued behind it.
  struct Release {
    std::shared_ptr<MavuTranslationState> state;
    quint64 ticket;
    ~Release() { state->queue.release(ticket); }
  } release{state, ticket};

  // Signing in as someone else changes the token and so makes the translation stale. An empty
  // isCurrent means the caller sets no condition of its own.
  const std::function<bool()> current = [self, token, isCurrent]() {
    return self && self->sessionToken() == token && (!isCurrent || isCurrent());
  };
  if (!current() || trimmed.isEmpty() || !languagePattern.match(language).hasMatch()) {
    throw failure(kNotTranslated);
  }
  // Looked up only once the turn has come, so a second request for the same text, queued behind
  // the first, finds the first one's result.
  if (const auto cached = state->cache.take(key)) co_return *cached;

  QString result;
  MavuTranslationSplitter splitter(trimmed);
  // Parts go one after another: 3000 letters without whitespace are sent as 1360, 1360 and 280.
  while (const auto part = splitter.next()) {
    if (!current()) throw failure(kCancelled);
    auto pending2 = requestPart(self, state->timing, part->text, language, current);
    const QString translated = co_await std::move(pending2);
    result += translated;
    result += part->separator;
  }
  // Checked once more because the account or the caller may have changed during the last part. A
  // failed part throws before this point, so only whole translations are cached.
  if (!current()) throw failure(kCancelled);
  state->cache.put(key, result);
  co_return result;
}

QCoro::Task<QString> MavuTranslation::_requestTranslation(QString part, QString language,
                                                          std::function<bool()> isCurrent) {
  return requestPart(QPointer<MavuApi>(&_api), _state->timing, std::move(part), std::move(language),
                     std::move(isCurrent));
}
