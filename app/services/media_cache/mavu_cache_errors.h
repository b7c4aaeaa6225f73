// Failures of the media cache. Each carries the text the user sees.
#pragma once

#include <QString>
#include <QUrl>

#include <stdexcept>

class MavuCacheError : public std::runtime_error {
 public:
  enum class Kind {
    Format,   // what came (a source, a body, a file name) is not acceptable
    State,    // the cache cannot do it now (signed out, limit, space, running)
    Http,     // the server's answer, with the address it came from
    Timeout,  // a phase of the transfer took too long
    Network,  // the connection failed
    File,     // a file-system operation failed
  };
  MavuCacheError(Kind kind, const QString& message, QUrl url = {}, int status = 0)
      : std::runtime_error(message.toStdString()),
        _kind(kind),
        _message(message),
        _url(std::move(url)),
        _status(status) {}

  Kind kind() const { return _kind; }
  const QString& message() const { return _message; }
  const QUrl& url() const { return _url; }
  int status() const { return _status; }

 private:
  Kind _kind;
  QString _message;
  QUrl _url;
  int _status;
};

// A download the user cancelled: callers show nothing for it.
class MavuDownloadCancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "download cancelled"; }
};
