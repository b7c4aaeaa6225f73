/*
 * Draws a media player's video in a widget through libmpv's OpenGL renderer. libmpv's wake-ups
 * pass through a locked relay to the UI thread, which repaints. A paint either lets libmpv place
 * the picture in the whole view, or has it fill a texture that a colour shader then draws centred
 * on black. The render context is made with the GL context and freed once, when the player closes
 * or the view is destroyed, whichever comes first. A null _render means there is nothing to draw
 * with, and every step here checks it.
 */
#include "services/media_player/mavu_video_view.h"

#include <QMetaObject>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>

#include <algorithm>
#include <cmath>

#include <mutex>

#include "services/media_player/mavu_mpv_library.h"

namespace {

// Resolves GL functions for libmpv in whichever context is current, so the first argument is
// unused; with no current context the answer is null.
void* procAddress(void*, const char* name) {
  QOpenGLContext* context = QOpenGLContext::currentContext();
  return context ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
}

}  // namespace

// As in the player: libmpv's update callback reaches the view only under the lock.
struct MavuVideoView::Relay {
  // Guards view, which releaseRenderer clears on the UI thread while wake may be running on
  // another.
  std::mutex lock;
  MavuVideoView* view = nullptr;

  static void wake(void* data) {
    auto* relay = static_cast<Relay*>(data);
    std::lock_guard guard(relay->lock);
    if (!relay->view) return;
    // Posting under the lock keeps the view from being destroyed between the check and the post.
    // The work itself is queued, so neither the counter nor the widget is touched on libmpv's
    // thread.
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
    // Creating a context needs no window or surface, so this can be asked before a view exists.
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
    // The view may outlive its player, so the context is freed on this signal too; the
    // destructor's later call then finds _render null and returns.
    connect(player, &MavuMediaPlayer::closing, this, &MavuVideoView::releaseRenderer);
    connect(player, &MavuMediaPlayer::videoSizeChanged, this, [this] {
      // Outside Engine mode the texture's size follows the video's, so a new video size needs a
      // new paint even without a new frame.
      if (_placement != Placement::Engine) update();
    });
  }
}

// The pass is only stored here and handed to the shader at the next draw, so a colour change costs
// one repaint and no new GL objects.
void MavuVideoView::setPicture(Placement placement, std::optional<MavuVideoColourPass> pass) {
  _placement = placement;
  _pass = pass.value_or(MavuVideoColourPass{});
  update();
}

MavuVideoView::~MavuVideoView() { releaseRenderer(); }

// Without a player or core handle _render stays null and the view paints black. The check on
// _render keeps a second call from making a second context.
void MavuVideoView::initializeGL() {
  if (!_player || !_player->handle() || _render) return;
  const MavuMpvLibrary* lib = _player->library();
  mpv_opengl_init_params gl{&procAddress, nullptr};
  // No advanced control: it promises libmpv that the render thread never
  // waits for the engine, but this thread (the window's) reads properties and
  // runs commands, so the engine, decoding into the view's own buffers, and
  // this thread, waiting for the engine, would hold each other forever.
  int advanced = 0;
  // A writable array, since the parameter takes a non-const pointer.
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
  // Set before the callback is registered, as libmpv may call it at once.
  _relay->view = this;
  lib->renderSetUpdateCallback(_render, &Relay::wake, _relay);
}

void MavuVideoView::paintGL() {
  QOpenGLContext* context = QOpenGLContext::currentContext();
  if (!context) return;  // no OpenGL on this platform: nothing to draw with
  // Covers a view whose context could not be made and one whose player has closed: plain black,
  // not stale pixels.
  if (!_render || !_player) {
    context->functions()->glClearColor(0, 0, 0, 1);
    context->functions()->glClear(GL_COLOR_BUFFER_BIT);
    return;
  }
  const MavuMpvLibrary* lib = _player->library();
  lib->renderUpdate(_render);
  const qreal ratio = devicePixelRatioF();
  // The framebuffer is in device pixels: a 640 wide view at ratio 1.5 needs 960.
  const QSize target(static_cast<int>(width() * ratio), static_cast<int>(height() * ratio));
  // When the pass returns false, the same paint goes on with the engine's own drawing, so the view
  // is not left without a picture.
  if (_placement != Placement::Engine && !_passBroken && paintThroughPass(target)) return;
  mpv_opengl_fbo fbo{static_cast<int>(defaultFramebufferObject()), target.width(), target.height(),
                     0};
  int flip = 1;
  mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                               {MPV_RENDER_PARAM_FLIP_Y, &flip},
                               {MPV_RENDER_PARAM_INVALID, nullptr}};
  lib->renderRender(_render, params);
}

// The picture alone at its fitted or covering size, then the pass onto black,
// centred (a covering picture is cropped by the view's edges).
bool MavuVideoView::paintThroughPass(const QSize& target) {
  QOpenGLFunctions* gl = context()->functions();
  if (!_shader) {
    _shader = std::make_unique<MavuVideoColourShader>();
    if (!_shader->prepare()) {
      _shader.reset();
      // Remembered, so a shader that failed is not built again on every paint.
      _passBroken = true;
      return false;
    }
  }
  QSize picture = target;
  const QSize video = _player->videoSize();
  if (!video.isEmpty() && !target.isEmpty()) {
    // For a 1600x900 video in an 800x600 view the ratios are 0.5 and 0.667. Fit takes the smaller
    // and gives 800x450 with bars; Cover takes the larger and gives 1067x600, cropped at the
    // sides.
    const double fit =
        std::min(double(target.width()) / video.width(), double(target.height()) / video.height());
    const double cover =
        std::max(double(target.width()) / video.width(), double(target.height()) / video.height());
    const double scale = _placement == Placement::Cover ? cover : fit;
    // At least one pixel each way: a 4000x1 video fitted into 800 would otherwise round to height
    // 0.
    picture = QSize(std::max(1, int(std::lround(video.width() * scale))),
                    std::max(1, int(std::lround(video.height() * scale))));
  }
  if (picture.isEmpty()) return false;
  if (!_picture || _picture->size() != picture) {
    // The old texture goes first, so two full-size ones are never held together.
    _picture.reset();
    auto made = std::make_unique<QOpenGLFramebufferObject>(picture);
    if (!made->isValid()) {
      _passBroken = true;
      return false;
    }
    _picture = std::move(made);
  }
  const MavuMpvLibrary* lib = _player->library();
  mpv_opengl_fbo fbo{static_cast<int>(_picture->handle()), picture.width(), picture.height(), 0};
  // Unflipped here, unlike the direct drawing in paintGL, because the target is a texture and not
  // the view.
  int flip = 0;
  mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                               {MPV_RENDER_PARAM_FLIP_Y, &flip},
                               {MPV_RENDER_PARAM_INVALID, nullptr}};
  lib->renderRender(_render, params);

  // libmpv has just drawn into the texture, so the view's framebuffer and viewport are set again;
  // a scissor left on would limit the clear and leave old pixels in the bars.
  gl->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
  gl->glViewport(0, 0, target.width(), target.height());
  gl->glDisable(GL_SCISSOR_TEST);
  gl->glClearColor(0, 0, 0, 1);
  gl->glClear(GL_COLOR_BUFFER_BIT);
  _shader->setPass(_pass);
  // The offsets centre the picture: 800x450 in 800x600 starts at y 75, and the 1067 wide cover
  // starts at x -133.
  _shader->draw(_picture->texture(),
                QRect((target.width() - picture.width()) / 2,
                      (target.height() - picture.height()) / 2, picture.width(), picture.height()));
  ++_passFrames;
  return true;
}

// The render context goes before the player's core and with the GL context
// current, as libmpv requires.
void MavuVideoView::releaseRenderer() {
  if (!_render) return;
  {
    // Waits for a wake in progress; later ones see the null view and return.
    std::lock_guard guard(_relay->lock);
    _relay->view = nullptr;
  }
  // The player may be gone already, and then the shared library still provides the calls that free
  // the context.
  const MavuMpvLibrary* lib = _player ? _player->library() : MavuMpvLibrary::get();
  makeCurrent();
  // Unset before the relay is deleted, so libmpv keeps no pointer to freed memory.
  lib->renderSetUpdateCallback(_render, nullptr, nullptr);
  lib->renderFree(_render);
  // The texture and shader are GL objects, so they go while the context is still current.
  _picture.reset();
  if (_shader) _shader->release();
  _shader.reset();
  doneCurrent();
  _render = nullptr;
  delete _relay;
  _relay = nullptr;
}
