/*
 * Paints a row of attachment pages that can be turned by key, drag or sideways scroll, and a
 * preview of a single attachment; both draw through paintPage(). The pager keeps the current page
 * as a whole number and two fractional positions, one for the pages and one for the dots, which
 * painting turns into offsets and dot widths. Keys, scrolls and drags past the threshold end in
 * turnTo(), which animates both positions and emits pageTurned. jumpTo() sets all three values at
 * once and emits nothing.
 */
#include "screens/feed/mavu_composer_pager.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QStyleHints>

#include <algorithm>
#include <cmath>

#include "theme/mavu_colors.h"
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme.h"
#include "widgets/common/mavu_cover_rect.h"
#include "widgets/common/mavu_icons.h"

namespace {

constexpr int kSlideMs = 260;
constexpr int kDotsMs = 160;
// A drag past this share of the width turns the page; a shorter one springs back.
constexpr qreal kTurnShare = 0.2;

// Paints one attachment over `block`: a photo cropped to cover it, a video as
// a black block with a play icon and its name, a photo that did not decode as
// the broken-picture icon.
void paintPage(QPainter& painter, const QRectF& block, const MavuComposerPage& page,
               bool nameAtBottomLeft) {
  painter.save();
  painter.setClipRect(block);
  if (page.video) {
    painter.fillRect(block, Qt::black);
    // At most 64 pixels, or 40% of a low block: a height of 190 gives 64, a height of 100 gives
    // 40.
    const qreal icon = std::min<qreal>(64, block.height() * 0.4);
    const QRectF play(block.center().x() - icon / 2, block.center().y() - icon / 2 - 10, icon,
                      icon);
    mavuPaintIcon(painter, play, QStringLiteral("play_circle"), Qt::white);
    QFont font = painter.font();
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const QRectF line = nameAtBottomLeft
                            ? QRectF(block.left() + 12, block.bottom() - 30, block.width() - 24, 20)
                            : QRectF(block.left() + 12, play.bottom() + 6, block.width() - 24, 20);
    // Shortened to the line's width, which leaves 12 pixels free on each side of the block.
    const QString name = metrics.elidedText(page.name, Qt::ElideRight, line.width());
    const Qt::Alignment align =
        nameAtBottomLeft ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignHCenter | Qt::AlignVCenter;
    if (nameAtBottomLeft) {
      // A soft shadow keeps the name readable.
      painter.setPen(QColor(0, 0, 0, 160));
      painter.drawText(line.translated(0, 1), align, name);
    }
    painter.setPen(Qt::white);
    painter.drawText(line, align, name);
  } else if (!page.picture.isNull()) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The covering rectangle may reach past the block; the clip cuts off the excess.
    painter.drawImage(mavuCoverRect(page.picture.size(), block), page.picture);
  } else {
    painter.fillRect(block, MavuColors::card2());
    // Until decoding ends the plain background stands alone, so the broken-picture icon does not
    // flash up for a photo still on its way.
    if (!page.decoding) {
      mavuPaintIcon(painter, QRectF(block.center().x() - 20, block.center().y() - 20, 40, 40),
                    QStringLiteral("broken_image"), MavuColors::muted());
    }
  }
  painter.restore();
}

QPainterPath rounded(const QRectF& rect, qreal radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

}  // namespace

MavuComposerPager::MavuComposerPager(QWidget* parent)
    : QWidget(parent), _slide(new QVariantAnimation(this)), _dotSlide(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("composerPager"));
  // Focus by Tab and by click, which the arrow keys depend on.
  setFocusPolicy(Qt::StrongFocus);
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  _slide->setDuration(kSlideMs);
  _slide->setEasingCurve(QEasingCurve::OutCubic);
  connect(_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _position = value.toReal();
    update();
  });
  _dotSlide->setDuration(kDotsMs);
  _dotSlide->setEasingCurve(QEasingCurve::OutCubic);
  connect(_dotSlide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _dots = value.toReal();
    update();
  });
}

// When the current page no longer exists, the last one left is shown without a slide or a
// pageTurned signal: at index 4 with two pages left it becomes 1. An empty list gives index 0.
void MavuComposerPager::setPages(QList<MavuComposerPage> pages) {
  _pages = std::move(pages);
  const int last = std::max(0, count() - 1);
  if (_current > last) jumpTo(last);
  update();
}

bool MavuComposerPager::isSliding() const {
  return _dragging || _slide->state() == QAbstractAnimation::Running;
}

// The animations are stopped first, because their next step would overwrite the positions set
// here.
void MavuComposerPager::jumpTo(int index) {
  _current = std::clamp(index, 0, std::max(0, count() - 1));
  _slide->stop();
  _dotSlide->stop();
  _position = _current;
  _dots = _current;
  update();
}

// An index past either end is clamped, so turning on from the last page just settles it again and
// emits nothing. The current page changes at once, before the signal; the animation only catches
// up.
void MavuComposerPager::turnTo(int index) {
  const int target = std::clamp(index, 0, std::max(0, count() - 1));
  const bool turned = target != _current;
  _current = target;
  slide(target);
  if (turned) {
    moveDots(target);
    Q_EMIT pageTurned(target);
  }
}

// Starts from wherever the pages are, so a released drag goes on from, say, 1.35 to 2 without a
// jump. With reduced motion or while hidden it goes straight to the end.
void MavuComposerPager::slide(qreal to) {
  _slide->stop();
  if (mavuReducedMotion() || !isVisible()) {
    _position = to;
    update();
    return;
  }
  _slide->setStartValue(_position);
  _slide->setEndValue(to);
  _slide->start();
}

// Separate from slide() because the dots move only when a page is turned, not along with a drag.
void MavuComposerPager::moveDots(int to) {
  _dotSlide->stop();
  if (mavuReducedMotion() || !isVisible()) {
    _dots = to;
    update();
    return;
  }
  _dotSlide->setStartValue(_dots);
  _dotSlide->setEndValue(qreal(to));
  _dotSlide->start();
}

void MavuComposerPager::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF area(rect());
  painter.setClipPath(rounded(area, 18));
  painter.fillRect(area, MavuColors::card2());
  for (int i = 0; i < count(); ++i) {
    // At position 1.25 and a width of 400, page 1 is drawn at -100 and page 2 at 300; pages a full
    // width away or more are skipped.
    const qreal offset = (i - _position) * area.width();
    if (std::abs(offset) >= area.width()) continue;
    paintPage(painter, area.translated(offset, 0), _pages.at(i), false);
  }
  if (count() > 1) paintDots(painter);
  painter.setClipping(false);
  if (hasFocus()) {
    // The pen is centred on its path, so insetting by 1 keeps the whole 2-pixel ring inside the
    // widget.
    painter.setPen(QPen(MavuColors::primary(), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(rounded(area.adjusted(1, 1, -1, -1), 17));
  }
}

void MavuComposerPager::paintDots(QPainter& painter) {
  // The current dot is 15 wide and nearly white, the others 5 wide at half
  // strength; between two pages the widths and strengths blend.
  QList<qreal> widths;
  qreal total = 0;
  for (int i = 0; i < count(); ++i) {
    // Halfway between two pages both dots get 0.5 and are 10 wide. Together that is still 15 + 5,
    // so the row keeps its total width and does not shift.
    const qreal nearness = std::max<qreal>(0, 1 - std::abs(i - _dots));
    widths.append(5 + 10 * nearness);
    total += widths.last();
  }
  total += 6.0 * (count() - 1);
  qreal x = (width() - total) / 2;
  const qreal y = height() - 14;
  painter.setPen(Qt::NoPen);
  for (int i = 0; i < count(); ++i) {
    const qreal nearness = std::max<qreal>(0, 1 - std::abs(i - _dots));
    painter.setBrush(mavuWithOpacity(Qt::white, 0.52 + (0.95 - 0.52) * nearness));
    painter.drawRoundedRect(QRectF(x, y, widths.at(i), 5), 2.5, 2.5);
    x += widths.at(i) + 6;
  }
}

void MavuComposerPager::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // In a right-to-left layout the comparison swaps the keys, and Left goes forward.
    const bool forward = (event->key() == Qt::Key_Right) != rtl;
    turnTo(_current + (forward ? 1 : -1));
    return;
  }
  QWidget::keyPressEvent(event);
}

void MavuComposerPager::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || count() == 0) return QWidget::mousePressEvent(event);
  _press = event->position();
  // Kept as a fraction, since the press may catch a page in the middle of a slide.
  _pressPosition = _position;
  _dragging = false;
  _slide->stop();
}

void MavuComposerPager::mouseMoveEvent(QMouseEvent* event) {
  if (!_press || width() <= 0) return;
  const qreal dx = event->position().x() - _press->x();
  if (!_dragging && std::abs(dx) < QGuiApplication::styleHints()->startDragDistance()) return;
  _dragging = true;
  // A little give past either end, then the spring back.
  const qreal last = count() - 1;
  // Always reckoned from the press, not added up move by move. Dragging 100 pixels to the left at
  // a width of 400 takes position 1 to 1.25.
  _position = std::clamp(_pressPosition - dx / width(), -kTurnShare, last + kTurnShare);
  update();
}

void MavuComposerPager::mouseReleaseEvent(QMouseEvent* event) {
  if (!_press) return QWidget::mouseReleaseEvent(event);
  _press.reset();
  if (!_dragging) return;
  _dragging = false;
  // At a width of 400, dragging 100 pixels gives 0.25 and turns the page, while 60 gives 0.15 and
  // slides back. However long the drag, it turns one page at most.
  const qreal moved = _position - _current;
  if (moved > kTurnShare && _current + 1 < count()) {
    turnTo(_current + 1);
  } else if (moved < -kTurnShare && _current > 0) {
    turnTo(_current - 1);
  } else {
    slide(_current);
  }
}

void MavuComposerPager::wheelEvent(QWheelEvent* event) {
  // A sideways scroll (a touchpad's swipe) turns one page per notch.
  const QPoint delta = event->angleDelta();
  if (delta.x() == 0 || std::abs(delta.x()) < std::abs(delta.y())) {
    // Left unhandled, a mostly vertical scroll goes on to the parent, so a scrolling area around
    // the pager keeps working.
    event->ignore();
    return;
  }
  // Small touchpad steps are added up: four of 30 make the 120 of one notch. A negative sum goes
  // forward.
  _wheel += delta.x();
  if (std::abs(_wheel) >= 120) {
    turnTo(_current + (_wheel < 0 ? 1 : -1));
    _wheel = 0;
  }
  event->accept();
}

MavuComposerPreviewMedia::MavuComposerPreviewMedia(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("composerPreviewMedia"));
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // Layouts call heightForWidth() only when the size policy says so.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void MavuComposerPreviewMedia::setPage(MavuComposerPage page) {
  // Compared before the move replaces the old page. Only a change between photo and video changes
  // the height formula, so only then is the layout told.
  const bool reshaped = page.video != _page.video;
  _page = std::move(page);
  if (reshaped) updateGeometry();
  update();
}

// A video has a fixed height; a photo's follows the width, so 345 gives 300.
int MavuComposerPreviewMedia::heightForWidth(int width) const {
  return _page.video ? 190 : qRound(width / 1.15);
}

void MavuComposerPreviewMedia::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Uses the height from the formula and not the widget's own, so the block keeps its shape if the
  // layout gives more room.
  const QRectF block(0, 0, width(), heightForWidth(width()));
  painter.setClipPath(rounded(block, 14));
  paintPage(painter, block, _page, true);
}
