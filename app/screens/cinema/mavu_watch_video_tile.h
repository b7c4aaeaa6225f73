// One call tile of a room: a member's (or the own) picture from its
// renderer, covering the tile, or a headphones mark while there is no
// stream; the name and a status line over a darkening gradient. The stage's
// floating tile adds a green dot, the muted microphone and a corner mark.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "services/realtime/mavu_video_renderer.h"

class MavuWatchVideoTile : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 146;
  static constexpr int kHeight = 124;

  explicit MavuWatchVideoTile(QWidget* parent = nullptr);

  // The renderer is read at every paint: the call may let it go at any time.
  void display(const QString& name, const QString& status, MavuVideoRenderer* renderer,
               bool mirror);
  // The stage's marks: a muted microphone, a camera (else telephone) corner.
  void setStageMarks(bool enabled, bool muted, bool camera);

  const QString& name() const { return _name; }
  const QString& status() const { return _status; }
  MavuVideoRenderer* renderer() const { return _renderer; }
  bool mirrored() const { return _mirror; }
  // The picture shows (a stream with a frame), else the headphones mark.
  bool showsPicture() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString _name;
  QString _status;
  QPointer<MavuVideoRenderer> _renderer;
  QMetaObject::Connection _frames;
  bool _mirror = false;
  bool _stage = false;
  bool _muted = false;
  bool _camera = false;
};
