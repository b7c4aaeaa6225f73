/*
 * A button that draws itself as a row: an icon, a title, an optional subtitle and an optional
 * chevron. The base button supplies clicking and the pressed state, and painting reads that state
 * together with hover, focus and enabled. Content rectangles are worked out from the left edge and
 * then handed to the row mirror, which places them.
 */
#include "screens/profile/mavu_profile_sheet_row.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>

#include "theme/mavu_colors.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_row_mirror.h"

MavuProfileSheetRow::MavuProfileSheetRow(QString iconName, QString title, QString subtitle,
                                         bool chevron, QWidget* parent)
    : QAbstractButton(parent),
      _icon(std::move(iconName)),
      _title(std::move(title)),
      _subtitle(std::move(subtitle)),
      _chevron(chevron) {
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setText(_title);
  setAccessibleName(_title);
  setAccessibleDescription(_subtitle);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// With the fixed vertical policy this hint is the row's real height: 48 for a title alone, 60 with
// a subtitle.
QSize MavuProfileSheetRow::sizeHint() const { return {320, _subtitle.isEmpty() ? 48 : 60}; }

// Adds Return and Enter to the keys the base button handles. The event stops here, so it does not
// also reach a parent.
void MavuProfileSheetRow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (isEnabled()) click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void MavuProfileSheetRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The inset leaves room for the focus ring, whose 2 pixel pen spreads 1 pixel to either side of
  // this rectangle.
  const QRectF area = QRectF(rect()).adjusted(2, 2, -2, -2);
  // The press is tested first for the opacity, as a pressed row is usually hovered too.
  if (isDown() || underMouse()) {
    QColor hover = MavuColors::text();
    hover.setAlphaF(isDown() ? 0.10 : 0.05);
    painter.setPen(Qt::NoPen);
    painter.setBrush(hover);
    painter.drawRoundedRect(area, 12, 12);
  }
  if (hasFocus()) {
    painter.setPen(QPen(MavuColors::primary(), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(area, 12, 12);
  }
  const QColor ink = isEnabled() ? MavuColors::text() : MavuColors::muted();
  const MavuRowMirror mirror(*this);
  mirror.begin(painter);
  const QRect iconBox(14, (height() - 24) / 2, 24, 24);
  mavuIcon(_icon, isEnabled() ? MavuColors::primary() : MavuColors::muted())
      .paint(&painter, mirror.place(iconBox));
  // `QRect::right()` is the last pixel inside, 37 here, so the text starts at 53.
  const int left = iconBox.right() + 16;
  // The chevron's box starts 38 from the edge, so reserving 44 keeps 6 pixels between it and the
  // text; without a chevron only the 14 pixel margin remains.
  const int right = width() - (_chevron ? 44 : 14);
  QFont titleFont = font();
  titleFont.setPixelSize(15);
  titleFont.setWeight(QFont::DemiBold);
  painter.setFont(titleFont);
  painter.setPen(ink);
  const QFontMetrics titleMetrics(titleFont);
  // A lone title is centred vertically; with a subtitle it starts at 10 and the subtitle follows 2
  // pixels below it.
  const int titleTop = _subtitle.isEmpty() ? (height() - titleMetrics.height()) / 2 : 10;
  mirror.drawText(painter, QRect(left, titleTop, right - left, titleMetrics.height()),
                  Qt::AlignLeft, titleMetrics.elidedText(_title, Qt::ElideRight, right - left));
  if (!_subtitle.isEmpty()) {
    QFont subFont = font();
    subFont.setPixelSize(12);
    painter.setFont(subFont);
    painter.setPen(MavuColors::muted());
    const QFontMetrics subMetrics(subFont);
    mirror.drawText(
        painter,
        QRect(left, titleTop + titleMetrics.height() + 2, right - left, subMetrics.height()),
        Qt::AlignLeft, subMetrics.elidedText(_subtitle, Qt::ElideRight, right - left));
  }
  if (_chevron) {
    mavuIcon(QStringLiteral("chevron_right"), MavuColors::muted())
        .paint(&painter, mirror.place(QRect(width() - 38, (height() - 24) / 2, 24, 24)));
  }
}
