// The title page: cover, kind, title or logo, facts and genres, the tab row
// (about, information, episodes, frames, comments), the cast, seasons and
// episodes with the viewer's progress, related titles, the my-list toggle
// and link copy, and the watch actions at the bottom, over MavuCinemaTitle.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "screens/cinema/cinema_player_state.h"

class CinemaCast;
class CinemaComments;
class CinemaFrameGallery;
class CinemaPicture;
class ErrorView;
class MavuAppBar;
class MavuCinemaHistory;
class MavuCinemaList;
class MavuCinemaTitle;
class MavuIconButton;
class MavuServices;
class MavuTabs;
class QAbstractButton;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// What the page asks of the screen that opened it; an absent one is not
// offered.
struct MavuMovieDetailActions {
  std::function<void()> close;
  std::function<void(const CinemaPlayerRequest&)> play;
  // Another title page (an episode or a related title) with the same options.
  std::function<void(qint64 movieId)> openTitle;
  // The catalogue searching for an actor's name.
  std::function<void(const QString& name)> searchActor;
};

struct MavuMovieDetailOptions {
  QString heroTag;
  // Opened to watch with a chat partner: no history, "Смотреть вместе".
  bool watchTogether = false;
  QString inviteUserId;
};

class MovieDetailScreen : public QWidget {
  Q_OBJECT

 public:
  // The episode buttons bring the episodes tab to the top over this long.
  static constexpr int kEpisodesScrollMs = 280;

  MovieDetailScreen(std::shared_ptr<MavuServices> services, qint64 movieId,
                    MavuMovieDetailActions actions, MavuMovieDetailOptions options = {},
                    QWidget* parent = nullptr);
  ~MovieDetailScreen() override;

  MavuCinemaTitle& title() const { return *_title; }
  const MavuMovieDetailOptions& options() const { return _options; }
  QLabel* kindLabel() const { return _kind; }
  QLabel* titleLabel() const { return _name; }
  QLabel* yearLabel() const { return _year; }
  // The chips under the title, in order.
  QStringList chips() const;
  QLabel* genreLabel() const { return _genres; }
  MavuTabs* tabs() const { return _tabs; }
  int shownTab() const;
  void selectTab(int index);
  QScrollArea* scrollArea() const { return _scroll; }
  QLabel* descriptionLabel() const { return _description; }
  QPushButton* descriptionButton() const { return _expand; }
  CinemaCast* cast() const { return _cast; }
  // Label and value of each information row.
  QList<std::pair<QString, QString>> informationRows() const;
  // Season cards of the episodes tab, and the episode rows shown in the
  // visible tab.
  QList<QAbstractButton*> seasonCards() const;
  QList<QAbstractButton*> episodeRows() const;
  QList<QAbstractButton*> relatedTiles() const;
  QPushButton* allEpisodesButton() const { return _allEpisodes; }
  MavuIconButton* savedToggle() const { return _saved; }
  MavuIconButton* copyButton() const { return _copy; }
  QPushButton* playButton() const { return _play; }
  QLabel* progressEpisodeLabel() const { return _playEpisode; }
  QPushButton* secondaryButton() const { return _secondary; }
  CinemaFrameGallery* frames() const { return _frames; }
  // Made when the comments tab is first shown.
  CinemaComments* comments() const { return _comments; }

  // What the buttons do.
  void showEpisodes();
  void copyLink();
  void changeSaved();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void rebuild();
  void rebuildDetail();
  void rebuildTabs();
  void rebuildAbout();
  void rebuildInformation();
  void rebuildSeasons();
  void rebuildActions();
  void refreshSaved();
  void showTab();
  QWidget* seasonContent(QWidget* parent, bool preview);
  QWidget* episodeRow(const MavuMovieEpisode& episode, QWidget* parent);
  void openPlayer(const QString& title, const QString& poster, const QString& episode,
                  qint64 movieId, bool resume);
  QCoro::Task<void> saving(bool saved);
  std::optional<MavuCinemaProgress> progress() const;
  const QList<MavuCinemaProgress>* historyItems() const;

  std::shared_ptr<MavuServices> _services;
  std::unique_ptr<MavuCinemaTitle> _title;
  MavuMovieDetailActions _actions;
  MavuMovieDetailOptions _options;
  std::shared_ptr<MavuCinemaHistory> _history;
  std::shared_ptr<MavuCinemaList> _list;
  int _tab = 0;
  std::optional<qint64> _season;
  bool _descriptionExpanded = false;
  bool _saving = false;

  MavuAppBar* _bar = nullptr;
  MavuIconButton* _saved = nullptr;
  MavuIconButton* _copy = nullptr;
  QWidget* _progress = nullptr;
  ErrorView* _error = nullptr;
  QScrollArea* _scroll = nullptr;
  QPointer<QPropertyAnimation> _episodesScroll;
  QWidget* _body = nullptr;
  CinemaPicture* _cover = nullptr;
  QWidget* _block = nullptr;
  bool _entered = false;
  QLabel* _kind = nullptr;
  QLabel* _logo = nullptr;
  QString _logoLink;
  QLabel* _name = nullptr;
  QWidget* _chipRow = nullptr;
  QLabel* _year = nullptr;
  QLabel* _genres = nullptr;
  MavuTabs* _tabs = nullptr;
  QWidget* _about = nullptr;
  QLabel* _description = nullptr;
  QPushButton* _expand = nullptr;
  CinemaCast* _cast = nullptr;
  QPushButton* _allEpisodes = nullptr;
  QWidget* _aboutSeasons = nullptr;
  QWidget* _information = nullptr;
  QWidget* _episodes = nullptr;
  CinemaFrameGallery* _frames = nullptr;
  QVBoxLayout* _commentsSlot = nullptr;
  QWidget* _commentsHolder = nullptr;
  CinemaComments* _comments = nullptr;
  QWidget* _actionsBar = nullptr;
  QPushButton* _play = nullptr;
  QLabel* _playEpisode = nullptr;
  QPushButton* _secondary = nullptr;
};
