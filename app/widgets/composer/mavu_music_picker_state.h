// What the music pickers choose from: the sendable tracks of the user's
// library and the friends a track can go to, their readings, the loaders over
// the client and the sheet's state (load, query, selection). Holds no widgets.
#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class MavuApi;

struct MavuMusicPickerEntry {
  QString id;
  QString title;
  QString subtitle;
  bool operator==(const MavuMusicPickerEntry&) const = default;
};

// The track's id when it can be sent: 32 lower-case hexadecimal characters
// and not kept only on this device.
std::optional<QString> mavuShareableTrackId(const QJsonObject& track);
// The sendable tracks of a library answer (its `tracks`), AI-studio songs left out.
QList<MavuMusicPickerEntry> mavuMusicTrackEntries(const QJsonObject& library);
// Friends with a user id of the shared id rule, titled by their names.
QList<MavuMusicPickerEntry> mavuMusicRecipientEntries(const QList<QJsonObject>& friends);
// First and last name (each only when not blank), else the display name.
QString mavuMusicFriendName(const QJsonObject& user);

// What the sheet shows: the load (made at first use, again on retry), the
// lower-cased trimmed query and the selected id.
class MavuMusicPickerState : public QObject {
  Q_OBJECT

 public:
  using Loader = std::function<QCoro::Task<QList<MavuMusicPickerEntry>>()>;
  enum class Phase { idle, loading, failed, loaded };

  explicit MavuMusicPickerState(Loader loader, QObject* parent = nullptr);

  Phase phase() const { return _phase; }
  const QString& query() const { return _query; }
  const std::optional<QString>& selected() const { return _selected; }
  // The loaded entries whose "title subtitle" in lower case holds the query.
  QList<MavuMusicPickerEntry> visible() const;

  // Starts the load (again after a failure); nothing while one runs.
  void load();
  void setQuery(const QString& typed);
  void select(const QString& id);

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<void> run(int generation);

  Loader _loader;
  Phase _phase = Phase::idle;
  int _generation = 0;
  QList<MavuMusicPickerEntry> _entries;
  QString _query;
  std::optional<QString> _selected;
};

// The loaders of the two pickers over the client (which may go first: the
// load then fails).
MavuMusicPickerState::Loader mavuMusicTrackLoader(MavuApi& api);
MavuMusicPickerState::Loader mavuMusicRecipientLoader(MavuApi& api);
