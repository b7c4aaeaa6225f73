#include "widgets/common/mavu_avatar.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "services/appearance/mavu_image_loader.h"
#include "theme/mavu_colors.h"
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
  _picture = QImage();
  requestPicture();
  update();
}

void MavuAvatar::setRadius(qreal radius) {
  _radius = radius;
  updateGeometry();
  requestPicture();
  update();
}

QString MavuAvatar::letter() const {
  const QString first = mavuFirstGrapheme(_name);
  return first.isEmpty() ? QStringLiteral("M") : first.toUpper();
}

QSize MavuAvatar::sizeHint() const {
  const int side = qCeil(_radius * 2);
  return {side, side};
}

void MavuAvatar::requestPicture() {
  const int request = ++_request;
  if (_url.isEmpty()) return;
  mavuPreviewImage(this, _url, _radius * 2, devicePixelRatioF(),
                   [this, request](const QImage& image) {
                     if (request != _request) return;
                     _picture = image;
                     update();
                   });
}

void MavuAvatar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal side = 2 * _radius;
  const QRectF circle((width() - side) / 2, (height() - side) / 2, side, side);
  QPainterPath clip;
  clip.addEllipse(circle);
  painter.fillPath(clip, MavuColors::card2());
  if (!_url.isEmpty()) {
    // With a usable link the letter is never drawn, even while loading.
    if (!_picture.isNull()) {
      painter.setClipPath(clip);
      const QSizeF cover =
          QSizeF(_picture.size()).scaled(circle.size(), Qt::KeepAspectRatioByExpanding);
      const QRectF target(circle.center().x() - cover.width() / 2,
                          circle.center().y() - cover.height() / 2, cover.width(), cover.height());
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      painter.drawImage(target, _picture);
    }
    return;
  }
  QFont font = this->font();
  font.setPixelSize(qMax(1, qRound(_radius * 0.9)));
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(MavuColors::secondary());
  painter.drawText(circle, Qt::AlignCenter, letter());
}
