// The own story archive without widgets: cursor pages without repeated ids,
// the reload generation, loading near the end and deletion from the viewer.
#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <optional>

#include "services/stories/mavu_story_operations.h"
#include "services/stories/mavu_story_records.h"
#include "services/stories/mavu_story_viewer_state.h"

class MavuStoryArchiveState : public QObject {
  Q_OBJECT

 public:
  static constexpr double kNearEnd = 350;

  explicit MavuStoryArchiveState(MavuStoryOperations stories, QObject* parent = nullptr);
  ~MavuStoryArchiveState() override;

  void close() { _closed = true; }

  // A reload always runs; a next page only when none loads and one is announced.
  QCoro::Task<void> load(bool reset = false);
  // The scroll listener: `remaining` logical pixels below the visible part.
  void loadNearEnd(double remaining);
  // The viewer's delete action; the failure goes back to the viewer.
  QCoro::Task<void> deleteStory(mavu::stories::StoryRecord story);

  const QList<mavu::stories::StoryRecord>& stories() const { return _stories; }
  bool loading() const { return _loading; }
  bool more() const { return _more; }
  const std::optional<QString>& before() const { return _before; }
  const std::optional<QString>& error() const { return _error; }
  int generation() const { return _generation; }
  // What the viewer opened on the archive does: deletes through this state,
  // marks nothing viewed, and polls show their results without a vote.
  MavuStoryViewerActions viewerActions();

 Q_SIGNALS:
  void changed();
  void notice(const QString& text);

 private:
  MavuStoryOperations _operations;
  QList<mavu::stories::StoryRecord> _stories;
  bool _loading = false;
  bool _more = true;
  std::optional<QString> _before;
  std::optional<QString> _error;
  int _generation = 0;
  bool _closed = false;
};
