/*
 * Pages through the viewers of a story. load() asks the loader for the page at the current index,
 * appends the rows not yet listed and passes the total on to the write-back callback. One request
 * runs at a time, and changed() fires when it starts and when it settles. A failure leaves the
 * page index alone, so the next call asks for the same page.
 */
#include "services/stories/mavu_story_viewers_state.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>

#include "services/gateway/mavu_api_exception.h"

using mavu::stories::StoryRecord;
using mavu::stories::StoryViewerRow;

MavuStoryViewersState::MavuStoryViewersState(StoryRecord story, Loader load,
                                             std::function<void(qint64)> writeTotal,
                                             QObject* parent)
    : QObject(parent),
      _story(std::move(story)),
      _load(std::move(load)),
      _writeTotal(std::move(writeTotal)),
      _viewsCount(_story.viewsCount) {}

MavuStoryViewersState::~MavuStoryViewersState() { _closed = true; }

QCoro::Task<void> MavuStoryViewersState::load() {
  if (_closed || _loading || !_more || !_load) co_return;
  // The object may go during the wait; members are touched again only after this pointer is
  // checked.
  QPointer<MavuStoryViewersState> self(this);
  _loading = true;
  _error.reset();
  Q_EMIT changed();
  std::optional<QString> failed;
  MavuStoryViewersPage answer;
  try {
    auto loading = _load(_story, _page);
    answer = co_await std::move(loading);
  } catch (const MavuApiException& error) {
    failed = error.message();
  } catch (...) {
    failed = QStringLiteral("Не удалось загрузить список просмотров");
  }
  if (!self || _closed) co_return;
  if (failed) {
    _error = failed;
  } else {
    const qint64 total = answer.viewsCount.value_or(_viewsCount);
    QSet<QString> listed;
    // With a and b listed, a page of b and c adds only c.
    for (const StoryViewerRow& viewer : std::as_const(_viewers)) listed.insert(viewer.userId);
    for (const StoryViewerRow& viewer : std::as_const(answer.viewers)) {
      if (listed.contains(viewer.userId)) continue;
      listed.insert(viewer.userId);
      _viewers.append(viewer);
    }
    _viewsCount = total;
    _story = _story.withViewsCount(total);
    if (_writeTotal) _writeTotal(total);
    _more = answer.more;
    ++_page;
  }
  _loading = false;
  Q_EMIT changed();
}
