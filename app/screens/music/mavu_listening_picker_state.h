// The published tracks a listening room can start with, change to or queue:
// the user's library filtered by a search text, loaded once and again on
// retry. No widgets; the picker page shows what it holds.
#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "services/music/mavu_music_operations.h"
#include "services/music/mavu_track_record.h"

enum class MavuListeningPickerMode { open, change, enqueue };

class MavuListeningPickerState : public QObject {
  Q_OBJECT

 public:
  // The library's `tracks`, in its order; failures are exceptions.
  using Loader = std::function<QCoro::Task<QList<MavuTrackRecord>>()>;

  MavuListeningPickerState(Loader loader, MavuListeningPickerMode mode, QSet<QString> excluded,
                           QObject* parent = nullptr);
  // Over the service's music library.
  static Loader libraryOf(MavuMusicOperations music);

  MavuListeningPickerMode mode() const { return _mode; }
  const QSet<QString>& excluded() const { return _excluded; }
  bool loading() const { return _loading; }
  bool failed() const { return _failed; }
  const QString& search() const { return _search; }
  void setSearch(const QString& text);

  // Requests the library (again); a request still running is kept.
  void load();

  // The tracks a room may use: published, with a service id.
  const QList<MavuTrackRecord>& published() const { return _published; }
  // Published, not excluded and matching the search, in the library's order.
  QList<MavuTrackRecord> matching() const;
  // The text shown when nothing matches.
  QString emptyText() const;
  QString title() const;

  // Trimmed, lower-cased, "ё" as "е".
  static QString normalised(const QString& text);
  static bool matches(const MavuTrackRecord& track, const QString& normalisedSearch);

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<> request();

  Loader _loader;
  MavuListeningPickerMode _mode;
  QSet<QString> _excluded;
  QString _search;
  bool _loading = false;
  bool _failed = false;
  QList<MavuTrackRecord> _published;
};
