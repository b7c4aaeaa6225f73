/*
 * Draws pictures cropped to fill their box, with a placeholder that fades out as the picture fades
 * in. A new link clears the old image and asks the loader at once, or waits for a resize if the
 * box is still empty. The answer comes through a callback that stores the image, starts the fade
 * and repaints; painting itself starts no loading. A helper that breaks a name into two lines and
 * a gradient veil complete the set.
 */
#include "screens/cinema/cinema_picture.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <memory>

#include "screens/cinema/cinema_image_fade.h"
#include "services/appearance/mavu_image_loader.h"
#include "theme/cinema_colors.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_icons.h"

// Text that fits the width is drawn unchanged on one line. Otherwise words are added to the first
// line until the next one would overflow, and the rest goes to the second.
void cinemaPaintTwoLines(QPainter& painter, const QRect& box, const QString& text,
                         const QFont& font, qreal lineHeight) {
  painter.setFont(font);
  const QFontMetrics metrics(font);
  QString first = text;
  QString second;
  if (metrics.horizontalAdvance(first) > box.width()) {
    // The longest run of whole words that fits goes on the first line.
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    first.clear();
    qsizetype used = 0;
    for (; used < words.size(); ++used) {
      const QString longer = first.isEmpty() ? words.at(used) : first + u' ' + words.at(used);
      if (metrics.horizontalAdvance(longer) > box.width()) break;
      first = longer;
    }
    // Not even the first word fits: the whole text is cut on one line and there is no second.
    if (first.isEmpty()) {
      first = metrics.elidedText(text, Qt::ElideRight, box.width());
    } else {
      // `used` is the index of the first word that did not fit.
      second = words.mid(used).join(QLatin1Char(' '));
    }
  }
  painter.drawText(QRect(box.left(), box.top(), box.width(), metrics.height()),
                   Qt::AlignLeft | Qt::AlignTop, first);
  if (second.isEmpty()) return;
  // With a font height of 20 and a factor of 1.25 the second line starts 25 px below the first.
  painter.drawText(QRect(box.left(), box.top() + qRound(metrics.height() * lineHeight), box.width(),
                         metrics.height()),
                   Qt::AlignLeft | Qt::AlignTop,
                   metrics.elidedText(second, Qt::ElideRight, box.width()));
}

CinemaPicture::CinemaPicture(QWidget* parent) : QWidget(parent), _fade(new CinemaImageFade(this)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Without an image this is 0 whatever the fade says, so the placeholder shows whole.
qreal CinemaPicture::opacity() const { return _image.isNull() ? 0 : _fade->opacity(); }

void CinemaPicture::setLink(const QString& link, int decodeWidth) {
  // The same link and width change nothing, not even after a failed load; repeated calls therefore
  // neither restart the fade nor load again.
  if (link == _link && decodeWidth == _decodeWidth) return;
  _link = link;
  _decodeWidth = decodeWidth;
  _image = QImage();
  _fade->reset();
  // Must be cleared before request(), which returns early while it is set.
  _requested = false;
  request();
  update();
}

void CinemaPicture::setRadius(qreal radius) {
  _radius = radius;
  update();
}

void CinemaPicture::setPlayMark(int veilAlpha, qreal markSize) {
  _veil = veilAlpha;
  _mark = markSize;
  update();
}

void CinemaPicture::setVerticalAlignment(qreal alignment) {
  _alignment = std::clamp(alignment, -1.0, 1.0);
  update();
}

void CinemaPicture::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Makes up for a link set while the box had no size; once a request is out this does nothing.
  request();
}

void CinemaPicture::request() {
  if (_requested || _link.isEmpty() || size().isEmpty()) return;
  const QUrl url(_link);
  if (!MavuImageLoader::isUsableLink(url)) return;
  _requested = true;
  // Without a given width, a box of 160 × 90 asks for 160 logical pixels.
  const int logical = _decodeWidth > 0 ? _decodeWidth : std::max(width(), height());
  const qreal ratio = devicePixelRatioF();
  QPointer<CinemaPicture> self(this);
  // The loader answers at once from memory: such a picture does not fade.
  auto asking = std::make_shared<bool>(true);
  // `asking` is still true if the callback runs inside this call, and false if it runs later; that
  // tells the fade whether the picture was there at once. It is shared because the callback can
  // outlive this function.
  MavuImageLoader::instance().request(url, MavuImageLoader::previewSide(logical, ratio, 1200), this,
                                      [self, asking](const QImage& image) {
                                        // The widget may have been destroyed before a late answer.
                                        if (!self) return;
                                        self->_image = image;
                                        if (!image.isNull()) self->_fade->arrived(*asking);
                                        self->update();
                                      });
  *asking = false;
}

void CinemaPicture::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (_radius > 0) {
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), _radius, _radius);
    // Clips everything below, the background and the play veil included, so the corners stay
    // unpainted.
    painter.setClipPath(clip);
  }
  painter.fillRect(rect(), MavuColors::card2());
  const qreal shown = opacity();
  // Placeholder and picture share the opacity: at 0.3 the film mark is drawn at 0.7. A fully shown
  // picture skips the placeholder.
  if (shown < 1) {
    painter.setOpacity(1 - shown);
    paintPlaceholder(painter);
    painter.setOpacity(1);
  }
  if (!_image.isNull()) {
    painter.setOpacity(shown);
    const QSizeF box(size());
    // The picture covers the box and the excess is cropped. An image of 400 × 600 in a box of 200
    // × 100 scales to 200 × 300 and leaves 200 px spare: alignment -1 puts its top at 0, 0 at -100
    // and 1 at -200.
    const QSizeF scaled = QSizeF(_image.size()).scaled(box, Qt::KeepAspectRatioByExpanding);
    const qreal spareY = scaled.height() - box.height();
    const QRectF target(QPointF((box.width() - scaled.width()) / 2, -spareY * (_alignment + 1) / 2),
                        scaled);
    painter.drawImage(target, _image);
    painter.setOpacity(1);
  }
  // A mark size of 0 turns off the dark veil too, whatever its alpha.
  if (_mark > 0) {
    painter.fillRect(rect(), QColor(0, 0, 0, _veil));
    mavuPaintIcon(painter,
                  QRectF(width() / 2.0 - _mark / 2, height() / 2.0 - _mark / 2, _mark, _mark),
                  QStringLiteral("play_arrow"), Qt::white);
  }
}

void CinemaPicture::paintPlaceholder(QPainter& painter) {
  // 60 % of the shorter side, at most 44: a box 50 px high gets a 30 px mark.
  const qreal side = std::min<qreal>(44, std::min(width(), height()) * 0.6);
  mavuPaintIcon(painter, QRectF(width() / 2.0 - side / 2, height() / 2.0 - side / 2, side, side),
                QStringLiteral("movie"), CinemaColors::accent());
}

// `stops` is called at each paint without a check, so it must not be empty, and what it captures
// must outlive the veil.
CinemaVeil::CinemaVeil(std::function<QGradientStops()> stops, QWidget* parent)
    : QWidget(parent), _stops(std::move(stops)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CinemaVeil::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QLinearGradient gradient(QPointF(0, 0), QPointF(0, height()));
  gradient.setStops(_stops());
  painter.fillRect(rect(), gradient);
}
