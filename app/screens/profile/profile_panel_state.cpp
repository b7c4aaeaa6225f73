/*
 * Holds the signed-in user's profile data and runs the flows that change it. Summary, achievements
 * and posts each sit in a slot with data, error, loading flag and generation; reloads raise the
 * generation, and load() writes the answer back and emits changed(), which tells views to read
 * again. Readers get the summary with local overrides laid over the server's answer. The upload
 * flows are coroutines that reach the user through a MavuProfileFlowHost, with FlowGuard letting
 * one run at a time. The state can be destroyed while a coroutine is suspended, so a QPointer is
 * checked after an await before members are touched again.
 */
#include "screens/profile/profile_panel_state.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QBuffer>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtGui/QImageReader>

#include <QCoro/QCoroFuture>

#include "base/mavu_launch.h"
#include "screens/people/mavu_activity_editor_state.h"
#include "screens/profile/mavu_biography_editor_state.h"
#include "screens/profile/mavu_singer_header_state.h"
#include "screens/profile/professional_profile_state.h"
#include "screens/profile/profile_gifts_state.h"
#include "screens/profile/profile_post_tiles.h"
#include "screens/profile/singer_clips_state.h"
#include "services/appearance/mavu_image_file_reader.h"
#include "services/appearance/mavu_profile_template.h"
#include "services/feed/feed_news_composer_state.h"
#include "services/feed/mavu_feed_operations.h"
#include "services/feed/mavu_feed_post.h"
#include "services/feed/mavu_post_tile_state.h"
#include "services/gateway/mavu_answer_readers.h"
#include "services/profile/mavu_profile_links.h"
#include "services/profile/mavu_profile_operations.h"
#include "services/profile/mavu_profile_storage.h"

namespace {

// Post id "42" gives "profile-42". keepTiles() stores tiles under this key and postTile() looks
// them up by it, so both must keep using the same function.
QString tileKeyOf(const QString& postId) { return QStringLiteral("profile-") + postId; }

// Takes the operations by value, so the suspended coroutine works on its own copy and does not
// depend on the state's lifetime.
QCoro::Task<void> loadTemplate(MavuProfileOperations operations) {
  try {
    auto loading = MavuProfileTemplate::load(std::move(operations));
    co_await std::move(loading);
  } catch (...) {
    // Every failure leaves the template shown.
  }
}

// A check of the flows themselves: its text follows the flow's prefix.
struct FlowFailure {
  QString message;
};

// Rethrows the failure to sort it by type: a FlowFailure gives its own text, anything else goes
// through mavuFailureText with a fallback. The pointer must not be null, so call it with
// std::current_exception() inside a catch block. A photo over the limit ends up as "Не удалось
// сохранить изображение: Выберите фотографию размером до 12 МБ".
QString failureText(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const FlowFailure& own) {
    return own.message;
  } catch (...) {
    return mavuFailureText(failure, QStringLiteral("Неизвестная ошибка"));
  }
}

// The picture with its EXIF orientation applied, null when it cannot be
// decoded. Qt's allocation limit stays in force.
QImage decodePicture(QByteArray bytes) {
  // The buffer reads straight from the by-value parameter, which lives until the return. The
  // function touches no shared state, as uploadPhoto() runs it on a pool thread.
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // Off by default in Qt. Without it a picture stored sideways would keep width and height
  // swapped, and the ratio uploadPhoto() hands to the editor would be wrong.
  reader.setAutoTransform(true);
  return reader.read();
}

// Reads a chosen file after a size check on the file system; a file that has
// grown past `maxBytes` since is cut off there, never read whole.
QCoro::Task<QByteArray> readCapped(QString path, qint64 maxBytes, QString tooLarge,
                                   QString unreadable) {
  auto reading = mavuReadImageFile(path, maxBytes, nullptr);
  MavuImageFileRead read = co_await std::move(reading);
  if (read.outcome == MavuImageFileRead::Outcome::TooLarge) throw FlowFailure{tooLarge};
  // An empty read counts as unreadable too, so callers never receive empty bytes.
  if (read.outcome != MavuImageFileRead::Outcome::Read || read.bytes.isEmpty()) {
    throw FlowFailure{unreadable};
  }
  co_return read.bytes;
}

}  // namespace

// Holds the one running flow; the end clears the flow's flags while the
// state lives.
class ProfilePanelState::FlowGuard {
 public:
  // Sets the flag without looking at it, so a flow must test _flowRunning before it makes a guard.
  // A second guard would clear the flags of the first flow when it ended.
  explicit FlowGuard(ProfilePanelState* state) : _state(state) {
    _state->_flowRunning = true;
    Q_EMIT _state->changed();
  }
  // Runs on every way out of a flow: cancel, failure or success. The pointer is null when the
  // state was destroyed while the flow was suspended, and then there is nothing left to reset.
  ~FlowGuard() {
    if (!_state) return;
    _state->_flowRunning = false;
    _state->_uploading = false;
    _state->_uploadProgress = 0;
    Q_EMIT _state->changed();
  }
  // A copy would clear the flags at its own end, while the flow was still running.
  FlowGuard(const FlowGuard&) = delete;
  FlowGuard& operator=(const FlowGuard&) = delete;

 private:
  QPointer<ProfilePanelState> _state;
};

ProfilePanelState::ProfilePanelState(MavuProfileServices services, QObject* parent)
    : QObject(parent), _services(std::move(services)) {}

ProfilePanelState::~ProfilePanelState() = default;

std::unique_ptr<FeedNewsComposerState> ProfilePanelState::makeComposerState() const {
  return std::make_unique<FeedNewsComposerState>(_services.composer());
}

// Returns a new object to which this state keeps no pointer, so the caller has to own it; the same
// goes for the other make functions that return a raw pointer. The editor starts from the
// biography as shown at the time of the call.
MavuBiographyEditorState* ProfilePanelState::makeBiographyEditorState() const {
  return new MavuBiographyEditorState(_services.profile, summary().biography);
}

MavuActivityEditorState* ProfilePanelState::makeActivityEditorState(
    std::optional<MavuActivityStatus> current) const {
  return new MavuActivityEditorState(_services.people, std::move(current), nullptr);
}

ProfileGiftsState* ProfilePanelState::makeGiftsState(const QString& title) const {
  return new ProfileGiftsState(_services.profile, title, true, std::nullopt);
}

ProfessionalProfileState* ProfilePanelState::makeProfessionalState(
    const QString& role, MavuMusicPlaybackSource playback) const {
  // summary() puts its result together anew on each call, so one copy supplies both the id and the
  // name.
  const MavuProfileSummary shown = summary();
  return new ProfessionalProfileState(_services.profile, shown.userId, shown.displayName, role,
                                      std::move(playback));
}

MavuSingerHeaderState* ProfilePanelState::makeSingerHeaderState() const {
  return new MavuSingerHeaderState(_services.profile, summary().userId);
}

SingerClipsState* ProfilePanelState::makeClipsState(std::function<void()> onChange) const {
  return new SingerClipsState(_services.profile, std::nullopt, std::move(onChange));
}

QString ProfilePanelState::siteName() const { return _services.profile.siteName(); }

// The loads are independent: each has its own slot, and one failing leaves the others alone.
void ProfilePanelState::start() {
  reloadSummary();
  reloadAchievementsOnly();
  reloadPosts();
  // The header follows the published template; a failed read leaves it.
  mavuLaunch(this, loadTemplate(_services.profile), "Profile template");
}

// Raising the generation outdates a load still in flight: with load 3 pending, this starts load 4,
// and the answer to 3 is dropped when it comes. The loading flag is set before the launch, because
// a load that ended within the call would otherwise have its false overwritten.
void ProfilePanelState::reloadSummary() {
  _summary.loading = true;
  mavuLaunch(this, loadSummary(++_summary.generation), "Profile summary");
  Q_EMIT changed();
}

void ProfilePanelState::reloadAchievementsOnly() {
  _achievements.loading = true;
  mavuLaunch(this, loadAchievements(++_achievements.generation), "Profile achievements");
  Q_EMIT changed();
}

void ProfilePanelState::reloadPosts() {
  _posts.loading = true;
  mavuLaunch(this, loadPosts(++_posts.generation), "Profile posts");
  Q_EMIT changed();
}

// The three loads apply their answer only while their generation is the
// newest; an older answer is dropped and earlier data stays.
template <typename T>
QCoro::Task<void> ProfilePanelState::load(MavuProfileSlot<T> ProfilePanelState::*slot,
                                          QCoro::Task<T> pending, quint64 generation) {
  // Taken before the await, since afterwards `this` may already be gone.
  QPointer<ProfilePanelState> self(this);
  std::optional<T> answer;
  std::optional<QString> error;
  try {
    answer = co_await std::move(pending);
  } catch (...) {
    error = failureText(std::current_exception());
  }
  // The lifetime test must come first, as reading the slot's generation goes through `this`. A
  // superseded load also leaves the loading flag alone, because that now belongs to the newer
  // load.
  if (!self || generation != (this->*slot).generation) co_return;
  MavuProfileSlot<T>& target = this->*slot;
  target.loading = false;
  // Assigned on success as well, where it is empty and so clears the error of an earlier attempt.
  target.error = error;
  // A failure keeps the previous data, so a slot can hold both data and an error.
  if (answer) target.data = std::move(answer);
  Q_EMIT changed();
}

// Not a coroutine itself, like its two siblings: it starts the request and hands back the task of
// load(), which the caller launches or awaits.
QCoro::Task<void> ProfilePanelState::loadSummary(quint64 generation) {
  auto pending = _services.profile.ownProfileSummary();
  return load(&ProfilePanelState::_summary, std::move(pending), generation);
}

QCoro::Task<void> ProfilePanelState::loadAchievements(quint64 generation) {
  auto pending = _services.profile.profileAchievements();
  return load(&ProfilePanelState::_achievements, std::move(pending), generation);
}

QCoro::Task<void> ProfilePanelState::loadPosts(quint64 generation) {
  auto pending = _services.feed.profilePosts();
  return load(&ProfilePanelState::_posts, std::move(pending), generation);
}

// Awaits its own two loads rather than a signal loop: each load checks the
// state's lifetime after its answer, so awaiting them is safe.
QCoro::Task<void> ProfilePanelState::refresh() {
  // Lets the server's activity show again. The picture overrides stay.
  _overrides.activity.reset();
  _summary.loading = true;
  auto summary = loadSummary(++_summary.generation);
  // Launched, not awaited, so the refresh can end while the achievements are still loading.
  reloadAchievementsOnly();
  _posts.loading = true;
  auto posts = loadPosts(++_posts.generation);
  Q_EMIT changed();
  // Both loads are already running, since QCoro tasks start when called, so awaiting them in turn
  // takes only as long as the slower one. No member is touched from here on.
  co_await std::move(summary);
  co_await std::move(posts);
}

// Unlike load(), lets a failure through to the caller and leaves the slot as it was. The answer is
// returned even if the state has gone meanwhile.
QCoro::Task<MavuAchievements> ProfilePanelState::reloadAchievements() {
  QPointer<ProfilePanelState> self(this);
  auto pending = _services.profile.profileAchievements();
  MavuAchievements answer = co_await std::move(pending);
  if (self) {
    // Raised only once the answer is here, so that a load() still in flight cannot overwrite this
    // newer data or its flags.
    ++_achievements.generation;
    _achievements.loading = false;
    _achievements.error.reset();
    _achievements.data = answer;
    Q_EMIT changed();
  }
  co_return answer;
}

// Usable before the first answer: the overrides are then laid over a summary read from empty
// input. Code that must tell "not loaded" from "empty" has to look at _summary.data, as
// showsProfileTab() does.
MavuProfileSummary ProfilePanelState::summary() const {
  if (_summary.data) return mavuWithOverrides(*_summary.data, _overrides);
  static const MavuProfileSummary none = MavuProfileSummary::read({}, {});
  return mavuWithOverrides(none, _overrides);
}

void ProfilePanelState::selectTab(int tab) {
  // Valid tabs are 0 to 4; others are ignored, not clamped, and choosing the current tab emits
  // nothing.
  if (tab == _selectedTab || tab < 0 || tab > 4) return;
  _selectedTab = tab;
  Q_EMIT changed();
}

bool ProfilePanelState::showsProfileTab() const {
  return _selectedTab == 4 || (_summary.data && summary().isSinger());
}

QString ProfilePanelState::tileKey(const MavuFeedPost& post) { return tileKeyOf(post.id()); }

// Brings the tiles up to date on the first request after a posts load ends. While one runs, the
// generation is already raised but the data is still old, so the old tiles are served: a reload
// from 5 to 6 changes nothing here until loading turns false. Returns null for a post that has no
// tile.
MavuPostTileState* ProfilePanelState::postTile(const MavuFeedPost& post) {
  if (_tiledGeneration != _posts.generation && !_posts.loading) {
    _tiledGeneration = _posts.generation;
    keepTiles();
  }
  return _tiles.value(tileKey(post));
}

// Makes a separate tile that is not kept in _tiles and belongs to `owner`. After a removal the
// summary and posts are reloaded, then `removed` is called if given.
MavuPostTileState* ProfilePanelState::makeRemovableTile(const MavuFeedPost& post,
                                                        std::function<void()> removed,
                                                        QObject* owner) {
  MavuPostTileState::Inputs inputs;
  const QPointer<ProfilePanelState> self(this);
  inputs.removal = [self, removed = std::move(removed)](const QString&) {
    // The tile may outlive this state; in that case `removed` is not called either.
    if (!self) return;
    self->reloadSummaryAndPosts();
    if (removed) removed();
  };
  return new MavuPostTileState(_services.posts(), std::make_shared<MavuFeedPost>(post),
                               std::move(inputs), owner);
}

// Starts both loads with a single changed(), where calling the two reloads in turn would emit
// twice.
void ProfilePanelState::reloadSummaryAndPosts() {
  _summary.loading = true;
  mavuLaunch(this, loadSummary(++_summary.generation), "Profile summary");
  _posts.loading = true;
  mavuLaunch(this, loadPosts(++_posts.generation), "Profile posts");
  Q_EMIT changed();
}

// One state per publication of the answer; a post that comes back gets its
// new record in the state it had.
void ProfilePanelState::keepTiles() {
  // Before the first answer the list is empty. New tiles are children of this state and get empty
  // inputs, so they have no removal callback, unlike those of makeRemovableTile().
  keepProfilePostTiles(_tiles, _posts.data.value_or(QList<MavuFeedPostRef>()), &tileKeyOf,
                       [this](MavuFeedPostRef record) {
                         return new MavuPostTileState(_services.posts(), std::move(record), {},
                                                      this);
                       });
}

void ProfilePanelState::setQuery(const QString& query) {
  // Unchanged text emits nothing, so a view that writes the query back on changed() does not loop.
  if (query == _query) return;
  _query = query;
  Q_EMIT changed();
}

QString ProfilePanelState::withRevision(const QString& link) const {
  return mavuWithRevision(link, _mediaRevision);
}

// Shows over the loaded summary until refresh() drops it; reloadSummary() alone leaves it in
// place.
void ProfilePanelState::setActivityOverride(std::optional<MavuActivityStatus> status) {
  _overrides.activity = std::move(status);
  Q_EMIT changed();
}

void ProfilePanelState::setProgress(double progress) {
  _uploadProgress = progress;
  Q_EMIT changed();
}

// Picks, checks, reads, decodes, edits and uploads in turn; a cancel at either dialog ends the
// flow without a message. `host` is held by reference and must outlive the flow. Any kind but
// "cover" is handled as the avatar.
QCoro::Task<void> ProfilePanelState::uploadPhoto(QString kind, MavuProfileFlowHost& host) {
  // Must stand before the guard, whose end would otherwise reset the flags of the flow already
  // running.
  if (_flowRunning) co_return;
  QPointer<ProfilePanelState> self(this);
  FlowGuard guard(this);
  auto picking = host.pickFile(true);
  const std::optional<QString> path = co_await std::move(picking);
  if (!path || !self) co_return;
  try {
    const QString tooLarge = QStringLiteral("Выберите фотографию размером до 12 МБ");
    const QString unreadable = QStringLiteral("Не удалось прочитать фотографию");
    const QFileInfo info(*path);
    // Rejects a large file before any reading. A missing file reports size 0, passes here and
    // fails in readCapped().
    if (info.size() > kMavuProfilePhotoMaxBytes) throw FlowFailure{tooLarge};
    auto reading = readCapped(*path, kMavuProfilePhotoMaxBytes, tooLarge, unreadable);
    QByteArray bytes = co_await std::move(reading);
    if (!self) co_return;
    // Decoding a large picture takes time, so it runs on a pool thread and the event loop goes on
    // meanwhile.
    QFuture<QImage> decoding = QtConcurrent::run(decodePicture, std::move(bytes));
    const QImage picture = co_await std::move(decoding);
    if (!self) co_return;
    // The height test also protects the division below: 1200 by 800 gives a ratio of 1.5.
    if (picture.isNull() || picture.height() <= 0) {
      throw FlowFailure{QStringLiteral("Неподдерживаемый формат изображения")};
    }
    const double ratio = double(picture.width()) / double(picture.height());
    const bool cover = kind == QLatin1String("cover");
    auto editing = host.editImage(picture, cover, ratio);
    const std::optional<QByteArray> jpeg = co_await std::move(editing);
    if (!jpeg || !self) co_return;
    // Set only now, so that choosing and editing the picture do not count as uploading.
    _uploading = true;
    _uploadProgress = 0;
    Q_EMIT changed();
    auto uploading = _services.profile.updateProfilePhoto(kind, *jpeg, [self](double progress) {
      if (self) self->setProgress(progress);
    });
    const MavuProfilePhoto photo = co_await std::move(uploading);
    if (!self) co_return;
    // Shows the new picture at once, without waiting for the reloaded summary. An answer without a
    // link leaves the earlier override in place.
    if (!photo.url.isEmpty()) (cover ? _overrides.coverUrl : _overrides.avatarUrl) = photo.url;
    ++_mediaRevision;
    reloadSummaryAndPosts();
    host.showMessage(cover ? QStringLiteral("Обложка профиля обновлена")
                           : QStringLiteral("Фото профиля обновлено"));
  } catch (...) {
    if (self) {
      host.showMessage(QStringLiteral("Не удалось сохранить изображение: ") +
                       failureText(std::current_exception()));
    }
  }
}

// Checks name and size before asking the server for targets, and reads the bytes only once a
// target is settled, so a refused or cancelled upload costs no read.
QCoro::Task<void> ProfilePanelState::uploadGenericFile(MavuProfileFlowHost& host) {
  if (_flowRunning) co_return;
  QPointer<ProfilePanelState> self(this);
  FlowGuard guard(this);
  auto picking = host.pickFile(false);
  const std::optional<QString> path = co_await std::move(picking);
  if (!path || !self) co_return;
  try {
    const QFileInfo info(*path);
    const std::optional<QString> type = mavuStorageFileType(info.fileName());
    if (!type) throw FlowFailure{QStringLiteral("Поддерживаются JPEG, PNG, WebP, MP4, MP3 и PDF")};
    const QString sizeText = QStringLiteral("Размер файла должен быть от 1 байта до 25 МБ");
    // Also catches a missing file, whose size is reported as 0.
    if (info.size() < 1 || info.size() > kMavuStorageFileMaxBytes) throw FlowFailure{sizeText};
    auto listing = _services.profile.storageTargets();
    const QList<MavuStorageTarget> targets = co_await std::move(listing);
    if (!self) co_return;
    std::optional<QString> storageId;
    // With no target or just one there is nothing to ask, and storageId stays unset. From two on,
    // no choice means cancel, while an empty choice goes on without an id.
    if (targets.size() >= 2) {
      auto choosing = host.chooseTarget(targets);
      const std::optional<QString> choice = co_await std::move(choosing);
      if (!choice || !self) co_return;
      if (!choice->isEmpty()) storageId = *choice;
    }
    auto reading = readCapped(*path, kMavuStorageFileMaxBytes, sizeText, sizeText);
    const QByteArray bytes = co_await std::move(reading);
    if (!self) co_return;
    _uploading = true;
    _uploadProgress = 0;
    Q_EMIT changed();
    auto uploading = _services.profile.uploadStorageFile(bytes, *type, info.fileName(), storageId,
                                                         [self](double progress) {
                                                           if (self) self->setProgress(progress);
                                                         });
    std::optional<QString> id = co_await std::move(uploading);
    if (!self) co_return;
    // May be empty when the answer has no id; showUploadStatus() then returns at once.
    _lastUploadId = std::move(id);
    Q_EMIT changed();
    host.showMessage(QStringLiteral("Файл сохранён в хранилище MAVU."));
    // Awaited under the guard, so no other upload can start until the status dialog is closed.
    auto status = showUploadStatus(host);
    co_await std::move(status);
  } catch (...) {
    if (self) {
      host.showMessage(QStringLiteral("Ошибка загрузки: ") + failureText(std::current_exception()));
    }
  }
}

// Takes no guard of its own, which lets uploadGenericFile() call it while its flow is running.
QCoro::Task<void> ProfilePanelState::showUploadStatus(MavuProfileFlowHost& host) {
  if (!_lastUploadId) co_return;
  QPointer<ProfilePanelState> self(this);
  // Copied because chooseStoredFile() can change _lastUploadId while the dialog is open; the
  // status shown and the send that follows must concern the same file.
  const QString id = *_lastUploadId;
  MavuStorageStatus status;
  try {
    auto asking = _services.profile.uploadStatus(id);
    status = co_await std::move(asking);
  } catch (...) {
    if (self) {
      host.showMessage(QStringLiteral("Не удалось проверить статус: ") +
                       failureText(std::current_exception()));
    }
    co_return;
  }
  if (!self) co_return;
  auto dialog = host.showStatus(status.message(id));
  const bool sendNow = co_await std::move(dialog);
  if (!sendNow || !self) co_return;
  // A second try block, so that a failed send is reported with its own prefix and not as a failed
  // status check.
  try {
    auto sending = _services.profile.storageSendNow(id);
    co_await std::move(sending);
    if (self) {
      host.showMessage(QStringLiteral(
          "Файл поставлен в очередь. Для немедленной отправки запустите worker.php на NAS."));
    }
  } catch (...) {
    if (self) {
      host.showMessage(QStringLiteral("Не удалось поставить в очередь: ") +
                       failureText(std::current_exception()));
    }
  }
}

// An empty list is a real answer with no files; nullopt means the load failed, which the host has
// been told, or the state is gone.
QCoro::Task<std::optional<QList<MavuStoredFile>>> ProfilePanelState::storedFiles(
    MavuProfileFlowHost& host) {
  QPointer<ProfilePanelState> self(this);
  try {
    auto listing = _services.profile.storedFiles();
    QList<MavuStoredFile> files = co_await std::move(listing);
    if (!self) co_return std::nullopt;
    co_return files;
  } catch (...) {
    if (self) {
      host.showMessage(QStringLiteral("Не удалось загрузить список файлов: ") +
                       failureText(std::current_exception()));
    }
  }
  co_return std::nullopt;
}

// Only makes this file the one the next showUploadStatus() asks about; nothing is requested here.
void ProfilePanelState::chooseStoredFile(const QString& id) {
  _lastUploadId = id;
  Q_EMIT changed();
}
