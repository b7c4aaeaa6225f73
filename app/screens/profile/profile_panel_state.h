// The own profile panel without widgets: the three requests (summary,
// achievements, first page of publications), each replaced, never cancelled,
// and applied only while its generation is the newest; the selected tab and
// search; the photo and storage flows with their messages. Widgets show it,
// forward input and implement the flow host (picker, editor, dialogs).
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtGui/QImage>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "screens/profile/mavu_profile_rules.h"
#include "screens/profile/mavu_profile_services.h"
#include "screens/profile/professional_profile_state.h"
#include "services/feed/mavu_feed_post.h"
#include "services/profile/mavu_profile_achievements.h"
#include "services/profile/mavu_profile_storage.h"
#include "services/profile/mavu_profile_summary.h"

class FeedNewsComposerState;
class MavuActivityEditorState;
class MavuBiographyEditorState;
class ProfessionalProfileState;
class ProfileGiftsState;
class MavuSingerHeaderState;
class SingerClipsState;
class MavuPostTileState;

// One request slot: the newest answer or failure; earlier data stays while a
// later request runs.
template <typename T>
struct MavuProfileSlot {
  std::optional<T> data;
  std::optional<QString> error;  // set only by the newest request
  bool loading = false;
  quint64 generation = 0;

  bool waiting() const { return loading && !data && !error; }
};

// What the flows ask of the screen. Each call may outlive the panel: the
// state checks itself after every suspension.
class MavuProfileFlowHost {
 public:
  virtual ~MavuProfileFlowHost() = default;
  // A file path, or none when the user chose nothing.
  virtual QCoro::Task<std::optional<QString>> pickFile(bool imagesOnly) = 0;
  // The editor over the decoded (oriented) picture: the JPEG, or none.
  virtual QCoro::Task<std::optional<QByteArray>> editImage(QImage picture, bool cover,
                                                           double aspectRatio) = 0;
  // "" for automatic, a target id, or none when the dialog was closed.
  virtual QCoro::Task<std::optional<QString>> chooseTarget(QList<MavuStorageTarget> targets) = 0;
  // The status dialog: true when "Отправить сейчас" was chosen.
  virtual QCoro::Task<bool> showStatus(QString text) = 0;
  virtual void showMessage(const QString& text) = 0;
};

class ProfilePanelState : public QObject {
  Q_OBJECT

 public:
  explicit ProfilePanelState(MavuProfileServices services, QObject* parent = nullptr);
  ~ProfilePanelState() override;

  // Starts the three requests (set-up).
  void start();
  // New summary, achievements and publications; waits for the summary and
  // the publications (not the achievements).
  QCoro::Task<void> refresh();
  QCoro::Task<MavuAchievements> reloadAchievements();
  void reloadSummary();
  void reloadAchievementsOnly();
  void reloadPosts();

  const MavuProfileSlot<MavuProfileSummary>& summarySlot() const { return _summary; }
  const MavuProfileSlot<MavuAchievements>& achievementsSlot() const { return _achievements; }
  const MavuProfileSlot<QList<MavuFeedPostRef>>& postsSlot() const { return _posts; }
  // The summary with the overrides; an empty profile's until the slot has
  // data.
  MavuProfileSummary summary() const;
  // The card state of a publication of the newest answer, kept by post id
  // across answers so a card keeps its counters and running actions.
  MavuPostTileState* postTile(const MavuFeedPost& post);
  static QString tileKey(const MavuFeedPost& post);
  // The card state of a publication opened on a page of its own, owned by
  // `owner`: its removal (deleted or hidden) renews the summary and the
  // publications, then runs `removed`.
  MavuPostTileState* makeRemovableTile(const MavuFeedPost& post, std::function<void()> removed,
                                       QObject* owner);
  // New summary and publications requests in one change.
  void reloadSummaryAndPosts();

  int selectedTab() const { return _selectedTab; }
  // Selecting the selected tab again changes nothing.
  void selectTab(int tab);
  // Tab 4 is shown for singers, or while it is selected.
  bool showsProfileTab() const;
  const QString& query() const { return _query; }
  void setQuery(const QString& query);

  bool flowRunning() const { return _flowRunning; }
  bool uploading() const { return _uploading; }
  double uploadProgress() const { return _uploadProgress; }
  int mediaRevision() const { return _mediaRevision; }
  const std::optional<QString>& lastUploadId() const { return _lastUploadId; }
  QString withRevision(const QString& link) const;

  void setActivityOverride(std::optional<MavuActivityStatus> status);

  // The states of the pages and sheets the panel opens, over the panel's
  // services; the caller owns each.
  std::unique_ptr<FeedNewsComposerState> makeComposerState() const;
  MavuBiographyEditorState* makeBiographyEditorState() const;
  MavuActivityEditorState* makeActivityEditorState(std::optional<MavuActivityStatus> current) const;
  ProfileGiftsState* makeGiftsState(const QString& title) const;
  // A role's section of the signed-in user (the summary's id and name).
  // One role of the own profile; its tracks play through `playback`.
  ProfessionalProfileState* makeProfessionalState(const QString& role,
                                                  MavuMusicPlaybackSource playback = {}) const;
  // The singer header's lists, and the own clips to manage: `onChange` runs
  // after every change.
  MavuSingerHeaderState* makeSingerHeaderState() const;
  SingerClipsState* makeClipsState(std::function<void()> onChange) const;
  // The site the share sheet's profile link names.
  QString siteName() const;

  // The flows; a flow asked for while another runs does nothing.
  QCoro::Task<void> uploadPhoto(QString kind, MavuProfileFlowHost& host);
  QCoro::Task<void> uploadGenericFile(MavuProfileFlowHost& host);
  QCoro::Task<void> showUploadStatus(MavuProfileFlowHost& host);
  // The stored files, or none after a failure (shown through the host).
  QCoro::Task<std::optional<QList<MavuStoredFile>>> storedFiles(MavuProfileFlowHost& host);
  void chooseStoredFile(const QString& id);

 Q_SIGNALS:
  void changed();

 private:
  class FlowGuard;
  template <typename T>
  QCoro::Task<void> load(MavuProfileSlot<T> ProfilePanelState::*slot, QCoro::Task<T> pending,
                         quint64 generation);
  QCoro::Task<void> loadSummary(quint64 generation);
  QCoro::Task<void> loadAchievements(quint64 generation);
  QCoro::Task<void> loadPosts(quint64 generation);
  void setProgress(double progress);
  void keepTiles();

  MavuProfileServices _services;
  MavuProfileSlot<MavuProfileSummary> _summary;
  MavuProfileSlot<MavuAchievements> _achievements;
  MavuProfileSlot<QList<MavuFeedPostRef>> _posts;
  MavuProfileOverrides _overrides;
  int _selectedTab = 0;
  QString _query;
  bool _flowRunning = false;
  bool _uploading = false;
  double _uploadProgress = 0;
  int _mediaRevision = 0;
  std::optional<QString> _lastUploadId;
  QHash<QString, MavuPostTileState*> _tiles;
  // The publications answer the tiles follow.
  quint64 _tiledGeneration = 0;
};
