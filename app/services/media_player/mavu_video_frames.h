// A player's picture as images, drawn by libmpv's software renderer: small
// pictures painted among other things (a chat's round videos) need no
// window or OpenGL context of their own. libmpv's wake-ups are queued to the
// UI thread, which alone renders and reads the image.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>

#include "services/media_player/mavu_media_player.h"

struct mpv_render_context;

class MavuVideoFrames : public QObject {
  Q_OBJECT

 public:
  // The player must be made with Output::Frames; `size` is in device pixels.
  // The frames do not own the player and let go of it when it closes.
  MavuVideoFrames(MavuMediaPlayer* player, QSize size, QObject* parent = nullptr);
  ~MavuVideoFrames() override;

  bool isReady() const { return _render != nullptr; }
  // The latest picture; null before the first.
  const QImage& frame() const { return _frame; }
  int framesRendered() const { return _rendered; }

 Q_SIGNALS:
  void frameReady();

 private:
  struct Relay;

  void render();
  void release();

  QPointer<MavuMediaPlayer> _player;
  QSize _size;
  mpv_render_context* _render = nullptr;
  Relay* _relay = nullptr;
  QImage _frame;
  int _rendered = 0;
};
