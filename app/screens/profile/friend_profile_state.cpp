/*
 * Loads one page of another user's profile and keeps the result, or an error text, for a view that
 * listens to a change signal. A load first clears what was shown and announces that, then awaits
 * the feed request and announces a second time once the answer is applied. The load counter ties
 * the two halves together: each request carries the value it started with and is applied only if
 * that is still current. Separate factories build the states for gifts, roles, singer lists and
 * clips from the same services and user id.
 */
#include "screens/profile/friend_profile_state.h"

#include <stdexcept>

#include "base/mavu_launch.h"
#include "screens/profile/mavu_singer_header_state.h"
#include "screens/profile/professional_profile_state.h"
#include "screens/profile/profile_gifts_state.h"
#include "screens/profile/profile_post_tiles.h"
#include "screens/profile/singer_clips_state.h"
#include "services/feed/mavu_post_tile_state.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/notifications/mavu_app_lifecycle.h"
#include "services/profile/mavu_profile_operations.h"
#include "services/session/mavu_session_operations.h"

const QString FriendProfileState::kUnavailable = QStringLiteral("Профиль недоступен");
const QString FriendProfileState::kLoadFailed =
    QStringLiteral("Не удалось загрузить профиль. Проверьте соединение и попробуйте снова.");

namespace {

// 403 and 404 mean the page is closed to this visitor or gone; everything
// else (a refused id, a malformed answer, the network) may pass on retry.
QString loadFailureText(const std::exception_ptr& failure) {
  // Rethrowing is how the stored exception gets its type back for the handlers. The pointer must
  // not be null; run calls this only when nothing was loaded, which means its catch has filled it.
  try {
    std::rethrow_exception(failure);
  } catch (const MavuApiException& error) {
    const auto status = error.statusCode();
    // An API error without a status, or with another one such as 500, falls through to the retry
    // text.
    if (status && (*status == 403 || *status == 404)) return FriendProfileState::kUnavailable;
  } catch (...) {
  }
  return FriendProfileState::kLoadFailed;
}

}  // namespace

FriendProfileState::FriendProfileState(MavuProfileServices services, QString userId,
                                       MavuAppLifecycle* lifecycle, QObject* parent)
    : QObject(parent),
      _services(std::move(services)),
      _userId(std::move(userId)),
      _lifecycle(lifecycle) {
  if (_lifecycle) {
    connect(_lifecycle, &MavuAppLifecycle::changed, this, &FriendProfileState::lifecycleChanged);
  }
}

// A load still running finds a newer generation and drops its answer.
FriendProfileState::~FriendProfileState() { ++_generation; }

bool FriendProfileState::ownPage() const { return _services.session.sessionUserId() == _userId; }

ProfileGiftsState* FriendProfileState::makeGiftsState(const QString& displayName) const {
  return new ProfileGiftsState(_services.profile, displayName, ownPage(), _userId);
}

ProfessionalProfileState* FriendProfileState::makeProfessionalState(
    const QString& role, const QString& displayName, MavuMusicPlaybackSource playback) const {
  return new ProfessionalProfileState(_services.profile, _userId, displayName, role,
                                      std::move(playback));
}

MavuSingerHeaderState* FriendProfileState::makeSingerHeaderState() const {
  return new MavuSingerHeaderState(_services.profile, _userId);
}

SingerClipsState* FriendProfileState::makeClipsState() const {
  return new SingerClipsState(_services.profile, _userId);
}

QString FriendProfileState::tileKey(const QString& postId) {
  return QStringLiteral("visitor-post-") + postId;
}

void FriendProfileState::load(int page) { mavuLaunch(this, reload(page), "Visitor profile"); }

QCoro::Task<void> FriendProfileState::reload(int page) {
  // With load(0) and then load(2) on a new object, the requests hold 1 and 2; when the first
  // answers, 1 no longer matches and its result is dropped.
  const quint64 generation = ++_generation;
  // The tile states are left alone here, so keepTiles can still reuse them when the same posts
  // come back.
  _profile.reset();
  _visitor = {};
  _posts.clear();
  _loading = true;
  _error.reset();
  Q_EMIT changed();
  auto running = run(page, generation);
  co_await std::move(running);
}

QCoro::Task<void> FriendProfileState::run(int page, quint64 generation) {
  // The object can be destroyed while the request is awaited, so no member may be touched after
  // that point until this pointer has been checked.
  QPointer<FriendProfileState> self(this);
  std::optional<MavuVisitorProfile> loaded;
  std::exception_ptr failure;
  ++_running;
  try {
    auto pending = _services.feed.visitorProfile(_userId, page);
    loaded.emplace(co_await std::move(pending));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  // Counted down before the generation check, so replaced loads leave the count too.
  --_running;
  if (generation != _generation) co_return;
  _loading = false;
  if (loaded) {
    _profile = std::move(loaded->profile);
    // Reads from the stored profile, since the loaded one has just been moved from.
    _visitor = MavuVisitorUser::read(*_profile);
    _posts = std::move(loaded->posts);
    _currentPage = page;
    // Must come after the posts are assigned, because the tiles are matched against them.
    keepTiles();
  } else {
    _error = loadFailureText(failure);
  }
  Q_EMIT changed();
}

// One state per post on the page, reused when the same post comes back so a
// card keeps its counters and running actions across reloads.
void FriendProfileState::keepTiles() {
  keepProfilePostTiles(_tiles, _posts, &tileKey, [this](MavuFeedPostRef record) {
    MavuPostTileState::Inputs inputs;
    inputs.profileUserId = _userId;
    return new MavuPostTileState(_services.posts(), std::move(record), std::move(inputs), this);
  });
}

void FriendProfileState::lifecycleChanged() {
  // Goes back to the first page, even if a later one was on screen.
  if (_lifecycle && _lifecycle->state() == MavuLifecycleState::resumed) load(0);
}
