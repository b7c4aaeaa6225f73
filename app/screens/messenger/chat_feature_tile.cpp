/*
 * Paints a wide push button by hand instead of using the platform style. The constructor gives the
 * title to QPushButton and keeps the icon name and subtitle, and paintEvent works out the whole
 * layout from the current size, enabled state and layout direction at each repaint. Nothing is
 * cached between repaints, so a theme or size change needs no extra step beyond a new paint.
 */
#include "screens/messenger/chat_feature_tile.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "widgets/common/mavu_icons.h"

namespace {

constexpr int kRadius = 16;
constexpr int kIcon = 24;

}  // namespace

ChatFeatureTile::ChatFeatureTile(QString icon, QString title, QString subtitle, bool enabled,
                                 QWidget* parent)
    : QPushButton(title, parent), _icon(std::move(icon)), _subtitle(std::move(subtitle)) {
  setEnabled(enabled);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
  setAccessibleName(text());
  setAccessibleDescription(_subtitle);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize ChatFeatureTile::sizeHint() const { return {360, 64}; }

void ChatFeatureTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const MavuTheme theme = mavuTheme();
  const bool enabled = isEnabled();
  // One pixel of inset leaves room for the outer half of the 2 px focus pen, which is centred on
  // this path and would otherwise be cut off at the widget's edge.
  const QRectF face = QRectF(rect()).adjusted(1, 1, -1, -1);
  QPainterPath path;
  path.addRoundedRect(face, kRadius, kRadius);
  if (enabled) {
    QColor tint = theme.scheme.primaryContainer;
    tint.setAlphaF(0.38f);
    painter.fillPath(path, tint);
  }
  if (hasFocus()) {
    painter.setPen(QPen(MavuColors::primary(), 2));
    painter.drawPath(path);
  }
  const QColor iconColour = enabled ? MavuColors::primary() : MavuColors::muted();
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const QRect iconBox(rtl ? width() - 16 - kIcon : 16, (height() - kIcon) / 2, kIcon, kIcon);
  mavuIcon(_icon, iconColour).paint(&painter, iconBox);
  const int chevronRoom = enabled ? 36 : 16;
  const int textLeft = 16 + kIcon + 16;
  // Right-to-left swaps the two side margins but not the width: an enabled tile 360 wide has 360 -
  // 56 - 36 = 268 pixels of text either way.
  QRect texts(rtl ? chevronRoom : textLeft, 10, width() - textLeft - chevronRoom, height() - 20);
  const Qt::Alignment side = rtl ? Qt::AlignRight : Qt::AlignLeft;
  QFont titleFont = theme.text.titleMedium.font();
  painter.setFont(titleFont);
  painter.setPen(enabled ? theme.text.bodyMedium.color : MavuColors::muted());
  const QFontMetrics titleMetrics(titleFont);
  // The title sits on the bottom of the upper half and the subtitle hangs from the top of the
  // lower one. At height 64 the box runs from 10 to 54, so the title ends at 32 and the subtitle
  // starts at 34.
  painter.drawText(texts.adjusted(0, 0, 0, -texts.height() / 2), side | Qt::AlignBottom,
                   titleMetrics.elidedText(text(), Qt::ElideRight, texts.width()));
  QFont subFont = theme.text.bodySmall.font();
  painter.setFont(subFont);
  painter.setPen(MavuColors::muted());
  const QFontMetrics subMetrics(subFont);
  painter.drawText(texts.adjusted(0, texts.height() / 2 + 2, 0, 0), side | Qt::AlignTop,
                   subMetrics.elidedText(_subtitle, Qt::ElideRight, texts.width()));
  if (enabled) {
    const QRect chevron(rtl ? 8 : width() - 8 - 20, (height() - 20) / 2, 20, 20);
    mavuIcon(rtl ? QStringLiteral("chevron_left") : QStringLiteral("chevron_right"),
             MavuColors::muted())
        .paint(&painter, chevron);
  }
}
