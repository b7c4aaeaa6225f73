/*
 * Paints a disc centred in the widget and has MavuLogo::paint() draw the mark inside it.
 */
#include "widgets/common/mavu_official_avatar.h"

#include <QtGui/QPainter>

#include "theme/mavu_colors.h"
#include "widgets/common/mavu_logo.h"

MavuOfficialAvatar::MavuOfficialAvatar(qreal size, QWidget* parent) : QWidget(parent), _size(size) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(QString());
  setFocusPolicy(Qt::NoFocus);
}

QSize MavuOfficialAvatar::sizeHint() const { return {qCeil(_size), qCeil(_size)}; }

void MavuOfficialAvatar::paintEvent(QPaintEvent*) {
  // The mark on a night disc, which reads well on every design.
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF square((width() - _size) / 2, (height() - _size) / 2, _size, _size);
  const QColor night = MavuColors::background(MavuDesign::Classic);
  painter.setPen(Qt::NoPen);
  painter.setBrush(night);
  painter.drawEllipse(square);
  const qreal inset = _size * 0.2;
  // The mark keeps 60% of the disc: at size 44 the inset is 8.8 on each side, which leaves 26.4.
  // Its hole takes the disc's colour, so the disc seems to show through.
  MavuLogo::paint(painter, square.adjusted(inset, inset, -inset, -inset), night);
}
