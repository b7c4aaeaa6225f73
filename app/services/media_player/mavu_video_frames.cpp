/*
 * Turns a player's video into QImages through libmpv's software renderer. The engine's wake-up
 * queues render() onto this object's thread, which draws a new image when a frame is due and
 * announces it with frameReady. The relay sits between the two threads, so teardown can cut the
 * link while a wake-up is running.
 */
#include "services/media_player/mavu_video_frames.h"

#include <QMetaObject>

#include <mutex>

#include "services/media_player/mavu_mpv_library.h"

// As in the player: libmpv's update callback reaches the frames only under the lock.
struct MavuVideoFrames::Relay {
  std::mutex lock;
  MavuVideoFrames* frames = nullptr;

  // Runs on a thread of libmpv's choosing, where calling back into its API is forbidden, so it
  // only queues. Qt drops the queued call if the frames are destroyed first.
  static void wake(void* data) {
    auto* relay = static_cast<Relay*>(data);
    std::lock_guard guard(relay->lock);
    if (!relay->frames) return;
    QMetaObject::invokeMethod(
        relay->frames, [frames = relay->frames] { frames->render(); }, Qt::QueuedConnection);
  }
};

MavuVideoFrames::MavuVideoFrames(MavuMediaPlayer* player, QSize size, QObject* parent)
    : QObject(parent), _player(player), _size(size.expandedTo(QSize(1, 1))) {
  // Leaves the render context null, so isReady() stays false.
  if (!player || !player->handle() || player->output() != MavuMediaPlayer::Output::Frames) return;
  connect(player, &MavuMediaPlayer::closing, this, &MavuVideoFrames::release);
  const MavuMpvLibrary* lib = player->library();
  char api[] = MPV_RENDER_API_TYPE_SW;
  mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, api},
                               {MPV_RENDER_PARAM_INVALID, nullptr}};
  if (lib->renderCreate(&_render, player->handle(), params) < 0) {
    _render = nullptr;
    return;
  }
  _relay = new Relay;
  _relay->frames = this;
  lib->renderSetUpdateCallback(_render, &Relay::wake, _relay);
}

MavuVideoFrames::~MavuVideoFrames() { release(); }

void MavuVideoFrames::render() {
  if (!_render || !_player) return;
  const MavuMpvLibrary* lib = _player->library();
  // A wake-up does not promise a new frame; without one the current image stays.
  if (!(lib->renderUpdate(_render) & MPV_RENDER_UPDATE_FRAME)) return;
  // A fresh image each time: painters may still hold the previous one.
  QImage image(_size, QImage::Format_RGB32);
  int size[2] = {_size.width(), _size.height()};
  char format[] = "bgr0";
  // Bytes per row, four per pixel here: a width of 100 gives 400.
  size_t stride = size_t(image.bytesPerLine());
  mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                               {MPV_RENDER_PARAM_SW_FORMAT, format},
                               {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                               {MPV_RENDER_PARAM_SW_POINTER, image.bits()},
                               {MPV_RENDER_PARAM_INVALID, nullptr}};
  if (lib->renderRender(_render, params) < 0) return;
  _frame = std::move(image);
  ++_rendered;
  Q_EMIT frameReady();
}

// The render context goes before the player's core, as libmpv requires.
void MavuVideoFrames::release() {
  // Both the player's closing signal and the destructor lead here; the second call finds nothing
  // to do.
  if (!_render) return;
  {
    // Waits out a running wake-up; a later one finds null and returns.
    std::lock_guard guard(_relay->lock);
    _relay->frames = nullptr;
  }
  const MavuMpvLibrary* lib = _player ? _player->library() : MavuMpvLibrary::get();
  lib->renderSetUpdateCallback(_render, nullptr, nullptr);
  lib->renderFree(_render);
  _render = nullptr;
  // Deleted only once the callback is unset and the context freed, since libmpv held this pointer.
  delete _relay;
  _relay = nullptr;
}
