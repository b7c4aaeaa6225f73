/*
 * Paints a post's photos, badge and dots in one widget without children. Loading starts from
 * painting: paintEvent() requests the current link, the answer lands in the image and failure
 * tables, and a repaint shows it. So only photos that were actually on view are fetched.
 * setPhotos() and setIndex() keep the index within the list, which painting relies on when it
 * reads the current link.
 */
#include "screens/feed/mavu_post_photos.h"

#include <QtCore/QUrl>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>

#include "screens/feed/mavu_feed_texts.h"
#include "services/appearance/mavu_image_loader.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_cover_rect.h"
#include "widgets/common/mavu_icons.h"

namespace {
// The dots start 12 px below the photo and are 5 px high: 12 + 5 = 17.
constexpr int kDotsHeight = 17;
}  // namespace

MavuPostPhotos::MavuPostPhotos(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("postPhotos"));
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// An empty list puts the index back to 0. Loaded images and failures are kept by link, so a link
// that returns in a later list is not fetched again.
void MavuPostPhotos::setPhotos(const QStringList& photos) {
  _photos = photos;
  // A record with fewer photos must not leave the badge at "5 / 3".
  _index = std::clamp(_index, 0, std::max(0, int(_photos.size()) - 1));
  setAccessibleName(mavuFeedText("Фотографии публикации"));
  // Gaining or losing the dots changes the wanted height by 17 px, so the layout has to ask again.
  updateGeometry();
  update();
}

// Stops at both ends instead of wrapping: with three photos, index 3 becomes 2. The empty list
// leaves first because clamp() needs a lower bound no greater than the upper one.
void MavuPostPhotos::setIndex(int index) {
  if (_photos.isEmpty()) return;
  const int clamped = std::clamp(index, 0, int(_photos.size()) - 1);
  if (clamped == _index) return;
  _index = clamped;
  update();
}

QString MavuPostPhotos::badgeText() const {
  if (_photos.size() < 2) return {};
  return QStringLiteral("%1 / %2").arg(_index + 1).arg(_photos.size());
}

bool MavuPostPhotos::currentFailed() const {
  // A link without an answer yet yields false, so loading does not count as failure.
  return !_photos.isEmpty() && _failed.value(_photos.at(_index));
}

int MavuPostPhotos::heightForWidth(int width) const {
  // A width of 480 gives 360, or 377 with the dots.
  return width * 3 / 4 + (showsDots() ? kDotsHeight : 0);
}

QSize MavuPostPhotos::sizeHint() const { return {480, heightForWidth(480)}; }

void MavuPostPhotos::request(const QString& link) {
  if (_images.contains(link)) return;
  // The empty entry goes in before the call and marks the link as asked; without it every repaint
  // during loading would start another request.
  _images.insert(link, QImage());
  mavuPreviewImage(this, QUrl(link), width(), devicePixelRatioF(),
                   [this, link](const QImage& picture) {
                     // Stored under the captured link, not the current index, because the user may
                     // have paged on by the time the answer arrives.
                     _images.insert(link, picture);
                     _failed.insert(link, picture.isNull());
                     update();
                   });
}

void MavuPostPhotos::paintEvent(QPaintEvent*) {
  if (_photos.isEmpty()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF block(0, 0, width(), width() * 3.0 / 4.0);
  const QString& link = _photos.at(_index);
  request(link);
  painter.save();
  // The covering image may be larger than the block. The restore() further down lifts this clip,
  // or the dots below the block would be cut away.
  painter.setClipRect(block);
  const QImage image = _images.value(link);
  if (!image.isNull()) {
    // Covers the block, cropping what overflows.
    painter.drawImage(mavuCoverRect(image.size(), block), image);
  } else {
    painter.fillRect(block, MavuColors::card2());
    if (_failed.value(link)) {
      const QColor muted = MavuColors::muted();
      // The icon spans 26 px above the centre to 6 below, and the text starts at 10, leaving a gap
      // of 4.
      mavuPaintIcon(painter, QRectF(block.center().x() - 16, block.center().y() - 26, 32, 32),
                    QStringLiteral("broken_image"), muted);
      QFont font = painter.font();
      font.setPixelSize(12);
      painter.setFont(font);
      painter.setPen(muted);
      painter.drawText(QRectF(block.left(), block.center().y() + 10, block.width(), 20),
                       Qt::AlignHCenter | Qt::AlignTop, mavuFeedText("Изображение недоступно"));
    }
  }
  painter.restore();
  const QString badge = badgeText();
  if (!badge.isEmpty()) {
    QFont font = painter.font();
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const qreal w = metrics.horizontalAdvance(badge) + 20;
    // The pill is the text plus 10 px at each end, held 12 px from the top and right edges.
    const QRectF pill(block.right() - 12 - w, 12, w, 24);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 138));
    painter.drawRoundedRect(pill, 12, 12);
    painter.setPen(Qt::white);
    painter.drawText(pill, Qt::AlignCenter, badge);
  }
  if (showsDots()) {
    const int n = int(_photos.size());
    // Each dot has 3 px on both sides: 11 for a small one, 24 for the current one. Three dots make
    // 2 * 11 + 18 + 6 = 46, so at a width of 480 the first starts at 217 + 3 = 220 and the last
    // ends at 260, centred on 240.
    const qreal total = (n - 1) * 11.0 + 18 + 3 * 2;
    qreal x = (width() - total) / 2.0 + 3;
    const qreal y = block.bottom() + 12;
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < n; ++i) {
      const qreal w = i == _index ? 18 : 5;
      painter.setBrush(i == _index ? MavuColors::secondary() : MavuColors::outline());
      painter.drawRoundedRect(QRectF(x, y, w, 5), 2.5, 2.5);
      x += w + 6;
    }
  }
  if (hasFocus()) {
    QPen ring(MavuColors::primary(), 2);
    painter.setPen(ring);
    painter.setBrush(Qt::NoBrush);
    // Inset by half the 2 px pen, so the ring stays within the photo's edges.
    painter.drawRect(block.adjusted(1, 1, -1, -1));
  }
}

// Handled keys return without the base call and stay accepted, even when paging is already at an
// end. Others go to QWidget, which passes them on to the parent.
void MavuPostPhotos::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left:
      setIndex(_index - 1);
      return;
    case Qt::Key_Right:
      setIndex(_index + 1);
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      Q_EMIT opened(_index);
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

void MavuPostPhotos::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing outside the widget cancels the click. The dots strip counts as inside and opens the
  // current photo too.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    Q_EMIT opened(_index);
}
