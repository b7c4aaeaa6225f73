/*
 * Fills a rounded rectangle inside the theme's margin and insets the contents by that margin plus
 * a fixed padding, so children stay on the painted surface.
 */
#include "widgets/common/mavu_card.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "theme/mavu_theme.h"
#include "widgets/common/mavu_kit.h"

MavuCard::MavuCard(QWidget* parent) : QFrame(parent) {
  const QMarginsF margin = mavuTheme().card.margin;
  // The outer margin is part of the card's own area; content sits inside it.
  setContentsMargins(qRound(margin.left()) + 16, qRound(margin.top()) + 14,
                     qRound(margin.right()) + 16, qRound(margin.bottom()) + 14);
  mavuRepaintOnThemeChange(this);
}

void MavuCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const MavuTheme::Card card = mavuTheme().card;
  // The strip outside this area stays unpainted, which makes the gap between neighbouring cards
  // without any layout spacing.
  const QRectF area = QRectF(rect()).marginsRemoved(card.margin);
  QPainterPath path;
  path.addRoundedRect(area, card.radius, card.radius);
  painter.fillPath(path, card.color);
}
