#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

// The error of every server operation. `message` is a ready-to-show Russian
// text; screens show it and never the exception's own text form.
class MavuApiException : public std::exception {
 public:
  explicit MavuApiException(QString message, std::optional<int> statusCode = std::nullopt,
                            std::optional<QString> errorCode = std::nullopt)
      : _message(std::move(message)),
        _what(_message.toStdString()),
        _statusCode(statusCode),
        _errorCode(std::move(errorCode)) {}

  const QString& message() const noexcept { return _message; }
  // The HTTP status of the answer; absent for transport failures and the
  // client's own checks.
  std::optional<int> statusCode() const noexcept { return _statusCode; }
  // The server's `error_code`, or the client's own GATEWAY_REDIRECT and
  // REQUEST_NOT_SENT.
  const std::optional<QString>& errorCode() const noexcept { return _errorCode; }

  // The message in UTF-8, for logs and failing tests; screens read message().
  const char* what() const noexcept override { return _what.c_str(); }

 private:
  QString _message;
  std::string _what;
  std::optional<int> _statusCode;
  std::optional<QString> _errorCode;
};

// A state error: the operation was stopped on purpose (e.g. "Загрузка отменена").
class MavuStateError : public std::runtime_error {
 public:
  explicit MavuStateError(const QString& message)
      : std::runtime_error(message.toStdString()), _message(message) {}
  const QString& message() const noexcept { return _message; }

 private:
  QString _message;
};

// A type error: an answer's value does not have the shape an operation needs.
class MavuTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The text a screen shows for a failure: a server operation's or state
// error's message, another exception's own text, else `fallback`.
inline QString mavuFailureText(const std::exception_ptr& failure, const QString& fallback) {
  try {
    std::rethrow_exception(failure);
  } catch (const MavuApiException& error) {
    return error.message();
  } catch (const MavuStateError& error) {
    return error.message();
  } catch (const std::exception& error) {
    return QString::fromUtf8(error.what());
  } catch (...) {
    return fallback;
  }
}

// The text of a caught failure: a server operation's message, else the
// exception's own text.
inline QString mavuFailureText(const std::exception& error) {
  if (const auto* api = dynamic_cast<const MavuApiException*>(&error)) return api->message();
  return QString::fromUtf8(error.what());
}
