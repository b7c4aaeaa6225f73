/*
 * Draws an activity status as elided text with an optional icon, both as a widget and through a
 * static paint() that a list delegate can call with its own painter. The widget holds only the
 * status and layout settings; paintEvent passes them to paint(), so both uses look the same. The
 * size hints use the same font helper and icon measures as paint(), and a change to one must be
 * made in the others too.
 */
#include "widgets/activity/mavu_activity_label.h"

#include <QtGui/QPainter>
#include <QtGui/QTextLayout>

#include "theme/mavu_colors.h"
#include "widgets/activity/mavu_activity_presentation.h"
#include "widgets/activity/mavu_music_equalizer.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_kit.h"
#include "widgets/common/mavu_row_mirror.h"

namespace {

constexpr qreal kGap = 5;

// Rounds to whole pixels with a floor of 1, as Qt rejects pixel sizes of zero or less.
QFont labelFont(qreal size) {
  QFont font;
  font.setPixelSize(qMax(1, qRound(size)));
  font.setWeight(QFont::DemiBold);
  return font;
}

bool hasIcon(const MavuActivityStatus& status, bool showIcon) {
  return showIcon || status.isMusicBroadcast();
}

// The lines of `text` at `width`, at most `maxLines`, the last one elided.
QStringList linesOf(const QString& text, const QFont& font, qreal width, int maxLines) {
  QStringList lines;
  const QFontMetricsF metrics(font);
  QTextLayout layout(text, font);
  layout.beginLayout();
  for (int n = 0; n < maxLines; ++n) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // The line has no length until its width is set, so this must come before textLength() and
    // before the next createLine().
    line.setLineWidth(width);
    const bool more = line.textStart() + line.textLength() < text.size();
    // Only the last permitted line is elided, and from its start to the end of the whole text.
    // With two lines allowed and text enough for three, the first stays whole and the second ends
    // in an ellipsis.
    if (n == maxLines - 1 && more) {
      lines << metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
    } else {
      // Trimming drops the space at which the line was broken, which would otherwise count in the
      // measured width.
      lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
  }
  layout.endLayout();
  return lines;
}

}  // namespace

MavuActivityLabel::MavuActivityLabel(MavuActivityStatus status, qreal fontSize, bool showIcon,
                                     int maxLines, QWidget* parent)
    : QWidget(parent),
      _status(std::move(status)),
      _fontSize(fontSize),
      _showIcon(showIcon),
      _maxLines(qMax(1, maxLines)) {
  // Maximum makes the size hint the upper limit: a layout may narrow the label but not widen it.
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  setAccessibleName(text());
  mavuRepaintOnThemeChange(this);
}

void MavuActivityLabel::setStatus(const MavuActivityStatus& status) {
  _status = status;
  setAccessibleName(text());
  // The size hint depends on the text and on whether there is an icon, so the layout must ask
  // again.
  updateGeometry();
  update();
}

QString MavuActivityLabel::text() const { return mavuActivityLabelText(_status); }

QString MavuActivityLabel::leadingIcon() const {
  if (!hasIcon(_status, _showIcon)) return {};
  return _status.isMusicBroadcast() ? QStringLiteral("equalizer") : mavuActivityIcon(_status);
}

// Measures the text as one unbroken line. At font size 13 an icon adds 13 + 3 + 5 = 21 pixels; the
// extra pixel is slack against rounding, which could otherwise elide text that fits.
QSize MavuActivityLabel::sizeHint() const {
  const QFontMetricsF metrics(labelFont(_fontSize));
  qreal width = metrics.horizontalAdvance(text());
  if (hasIcon(_status, _showIcon)) width += _fontSize + 3 + kGap;
  const qreal height = qMax(metrics.lineSpacing(), _fontSize + 3);
  return {qCeil(width) + 1, qCeil(height)};
}

// Leaves room for the icon and about two characters, so a narrow layout can squeeze the label: at
// size 13 that is 26 pixels, or 47 with an icon.
QSize MavuActivityLabel::minimumSizeHint() const {
  const qreal icon = hasIcon(_status, _showIcon) ? _fontSize + 3 + kGap : 0;
  return {qCeil(icon + _fontSize * 2), sizeHint().height()};
}

// Saves and restores the painter, so a delegate gets its state back. Positions are worked out from
// the left edge and go through the mirror, which settles where they land. A maxLines of 0 draws no
// text here; only the constructor raises it to 1.
qreal MavuActivityLabel::paint(QPainter& painter, const QRectF& rect,
                               const MavuActivityStatus& status, qreal fontSize, bool showIcon,
                               int maxLines, const QColor& color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const MavuRowMirror mirror(painter, rect);
  qreal left = rect.left();
  const QFont font = labelFont(fontSize);
  const QFontMetricsF metrics(font);
  if (hasIcon(status, showIcon)) {
    const qreal side = fontSize + 3;
    // Centres the icon on the first text line; qMax keeps it from rising above the rectangle when
    // the line is lower than the icon.
    const QRectF square(left, rect.top() + qMax<qreal>(0, (metrics.lineSpacing() - side) / 2), side,
                        side);
    if (status.isMusicBroadcast())
      MavuMusicEqualizer::paint(painter, mirror.place(square), color, 0);
    else
      mavuPaintIcon(painter, mirror.place(square), mavuActivityIcon(status), color);
    left += side + kGap;
  }
  painter.setFont(font);
  painter.setPen(color);
  const QString text = mavuActivityLabelText(status);
  const qreal width = qMax<qreal>(0, rect.right() - left);
  qreal used = 0;
  qreal y = rect.top();
  for (const QString& line : linesOf(text, font, width, maxLines)) {
    const qreal advance = metrics.horizontalAdvance(line);
    mirror.drawText(painter, QPointF(left, y + metrics.ascent()), line);
    used = qMax(used, advance);
    y += metrics.lineSpacing();
  }
  painter.restore();
  // The icon part plus the widest line: 21 pixels of icon and gap with lines of 80 and 50 give
  // 101.
  return left - rect.left() + used;
}

void MavuActivityLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  MavuRowMirror(*this).begin(painter);
  paint(painter, rect(), _status, _fontSize, _showIcon, _maxLines, MavuColors::primary());
}
