/*
 * Paints a studio state as a tinted pill with an icon and one line of text. Size hints and
 * painting share the same constants and font, so a change to one must be matched in the other.
 * Colours are looked up from the theme at each paint and not stored.
 */
#include "widgets/studio/mavu_studio_badge.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "theme/mavu_theme.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_kit.h"
#include "widgets/common/mavu_row_mirror.h"

namespace {

constexpr int kIcon = 16;
constexpr int kGap = 6;
constexpr int kPadX = 8;
constexpr int kPadY = 4;

QFont labelFont() {
  QFont font = mavuTheme().text.labelMedium.font();
  font.setBold(true);
  return font;
}

}  // namespace

MavuStudioBadge::MavuStudioBadge(MavuStudioState state, QString label, QWidget* parent)
    : QWidget(parent), _state(state), _label(std::move(label)) {
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  setAccessibleName(_label);
  mavuRepaintOnThemeChange(this);
}

// Equal values return early, sparing a layout pass and a repaint. Otherwise the geometry is
// updated too, since the hint depends on the label's length.
void MavuStudioBadge::set(MavuStudioState state, const QString& label) {
  if (state == _state && label == _label) return;
  _state = state;
  _label = label;
  setAccessibleName(_label);
  updateGeometry();
  update();
}

QColor MavuStudioBadge::foreground() const {
  return mavuStudioStateForeground(_state, mavuTheme().scheme);
}

// A label 40 wide asks for 16 + 16 + 6 + 40 + 4 = 82 pixels; at that width the painter has 44 for
// the text.
QSize MavuStudioBadge::sizeHint() const {
  const QFontMetrics metrics(labelFont());
  // A little slack: bold text may paint a pixel or two wider than measured.
  return {kPadX * 2 + kIcon + kGap + metrics.horizontalAdvance(_label) + 4,
          std::max(kIcon, metrics.height()) + kPadY * 2};
}

// Leaves 24 pixels beyond the icon and gap, so a layout can squeeze the badge and the text is
// elided.
QSize MavuStudioBadge::minimumSizeHint() const {
  return {kPadX * 2 + kIcon + kGap + 24, sizeHint().height()};
}

void MavuStudioBadge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const MavuColorScheme colors = mavuTheme().scheme;
  const QColor ink = foreground();
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 10, 10);
  painter.fillPath(path, colors.surfaceContainer);
  painter.fillPath(path, mavuWithAlpha(ink, 0.10));
  // Positions below are written for left-to-right; the mirror places them for the widget's
  // direction.
  const MavuRowMirror mirror(*this);
  mirror.begin(painter);
  const qreal top = (height() - kIcon) / 2.0;
  mavuPaintIcon(painter, mirror.place(QRectF(kPadX, top, kIcon, kIcon)),
                mavuStudioStateIcon(_state), ink);
  const QFont font = labelFont();
  painter.setFont(font);
  painter.setPen(ink);
  const qreal x = kPadX + kIcon + kGap;
  const QRectF textRect(x, 0, width() - x - kPadX, height());
  const QString shown =
      QFontMetrics(font).elidedText(_label, Qt::ElideRight, int(textRect.width()));
  mirror.drawText(painter, textRect, Qt::AlignVCenter | Qt::AlignLeft, shown);
}
