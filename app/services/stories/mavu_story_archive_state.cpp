/*
 * Keeps a paged list of archived stories and tells its listeners through changed(). load() fetches
 * one page by cursor and merges it, loadNearEnd() starts it from scrolling, and deleteStory()
 * removes an entry once the service has confirmed. Each reload raises _generation, so a page
 * requested earlier is discarded when it arrives. Closing the state keeps running requests from
 * changing it.
 */
#include "services/stories/mavu_story_archive_state.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>

#include "base/mavu_launch.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/stories/mavu_story_operations.h"
#include "services/stories/mavu_story_records.h"

using namespace mavu::stories;

MavuStoryArchiveState::MavuStoryArchiveState(MavuStoryOperations stories, QObject* parent)
    : QObject(parent), _operations(stories) {}

MavuStoryArchiveState::~MavuStoryArchiveState() { _closed = true; }

QCoro::Task<void> MavuStoryArchiveState::load(bool reset) {
  if (_closed) co_return;
  if (!reset && (_loading || !_more)) co_return;
  if (reset) ++_generation;
  const int g = _generation;
  const std::optional<QString> cursor = reset ? std::nullopt : _before;
  QPointer<MavuStoryArchiveState> self(this);
  _loading = true;
  _error.reset();
  Q_EMIT changed();
  std::optional<QString> failed;
  MavuStoryArchivePage page;
  try {
    // A copy: the page's task outlives this state when the screen goes.
    MavuStoryOperations stories = _operations;
    auto loading = stories.archivePage(cursor);
    page = co_await std::move(loading);
  } catch (const MavuApiException& error) {
    failed = error.message();
  } catch (...) {
    failed = QStringLiteral("Не удалось загрузить архив. Проверьте подключение.");
  }
  // An outdated load leaves without clearing _loading, because that flag now belongs to the newer
  // reload.
  if (!self || _closed || g != _generation) co_return;
  if (failed) {
    _error = failed;
  } else {
    // Cleared only once the new page is here, so a failed reload keeps the old stories, cursor and
    // _more.
    if (reset) _stories.clear();
    QSet<QString> listed;
    for (const StoryRecord& story : std::as_const(_stories)) listed.insert(story.id);
    for (const StoryRecord& story : std::as_const(page.items)) {
      // Pages can overlap when the archive shifts between requests: [a, b] followed by [b, c]
      // gives [a, b, c].
      if (listed.contains(story.id)) continue;
      listed.insert(story.id);
      _stories.append(story);
    }
    _before = page.before;
    _more = page.more;
  }
  _loading = false;
  Q_EMIT changed();
}

void MavuStoryArchiveState::loadNearEnd(double remaining) {
  // After a failure scrolling starts no further load, which would otherwise repeat the failing
  // request on every movement. A direct call to load() clears the error.
  if (std::max(0.0, remaining) < kNearEnd && !_error) {
    mavuLaunch(this, load(), "story archive page");
  }
}

QCoro::Task<void> MavuStoryArchiveState::deleteStory(StoryRecord story) {
  // Copied because the id is needed again after the await, for the removal.
  const QString id = story.id;
  if (!deletableStoryId(id))
    throw MavuApiException(QStringLiteral("Не удалось определить историю"));
  QPointer<MavuStoryArchiveState> self(this);
  MavuStoryOperations stories = _operations;
  auto deleting = stories.deleteStory(id);
  co_await std::move(deleting);
  if (!self || _closed) co_return;
  // Matched by id rather than by position, since the list may have changed while the request ran.
  _stories.removeIf([&id](const StoryRecord& s) { return s.id == id; });
  Q_EMIT changed();
  Q_EMIT notice(QStringLiteral("История удалена из архива"));
}

namespace {

// A free coroutine with parameters by value: they live in its own frame, while a lambda's captures
// would be lost if the action were destroyed during the await.
QCoro::Task<void> deleteFromArchive(QPointer<MavuStoryArchiveState> state, StoryRecord story) {
  // The viewer may outlive the archive state; it then gets an exception instead of a deletion that
  // seems to have worked.
  if (!state) throw MavuApiException(QStringLiteral("Не удалось определить историю"));
  auto deleting = state->deleteStory(std::move(story));
  co_await std::move(deleting);
}

}  // namespace

MavuStoryViewerActions MavuStoryArchiveState::viewerActions() {
  MavuStoryViewerActions actions;
  QPointer<MavuStoryArchiveState> self(this);
  actions.onDelete = [self](StoryRecord story) {
    return deleteFromArchive(self, std::move(story));
  };
  mavuAddStoryServiceActions(actions, _operations, false);
  return actions;
}
