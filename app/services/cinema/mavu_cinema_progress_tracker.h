// Writes how far the user watched one opened film into the watching history:
// at most once per 10 s of position change, plus at each pause and at the end
// of tracking; a film watched to its end leaves the history.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

#include "services/cinema/mavu_cinema_history.h"

class MavuCinemaProgressTracker : public QObject {
  Q_OBJECT

 public:
  MavuCinemaProgressTracker(std::shared_ptr<MavuCinemaHistory> history, qint64 movieId,
                            QString title, QString poster, QString episode,
                            QObject* parent = nullptr);

  void sample(std::chrono::milliseconds position, std::chrono::milliseconds duration);
  // Writes the last sample unless it is already written.
  void flush();
  // The end was reached: the title leaves the history; later samples are ignored.
  void complete();
  // Flushes, then ignores every later sample.
  void close();

  bool closed() const { return _closed; }
  std::optional<std::chrono::milliseconds> written() const { return _written; }

 Q_SIGNALS:
  // Each write handed to the history has finished (for the suites).
  void writeFinished(bool ok);

 private:
  std::shared_ptr<MavuCinemaHistory> _history;
  qint64 _movieId;
  QString _title;
  QString _poster;
  QString _episode;
  std::optional<MavuCinemaProgress> _pending;
  std::optional<std::chrono::milliseconds> _written;
  bool _closed = false;
};
