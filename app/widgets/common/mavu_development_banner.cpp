/*
 * Shows a heading and an explanation beside a swaying robot on a gradient panel. The robot's body
 * is painted once into a shared image; its face is drawn live over it from a pose computed from
 * the cycle's moment, 0 to 1. arrange chooses between a row and a stack from the width, and
 * heightForWidth repeats the same choice and sums, so the two must change together. Showing,
 * hiding and a changed motion setting all end in Mechanic::follow, which alone starts, pauses or
 * stops the animation.
 */
#include "widgets/common/mavu_development_banner.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QtMath>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRadialGradient>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_text_scale.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_common_texts.h"

namespace {

constexpr int kCycleMs = 6000;
constexpr int kSpacing = 8;
constexpr qreal kRadius = 22;
// The picture is drawn once at this width whatever the banner's size.
constexpr int kPictureWidth = 640;

// The curve is built on the first call and reused, as several pulses are computed for each frame.
qreal easeInOut(qreal x) {
  static const QEasingCurve curve(QEasingCurve::InOutCubic);
  return curve.valueForProgress(x);
}

// A rise and fall around the moment `centre` of the cycle.
qreal pulse(qreal t, qreal centre, qreal halfWidth) {
  // 1 at the centre, 0 from halfWidth away, eased between. With centre 0.49 and halfWidth 0.16, t
  // = 0.57 is half way out and gives 0.5.
  return easeInOut(qBound<qreal>(0, 1 - qAbs(t - centre) / halfWidth, 1));
}

// Narrow, or 20-point text grown past 30 points: mechanic on top.
bool stackedAt(int available) { return available < 225 || 20 * mavuTextScale() > 30; }

// Pixel sizes follow the text scale: 20 at a scale of 1.5 becomes 30. The scale is read when the
// font is made, so a later change needs a new font.
QFont bannerFont(qreal pixels, int weight) {
  QFont font;
  font.setPixelSize(qRound(pixels * mavuTextScale()));
  font.setWeight(static_cast<QFont::Weight>(weight));
  return font;
}

}  // namespace

// Painted on the first call and shared by every banner. Positions are fractions of the side s, and
// the parts go from back to front, so later ones cover the edges of earlier ones. The face is left
// out because it changes with each frame.
const QImage& mavuRobotPicture() {
  static const QImage picture = [] {
    const qreal s = kPictureWidth;
    QImage image(kPictureWidth, kPictureWidth, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QColor shell(0xFF, 0xFF, 0xFF);
    const QColor shade(0xC9, 0xCF, 0xF2);
    const QColor dark(0x1B, 0x1F, 0x3A);
    // Body.
    QLinearGradient body(QPointF(0, s * 0.62), QPointF(0, s));
    body.setColorAt(0, shade);
    body.setColorAt(1, QColor(0x8E, 0x95, 0xD6));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(s * 0.24, s * 0.66, s * 0.52, s * 0.34), s * 0.12, s * 0.12);
    // Chest light.
    p.setBrush(QColor(0x80, 0xF6, 0xFF));
    p.drawEllipse(QPointF(s * 0.5, s * 0.8), s * 0.035, s * 0.035);
    // Wrench held at the side.
    p.setBrush(QColor(0xF5, 0xB9, 0x42));
    // The wrench is drawn around its own origin and tilted as a whole; save and restore keep the
    // tilt from the parts that follow.
    p.save();
    p.translate(s * 0.8, s * 0.74);
    p.rotate(-35);
    p.drawRoundedRect(QRectF(-s * 0.025, -s * 0.02, s * 0.05, s * 0.22), s * 0.02, s * 0.02);
    QPainterPath jaw;
    jaw.addEllipse(QPointF(0, -s * 0.03), s * 0.07, s * 0.07);
    QPainterPath gap;
    gap.addRect(QRectF(-s * 0.025, -s * 0.11, s * 0.05, s * 0.08));
    // The disc's top is at -0.10 s and the gap runs from -0.11 s to the disc's centre at -0.03 s,
    // so it cuts an open notch.
    p.drawPath(jaw.subtracted(gap));
    p.restore();
    // Antenna.
    p.setBrush(shade);
    // The rod ends at 0.18 s, just below the head's top edge at 0.17 s; the head is painted over
    // it, so no gap shows between them.
    p.drawRect(QRectF(s * 0.49, s * 0.08, s * 0.02, s * 0.1));
    p.setBrush(QColor(0xF0, 0xA6, 0xFF));
    p.drawEllipse(QPointF(s * 0.5, s * 0.08), s * 0.035, s * 0.035);
    // Head and visor.
    QLinearGradient head(QPointF(0, s * 0.16), QPointF(0, s * 0.64));
    head.setColorAt(0, shell);
    head.setColorAt(1, shade);
    p.setBrush(head);
    p.drawRoundedRect(QRectF(s * 0.17, s * 0.17, s * 0.66, s * 0.48), s * 0.2, s * 0.2);
    p.setBrush(dark);
    p.drawRoundedRect(QRectF(s * 0.24, s * 0.25, s * 0.52, s * 0.32), s * 0.14, s * 0.14);
    // Ears.
    p.setBrush(QColor(0x8E, 0x95, 0xD6));
    p.drawRoundedRect(QRectF(s * 0.12, s * 0.33, s * 0.07, s * 0.16), s * 0.03, s * 0.03);
    p.drawRoundedRect(QRectF(s * 0.81, s * 0.33, s * 0.07, s * 0.16), s * 0.03, s * 0.03);
    return image;
  }();
  return picture;
}

namespace {}  // namespace

// Uses the same square of side s as the picture, so its fractions have to stay within the visor,
// 0.24 to 0.76 across and 0.25 to 0.57 down. Changes the painter's pen and brush and does not
// restore them.
void mavuPaintMechanicFace(QPainter& p, qreal s, const MavuMechanicPose& pose) {
  // A glance moves both eyes right and up by the same distance: 3.2 pixels at full glance with a
  // side of 160.
  const qreal look = pose.glance * s * 0.02;
  const qreal eyeY = s * 0.39 - look;
  const qreal eyeHalf = s * 0.055 * (1 - 0.12 * pose.glance);
  // The arc's rise; a blink flattens it into a line.
  const qreal rise = s * 0.04 * (1 - pose.blink) * (1 - 0.25 * pose.glance);
  for (const qreal cx : {s * 0.39 + look, s * 0.61 + look}) {
    QPainterPath eye;
    // A quadratic curve reaches half way to its control point. From ends rise / 2 below eyeY and a
    // control point 1.5 rise above it, the top comes out rise / 2 above, so the arc is exactly
    // rise high and centred on eyeY.
    eye.moveTo(cx - eyeHalf, eyeY + rise / 2);
    eye.quadTo(QPointF(cx, eyeY - rise * 1.5), QPointF(cx + eyeHalf, eyeY + rise / 2));
    p.setBrush(Qt::NoBrush);
    // Each eye is stroked twice along one path: a wide translucent line as the glow, then a thin
    // opaque one on top.
    p.setPen(QPen(QColor::fromRgba(0xA52BA7FF), s * 0.035, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(eye);
    p.setPen(QPen(QColor::fromRgba(0xFF80F6FF), s * 0.014, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(eye);
  }
  // The smile: a crescent that widens and deepens.
  const qreal half = s * (0.05 + 0.02 * pose.smile);
  const qreal depth = s * (0.035 + 0.02 * pose.smile);
  const qreal top = s * 0.47;
  QPainterPath smile;
  smile.moveTo(s * 0.5 - half, top);
  // The lower edge sinks by depth and the upper edge, drawn on the way back, by 0.4 of it; the
  // area between them is the crescent.
  smile.quadTo(QPointF(s * 0.5, top + depth * 2), QPointF(s * 0.5 + half, top));
  smile.quadTo(QPointF(s * 0.5, top + depth * 0.8), QPointF(s * 0.5 - half, top));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(0xFF8DEEFF));
  p.drawPath(smile);
  // Blush: three slanted strokes on each cheek.
  p.setPen(QPen(QColor::fromRgba(0xFFF0A6FF), s * (0.008 + 0.005 * pose.smile), Qt::SolidLine,
                Qt::RoundCap));
  for (const qreal cx : {s * 0.3, s * 0.7}) {
    // Puts the strokes 0.02 s apart, the middle one on the cheek's centre.
    for (int i = -1; i <= 1; ++i) {
      const qreal x = cx + i * s * 0.02;
      p.drawLine(QPointF(x - s * 0.006, s * 0.485), QPointF(x + s * 0.006, s * 0.465));
    }
  }
}

namespace {}  // namespace

// The first value pulses twice in a cycle, each time for 0.032 of it, about 190 ms of the 6
// seconds; the other two pulse once. All are 0 at both ends of the cycle, so the loop closes
// without a jump and t = 0 serves as the resting face.
MavuMechanicPose mavuMechanicPose(qreal t) {
  return {qMax(pulse(t, 0.23, 0.016), pulse(t, 0.78, 0.016)), pulse(t, 0.49, 0.16),
          pulse(t, 0.88, 0.11)};
}

// A width of 360 gives 140; below about 251 the size stays at 98, above about 410 at 160.
int mavuMechanicSize(int availableWidth) { return qBound(98, qRound(availableWidth * 0.39), 160); }

// The swaying robot with its face. The motion is made on first use and runs
// only while the banner is visible and motion is allowed.
class MavuDevelopmentBanner::Mechanic : public QWidget {
 public:
  explicit Mechanic(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }

  void setSide(int side) {
    // arrange calls this on every resize, and setFixedSize makes the layout run again, so an
    // unchanged side stops here.
    if (side == _side) return;
    _side = side;
    setFixedSize(side, side);
    update();
  }
  int side() const { return _side; }

  // Runs the motion when it may, else holds it at rest.
  void follow(bool visible) {
    if (mavuReducedMotion()) {
      if (_motion) {
        // Stopping leaves the last value in _t, so it is set back to 0, where the robot stands
        // straight with its resting face.
        _motion->stop();
        _t = 0;
        update();
      }
      return;
    }
    if (!visible) {
      // Paused, not stopped, so the sway goes on from the same point when the banner is shown
      // again.
      if (_motion && _motion->state() == QAbstractAnimation::Running) _motion->pause();
      return;
    }
    if (!_motion) {
      _motion = new QVariantAnimation(this);
      _motion->setStartValue(0.0);
      _motion->setEndValue(1.0);
      _motion->setDuration(kCycleMs);
      _motion->setLoopCount(-1);
      connect(_motion, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _t = value.toReal();
        update();
      });
    }
    // A paused motion continues where it was; one stopped by reduced motion starts from the
    // beginning. A running one is left alone, so repeated calls do no harm to the cycle.
    if (_motion->state() == QAbstractAnimation::Paused) {
      _motion->resume();
    } else if (_motion->state() == QAbstractAnimation::Stopped) {
      _motion->start();
    }
  }

  bool moving() const { return _motion && _motion->state() == QAbstractAnimation::Running; }
  qreal t() const { return _t; }

 protected:
  void paintEvent(QPaintEvent*) override {
    const qreal s = _side;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QRadialGradient glow(QPointF(s / 2, s / 2), s * 0.49);
    glow.setColorAt(0, QColor::fromRgba(0x506554D8));
    glow.setColorAt(1, QColor::fromRgba(0x004F42A0));
    // Filled before the transform is set, so the glow stays still while the robot sways.
    p.fillRect(rect(), glow);

    // One sine drives turn, tilt and lift together. It is 0 at both ends of the cycle, so the loop
    // has no visible seam.
    const qreal w = qSin(2 * M_PI * _t);
    const qreal turn = 0.14 * w;
    // Rotation about the vertical axis seen with a slight perspective, then a
    // small tilt in the picture plane, about the centre; raised with the sway.
    const QTransform perspective(qCos(turn), 0, -0.0018 * qSin(turn), 0, 1, 0, 0, 0, 1);
    QTransform sway;
    sway.rotateRadians(0.035 * w);
    const QTransform toCentre = QTransform::fromTranslate(-s / 2, -s / 2);
    const QTransform back = QTransform::fromTranslate(s / 2, s / 2 - 0.018 * s * w);
    // QTransform products apply from left to right: the centre moves to the origin, turns and
    // tilts there, and moves back. In another order the robot would swing about its corner. The
    // lift at full sway is 0.018 of the side, 2.9 pixels for 160.
    p.setTransform(toCentre * perspective * sway * back);
    p.drawImage(QRectF(0, 0, s, s), mavuRobotPicture());
    // Drawn under the same transform as the picture, so the face stays on the visor.
    mavuPaintMechanicFace(p, s, mavuMechanicPose(_t));
  }

 private:
  int _side = 0;
  QVariantAnimation* _motion = nullptr;
  qreal _t = 0;
};

MavuDevelopmentBanner::MavuDevelopmentBanner(QString text, QWidget* parent)
    : QWidget(parent), _text(std::move(text)) {
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  _heading = new QLabel(this);
  _heading->setTextFormat(Qt::PlainText);
  _heading->setWordWrap(true);
  _heading->setFont(bannerFont(20, 800));
  _heading->setStyleSheet(QStringLiteral("color: #FFFFFF; background: transparent;"));
  _explanation = new QLabel(_text, this);
  _explanation->setTextFormat(Qt::PlainText);
  _explanation->setWordWrap(true);
  _explanation->setFont(bannerFont(13, 400));
  _explanation->setStyleSheet(QStringLiteral("color: #CFCEE8; background: transparent;"));
  _mechanic = new Mechanic(this);

  _texts = new QVBoxLayout;
  _texts->setContentsMargins(0, 0, 0, 0);
  _texts->setSpacing(4);
  // The two lines stay together, centred against the mechanic.
  _texts->addStretch(1);
  _texts->addWidget(_heading);
  _texts->addWidget(_explanation);
  _texts->addStretch(1);
  _row = new QBoxLayout(QBoxLayout::LeftToRight, this);
  _row->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  _row->setSpacing(kSpacing);
  // The banner restacks when narrow, so the row's needs are no minimum.
  _row->setSizeConstraint(QLayout::SetNoConstraint);
  _row->addLayout(_texts, 1);
  _row->addWidget(_mechanic, 0, Qt::AlignVCenter);
  // Arranged for the width sizeHint assumes, until the first resize brings the real one.
  arrange(400);

  // Run once now and again on each theme change: the heading is looked up anew and both fonts are
  // rebuilt at the current text scale. The explanation keeps the caller's text.
  const auto retext = [this] {
    _heading->setText(mavuCommonText(QStringLiteral("В активной разработке")));
    _heading->setFont(bannerFont(20, 800));
    _explanation->setFont(bannerFont(13, 400));
  };
  retext();
  mavuOnThemeChange(this, retext);
  mavuOnReducedMotionChange(this, [this] { followMotionSetting(); });
}

int MavuDevelopmentBanner::mechanicSize() const { return _mechanic->side(); }
bool MavuDevelopmentBanner::moving() const { return _mechanic->moving(); }
qreal MavuDevelopmentBanner::motion() const { return _mechanic->t(); }

// The robot's size follows every width, but the row is rebuilt only when the stacking flips. At
// normal text size 224 available pixels stack and 225 do not.
void MavuDevelopmentBanner::arrange(int width) {
  const int available = qMax(0, width - 2 * kPadding);
  _mechanic->setSide(mavuMechanicSize(available));
  const bool stacked = stackedAt(available);
  if (stacked == _stacked && _row->count() == 2) return;
  _stacked = stacked;
  const Qt::Alignment align = stacked ? Qt::AlignHCenter : Qt::AlignLeft;
  _heading->setAlignment(align);
  _explanation->setAlignment(align);
  // Stacked: mechanic first, then the texts; in a row the mechanic ends it.
  _row->removeWidget(_mechanic);
  // Taking the text layout out does not delete it or its labels, so it can be added again in the
  // new order.
  _row->removeItem(_texts);
  _row->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
  if (stacked) {
    _row->addWidget(_mechanic, 0, Qt::AlignHCenter);
    _row->addLayout(_texts, 1);
  } else {
    _row->addLayout(_texts, 1);
    _row->addWidget(_mechanic, 0, Qt::AlignVCenter);
  }
}

// Adds up what arrange will lay out: stacked, the heights follow one another; in a row the taller
// of robot and texts decides. The 4 is the spacing set on _texts and has to match it.
int MavuDevelopmentBanner::heightForWidth(int width) const {
  const int available = qMax(0, width - 2 * kPadding);
  const int side = mavuMechanicSize(available);
  if (stackedAt(available)) {
    return 2 * kPadding + side + kSpacing + _heading->heightForWidth(available) + 4 +
           _explanation->heightForWidth(available);
  }
  // A row has at least 225 pixels at this point, which leaves 225 - 98 - 8 = 119 for the texts.
  const int textWidth = qMax(1, available - side - kSpacing);
  const int texts =
      _heading->heightForWidth(textWidth) + 4 + _explanation->heightForWidth(textWidth);
  return 2 * kPadding + qMax(side, texts);
}

QSize MavuDevelopmentBanner::sizeHint() const { return {400, heightForWidth(400)}; }

QSize MavuDevelopmentBanner::minimumSizeHint() const {
  // The inner width is then exactly the smallest robot, 98, which is below 225, so the height is
  // that of the stacked form.
  const int narrow = 2 * kPadding + mavuMechanicSize(0);
  return {narrow, heightForWidth(narrow)};
}

void MavuDevelopmentBanner::resizeEvent(QResizeEvent* event) {
  arrange(width());
  QWidget::resizeEvent(event);
}

void MavuDevelopmentBanner::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  followMotionSetting();
}

void MavuDevelopmentBanner::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Passes false outright, so the pause does not depend on what isVisible reports while hiding.
  _mechanic->follow(false);
}

// Serves both showing and a changed setting: a visible banner starts moving when motion is allowed
// again, a hidden one waits until it is shown.
void MavuDevelopmentBanner::followMotionSetting() { _mechanic->follow(isVisible()); }

void MavuDevelopmentBanner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Half a pixel inside, so the one-pixel border falls on whole pixels and none of it is cut off
  // at the widget's edge.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QLinearGradient fill(box.topLeft(), box.bottomRight());
  fill.setColorAt(0, QColor::fromRgb(0x252341));
  fill.setColorAt(0.5, QColor::fromRgb(0x192038));
  fill.setColorAt(1, QColor::fromRgb(0x272042));
  p.setBrush(fill);
  p.setPen(QPen(QColor::fromRgb(0x454069), 1));
  p.drawRoundedRect(box, kRadius, kRadius);
}
