// The rules of one answer job on the assistant endpoint: ids, limits, poll
// cadence, progress texts, which failures are retried and the Russian text
// of a failure. Pure functions.
#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <chrono>
#include <exception>
#include <stdexcept>

// An error that carries the Russian text to show.
template <typename Base>
class MavuAssistantTextError : public Base {
 public:
  explicit MavuAssistantTextError(const QString& message)
      : Base(message.toStdString()), _message(message) {}
  const QString& message() const noexcept { return _message; }

 private:
  QString _message;
};

// The answer took longer than its deadline.
using MavuAssistantTimeout = MavuAssistantTextError<std::runtime_error>;
// A request refused for its input.
using MavuAssistantArgumentError = MavuAssistantTextError<std::invalid_argument>;

enum class MavuAssistantPurpose { general, programming, vision, learn, analysis };

QString mavuAssistantPurposeName(MavuAssistantPurpose purpose);

struct MavuAssistantJobLimits {
  static constexpr std::chrono::milliseconds total{540'000};
  static constexpr std::chrono::milliseconds ask{180'000};
  static constexpr std::chrono::milliseconds recovering{75'000};
};

// 16 lower-case hexadecimal digits of 8 secure random bytes.
QString mavuAssistantJobId();
bool mavuAssistantIsJobId(const QString& text);
// 32 lower-case hexadecimal digits: an upload id, a context reference.
bool mavuAssistantIsLongHex(const QString& text);

// How long the job may stay running, from its first running state.
std::chrono::milliseconds mavuAssistantRunningLimit(MavuAssistantPurpose purpose);

// The wait before the next poll after the `count`-th state (from 0).
std::chrono::milliseconds mavuAssistantPollWait(int count, const QJsonObject& state);

// The progress line for a queued or running state.
QString mavuAssistantProgressText(const QJsonObject& state, bool photo, bool recovered);

// A failure worth sending again (transport, 408/502/503/504, the network texts).
bool mavuAssistantRetryable(const std::exception_ptr& failure);
// The service refused the request with a text of its own to show.
bool mavuAssistantIsRejection(const std::exception_ptr& failure);

// The text a conversation records for a failed request.
QString mavuAssistantFailureMessage(const std::exception_ptr& failure, bool vision = false);
