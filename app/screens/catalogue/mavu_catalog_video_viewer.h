// The page that plays a catalogue video: black, "Видео" in its bar, the
// picture in a 16:9 frame in the middle, and the desktop's usual controls
// (play/pause, seek bar with times, mute). Its player plays on its own: it
// takes no playback focus, so other players keep playing. The player is
// made when the page opens and released with it.
#pragma once

#include <QtCore/QUrl>
#include <QtWidgets/QWidget>

#include <functional>

class MavuIconButton;
class MavuMediaPlayer;
class MavuSlider;
class MavuVideoView;
class QLabel;

// "1:05" or "1:02:05" for a position in seconds.
QString mavuCatalogVideoTime(double seconds);

class MavuCatalogVideoViewer : public QWidget {
  Q_OBJECT

 public:
  MavuCatalogVideoViewer(const QUrl& video, std::function<void()> close, QWidget* parent = nullptr);
  ~MavuCatalogVideoViewer() override;

  MavuMediaPlayer* player() const { return _player; }
  MavuIconButton* playButton() const { return _play; }
  MavuIconButton* muteButton() const { return _mute; }
  MavuSlider* seekBar() const { return _seek; }
  QString timeText() const;
  // The player could not start or the video failed; the text says why.
  QString errorText() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeFrame();
  void showTimes();
  void showError(const QString& message);
  void togglePause();

  MavuMediaPlayer* _player;
  QWidget* _stage;
  MavuVideoView* _view = nullptr;
  QLabel* _error;
  MavuIconButton* _play;
  MavuIconButton* _mute;
  MavuSlider* _seek;
  QLabel* _times;
  bool _seeking = false;
};
