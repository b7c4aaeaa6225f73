// The music studio without widgets: the service's snapshot and its poll, the
// form with its orders, cancels, repeats and remix source, the stored draft,
// and the library's view (tabs, filters, searches). The screen reads it and
// calls it; `changed` follows every change.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "screens/music_studio/mavu_music_studio_form.h"
#include "services/assistant_language/mavu_music_chat_draft.h"
#include "services/music/mavu_music_player.h"
#include "services/music/mavu_song_job.h"
#include "services/music/mavu_song_studio_snapshot.h"
#include "widgets/studio/mavu_studio_state.h"

class MavuOnceLoad;

// Where an opener that waits for the studio finds the job it created.
using MavuCreatedSongJob = std::shared_ptr<std::optional<MavuSongJob>>;

struct MavuMusicStudioArgs {
  bool embedded = false;
  QString initialPrompt;
  std::optional<MavuMusicChatDraft> draft;
  std::optional<MavuSongJob> job;
  // A successful song order closes the studio and fills `createdJob`.
  bool returnCreatedJob = false;
  MavuCreatedSongJob createdJob;
};

// The studio's waits; tests shorten them.
struct MavuMusicStudioTiming {
  std::chrono::milliseconds poll{3000};
  std::chrono::milliseconds draftDelay{450};
  std::chrono::milliseconds lyricsRetry{4000};
  int lyricsRetries = 90;
};

// The connection line: text, badge state and the second line (may be empty).
struct MavuStudioConnection {
  QString text;
  MavuStudioState state = MavuStudioState::connecting;
  QString extra;
};

class MavuMusicStudioScreenState : public QObject {
  Q_OBJECT

 public:
  MavuMusicStudioScreenState(MavuMusicPlayer& player, MavuMusicStudioArgs args,
                             MavuMusicStudioTiming timing = {}, QObject* parent = nullptr);
  // Stops the poll and the draft timer; an edit not yet saved is written.
  ~MavuMusicStudioScreenState() override;

  // Whether the studio is visible on top in a resumed window; the poll ticks
  // only while it holds. Without one it always holds.
  void setPollGate(std::function<bool()> gate) { _pollGate = std::move(gate); }
  // The window came back (fetches at once) or went to the background.
  void setForeground(bool foreground);

  const MavuMusicStudioArgs& args() const { return _args; }
  MavuMusicPlayer* player() const { return _player; }

  // The snapshot.
  const QList<MavuSongJob>& jobs() const { return _jobs; }
  const MavuSongStudioSettings& settings() const { return _settings; }
  const std::optional<QString>& workerStatus() const { return _workerStatus; }
  bool connectionFailed() const { return _connectionFailed; }
  bool refreshing() const { return _refreshing; }
  int jobsRevision() const { return _jobsRevision; }
  MavuStudioConnection connection() const;
  int maxDuration() const { return _settings.maxDuration(); }
  bool canUseTwo() const { return _settings.canUseTwo(); }
  bool hasPending() const;
  std::optional<MavuSongJob> firstPending() const;
  bool canSend() const;
  bool canDraftLyrics() const { return canSend() && _settings.draftsEnabled(); }

  // The form.
  const MavuMusicStudioForm& form() const { return _form; }
  bool sending() const { return _sending; }
  const std::optional<QString>& notice() const { return _notice; }
  const std::optional<QString>& requestId() const { return _requestId; }
  const std::optional<QString>& cancellingJobId() const { return _cancellingJobId; }
  bool pickingSource() const { return _pickingSource; }
  bool loadingSourceLyrics() const { return _loadingSourceLyrics; }
  const std::optional<QString>& sourceLyricsMessage() const { return _sourceLyricsMessage; }
  // "Отправляем…", "Mavu обрабатывает задание", "Генерация приостановлена" or
  // "Создать песню".
  QString createLabel() const;
  // "1 мин · 2 варианта".
  QString summaryLine() const;

  // The draft.
  bool hasLocalDraft() const;
  bool draftTouched() const { return _draftTouched; }
  bool draftSaved() const { return _draftSaved; }
  bool draftSaveFailed() const { return _draftSaveFailed; }
  const std::optional<QString>& draftKey() const { return _draftKey; }

  // User edits; each is a change of the form (a new request id, a draft save).
  void setTitle(const QString& text);
  void setDescription(const QString& text);
  void setStyle(const QString& text);
  void setLyrics(const QString& text);
  void setAdvanced(bool advanced);
  void setInstrumental(bool instrumental);
  void setLanguage(const QString& language);
  void setVoice(const QString& voice);
  void setDuration(int seconds);
  void setVariants(int variants);
  // "Новая песня" (false) and "Ремикс / новый текст" (true).
  void setRemixing(bool remixing);
  // "Оставить оригинал" ("remix") and "Изменить слова" ("lyrics").
  void setRemixKind(const QString& kind);
  void setKeepSourceVocals(bool keep);
  void setSourceInfluence(int percent);
  void chooseNewMusic();
  void chooseLightChanges();
  void insertSourceLyrics();
  void toggleStylePreset(const QString& value);
  void resetStyle();
  // "Подкинуть идею": another example description of the current mode.
  void suggestIdea();
  static const QStringList& ideaExamples(bool remix);

  // Operations.
  QCoro::Task<> refresh();
  // "Обновить задания": also the player's catalogue while tracks are shown.
  void refreshStudio();
  QCoro::Task<> generate(bool lyricsOnly = false);
  QCoro::Task<> cancelJob(MavuSongJob job);
  void reuse(const MavuSongJob& job, bool retry = false);
  void insertLyricsDraft(const MavuSongJob& job, const QString& lyrics);
  // Makes a track the remix source; without a job the one that made it.
  void selectSource(const MavuTrackRecord& track, std::optional<MavuSongJob> job = std::nullopt);
  // Opening the picker: false when it may not open now. The screen shows the
  // picker between the two calls.
  bool beginPickSource();
  void endPickSource(std::optional<MavuTrackRecord> track, bool failed = false);
  QCoro::Task<> loadSourceLyrics(bool generate = false);
  void resetSourceLyrics();

  // The library's view.
  bool showLibrary() const { return _showLibrary; }
  bool desktopWorks() const { return _desktopWorks; }
  const QString& libraryFilter() const { return _libraryFilter; }
  const QString& worksFilter() const { return _worksFilter; }
  bool oldestFirst() const { return _oldestFirst; }
  const QString& worksSearch() const { return _worksSearch; }
  const QString& tracksSearch() const { return _tracksSearch; }
  int mobileTab() const;
  void selectMobileTab(int tab, bool showActive = false);
  void selectDesktopPanel(bool works, bool activeOnly = false);
  void setLibraryFilter(const QString& key, bool mobile = false);
  void setOldestFirst(bool oldestFirst);
  void setWorksSearch(const QString& text);
  void setTracksSearch(const QString& text);
  // The jobs the library lists now, in the order it shows them.
  QList<MavuSongJob> listedJobs() const;
  void setNotice(std::optional<QString> notice);

 Q_SIGNALS:
  void changed();
  // A song order succeeded while the opener waits for it: close the studio.
  void closeRequested();
  // The form's list to its top; the works list to its top; the lyrics field
  // into view.
  void formToTop();
  void worksToTop();
  void lyricsIntoView();
  // Each poll tick, whether it fetched; each draft write, whether it held.
  void pollTicked(bool fetched);
  void draftStored(bool ok);

 private:
  void startDraft();
  QCoro::Task<> openDraftStorage();
  QCoro::Task<> restoreDraft();
  void applySnapshot(const MavuSongStudioSnapshot& snapshot);
  // Applies a form change (refused while an order is being sent unless said
  // otherwise), then marks the form edited and tells the views.
  void editForm(const std::function<void()>& change, bool evenWhileSending = false);
  void edited();
  void scheduleDraftSave();
  QCoro::Task<> saveDraft();
  void pollTick();
  void update();

  QPointer<MavuMusicPlayer> _player;
  MavuMusicStudioArgs _args;
  MavuMusicStudioTiming _timing;
  std::function<bool()> _pollGate;
  bool _foreground = true;

  QList<MavuSongJob> _jobs;
  MavuSongStudioSettings _settings;
  std::optional<QString> _workerStatus;
  bool _connectionFailed = false;
  bool _refreshing = false;
  int _jobsRevision = 0;
  QTimer _pollTimer;

  MavuMusicStudioForm _form;
  bool _lastLyricsOnly = false;
  std::optional<QString> _requestId;
  bool _sending = false;
  std::optional<QString> _notice;
  std::optional<QString> _cancellingJobId;
  bool _loadingSourceLyrics = false;
  std::optional<QString> _sourceLyricsMessage;
  int _sourceLyricsRequest = 0;
  bool _pickingSource = false;

  MavuOnceLoad* _draftStorage = nullptr;
  std::optional<QString> _draftKey;
  QTimer _draftTimer;
  int _draftGeneration = 0;
  bool _draftTouched = false;
  bool _draftSaved = false;
  bool _draftSaveFailed = false;
  bool _restoringDraft = false;
  bool _draftRestored = false;

  bool _showLibrary = false;
  bool _desktopWorks = false;
  QString _libraryFilter = QStringLiteral("all");
  QString _worksFilter = QStringLiteral("all");
  bool _oldestFirst = false;
  QString _worksSearch;
  QString _tracksSearch;
};
