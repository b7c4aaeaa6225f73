#include "services/media_player/mavu_video_view.h"

#include <QMetaObject>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <mutex>

#include "services/media_player/mavu_mpv_library.h"

namespace {

void* procAddress(void*, const char* name) {
  QOpenGLContext* context = QOpenGLContext::currentContext();
  return context ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
}

}  // namespace

// As in the player: libmpv's update callback reaches the view only under the lock.
struct MavuVideoView::Relay {
  std::mutex lock;
  MavuVideoView* view = nullptr;

  static void wake(void* data) {
    auto* relay = static_cast<Relay*>(data);
    std::lock_guard guard(relay->lock);
    if (!relay->view) return;
    QMetaObject::invokeMethod(
        relay->view,
        [view = relay->view] {
          ++view->_requested;
          Q_EMIT view->frameRequested();
          view->update();
        },
        Qt::QueuedConnection);
  }
};

bool MavuVideoView::available() {
  static const bool can = [] {
    QOpenGLContext probe;
    return probe.create();
  }();
  return can;
}

MavuVideoView::MavuVideoView(MavuMediaPlayer* player, QWidget* parent)
    : QOpenGLWidget(parent), _player(player) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
  if (player) {
    connect(player, &MavuMediaPlayer::closing, this, &MavuVideoView::releaseRenderer);
  }
}

MavuVideoView::~MavuVideoView() { releaseRenderer(); }

void MavuVideoView::initializeGL() {
  if (!_player || !_player->handle() || _render) return;
  const MavuMpvLibrary* lib = _player->library();
  mpv_opengl_init_params gl{&procAddress, nullptr};
  int advanced = 1;
  char api[] = MPV_RENDER_API_TYPE_OPENGL;
  mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, api},
                               {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
                               {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
                               {MPV_RENDER_PARAM_INVALID, nullptr}};
  if (lib->renderCreate(&_render, _player->handle(), params) < 0) {
    _render = nullptr;
    return;
  }
  _relay = new Relay;
  _relay->view = this;
  lib->renderSetUpdateCallback(_render, &Relay::wake, _relay);
}

void MavuVideoView::paintGL() {
  QOpenGLContext* context = QOpenGLContext::currentContext();
  if (!context) return;  // no OpenGL on this platform: nothing to draw with
  if (!_render || !_player) {
    context->functions()->glClearColor(0, 0, 0, 1);
    context->functions()->glClear(GL_COLOR_BUFFER_BIT);
    return;
  }
  const MavuMpvLibrary* lib = _player->library();
  lib->renderUpdate(_render);
  const qreal ratio = devicePixelRatioF();
  mpv_opengl_fbo fbo{static_cast<int>(defaultFramebufferObject()),
                     static_cast<int>(width() * ratio), static_cast<int>(height() * ratio), 0};
  int flip = 1;
  mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                               {MPV_RENDER_PARAM_FLIP_Y, &flip},
                               {MPV_RENDER_PARAM_INVALID, nullptr}};
  lib->renderRender(_render, params);
}

// The render context goes before the player's core and with the GL context
// current, as libmpv requires.
void MavuVideoView::releaseRenderer() {
  if (!_render) return;
  {
    std::lock_guard guard(_relay->lock);
    _relay->view = nullptr;
  }
  const MavuMpvLibrary* lib = _player ? _player->library() : MavuMpvLibrary::get();
  makeCurrent();
  lib->renderSetUpdateCallback(_render, nullptr, nullptr);
  lib->renderFree(_render);
  doneCurrent();
  _render = nullptr;
  delete _relay;
  _relay = nullptr;
}
