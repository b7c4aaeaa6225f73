// The music pickers' sheet state (load, query, selection) over a loader of
// entries. Holds no widgets.
#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "services/messenger/mavu_music_picker_entry.h"

// What the sheet shows: the load (made at first use, again on retry), the
// lower-cased trimmed query and the selected id.
class MavuMusicPickerState : public QObject {
  Q_OBJECT

 public:
  using Loader = MavuMusicPickerLoader;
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
