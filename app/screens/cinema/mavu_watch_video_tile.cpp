#include "screens/cinema/mavu_watch_video_tile.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "services/realtime/mavu_video_renderer.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_cover_rect.h"
#include "widgets/common/mavu_icons.h"

MavuWatchVideoTile::MavuWatchVideoTile(QWidget* parent) : QWidget(parent) {
  setFixedSize(kWidth, kHeight);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void MavuWatchVideoTile::display(const QString& name, const QString& status,
                                 MavuVideoRenderer* renderer, bool mirror) {
  // Compared before the fields are overwritten; afterwards there would be nothing left to compare.
  const bool changed =
      name != _name || status != _status || renderer != _renderer || mirror != _mirror;
  _name = name;
  _status = status;
  _mirror = mirror;
  // Rewired for a different renderer alone, so repeated calls do not stack up connections and
  // repaint several times per frame.
  if (renderer != _renderer) {
    disconnect(_frames);
    _renderer = renderer;
    if (renderer)
      _frames =
          connect(renderer, &MavuVideoRenderer::frameChanged, this, qOverload<>(&QWidget::update));
  }
  setAccessibleName(status.isEmpty() ? name : name + QStringLiteral(", ") + status);
  if (changed) update();
}

void MavuWatchVideoTile::setStageMarks(bool enabled, bool muted, bool camera) {
  // rebuildTile() calls this on every change in the room, mostly with the same marks.
  if (_stage == enabled && _muted == muted && _camera == camera) return;
  _stage = enabled;
  _muted = muted;
  _camera = camera;
  update();
}

// The guarded pointer turns null when the renderer is destroyed, so a lost stream falls back to
// the mark.
bool MavuWatchVideoTile::showsPicture() const {
  return _renderer && _renderer->hasSource() && !_renderer->frame().isNull();
}

void MavuWatchVideoTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Half a pixel in, so that the one pixel outline falls on whole pixels.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath shape;
  shape.addRoundedRect(box, 12, 12);
  painter.fillPath(shape, QColor(0x17, 0x17, 0x20));
  painter.save();
  painter.setClipPath(shape);
  if (showsPicture()) {
    // Cover: the frame fills the tile, cut at its longer side; a quick
    // scale, since a moving picture hides the difference.
    const QImage& frame = _renderer->frame();
    const QRectF target = mavuCoverRect(frame.size(), box);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (_mirror) {
      // Together these map x to twice the centre minus x: in a tile 146 wide the centre is 73, and
      // x = 10 lands on 136.
      painter.translate(box.center().x() * 2, 0);
      painter.scale(-1, 1);
    }
    painter.drawImage(target, frame);
    // Undoes the mirroring before the shade is drawn; the rounded clip stays until restore().
    painter.resetTransform();
  } else {
    // Follows the tile's height on the stage, where the size varies: a height of 107 gives about
    // 34.
    const qreal mark = _stage ? height() * 0.32 : 40;
    mavuPaintIcon(painter,
                  QRectF(box.center().x() - mark / 2, box.center().y() - mark * 0.8, mark, mark),
                  QStringLiteral("headphones"), MavuColors::secondary());
  }
  QLinearGradient shade(box.topLeft() + QPointF(0, box.height() * 0.45), box.bottomLeft());
  shade.setColorAt(0, QColor(0, 0, 0, 0));
  shade.setColorAt(1, QColor(0, 0, 0, 190));
  painter.fillRect(box, shade);
  painter.restore();
  if (_stage) painter.strokePath(shape, QPen(QColor(255, 255, 255, 204), 1));

  const int margin = 8;
  QFont bold = font();
  bold.setBold(true);
  const QFontMetrics boldMetrics(bold);
  const QFontMetrics metrics(font());
  int bottom = height() - margin;
  painter.setPen(QColor(255, 255, 255, 200));
  if (!_status.isEmpty() && !_stage) {
    painter.drawText(QPoint(margin, bottom - metrics.descent()),
                     metrics.elidedText(_status, Qt::ElideRight, width() - 2 * margin));
    // The name moves up by one line to stand above the status.
    bottom -= metrics.height();
  }
  int left = margin;
  int right = width() - margin;
  if (_stage) {
    painter.setBrush(QColor(0x44, 0xD7, 0xA0));
    painter.setPen(Qt::NoPen);
    const int dot = 7;
    painter.drawEllipse(QRect(left, bottom - boldMetrics.ascent() / 2 - dot / 2 - 1, dot, dot));
    left += dot + 5;
    if (_muted) {
      const int size = boldMetrics.height();
      mavuPaintIcon(painter, QRectF(right - size, bottom - size, size, size),
                    QStringLiteral("mic_off"), Qt::white);
      // Narrows the room for the name, so that it is shortened before the microphone and not drawn
      // under it.
      right -= size + 4;
    }
    const int corner = 16;
    mavuPaintIcon(painter, QRectF(width() - margin - corner, margin, corner, corner),
                  _camera ? QStringLiteral("videocam") : QStringLiteral("call"), Qt::white);
  }
  painter.setFont(bold);
  painter.setPen(Qt::white);
  painter.drawText(QPoint(left, bottom - boldMetrics.descent()),
                   boldMetrics.elidedText(_name, Qt::ElideRight, right - left));
}
