/*
 * Times, describes and judges one answer job from nothing but the arguments. While a job runs,
 * each polled state object can go to mavuAssistantPollWait for the next delay and to
 * mavuAssistantProgressText for the line to show. A failure arrives as an exception_ptr and is
 * rethrown inside a try block to learn its type. rejectionText ties the three failure functions
 * together: a refusal worded by the service is not sent again and, unless an error code or status
 * decides first, is shown in its own words.
 */
#include "services/ai_chat/mavu_assistant_job_rules.h"

#include <QtCore/QRegularExpression>

#include <array>

#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_json.h"
#include "services/gateway/mavu_secure_random.h"

using std::chrono::milliseconds;

// general leaves the switch and shares the last return with a value outside the enum, so the
// result is never empty.
QString mavuAssistantPurposeName(MavuAssistantPurpose purpose) {
  switch (purpose) {
    case MavuAssistantPurpose::programming:
      return QStringLiteral("programming");
    case MavuAssistantPurpose::vision:
      return QStringLiteral("vision");
    case MavuAssistantPurpose::learn:
      return QStringLiteral("learn");
    case MavuAssistantPurpose::analysis:
      return QStringLiteral("analysis");
    case MavuAssistantPurpose::general:
      break;
  }
  return QStringLiteral("general");
}

QString mavuAssistantJobId() { return secureRandomHex(8); }

namespace {

bool lowerHexOf(const QString& text, qsizetype length) {
  // The length is exact and the text is not trimmed. The loop compares with the ASCII ranges, so
  // upper-case digits and digits of other scripts fail.
  if (text.size() != length) return false;
  for (QChar c : text) {
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
  }
  return true;
}

}  // namespace

bool mavuAssistantIsJobId(const QString& text) { return lowerHexOf(text, 16); }
bool mavuAssistantIsLongHex(const QString& text) { return lowerHexOf(text, 32); }

milliseconds mavuAssistantRunningLimit(MavuAssistantPurpose purpose) {
  switch (purpose) {
    case MavuAssistantPurpose::learn:
    case MavuAssistantPurpose::programming:
      return milliseconds(315'000);
    case MavuAssistantPurpose::vision:
      return milliseconds(360'000);
    // general and analysis land here. All three limits stay below MavuAssistantJobLimits::total,
    // which is 540,000 ms.
    default:
      return milliseconds(170'000);
  }
}

milliseconds mavuAssistantPollWait(int count, const QJsonObject& state) {
  const QString kind = state.value(QLatin1String("state")).toString();
  // The first wait is short whatever the state says. A job that stays queued is then polled after
  // 240 ms, four times after 450 ms (counts 1 to 4, 2,040 ms in all) and every 900 ms from count 5
  // on. A missing or unknown state reads as an empty string and also gets 900 ms.
  if (count == 0) return milliseconds(240);
  if (kind == QLatin1String("queued") && count <= 4) return milliseconds(450);
  if (kind == QLatin1String("running") &&
      state.value(QLatin1String("phase")).toString() == QLatin1String("searching"))
    return milliseconds(1400);
  return milliseconds(900);
}

QString mavuAssistantProgressText(const QJsonObject& state, bool photo, bool recovered) {
  if (state.value(QLatin1String("state")).toString() == QLatin1String("running")) {
    const QString phase = state.value(QLatin1String("phase")).toString();
    // Tested before the photo flag, so a search shows the same line with or without a photo.
    if (phase == QLatin1String("searching")) return QStringLiteral("Ищу информацию в интернете…");
    if (phase == QLatin1String("understanding"))
      return photo ? QStringLiteral("Изучаю фото и распознаю содержимое…")
                   : QStringLiteral("Понимаю, что нужно сделать…");
    return photo ? QStringLiteral("Анализирую фото и готовлю ответ…")
                 : QStringLiteral("Помощник обдумывает ответ…");
  }
  // Reached for every state but running; only here does recovered matter, and photo does not.
  return recovered ? QStringLiteral("Переключаю обработку запроса…")
                   : QStringLiteral("Ожидаю обработки запроса…");
}

namespace {

const QString kAddonMissing = QStringLiteral("MAVU_ADDON_NOT_REGISTERED");
const QString kCredentialsMissing = QStringLiteral("API_CREDENTIALS_MISSING");

bool rejectionText(const QString& message) {
  static const std::array<QString, 5> leads{
      QStringLiteral("предыдущий запрос"), QStringLiteral("слишком много запросов"),
      QStringLiteral("ии временно недоступен"),
      QStringLiteral("узел распознавания фото не на связи"), QStringLiteral("база заполнена")};
  // The leads are in lower case, so the message is lowered too before the comparison. Only its
  // start counts: «Слишком много запросов. Подождите» is a refusal, the same words later in a
  // sentence are not.
  const QString text = message.trimmed().toLower();
  for (const QString& lead : leads) {
    if (text.startsWith(lead)) return true;
  }
  return false;
}

}  // namespace

// failure must hold an exception, since rethrowing a null exception_ptr is undefined; the same
// holds for the two functions below.
bool mavuAssistantIsRejection(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const MavuApiException& error) {
    return rejectionText(error.message());
  } catch (...) {
    return false;
  }
}

bool mavuAssistantRetryable(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const MavuApiException& error) {
    // The transport's own failures carry no status and one of its texts.
    if (!error.statusCode()) {
      return error.message().startsWith(QStringLiteral("Ошибка сети:")) ||
             error.message() == QStringLiteral("Сервер не ответил вовремя");
    }
    // The wording and the error code are tested before the status: a 503 that begins with «ИИ
    // временно недоступен» is final, while a 503 with another text and code is sent again.
    if (rejectionText(error.message())) return false;
    const QString code = error.errorCode().value_or(QString());
    if (code == kAddonMissing || code == kCredentialsMissing) return false;
    const int status = *error.statusCode();
    return status == 408 || status == 502 || status == 503 || status == 504;
  } catch (...) {
    return false;
  }
}

QString mavuAssistantFailureMessage(const std::exception_ptr& failure, bool vision) {
  // Built before the try because two of the handlers return it.
  const QString otherwise =
      vision ? QStringLiteral("Сервис анализа фото не завершил запрос. Попробуйте ещё раз.")
             : QStringLiteral(
                   "Не удалось получить ответ. Проверьте соединение и повторите сообщение.");
  try {
    std::rethrow_exception(failure);
  } catch (const MavuAssistantTimeout&) {
    return vision
               ? QStringLiteral(
                     "Mavu не успел обработать это фото. Попробуйте ещё раз или выберите "
                     "более чёткий снимок.")
               : QStringLiteral("Mavu не успел ответить. Попробуйте отправить сообщение ещё раз.");
  } catch (const MavuApiException& error) {
    // The error code is the most exact sign, so it goes before the status and the message text. A
    // missing code becomes an empty string that matches neither name.
    const QString code = error.errorCode().value_or(QString());
    if (code == QLatin1String("VISION_REVIEW_UNAVAILABLE"))
      return QStringLiteral("Проверка фото временно недоступна. Нажмите «Повторить».");
    if (code == QLatin1String("ASSISTANT_PROCESSING_FAILED"))
      return vision
                 ? QStringLiteral("Mavu не смог обработать фото. Попробуйте отправить его ещё раз.")
                 : QStringLiteral("Mavu не смог обработать запрос. Его можно повторить.");
    // A transport failure has no status and becomes 0, which passes every status test below.
    const int status = error.statusCode().value_or(0);
    if (status == 401) return QStringLiteral("Войдите в Mavu, чтобы продолжить разговор.");
    if (status == 410) return QStringLiteral("Время ожидания ответа истекло. Повторите сообщение.");
    // Stands before the 429 test so that a refusal with its own wording keeps it; the general text
    // serves a 429 that says something else.
    if (rejectionText(error.message())) return error.message();
    if (status == 429)
      return QStringLiteral("Слишком много запросов. Попробуйте через несколько минут.");
    // Only a photo request shows an unrecognised service message, behind a prefix. For a plain
    // question that message is dropped in favour of the general text.
    if (vision && !error.message().trimmed().isEmpty())
      return QStringLiteral("Не удалось обработать фото: ") + error.message();
    return otherwise;
  } catch (...) {
    return otherwise;
  }
}
