// A post's playlist block over its MavuPostPlaylistState: the header with
// "Слушать плейлист", the first four tracks with their play controls and the
// "Ещё N песен" line. Without a music player every control is disabled.
#pragma once

#include <QtCore/QList>
#include <QtWidgets/QFrame>

#include <memory>

class MavuCircularProgress;
class MavuIconButton;
class MavuMusicPlayer;
class MavuPostPlaylistState;
class QLabel;

class MavuPostMusicPlaylist : public QFrame {
  Q_OBJECT

 public:
  explicit MavuPostMusicPlaylist(std::unique_ptr<MavuPostPlaylistState> state,
                                 QWidget* parent = nullptr);
  ~MavuPostMusicPlaylist() override;

  MavuPostPlaylistState& state() const { return *_state; }
  MavuIconButton* playAllButton() const { return _playAll; }
  QLabel* titleLabel() const { return _title; }
  QLabel* countLabel() const { return _count; }
  // Empty with four tracks or fewer.
  QLabel* moreLabel() const { return _more; }
  const QList<MavuIconButton*>& trackButtons() const { return _trackButtons; }
  const QList<QLabel*>& trackTitles() const { return _trackTitles; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();
  void restyle();

  MavuPostPlaylistState* _state;
  QWidget* _art;
  QLabel* _kind;
  QLabel* _title;
  QLabel* _count;
  MavuIconButton* _playAll;
  MavuCircularProgress* _busy;
  QLabel* _more = nullptr;
  QList<MavuIconButton*> _trackButtons;
  QList<QLabel*> _trackTitles;
  QList<QLabel*> _trackArtists;
};
