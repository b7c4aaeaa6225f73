// The viewers of one own story, page by page, without widgets. The total it
// reads is written back into the viewer's record through `writeTotal`.
#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "services/stories/mavu_story_records.h"
#include "services/stories/mavu_story_types.h"

class MavuStoryViewersState : public QObject {
  Q_OBJECT

 public:
  using Loader =
      std::function<QCoro::Task<MavuStoryViewersPage>(mavu::stories::StoryRecord story, int page)>;

  MavuStoryViewersState(mavu::stories::StoryRecord story, Loader load,
                        std::function<void(qint64)> writeTotal, QObject* parent = nullptr);
  ~MavuStoryViewersState() override;

  void close() { _closed = true; }

  // The next page; also "Повторить" and "Показать ещё".
  QCoro::Task<void> load();

  const QList<mavu::stories::StoryViewerRow>& viewers() const { return _viewers; }
  bool loading() const { return _loading; }
  bool more() const { return _more; }
  int page() const { return _page; }
  qint64 viewsCount() const { return _viewsCount; }
  const std::optional<QString>& error() const { return _error; }

 Q_SIGNALS:
  void changed();

 private:
  mavu::stories::StoryRecord _story;
  Loader _load;
  std::function<void(qint64)> _writeTotal;
  QList<mavu::stories::StoryViewerRow> _viewers;
  bool _loading = false;
  bool _more = true;
  int _page = 0;
  qint64 _viewsCount = 0;
  std::optional<QString> _error;
  bool _closed = false;
};
