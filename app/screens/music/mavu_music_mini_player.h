// The slim player bar the home keeps under every tab: the current track's
// title and artist with the previous, play or pause and next buttons. It
// takes no space while there is no current track, and follows the session's
// player as it is made and disposed.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class MavuIconButton;
class MavuMusicPlayer;
class MavuMusicSession;
class QLabel;

class MavuMusicMiniPlayer : public QWidget {
  Q_OBJECT
 public:
  explicit MavuMusicMiniPlayer(MavuMusicSession& session, QWidget* parent = nullptr);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void bindPlayer();
  void refresh();
  void applyWidth();

  MavuMusicSession& _session;
  QPointer<MavuMusicPlayer> _player;
  QLabel* _title = nullptr;
  QLabel* _artist = nullptr;
  MavuIconButton* _previous = nullptr;
  MavuIconButton* _play = nullptr;
  MavuIconButton* _next = nullptr;
  bool _compact = false;
};
