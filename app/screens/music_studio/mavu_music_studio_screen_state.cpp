/*
 * Keeps the form, the job list, the worker status and the library filters behind the music studio,
 * and announces changes through `changed`. Snapshots arrive through `refresh()`, launched at
 * construction, by the poll timer and after orders or cancellations, and `applySnapshot()` fits
 * the form to the current settings. Orders and cancellations raise `_jobsRevision`, so a snapshot
 * requested before them is dropped instead of overwriting their result. User edits pass through
 * `edited()`, which forgets the order id and delays a draft save. The coroutines hold a guarded
 * pointer to the state and check it after waiting, because the studio can close in the meantime.
 */
#include "screens/music_studio/mavu_music_studio_screen_state.h"

#include <QtCore/QRandomGenerator>

#include <QCoro/QCoroTimer>

#include <algorithm>

#include "base/mavu_launch.h"
#include "base/mavu_once_load.h"
#include "screens/music_studio/mavu_music_studio_library.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_secure_random.h"
#include "services/music/mavu_music_operations.h"
#include "services/music/mavu_music_player.h"
#include "services/music/mavu_song_phases.h"
#include "services/music/mavu_track_record.h"
#include "services/preferences/mavu_preferences.h"
#include "services/session/mavu_account_storage.h"

namespace {

const QString kNewArrangement = QStringLiteral("Новая аранжировка песни, сохранив её настроение");

// Writes (or, without a value, removes) the stored draft; whether the store
// took it.
bool writeStudioDraft(const QString& key, const std::optional<QByteArray>& value) {
  if (value) return MavuPreferences::setValueChecked(key, QString::fromUtf8(*value));
  return MavuPreferences::removeChecked(key);
}

// A form without content gives no value, which `writeStudioDraft()` turns into removal. Clearing
// the form therefore deletes the stored draft rather than leaving the old one behind.
std::optional<QByteArray> draftValueOf(const MavuMusicStudioForm& form) {
  if (!form.hasDraftContent()) return std::nullopt;
  return mavuStudioDraftValue(form);
}

// The key joins the site name with the account name, so drafts are looked up per site and account.
QString draftKeyOf(MavuApi& api, const QString& accountName) {
  return mavuStudioDraftKey(api.siteName(), accountName);
}

// The close-time save when the key was still being looked up: it holds
// copies only, so it outlives the studio.
QCoro::Task<> saveStudioDraftLater(QPointer<MavuApi> api, std::optional<QByteArray> value) {
  if (!api) co_return;
  auto naming = MavuAccountStorage::accountName(*api);
  const std::optional<QString> name = co_await std::move(naming);
  // The api may have gone while the name was being looked up, hence the second check. Without a
  // name there is no key to write under, and the draft is given up.
  if (!api || !name || name->isEmpty()) co_return;
  writeStudioDraft(draftKeyOf(*api, *name), value);
}

}  // namespace

// Later sources win: the initial prompt is overwritten by the job, and the job's values by the
// chat draft. The draft restore and the first snapshot then run independently, and either may
// finish first.
MavuMusicStudioScreenState::MavuMusicStudioScreenState(MavuMusicPlayer& player,
                                                       MavuMusicStudioArgs args,
                                                       MavuMusicStudioTiming timing,
                                                       QObject* parent)
    : QObject(parent), _player(&player), _args(std::move(args)), _timing(timing) {
  _form.description = _args.initialPrompt;
  if (_args.job) _form.fillFromJob(*_args.job, _settings);
  if (_args.draft) {
    const MavuMusicChatDraft& draft = *_args.draft;
    _form.description = draft.description();
    _form.title = draft.title();
    _form.style = draft.style();
    _form.lyrics = draft.lyrics();
    // Opens the advanced form when the draft brings lyrics, a title or a style, so those values
    // are not hidden behind the simple one.
    _form.advanced =
        !draft.lyrics().isEmpty() || !draft.title().isEmpty() || !draft.style().isEmpty();
    _form.instrumental = draft.instrumental();
    _form.language = draft.language();
    _form.voice = draft.voice();
    // A draft without a length or a variant count leaves the form's current value; the first
    // snapshot may still replace it with the studio's default.
    if (draft.duration()) _form.duration = *draft.duration();
    if (draft.variants()) _form.variants = *draft.variants();
  }
  _draftTimer.setSingleShot(true);
  connect(&_draftTimer, &QTimer::timeout, this,
          [this] { mavuLaunch(this, saveDraft(), "music studio draft save"); });
  if (hasLocalDraft()) startDraft();
  mavuLaunch(this, refresh(), "music studio snapshot");
  _pollTimer.setInterval(_timing.poll);
  connect(&_pollTimer, &QTimer::timeout, this, &MavuMusicStudioScreenState::pollTick);
  _pollTimer.start();
}

MavuMusicStudioScreenState::~MavuMusicStudioScreenState() {
  _pollTimer.stop();
  _draftTimer.stop();
  // An untouched form is not written back, so merely opening and closing the studio leaves the
  // stored draft alone. A studio opened with a job or a chat draft, or to return a job, has no
  // stored draft.
  if (!_draftTouched || !hasLocalDraft()) return;
  // The last edit reaches the store even when the save delay had not run out.
  const std::optional<QByteArray> value = draftValueOf(_form);
  // With the key known the draft is written right here. Otherwise a detached task gets a copy of
  // the value, as the form is gone by the time the name arrives.
  if (_draftKey) {
    writeStudioDraft(*_draftKey, value);
  } else if (_player) {
    mavuLaunch(nullptr, saveStudioDraftLater(QPointer<MavuApi>(&_player->api()), value),
               "music studio draft save on close");
  }
}

void MavuMusicStudioScreenState::update() { Q_EMIT changed(); }

void MavuMusicStudioScreenState::setForeground(bool foreground) {
  if (_foreground == foreground) return;
  _foreground = foreground;
  // Coming back to the foreground fetches at once instead of waiting for the next poll tick.
  if (foreground) mavuLaunch(this, refresh(), "music studio snapshot");
}

// A tick fetches only in the foreground, with no order or refresh under way and with the gate, if
// one is set, agreeing. Skipped ticks are reported too, with false.
void MavuMusicStudioScreenState::pollTick() {
  const bool fetch = _foreground && !_sending && !_refreshing && (!_pollGate || _pollGate());
  if (fetch) mavuLaunch(this, refresh(), "music studio poll");
  Q_EMIT pollTicked(fetch);
}

// ---- Snapshot

MavuStudioConnection MavuMusicStudioScreenState::connection() const {
  const QString waiting = QStringLiteral("Задание начнётся, когда модель станет доступна.");
  // Checked first because `_workerStatus` keeps its last value after a failed refresh. A studio
  // that was "ready" before the connection dropped would otherwise still read as connected.
  if (_connectionFailed)
    return {QStringLiteral("Нет связи с Mavu"), MavuStudioState::unavailable, {}};
  if (_workerStatus == QStringLiteral("ready"))
    return {QStringLiteral("Студия подключена"), MavuStudioState::ready, {}};
  if (_workerStatus == QStringLiteral("engine_offline"))
    return {QStringLiteral("Модель Mavu временно недоступна"), MavuStudioState::queued, waiting};
  if (_workerStatus == QStringLiteral("offline"))
    return {QStringLiteral("Студия Mavu временно недоступна"), MavuStudioState::unavailable,
            waiting};
  // Covers both the time before the first snapshot and a status this list does not know.
  return {QStringLiteral("Подключаемся к студии…"), MavuStudioState::connecting, {}};
}

bool MavuMusicStudioScreenState::hasPending() const {
  return std::any_of(_jobs.begin(), _jobs.end(),
                     [](const MavuSongJob& j) { return j.isPending(); });
}

std::optional<MavuSongJob> MavuMusicStudioScreenState::firstPending() const {
  for (const MavuSongJob& job : _jobs) {
    if (job.isPending()) return job;
  }
  return std::nullopt;
}

// Sending needs a known worker status, so nothing goes out before the first snapshot. One pending
// job or a cancellation under way blocks a new order, as do settings that switch generation off.
// The status itself need not be "ready": an order may wait for the model.
bool MavuMusicStudioScreenState::canSend() const {
  return _workerStatus.has_value() && !_connectionFailed && !_sending && !_cancellingJobId &&
         !hasPending() && _settings.enabled();
}

// The order of the checks decides which reason is shown: an order being sent outranks a pending
// job, which outranks paused generation.
QString MavuMusicStudioScreenState::createLabel() const {
  if (_sending) return QStringLiteral("Отправляем…");
  if (hasPending()) return QStringLiteral("Mavu обрабатывает задание");
  if (!_settings.enabled()) return QStringLiteral("Генерация приостановлена");
  return QStringLiteral("Создать песню");
}

QString MavuMusicStudioScreenState::summaryLine() const {
  return mavuSongTimeLabel(_form.duration) + QStringLiteral(" · ") +
         (_form.variants == 1 ? QStringLiteral("1 вариант") : QStringLiteral("2 варианта"));
}

// Fetches one snapshot at a time; a call during another fetch returns at once without queueing a
// second one. Callers that await it must therefore not assume that the list is fresh afterwards.
QCoro::Task<> MavuMusicStudioScreenState::refresh() {
  if (_refreshing || !_player) co_return;
  QPointer<MavuMusicStudioScreenState> self(this);
  // Remembers which list the request was made against. If an order raises the revision from 4 to 5
  // while the request is out, the answer still belongs to 4 and is ignored, so the new job does
  // not vanish from the list.
  const int revision = _jobsRevision;
  _refreshing = true;
  update();
  MavuMusicOperations operations(_player->api());
  bool failed = false;
  try {
    auto fetching = operations.musicStudioJobs();
    const MavuSongStudioSnapshot snapshot = co_await std::move(fetching);
    if (!self) co_return;
    if (revision == _jobsRevision) applySnapshot(snapshot);
  } catch (...) {
    failed = true;
  }
  if (!self) co_return;
  // A failure from before an order or cancellation is ignored like an outdated snapshot, since a
  // newer answer has reached the studio since then.
  if (failed && revision == _jobsRevision) _connectionFailed = true;
  _refreshing = false;
  update();
}

void MavuMusicStudioScreenState::refreshStudio() {
  mavuLaunch(this, refresh(), "music studio refresh");
  // The tracks list comes from the player and not from the studio snapshot, so it needs a refresh
  // of its own.
  if (_libraryFilter == QLatin1String("tracks") && _player)
    mavuLaunch(_player, _player->refresh(), "music catalogue refresh");
}

// Takes over a snapshot and brings the form within its settings. It does not call `edited()`, so
// adjustments made here neither mark the draft as touched nor drop the id of an unfinished order.
void MavuMusicStudioScreenState::applySnapshot(const MavuSongStudioSnapshot& snapshot) {
  const std::optional<QString> previous = _workerStatus;
  _workerStatus = snapshot.workerState;
  _connectionFailed = false;
  _jobs = snapshot.jobs;
  // Without settings in the snapshot the previous ones stay in force; only the jobs and the status
  // change.
  if (!snapshot.settings) return update();
  _settings = *snapshot.settings;
  const int maximum = _settings.maxDuration();
  // Starting values are filled in just once, before any worker status is known, and not over the
  // user's edits or a restored draft. Later snapshots only apply the limits below.
  if (!previous && !_draftTouched && !_draftRestored) {
    const std::optional<MavuMusicChatDraft>& draft = _args.draft;
    std::optional<int> duration = draft ? draft->duration() : std::nullopt;
    if (!duration && _args.job) duration = _args.job->duration();
    // The first length found wins: chat draft, then job, then the studio's default, then 30. A
    // draft without a length over a job of 90 seconds gives 90.
    _form.duration = duration.value_or(_settings.defaultDuration().value_or(30));
    std::optional<int> variants = draft ? draft->variants() : std::nullopt;
    // The count is taken from the job only if its data really holds one; otherwise the studio's
    // default decides, and 2 if there is none.
    if (!variants && _args.job)
      variants = _args.job->map().contains(QLatin1String("variant_count"))
                     ? std::optional<int>(_args.job->variantCount())
                     : std::nullopt;
    _form.variants = variants.value_or(_settings.defaultVariants().value_or(2));
    QStringList notes;
    // The notes are collected before the limits are applied, while the requested values can still
    // be compared. With a maximum of 120, a requested 180 produces a note naming 120, and the form
    // is then cut to 120.
    if (draft && (draft->durationAdjusted() || _form.duration > maximum)) {
      notes.append(QStringLiteral("Длительность: ") +
                   mavuSongTimeLabel(std::min(_form.duration, maximum)) + QLatin1Char('.'));
    }
    if (draft && draft->variants() == 2 && !_settings.canUseTwo())
      notes.append(QStringLiteral("Доступен один вариант."));
    if (draft && draft->instrumental() && !_settings.instrumentalEnabled()) {
      notes.append(QStringLiteral(
          "Инструментальный режим сейчас недоступен. Проверьте настройки перед запуском."));
    }
    if (!notes.isEmpty()) _notice = notes.join(QLatin1Char(' '));
  }
  // Runs for each snapshot with settings, so a limit lowered while the studio is open also reaches
  // a form already filled in.
  _form.duration = std::min(_form.duration, maximum);
  if (!_settings.canUseTwo()) _form.variants = 1;
  if (!_settings.instrumentalEnabled()) _form.instrumental = false;
  update();
}

// ---- Orders

QCoro::Task<> MavuMusicStudioScreenState::generate(bool lyricsOnly) {
  if (!canSend() || !_player) co_return;
  // The form is checked before an id is drawn. A refusal comes back as text and becomes the
  // notice, with nothing sent.
  const MavuSongOrder checked = mavuSongOrder(_form, lyricsOnly, QString());
  if (const QString* refusal = std::get_if<QString>(&checked)) {
    _notice = *refusal;
    update();
    Q_EMIT formToTop();
    co_return;
  }
  // Switching between a song and lyrics alone makes it a different order, so the id kept from the
  // last attempt must go.
  if (lyricsOnly != _lastLyricsOnly) edited();
  _lastLyricsOnly = lyricsOnly;
  // The id survives a failed attempt: pressing again with an unchanged form sends the same id,
  // while an edit in between clears it and leads to a new one.
  if (!_requestId) {
    try {
      _requestId = secureRandomHex(8);
    } catch (const std::exception&) {
      _notice = QStringLiteral("Не удалось отправить задание");
      update();
      co_return;
    }
  }
  MavuStudioSongRequest request = std::get<MavuStudioSongRequest>(checked);
  request.id = *_requestId;
  _sending = true;
  _notice.reset();
  update();
  Q_EMIT formToTop();

  QPointer<MavuMusicStudioScreenState> self(this);
  // Kept in the frame: the opener learns of its job even when the studio
  // closed while the order was on its way.
  const bool returnCreated = _args.returnCreatedJob && !lyricsOnly;
  const MavuCreatedSongJob holder = _args.createdJob;
  MavuMusicOperations operations(_player->api());
  std::optional<MavuSongJob> created;
  std::optional<QString> apiMessage;
  bool otherFailure = false;
  try {
    auto ordering = operations.createMusicStudioSong(request);
    created = co_await std::move(ordering);
  } catch (const MavuApiException& error) {
    apiMessage = error.message();
  } catch (...) {
    otherFailure = true;
  }
  // Filled before the check of `self`, because the holder belongs to the frame and outlives the
  // studio.
  if (created && returnCreated && holder) *holder = *created;
  if (!self) co_return;
  if (created && returnCreated) {
    _sending = false;
    update();
    // The coroutine ends right after this signal, since a handler may delete the studio.
    Q_EMIT closeRequested();
    co_return;
  }
  if (created) {
    // Raised before the list changes, so that a snapshot already on its way, which may lack this
    // job, cannot replace it.
    ++_jobsRevision;
    const QString id = created->id();
    // Removing the same id first keeps the job from appearing twice if it was already listed.
    _jobs.removeIf([&id](const MavuSongJob& job) { return job.id() == id; });
    _jobs.prepend(*created);
    _requestId.reset();
    // Both layouts are switched to the works, and filters and search are cleared, since either
    // could hide the new job.
    _showLibrary = true;
    _desktopWorks = true;
    _libraryFilter = QStringLiteral("all");
    _worksFilter = QStringLiteral("all");
    _worksSearch.clear();
    update();
    Q_EMIT worksToTop();
    auto refreshing = refresh();
    co_await std::move(refreshing);
  } else if (apiMessage) {
    // The refusal is shown first, then a refresh brings the current jobs and settings, as they may
    // have changed since the form was filled in.
    _notice = *apiMessage;
    update();
    auto refreshing = refresh();
    co_await std::move(refreshing);
  } else if (otherFailure) {
    _notice = QStringLiteral("Не удалось отправить задание");
  }
  if (!self) co_return;
  _sending = false;
  update();
}

// Takes the job by value, so it stays valid in the frame even if the list it came from is
// replaced. One cancellation runs at a time, and new orders wait for it too.
QCoro::Task<> MavuMusicStudioScreenState::cancelJob(MavuSongJob job) {
  if (_cancellingJobId || !_player) co_return;
  const QString id = job.id();
  _cancellingJobId = id;
  _notice.reset();
  update();
  QPointer<MavuMusicStudioScreenState> self(this);
  MavuMusicOperations operations(_player->api());
  std::optional<MavuSongJob> answer;
  std::optional<QString> failure;
  try {
    auto cancelling = operations.cancelMusicStudioJob(id);
    answer = co_await std::move(cancelling);
  } catch (const MavuApiException& error) {
    failure = error.message();
  } catch (...) {
    failure = QStringLiteral("Не удалось отменить задание. Обновите список.");
  }
  if (!self) co_return;
  if (answer) {
    // The answer is newer than any snapshot still on its way, so those are made outdated before
    // the entry is replaced.
    ++_jobsRevision;
    for (MavuSongJob& entry : _jobs) {
      if (entry.id() == id) entry = *answer;
    }
  }
  if (failure) _notice = failure;
  _cancellingJobId.reset();
  update();
  auto refreshing = refresh();
  co_await std::move(refreshing);
}

// Fills the form from an earlier job. Remix state and source words are cleared first, so nothing
// of the previous source is left when the job has none; a retry asks for one variant.
void MavuMusicStudioScreenState::reuse(const MavuSongJob& job, bool retry) {
  if (_sending) return;
  _form.leaveRemix();
  resetSourceLyrics();
  _showLibrary = false;
  _form.fillFromJob(job, _settings);
  if (retry) _form.variants = 1;
  if (const std::optional<QString> sourceId = job.sourceId()) {
    const MavuTrackRecord* found = nullptr;
    if (_player) {
      for (const MavuTrackRecord& track : _player->records()) {
        if (track.hasTextId() && track.id() == *sourceId) {
          found = &track;
          break;
        }
      }
    }
    _form.source = job.sourceTrack(found);
    _form.remixing = true;
    _form.remixKind = job.remixMode() == QLatin1String("lyrics") ? QStringLiteral("lyrics")
                                                                 : QStringLiteral("remix");
    _form.sourceLyricsText =
        _form.remixKind == QLatin1String("remix") ? _form.lyrics.trimmed() : QString();
    _form.keepSourceVocals = job.keepOriginalVocals();
    // Without a stored strength 70 is used. The clamp needs the form's minimum to be no higher
    // than 90.
    _form.sourceInfluence =
        std::clamp(job.sourceStrength().value_or(70), _form.minimumSourceStrength(), 90);
  }
  _notice.reset();
  edited();
  update();
  Q_EMIT formToTop();
  // Words are fetched only for a sung remix whose job brought none along.
  if (_form.remixing && _form.sourceLyricsText.isEmpty() && !_form.instrumental)
    mavuLaunch(this, loadSourceLyrics(), "music studio source words");
}

void MavuMusicStudioScreenState::insertLyricsDraft(const MavuSongJob& job, const QString& lyrics) {
  if (_sending) return;
  _form.advanced = true;
  _form.instrumental = false;
  if (_form.remixing) {
    _form.remixKind = QStringLiteral("lyrics");
    _form.keepSourceVocals = false;
  } else {
    // A new song takes the job's description and style only where the user left them blank; a
    // remix keeps its own.
    if (_form.description.trimmed().isEmpty()) _form.description = job.description();
    if (_form.style.trimmed().isEmpty()) _form.style = job.style();
  }
  _form.lyrics = lyrics;
  _showLibrary = false;
  _notice.reset();
  edited();
  update();
  Q_EMIT lyricsIntoView();
}

void MavuMusicStudioScreenState::selectSource(const MavuTrackRecord& track,
                                              std::optional<MavuSongJob> job) {
  if (_sending) return;
  const MavuTrackRecord& record = track;
  // Without a given job, the first listed one that contains the track supplies style, words,
  // language and voice. A track from no listed job gets blank text, "ru" and "auto".
  if (!job) {
    const QString id = record.id();
    for (const MavuSongJob& entry : std::as_const(_jobs)) {
      if (entry.hasTrack(id)) {
        job = entry;
        break;
      }
    }
  }
  _form.source = track;
  resetSourceLyrics();
  _form.keepSourceVocals = false;
  _form.sourceInfluence = 70;
  _form.advanced = true;
  _form.remixing = true;
  _showLibrary = false;
  _form.title = mavuRemixTitle(track);
  _form.description = kNewArrangement;
  _form.style = job ? job->style() : QString();
  _form.lyrics = job ? job->lyrics() : QString();
  if (_form.lyrics.isEmpty() && job) _form.lyrics = job->generatedLyrics();
  // Remembered as the source's own words. `loadSourceLyrics()` compares the form with this text to
  // tell whether the user has changed the lyrics.
  _form.sourceLyricsText = _form.lyrics.trimmed();
  // The catalogue sends lengths as text too: read through the record.
  _form.duration = mavuSourceDuration(record.durationSeconds(),
                                      job ? job->duration() : std::nullopt, maxDuration());
  _form.variants = 1;
  _form.instrumental = _settings.instrumentalEnabled() && job && job->instrumental();
  _form.language = job && !job->language().isEmpty() ? job->language() : QStringLiteral("ru");
  _form.voice = job && !job->voice().isEmpty() ? job->voice() : QStringLiteral("auto");
  _form.remixKind = QStringLiteral("remix");
  _notice.reset();
  edited();
  update();
  Q_EMIT formToTop();
  if (_form.sourceLyricsText.isEmpty() && !_form.instrumental)
    mavuLaunch(this, loadSourceLyrics(), "music studio source words");
}

// A true answer obliges the caller to finish with `endPickSource()`; until then further picks are
// refused.
bool MavuMusicStudioScreenState::beginPickSource() {
  if (_pickingSource || _sending) return false;
  _pickingSource = true;
  update();
  return true;
}

void MavuMusicStudioScreenState::endPickSource(std::optional<MavuTrackRecord> track, bool failed) {
  if (failed)
    _notice = QStringLiteral("Не удалось открыть песни. Обновите музыку и попробуйте ещё раз.");
  _pickingSource = false;
  if (track) {
    selectSource(*track);
  } else {
    update();
  }
}

// Loads the words of the chosen source. With `generate` it also waits for a recognition in
// progress and reports failures; without it a failed request leaves no message.
QCoro::Task<> MavuMusicStudioScreenState::loadSourceLyrics(bool generate) {
  if (!_form.source || !_player || _loadingSourceLyrics || !_form.source->hasTextId()) co_return;
  const QString id = _form.source->id();
  const int request = ++_sourceLyricsRequest;
  _loadingSourceLyrics = true;
  _sourceLyricsMessage.reset();
  update();
  QPointer<MavuMusicStudioScreenState> self(this);
  // The number differs once the source is reset or replaced, and an answer for the old song is
  // then dropped. `self` is tested first because the studio may be gone.
  const auto current = [&] { return self && self->_sourceLyricsRequest == request; };
  MavuMusicOperations operations(_player->api());
  MavuSourceWords answer;
  bool failed = false;
  try {
    MavuLyricsOptions options;
    options.generate = generate;
    auto asking = operations.musicLyricsWords(id, options);
    answer = co_await std::move(asking);
    // With three retries there are at most four requests: the first, then one after each pause
    // while the answer is still busy. Without `generate` a busy answer is not repeated.
    for (int left = generate ? _timing.lyricsRetries : 0; left > 0 && answer.busy(); --left) {
      auto pause = QCoro::sleepFor(_timing.lyricsRetry);
      co_await std::move(pause);
      if (!current()) co_return;
      auto again = operations.musicLyricsWords(id, MavuLyricsOptions{});
      answer = co_await std::move(again);
    }
  } catch (...) {
    failed = true;
  }
  // Leaves the loading flag alone: `resetSourceLyrics()` has already cleared it, and a newer
  // request may have set it again.
  if (!current()) co_return;
  if (failed) {
    if (generate)
      _sourceLyricsMessage = QStringLiteral("Не удалось загрузить слова. Попробуйте ещё раз.");
  } else {
    const QString words = answer.text();
    if (!words.isEmpty()) {
      const QString cut = words.left(MavuMusicStudioForm::kLyricsLimit);
      // Replaces the lyrics only if they are blank or still equal the previous source words. If
      // the user turned "A" into "B", "B" stays and the loaded words are merely kept for
      // `insertSourceLyrics()`.
      if (_form.lyrics.trimmed().isEmpty() ||
          _form.lyrics.trimmed() == _form.sourceLyricsText.trimmed()) {
        _form.lyrics = cut;
      }
      _form.sourceLyricsText = cut;
      _sourceLyricsMessage =
          cut.size() < words.size()
              ? std::optional<QString>(QStringLiteral("Загружены первые 2000 символов."))
              : std::nullopt;
      edited();
    } else if (answer.message) {
      _sourceLyricsMessage = answer.message;
    } else if (answer.busy()) {
      _sourceLyricsMessage =
          QStringLiteral("Распознавание уже идёт. Готовый текст можно загрузить повторно.");
    } else if (generate) {
      _sourceLyricsMessage = QStringLiteral("Текст пока недоступен. Можно ввести его вручную.");
    }
  }
  _loadingSourceLyrics = false;
  update();
}

void MavuMusicStudioScreenState::resetSourceLyrics() {
  // Makes a request still on its way outdated, so its answer cannot land in the form of another
  // source. Clearing the flag below lets a new load start at once.
  ++_sourceLyricsRequest;
  _form.sourceLyricsText.clear();
  _sourceLyricsMessage.reset();
  _loadingSourceLyrics = false;
}

// ---- Form edits

void MavuMusicStudioScreenState::editForm(const std::function<void()>& change,
                                          bool evenWhileSending) {
  // While an order is out, choices are frozen but typed text is still accepted. The order carries
  // its own copy, so this typing does not alter it.
  if (_sending && !evenWhileSending) return;
  change();
  edited();
  update();
}

void MavuMusicStudioScreenState::setTitle(const QString& text) {
  editForm([&] { _form.title = text; }, true);
}
void MavuMusicStudioScreenState::setDescription(const QString& text) {
  editForm([&] { _form.description = text; }, true);
}
void MavuMusicStudioScreenState::setStyle(const QString& text) {
  editForm([&] { _form.style = text; }, true);
}
void MavuMusicStudioScreenState::setLyrics(const QString& text) {
  editForm([&] { _form.lyrics = text; }, true);
}
void MavuMusicStudioScreenState::setAdvanced(bool advanced) {
  editForm([&] { _form.advanced = advanced; });
}
void MavuMusicStudioScreenState::setInstrumental(bool instrumental) {
  editForm([&] { _form.instrumental = instrumental && _settings.instrumentalEnabled(); });
}
void MavuMusicStudioScreenState::setLanguage(const QString& language) {
  editForm([&] { _form.language = language; });
}
void MavuMusicStudioScreenState::setVoice(const QString& voice) {
  editForm([&] { _form.voice = voice; });
}
void MavuMusicStudioScreenState::setDuration(int seconds) {
  editForm([&] {
    // The value is clamped between the shortest length and the current maximum, so the maximum
    // must not be below the shortest.
    _form.duration = std::clamp(seconds, MavuSongStudioSettings::kShortestSeconds, maxDuration());
  });
}
void MavuMusicStudioScreenState::setVariants(int variants) {
  // Two variants need both the request and the permission; any other number becomes 1.
  editForm([&] { _form.variants = variants == 2 && canUseTwo() ? 2 : 1; });
}
void MavuMusicStudioScreenState::setRemixing(bool remixing) {
  editForm([&] {
    if (remixing) {
      _form.remixing = true;
      _form.advanced = true;
    } else {
      // Leaving the remix also drops the source words and any load of them still running.
      _form.leaveRemix();
      resetSourceLyrics();
    }
  });
}
void MavuMusicStudioScreenState::setRemixKind(const QString& kind) {
  editForm([&] {
    if (kind == QLatin1String("lyrics")) {
      _form.remixKind = QStringLiteral("lyrics");
      // New words have to be sung, so this kind excludes both an instrumental and the original
      // vocals. Switching back to "remix" does not restore either choice.
      _form.instrumental = false;
      _form.keepSourceVocals = false;
    } else {
      _form.remixKind = QStringLiteral("remix");
    }
  });
}
void MavuMusicStudioScreenState::setKeepSourceVocals(bool keep) {
  if (_sending || _form.remixKind != QLatin1String("remix")) return;
  _form.keepSourceVocals = keep;
  // Keeping the vocals calls for a strong source: 30 is raised to 80, while 70 or more stays as
  // chosen.
  if (keep && _form.sourceInfluence < 70) _form.sourceInfluence = 80;
  edited();
  update();
}
void MavuMusicStudioScreenState::setSourceInfluence(int percent) {
  editForm([&] { _form.sourceInfluence = std::clamp(percent, _form.minimumSourceStrength(), 90); });
}
void MavuMusicStudioScreenState::chooseNewMusic() {
  // Asks for the weakest preset, 70 with the original vocals and 30 without;
  // `setSourceInfluence()` may still raise it to the form's minimum.
  setSourceInfluence(_form.keepSourceVocals ? 70 : 30);
}
void MavuMusicStudioScreenState::chooseLightChanges() { setSourceInfluence(90); }
void MavuMusicStudioScreenState::insertSourceLyrics() {
  editForm([&] { _form.lyrics = _form.sourceLyricsText; });
}
void MavuMusicStudioScreenState::toggleStylePreset(const QString& value) {
  if (_sending) return;
  const std::optional<QString> style = mavuToggleStylePreset(_form.style, value);
  // No result means the preset could not be added; the style then stays as it was and the notice
  // asks to remove one.
  if (!style) {
    _notice = QStringLiteral("Уберите один ориентир звучания и попробуйте снова.");
    return update();
  }
  _form.style = *style;
  _notice.reset();
  edited();
  update();
}
void MavuMusicStudioScreenState::resetStyle() {
  editForm([&] { _form.style.clear(); });
}

const QStringList& MavuMusicStudioScreenState::ideaExamples(bool remix) {
  static const QStringList song{
      QStringLiteral("Лёгкий синти-поп о встрече под неоновыми огнями"),
      QStringLiteral("Тёплая акустическая баллада о дороге домой"),
      QStringLiteral("Энергичный рок о смелости начать сначала"),
      QStringLiteral("Мечтательная электронная музыка для поездки вдоль моря")};
  static const QStringList remixes{
      QStringLiteral("Добавь тёплое фортепиано и живую перкуссию, сохрани темп и структуру"),
      QStringLiteral("Сделай куплеты акустическими, а припев шире за счёт струнных"),
      QStringLiteral("Замени барабаны на мягкий электронный бит, сохрани мелодию"),
      QStringLiteral("Добавь объёмный бас и синтезаторы, сохрани ритм оригинала")};
  return remix ? remixes : song;
}

void MavuMusicStudioScreenState::suggestIdea() {
  if (_sending) return;
  QStringList choices;
  // Leaving out the current text makes each press bring a different idea. Of four examples at
  // least three remain, so the random pick has a non-empty range.
  for (const QString& example : ideaExamples(_form.remixing)) {
    if (example != _form.description) choices.append(example);
  }
  _form.description = choices.at(QRandomGenerator::global()->bounded(int(choices.size())));
  edited();
  update();
}

void MavuMusicStudioScreenState::setNotice(std::optional<QString> notice) {
  _notice = std::move(notice);
  update();
}

// ---- Draft

bool MavuMusicStudioScreenState::hasLocalDraft() const {
  return !_args.returnCreatedJob && !_args.draft && !_args.job;
}

void MavuMusicStudioScreenState::startDraft() {
  _draftStorage = new MavuOnceLoad(this);
  mavuLaunch(this, restoreDraft(), "music studio draft restore");
}

// The draft's store key, once the account's name is known (looked up once).
QCoro::Task<> MavuMusicStudioScreenState::openDraftStorage() {
  QPointer<MavuMusicStudioScreenState> self(this);
  QPointer<MavuApi> api = _player ? &_player->api() : nullptr;
  auto opening = _draftStorage->run([self, api]() -> QCoro::Task<> {
    if (!api) co_return;
    auto naming = MavuAccountStorage::accountName(*api);
    const std::optional<QString> name = co_await std::move(naming);
    // The key stays unset when the name is missing or empty, so callers must test `_draftKey`
    // after waiting.
    if (self && api && name && !name->isEmpty()) self->_draftKey = draftKeyOf(*api, *name);
  });
  co_await std::move(opening);
}

QCoro::Task<> MavuMusicStudioScreenState::restoreDraft() {
  QPointer<MavuMusicStudioScreenState> self(this);
  auto opening = openDraftStorage();
  co_await std::move(opening);
  // An edit made while the key was looked up wins over the stored draft.
  if (!self || _draftTouched || !_draftKey) co_return;
  try {
    const std::optional<QVariant> stored = MavuPreferences::checkedValue(*_draftKey);
    if (!stored) co_return;
    const std::optional<MavuSongStudioDraft> draft =
        MavuSongStudioDraft::read(stored->toString().toUtf8());
    // Unreadable content takes the same path as a store error and sets the failure flag; a missing
    // draft has already returned without one.
    if (!draft) throw std::runtime_error("the stored draft is not an object");
    _restoringDraft = true;
    mavuRestoreStudioDraft(_form, *draft, _settings);
    _draftSaved = true;
    _draftRestored = true;
  } catch (const std::exception&) {
    _draftSaveFailed = true;
  }
  _restoringDraft = false;
  update();
}

void MavuMusicStudioScreenState::edited() {
  // Comes before the early return because a changed form needs a new order id even in a studio
  // without a stored draft.
  _requestId.reset();
  if (!hasLocalDraft() || _restoringDraft) return;
  _draftTouched = true;
  _draftSaved = false;
  _draftSaveFailed = false;
  ++_draftGeneration;
  // Starting a running timer begins the delay anew, so a burst of edits ends in one save.
  _draftTimer.start(_timing.draftDelay);
}

QCoro::Task<> MavuMusicStudioScreenState::saveDraft() {
  if (!_draftStorage) co_return;
  // Generation and value are taken together before the wait, so the number tells which edit this
  // value belongs to.
  const int generation = _draftGeneration;
  const std::optional<QByteArray> value = draftValueOf(_form);
  QPointer<MavuMusicStudioScreenState> self(this);
  auto opening = openDraftStorage();
  co_await std::move(opening);
  if (!self || !_draftKey) co_return;
  const bool stored = writeStudioDraft(*_draftKey, value);
  Q_EMIT draftStored(stored);
  // If an edit came during the wait, the older value has been written but the flags stay as
  // `edited()` set them; the restarted timer saves the newer one.
  if (generation != _draftGeneration) co_return;
  // Removing the draft of an empty form succeeds without counting as saved.
  _draftSaved = stored && value.has_value();
  _draftSaveFailed = !stored;
  update();
}

// ---- Library view

int MavuMusicStudioScreenState::mobileTab() const {
  if (!_showLibrary) return 0;
  return _libraryFilter == QLatin1String("tracks") ? 2 : 1;
}

void MavuMusicStudioScreenState::selectMobileTab(int tab, bool showActive) {
  _showLibrary = tab != 0;
  if (showActive) {
    _worksFilter = QStringLiteral("active");
    _worksSearch.clear();
  }
  // Returning from the tracks restores the last works filter: "active", then tab 2, then tab 1
  // gives "active" again. Tab 0 leaves the filter untouched.
  if (_showLibrary) _libraryFilter = tab == 2 ? QStringLiteral("tracks") : _worksFilter;
  if (tab == 2 && _player) mavuLaunch(_player, _player->refresh(), "music catalogue refresh");
  update();
  if (showActive) Q_EMIT worksToTop();
}

void MavuMusicStudioScreenState::selectDesktopPanel(bool works, bool activeOnly) {
  _desktopWorks = works;
  if (activeOnly) {
    _libraryFilter = QStringLiteral("active");
    _worksSearch.clear();
  }
  update();
  Q_EMIT worksToTop();
}

void MavuMusicStudioScreenState::setLibraryFilter(const QString& key, bool) {
  _libraryFilter = key;
  // "tracks" is not remembered as a works filter, so the works tab has a filter of its own to
  // return to.
  if (key != QLatin1String("tracks")) {
    _worksFilter = key;
  } else if (_player) {
    mavuLaunch(_player, _player->refresh(), "music catalogue refresh");
  }
  update();
}

void MavuMusicStudioScreenState::setOldestFirst(bool oldestFirst) {
  _oldestFirst = oldestFirst;
  update();
}

void MavuMusicStudioScreenState::setWorksSearch(const QString& text) {
  _worksSearch = text;
  update();
}

void MavuMusicStudioScreenState::setTracksSearch(const QString& text) {
  _tracksSearch = text;
  update();
}

QList<MavuSongJob> MavuMusicStudioScreenState::listedJobs() const {
  return mavuListedJobs(_jobs, _libraryFilter, _worksSearch, _oldestFirst);
}
