// Shows a video player's picture: a QOpenGLWidget drawn by the mpv render API.
// libmpv asks for frames from its own threads; those wake-ups are queued to
// the UI thread, which alone touches the widget and the GL context.
#pragma once

#include <QOpenGLWidget>
#include <QPointer>

#include "services/media_player/mavu_media_player.h"

struct mpv_render_context;

class MavuVideoView : public QOpenGLWidget {
  Q_OBJECT

 public:
  // The player must be made with Output::Video; the view does not own it.
  explicit MavuVideoView(MavuMediaPlayer* player, QWidget* parent = nullptr);

  // Whether the platform can make an OpenGL context for a view (probed once).
  // Without one (the offscreen platform) a shown view crashes Qt 6.4, so pages
  // play without a picture.
  static bool available();
  ~MavuVideoView() override;

  // Frames asked for by libmpv and drawn so far (for the suites).
  int framesRequested() const { return _requested; }

 Q_SIGNALS:
  void frameRequested();

 protected:
  void initializeGL() override;
  void paintGL() override;

 private:
  struct Relay;

  void releaseRenderer();

  QPointer<MavuMediaPlayer> _player;
  mpv_render_context* _render = nullptr;
  Relay* _relay = nullptr;
  int _requested = 0;
};
