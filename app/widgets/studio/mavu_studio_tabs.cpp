/*
 * Lays out checkable buttons in a row and keeps one choice among them. The selected value lives in
 * the row, and each button's checked flag is derived from it. A click goes through setSelected()
 * and is then reported, while a call to setSelected() from code stays silent. Marks are kept per
 * button and do not affect the choice.
 */
#include "widgets/studio/mavu_studio_tabs.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHBoxLayout>

#include "theme/mavu_theme.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_kit.h"

// One button of the row, painted entirely by hand; it knows its value and mark but leaves the
// choice to the row.
class MavuStudioTabs::Segment : public QAbstractButton {
 public:
  Segment(MavuStudioSegment segment, QWidget* parent)
      : QAbstractButton(parent), data(std::move(segment)) {
    setText(data.label);
    setToolTip(data.tooltip);
    setAccessibleName(data.label);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(46);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    mavuRepaintOnThemeChange(this);
  }

  MavuStudioSegment data;
  bool marked = false;

  // The 26 is the painter's 20-pixel icon plus its 6-pixel gap. A label 60 wide with an icon asks
  // for 60 + 26 + 28 = 114.
  QSize sizeHint() const override {
    const QFontMetrics metrics(mavuTheme().text.labelLarge.font());
    const int icon = data.icon.isEmpty() ? 0 : 26;
    return {metrics.horizontalAdvance(data.label) + icon + 28, 46};
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (mavuClickOnEnter(this, event)) return;
    QAbstractButton::keyPressEvent(event);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const MavuColorScheme scheme = mavuTheme().scheme;
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.addRoundedRect(box, 14, 14);
    const QColor fill =
        isChecked()
            ? (scheme.primaryContainer.isValid() ? scheme.primaryContainer : scheme.primary)
            : (scheme.surfaceContainer.isValid() ? scheme.surfaceContainer : scheme.surface);
    QColor ink =
        isChecked()
            ? (scheme.onPrimaryContainer.isValid() ? scheme.onPrimaryContainer : scheme.onPrimary)
            : (scheme.onSurfaceVariant.isValid() ? scheme.onSurfaceVariant : scheme.onSurface);
    if (!isEnabled()) ink = mavuWithOpacity(ink, 0.5);
    painter.fillPath(path, fill);
    painter.setPen(QPen(hasFocus() ? scheme.primary : scheme.outline, hasFocus() ? 2 : 1));
    painter.drawPath(path);
    const QFont font = mavuTheme().text.labelLarge.font();
    const QFontMetrics metrics(font);
    const int full = metrics.horizontalAdvance(data.label);
    // The icon gives way first when the label would not fit beside it.
    const int icon = data.icon.isEmpty() || full + 20 + 6 + 16 > width() ? 0 : 20;
    const int gap = icon ? 6 : 0;
    const int textWidth = std::min(full, width() - 16 - icon - gap);
    // Icon, gap and text are centred as one group. At width 114 with a 60-wide label the start is
    // (114 - 86) / 2 = 14, so the text begins at 40; right to left, the text begins at 14 and the
    // icon at 80.
    const qreal start = (width() - (icon + gap + textWidth)) / 2.0;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const qreal iconX = rtl ? width() - start - icon : start;
    const qreal textX = rtl ? start : start + icon + gap;
    if (icon) {
      const QRectF glyph(iconX, (height() - icon) / 2.0, icon, icon);
      mavuPaintIcon(painter, glyph, data.icon, ink);
      if (marked) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(scheme.error);
        painter.drawEllipse(QPointF(glyph.right() - 2, glyph.top() + 3), 3.5, 3.5);
      }
    }
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(QRectF(textX, 0, textWidth, height()), Qt::AlignCenter,
                     metrics.elidedText(data.label, Qt::ElideRight, textWidth));
  }
};

MavuStudioTabs::MavuStudioTabs(QList<MavuStudioSegment> segments, int selected, QWidget* parent)
    : QWidget(parent), _selected(selected) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  for (MavuStudioSegment& data : segments) {
    auto* segment = new Segment(std::move(data), this);
    // Compares through the segment because the list entry has just been moved from. If no value
    // matches, no button is checked.
    segment->setChecked(segment->data.value == selected);
    connect(segment, &QAbstractButton::clicked, this, [this, segment] {
      const int value = segment->data.value;
      if (value == _selected) {
        // A checkable button toggles itself before clicked arrives, so clicking the selected one
        // has just unchecked it.
        segment->setChecked(true);  // never an empty selection
        return;
      }
      setSelected(value);
      // Emitted after the update, so a listener that asks for selected() gets the new value.
      // Checking buttons from code emits no clicked, so this cannot recurse.
      Q_EMIT changed(value);
    });
    _segments.append(segment);
    row->addWidget(segment, 1);
  }
}

void MavuStudioTabs::setSelected(int value) {
  _selected = value;
  for (Segment* segment : std::as_const(_segments))
    segment->setChecked(segment->data.value == value);
}

void MavuStudioTabs::setMarked(int value, bool marked) {
  for (Segment* segment : std::as_const(_segments)) {
    // Skips segments already in the wanted state, which avoids needless repaints when progress is
    // reported repeatedly.
    if (segment->data.value != value || segment->marked == marked) continue;
    segment->marked = marked;
    segment->update();
  }
}

// Gives null for an unknown value, and the first match if a value occurs twice. The button remains
// owned by the row.
QAbstractButton* MavuStudioTabs::segmentButton(int value) const {
  for (Segment* segment : _segments) {
    if (segment->data.value == value) return segment;
  }
  return nullptr;
}
