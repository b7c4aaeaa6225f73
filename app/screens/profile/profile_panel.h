// The signed-in user's own profile, the home's "Профиль" tab: the header with
// the counters, the tab bar over the publications, and the service rows
// (diagnostics and sign-out) that stay reachable even when the summary fails.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "screens/profile/mavu_profile_rules.h"
#include "screens/profile/professional_profile_state.h"
#include "screens/profile/profile_header.h"
#include "services/profile/mavu_activity_status.h"
#include "services/profile/mavu_profile_achievements.h"

class MavuFeedPost;
class MavuSingerProfileHeader;
class ProfileScreenHost;
class MavuCircularProgress;
class MavuPullToRefresh;
class MavuClampedLabel;
class ProfileTabBar;
class MavuIconButton;
class MavuTextField;
class ProfileMotion;
class ProfilePanelState;
class QLabel;
class QAbstractButton;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

class ProfilePanel : public QWidget {
  Q_OBJECT

 public:
  // Makes the music broadcast panel shown under the activity card.
  using BroadcastPanel = std::function<QWidget*(QWidget* parent)>;

  // Takes `state` over and starts it. `onDiagnostics` opens the server check
  // on a page of the caller's; without `broadcastPanel` no broadcast panel
  // shows.
  ProfilePanel(ProfilePanelState* state, std::function<void()> onLogout,
               std::function<void()> onDiagnostics, BroadcastPanel broadcastPanel = {},
               QWidget* parent = nullptr);
  ~ProfilePanel() override;

  ProfilePanelState& state() { return *_state; }
  // Starts a refresh unless one runs.
  void refresh();
  // The sheet behind "Редактировать профиль" (nothing while uploading).
  void openOptions();
  void editBiography();
  // The templates page of the settings; a pending notice until one is set.
  void setTemplatesPage(std::function<void()> open) { _onTemplates = std::move(open); }
  // The own story archive behind "Архив историй"; a pending notice until set.
  void setStoryArchivePage(std::function<void()> open) { _onStoryArchive = std::move(open); }
  // The singer's clips behind "Клипы"; a pending notice until set.
  void setClipsPage(std::function<void()> open) { _onClips = std::move(open); }
  // A film's title page behind a critic's review; a pending page until set.
  void setMovieScreen(std::function<QWidget*(qint64)> make) { _movieScreen = std::move(make); }
  // The music player a singer's tracks play through; none: no play buttons.
  void setMusicPlayback(MavuMusicPlaybackSource playback) { _musicPlayback = std::move(playback); }
  // The friends page behind the "Друзья" counter; a pending notice until set.
  void setFriendsPage(std::function<void()> open) { _onFriends = std::move(open); }
  // The publications counter: the publications tab, brought to the top of
  // the view in the social layout.
  void openPublications();
  void openFriends();
  // The status editor behind the activity card; a save shows at once.
  void editActivity();
  // The share sheet of the own profile link (nothing without a usable name).
  void share();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* buildFailure();
  QWidget* buildContent();
  QWidget* serviceRows();
  QWidget* buildSearchBar();
  void clearSearch();
  void createPublication();
  static bool socialLayout();
  void placePinnedTabs();
  void rebuild();
  void rebuildTabs();
  void rebuildTabContent();
  void pushPending(const QString& title, const QString& icon);
  // The caller's page when it gave one, else a pending notice.
  void openOrPending(const std::function<void()>& open, const QString& title, const QString& icon);
  void showStoredFiles();
  void startUpload(const char* kind);
  void rebuildAchievements();
  void rebuildBiography(const QString& biography);
  void rebuildProfessional(const MavuProfileSummary& summary);
  void openStoryArchive();
  void openClips();
  void rebuildSinger(const MavuProfileSummary& summary, const ProfileHeader::Inputs& inputs);
  void refreshSingerHeader();
  // The publications' load and the clips' changes: either reloads the header.
  QString singerRefreshKey() const;
  void openAchievements();
  void openGifts();
  // The page of one publication with video, with its removal.
  void openVideoPublication(const MavuFeedPost& post);
  void rebuildActivity(const std::optional<MavuActivityStatus>& status);
  QCoro::Task<void> runActivityEditor();

  ProfilePanelState* _state;
  std::function<void()> _onLogout;
  std::function<void()> _onDiagnostics;
  BroadcastPanel _broadcastPanel;
  std::function<void()> _onTemplates;
  std::function<void()> _onStoryArchive;
  std::function<void()> _onClips;
  std::function<void()> _onFriends;
  std::function<QWidget*(qint64)> _movieScreen;
  MavuMusicPlaybackSource _musicPlayback;
  // Critics' and singers' sections, made again only for another user or
  // other roles: they load when made.
  QVBoxLayout* _professionalSlot;
  QString _shownProfessional;
  std::unique_ptr<ProfileScreenHost> _host;
  MavuPullToRefresh* _pullToRefresh;
  QStackedLayout* _pages;
  QWidget* _waiting;
  QWidget* _failure;
  QLabel* _failureText;
  QVBoxLayout* _failureRowsSlot;
  QVBoxLayout* _contentRowsSlot;
  // The achievements card, rebuilt when the achievements change: waiting,
  // failed with its retry, or the preview.
  QVBoxLayout* _achievementsSlot;
  enum class AchievementsShown { none, waiting, failed, loaded };
  AchievementsShown _achievementsState = AchievementsShown::none;
  QVBoxLayout* _activitySlot = nullptr;
  // What the activity card shows; unset before the first summary.
  std::optional<std::optional<MavuActivityStatus>> _shownActivity;
  bool _editingActivity = false;
  MavuAchievements _shownAchievements;
  QWidget* _serviceRows;
  ProfileHeader* _header;
  QWidget* _headerMotion;
  QVBoxLayout* _topColumn;
  MavuSingerProfileHeader* _singerHeader = nullptr;
  QString _shownSinger;
  int _clipsRevision = 0;
  QScrollArea* _content;
  // "О себе", only with a biography; a tap selects the about tab.
  QWidget* _biographyCard;
  MavuClampedLabel* _biographyText;
  QPushButton* _edit;
  QAbstractButton* _share = nullptr;
  QLabel* _postsCount;
  QLabel* _friendsCount;
  ProfileTabBar* _tabs;
  ProfileTabBar* _pinnedTabs;
  QWidget* _tabContent;
  ProfileMotion* _tabMotion;
  QVBoxLayout* _tabRows;
  QWidget* _searchBar;
  MavuTextField* _search;
  MavuIconButton* _clearSearch;
};
