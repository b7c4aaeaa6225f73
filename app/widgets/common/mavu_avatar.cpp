/*
 * Checks the link, asks the image loader for a preview at the avatar's size and paints the result
 * in a circle, or a letter when there is no usable link. A request number ties each arriving image
 * to the latest link and radius. A loaded picture is drawn once into a cached round image, which
 * later paints copy until the picture, size, pixel ratio or background colour changes.
 */
#include "widgets/common/mavu_avatar.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "services/appearance/mavu_image_loader.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_cover_rect.h"
#include "widgets/common/mavu_kit.h"

MavuAvatar::MavuAvatar(QString name, QString pictureLink, qreal radius, QWidget* parent)
    : QWidget(parent), _name(std::move(name)), _radius(radius) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(_name);
  mavuRepaintOnThemeChange(this);
  setPictureLink(pictureLink);
}

void MavuAvatar::setName(const QString& name) {
  _name = name;
  setAccessibleName(name);
  update();
}

void MavuAvatar::setPictureLink(const QString& link) {
  const QUrl url(link, QUrl::StrictMode);
  _url = MavuImageLoader::isUsableLink(url) ? url : QUrl();
  // The old picture is dropped at once, so it is not shown under the new link while that one
  // loads.
  _picture = QImage();
  _round = QImage();
  requestPicture();
  update();
}

void MavuAvatar::setRadius(qreal radius) {
  _radius = radius;
  updateGeometry();
  // The current picture stays in use, scaled to the new radius, until the one requested here
  // arrives.
  requestPicture();
  update();
}

QString MavuAvatar::letter() const { return letterOf(_name); }

QString MavuAvatar::letterOf(const QString& name) {
  const QString first = mavuFirstGrapheme(name);
  return first.isEmpty() ? QStringLiteral("M") : first.toUpper();
}

QSize MavuAvatar::sizeHint() const {
  const int side = qCeil(_radius * 2);
  return {side, side};
}

void MavuAvatar::requestPicture() {
  // The number goes up before the empty link check, so clearing the link also makes an image still
  // on its way stale.
  const int request = ++_request;
  if (_url.isEmpty()) return;
  mavuPreviewImage(this, _url, _radius * 2, devicePixelRatioF(),
                   [this, request](const QImage& image) {
                     if (request != _request) return;
                     _picture = image;
                     _round = QImage();
                     update();
                   });
}

void MavuAvatar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const qreal side = 2 * _radius;
  const QRectF circle((width() - side) / 2, (height() - side) / 2, side, side);
  if (_url.isEmpty() || _picture.isNull()) {
    paint(painter, circle, _name, !_url.isEmpty(), _picture, font());
    return;
  }
  const qreal ratio = devicePixelRatioF();
  // Radius 20 at a device ratio of 1.5 gives a side of 40 and a cache of 60 pixels.
  const int pixels = qCeil(side * ratio);
  const QRgb background = MavuColors::card2().rgba();
  // A new picture resets _round to a null image of width 0, which fails the first test and forces
  // a redraw. The background belongs to the key because it shows through transparent parts of the
  // picture.
  if (_round.width() != pixels || _round.devicePixelRatio() != ratio ||
      _roundBackground != background) {
    _round = QImage(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    _round.setDevicePixelRatio(ratio);
    _round.fill(Qt::transparent);
    QPainter round(&_round);
    // The cache carries the device ratio, so this painter works in logical units and the circle is
    // given as side, not pixels.
    paint(round, QRectF(0, 0, side, side), _name, true, _picture, font());
    _roundBackground = background;
  }
  painter.drawImage(circle.topLeft(), _round);
}

void MavuAvatar::paint(QPainter& painter, const QRectF& circle, const QString& name, bool hasLink,
                       const QImage& picture, QFont font) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addEllipse(circle);
  painter.fillPath(clip, MavuColors::card2());
  if (hasLink) {
    // With a usable link the letter is never drawn, even while loading.
    if (!picture.isNull()) {
      painter.setClipPath(clip);
      const QRectF target = mavuCoverRect(picture.size(), circle);
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      painter.drawImage(target, picture);
    }
    painter.restore();
    return;
  }
  // The letter's height is 0.9 of the radius: a circle 40 wide gives 18 pixels. The lower bound of
  // 1 is there because Qt refuses a pixel size of 0.
  font.setPixelSize(qMax(1, qRound(circle.width() / 2 * 0.9)));
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(MavuColors::secondary());
  painter.drawText(circle, Qt::AlignCenter, letterOf(name));
  painter.restore();
}
