/*
 * Draws four bars with labels and moves them smoothly when the job reaches another step. _current
 * holds the step, target() derives the resting look of the bars from it, and the animation blends
 * from _from to that look into _shown. Painting reads only _shown for the bars' state, so a change
 * must either run the animation or set _shown directly.
 */
#include "widgets/studio/studio_stage_strip.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "services/music/mavu_song_phases.h"
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme.h"
#include "widgets/common/mavu_kit.h"

namespace {

// Blends each channel, alpha included, in a straight line: t = 0 gives a, t = 1 gives b.
QColor mix(const QColor& a, const QColor& b, qreal t) {
  return QColor::fromRgbF(
      a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
      a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

}  // namespace

StudioStageStrip::StudioStageStrip(std::optional<QString> phase, QWidget* parent)
    : QWidget(parent), _current(MavuSongPhase::stageOf(phase)) {
  // A new strip starts at rest in its final look, without animating.
  _shown = target();
  _from = _shown;
  _animation.setDuration(kAnimationMs);
  _animation.setStartValue(0.0);
  _animation.setEndValue(1.0);
  _animation.setEasingCurve(QEasingCurve::OutCubic);
  connect(&_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    const qreal t = value.toReal();
    // The goal is worked out from _current on each tick, so _current must be set before the start.
    // Halfway through the time OutCubic gives 0.875, and a bar growing from 4 to 6 is then 5.75
    // high.
    const auto to = target();
    for (int i = 0; i < kSteps; ++i) {
      _shown[i].lit = _from[i].lit + (to[i].lit - _from[i].lit) * t;
      _shown[i].height = _from[i].height + (to[i].height - _from[i].height) * t;
    }
    update();
  });
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAccessibleName(_current ? stepName(*_current) : QString());
  mavuRepaintOnThemeChange(this);
}

QString StudioStageStrip::stepName(int step) {
  static const char* names[] = {"Идея", "Звук", "Проверка", "Готово"};
  return step >= 0 && step < kSteps ? QString::fromUtf8(names[step]) : QString();
}

// For step 2 the first three bars are lit and the heights are 4, 4, 6, 4; without a step all are
// unlit and 4 high.
std::array<StudioStageStrip::Bar, StudioStageStrip::kSteps> StudioStageStrip::target() const {
  std::array<Bar, kSteps> bars{};
  for (int i = 0; i < kSteps; ++i) {
    bars[i].lit = isLit(i) ? 1 : 0;
    bars[i].height = _current && *_current == i ? 6 : 4;
  }
  return bars;
}

void StudioStageStrip::setPhase(const std::optional<QString>& phase) {
  const std::optional<int> next = MavuSongPhase::stageOf(phase);
  // Steps are compared, not phase texts, so two phases of the same step do not restart the motion.
  if (next == _current) return;
  // Starting from what is on screen keeps the bars from jumping when a change arrives in
  // mid-animation.
  _from = _shown;
  _current = next;
  setAccessibleName(_current ? stepName(*_current) : QString());
  // start() does nothing on a running animation, so it is stopped first.
  _animation.stop();
  if (mavuReducedMotion() || !isVisible()) {
    _shown = target();
    update();
    return;
  }
  _animation.start();
}

QSize StudioStageStrip::sizeHint() const {
  const QFontMetrics metrics(mavuTheme().text.labelSmall.font());
  return {240, 12 + 6 + 6 + metrics.height() + 12};
}

void StudioStageStrip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const MavuTheme theme = mavuTheme();
  const QColor lit = theme.scheme.primary;
  const QColor unlit = theme.scheme.outlineVariant.isValid() ? theme.scheme.outlineVariant
                                                             : theme.scheme.onBackground;
  const qreal gap = 6;
  // At 240 px each bar is (240 - 18) / 4 = 55.5 wide. Step 0 stands at x = 0, or at 184.5 when the
  // layout runs right to left.
  const qreal width = (this->width() - gap * (kSteps - 1)) / kSteps;
  const QFont font = theme.text.labelSmall.font();
  painter.setFont(font);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  for (int i = 0; i < kSteps; ++i) {
    const qreal x = rtl ? this->width() - (i + 1) * width - i * gap : i * (width + gap);
    const Bar& bar = _shown[i];
    // Centres the bar in a slot 6 px high: a 4 px bar begins at y = 13, a 6 px one at 12.
    const QRectF rect(x, 12 + (6 - bar.height) / 2, width, bar.height);
    QPainterPath path;
    path.addRoundedRect(rect, std::min<qreal>(8, bar.height / 2),
                        std::min<qreal>(8, bar.height / 2));
    const QColor color = mix(unlit, lit, bar.lit);
    painter.fillPath(path, color);
    // The label switches colour at the halfway point, while the bar's colour blends gradually.
    painter.setPen(bar.lit > 0.5 ? lit : theme.scheme.onSurfaceVariant);
    painter.drawText(QRectF(x, 12 + 6 + 6, width, height() - 24 - 6),
                     Qt::AlignHCenter | Qt::AlignTop, stepName(i));
  }
}
