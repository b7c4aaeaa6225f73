// Shows a video player's picture: a QOpenGLWidget drawn by the mpv render API.
// libmpv asks for frames from its own threads; those wake-ups are queued to
// the UI thread, which alone touches the widget and the GL context.
#pragma once

#include <QOpenGLWidget>
#include <QPointer>

#include <memory>
#include <optional>

#include "services/media_player/mavu_media_player.h"
#include "services/media_player/mavu_video_colour_pass.h"

struct mpv_render_context;
class QOpenGLFramebufferObject;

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

  // How the picture meets the view. Engine: libmpv draws the whole view and
  // places the picture itself (letterboxed, its panscan applied). Fit and
  // Cover: libmpv draws the picture alone into a texture of the size that
  // fits in the view or covers it, and a colour pass (none: the identity)
  // draws that onto black, so only the picture is coloured, never the bars.
  enum class Placement { Engine, Fit, Cover };
  void setPicture(Placement placement, std::optional<MavuVideoColourPass> pass = std::nullopt);
  Placement placement() const { return _placement; }
  // Pictures drawn through the colour pass (for the suites).
  int passFrames() const { return _passFrames; }

 Q_SIGNALS:
  void frameRequested();
  // The view has tried to make its render context, on its first paint. A
  // file that libmpv opens before then has no video output and fails: a
  // player used by this view alone loads once this has come.
  void renderContextMade(bool made);

 protected:
  void initializeGL() override;
  void paintGL() override;

 private:
  struct Relay;

  void releaseRenderer();
  bool paintThroughPass(const QSize& target);

  QPointer<MavuMediaPlayer> _player;
  mpv_render_context* _render = nullptr;
  Relay* _relay = nullptr;
  int _requested = 0;
  Placement _placement = Placement::Engine;
  MavuVideoColourPass _pass;
  std::unique_ptr<MavuVideoColourShader> _shader;
  std::unique_ptr<QOpenGLFramebufferObject> _picture;
  // The pass could not be made in this context: the engine draws instead.
  bool _passBroken = false;
  int _passFrames = 0;
};
