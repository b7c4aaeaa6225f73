/*
 * Replaces QTabBar's painting with flat labels, a divider along the bottom and an underline
 * beneath the selected tab. QTabBar still does the layout, selection and keys; it takes each tab's
 * size from tabSizeHint(), whose spare width must cover the insets paintEvent puts around the
 * label.
 */
#include "widgets/common/mavu_tabs.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "widgets/common/mavu_kit.h"

MavuTabs::MavuTabs(QString accessibleName, QWidget* parent) : QTabBar(parent) {
  setAccessibleName(accessibleName);
  setDrawBase(false);
  setExpanding(false);
  setFocusPolicy(Qt::StrongFocus);
  setElideMode(Qt::ElideRight);
  mavuRepaintOnThemeChange(this);
}

QSize MavuTabs::tabSizeHint(int index) const {
  // Measured in the selected weight, the widest the label gets.
  QFont font = mavuTheme().text.titleSmall.font();
  font.setWeight(QFont::DemiBold);
  // The 34 covers the two 16-wide text insets plus 2 spare: a label of 60.3 gives a tab of 95,
  // leaving 63 for the text.
  return {qCeil(QFontMetricsF(font).horizontalAdvance(tabText(index)) + 34), 44};
}

void MavuTabs::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const MavuTheme theme = mavuTheme();
  QFont font = theme.text.titleSmall.font();
  painter.setPen(QPen(theme.divider, 1));
  // The half-pixel offset puts the 1-wide line exactly on the last pixel row.
  painter.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
  for (int i = 0; i < count(); ++i) {
    const QRect tab = tabRect(i);
    const bool selected = i == currentIndex();
    font.setWeight(selected ? QFont::DemiBold : QFont::Medium);
    painter.setFont(font);
    painter.setPen(!isTabEnabled(i) ? mavuWithOpacity(MavuColors::muted(), 0.5)
                   : selected       ? MavuColors::secondary()
                                    : MavuColors::muted());
    // The text box ends 3 above the bottom, clear of the underline; labels are elided only when a
    // tab is narrower than its hint.
    painter.drawText(
        tab.adjusted(16, 0, -16, -3), Qt::AlignCenter | Qt::TextSingleLine,
        painter.fontMetrics().elidedText(tabText(i), Qt::ElideRight, tab.width() - 32));
    if (selected) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(MavuColors::primary());
      // QRect's bottom() is the last pixel row itself, so starting 2 above it with a height of 3
      // reaches the tab's lower edge and covers the divider.
      painter.drawRoundedRect(QRectF(tab.left() + 12, tab.bottom() - 2, tab.width() - 24, 3), 1.5,
                              1.5);
      if (hasFocus()) {
        painter.setPen(QPen(MavuColors::primary(), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(tab).adjusted(4, 4, -4, -6), 8, 8);
      }
    }
  }
}
