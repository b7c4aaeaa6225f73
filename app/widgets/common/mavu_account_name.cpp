/*
 * Measures the title in the style's font and shares one line between it and a child badge widget.
 * The width left after the badges bounds both the elided text that paintEvent() draws and the
 * badge position that place() works out, so the two must keep using the same sums. place() runs at
 * construction, on each resize and on a title change.
 */
#include "widgets/common/mavu_account_name.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include "theme/mavu_colors.h"
#include "widgets/common/mavu_kit.h"
#include "widgets/common/mavu_profile_badges.h"

MavuAccountName::MavuAccountName(QString title, QStringList badgeKinds, MavuTextStyle style,
                                 qreal badgeSize, QWidget* parent)
    : QWidget(parent),
      _title(std::move(title)),
      _style(style),
      _badges(new MavuProfileBadges(badgeKinds, badgeSize, this)) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setAccessibleName(_title);
  mavuRepaintOnThemeChange(this);
  place();
}

void MavuAccountName::setTitle(const QString& title) {
  _title = title;
  setAccessibleName(title);
  // A new title moves the badges even when the widget keeps its size and gets no resize event, so
  // place() is called here as well.
  updateGeometry();
  place();
  update();
}

int MavuAccountName::titleWidth() const {
  return qCeil(QFontMetricsF(_style.font()).horizontalAdvance(_title));
}

QString MavuAccountName::shownTitle() const {
  // isVisibleTo() also counts badges whose window is not on screen yet, so sizes asked for before
  // the first show already include them; badges hidden explicitly take no room.
  const int badges = _badges->isVisibleTo(this) ? _badges->sizeHint().width() : 0;
  const int room = qMax(0, width() - badges);
  return QFontMetricsF(_style.font()).elidedText(_title, Qt::ElideRight, room);
}

QSize MavuAccountName::sizeHint() const {
  const int badges = _badges->isVisibleTo(this) ? _badges->sizeHint().width() : 0;
  const int height = qMax(qCeil(_style.lineHeightPixels()), _badges->sizeHint().height());
  return {titleWidth() + badges, height};
}

QSize MavuAccountName::minimumSizeHint() const {
  const int badges = _badges->isVisibleTo(this) ? _badges->sizeHint().width() : 0;
  return {badges + qCeil(QFontMetricsF(_style.font()).horizontalAdvance(QStringLiteral("…"))),
          sizeHint().height()};
}

void MavuAccountName::resizeEvent(QResizeEvent*) { place(); }

void MavuAccountName::place() {
  const QSize badge = _badges->sizeHint();
  const int badges = _badges->isVisibleTo(this) ? badge.width() : 0;
  const int shown = qMin(titleWidth(), qMax(0, width() - badges));
  // At width 100 with badges 20 wide, a 40 wide title puts them at x 40 in both directions: left
  // to right just after the text, right to left just before text that spans 60 to 100. A 150 wide
  // title is held to 80, giving x 80 or x 0.
  const int x = layoutDirection() == Qt::RightToLeft ? width() - shown - badge.width() : shown;
  _badges->setGeometry(x, (height() - badge.height()) / 2, badge.width(), badge.height());
}

void MavuAccountName::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(_style.font());
  painter.setPen(_style.color.isValid() ? _style.color : MavuColors::text());
  const int badges = _badges->isVisibleTo(this) ? _badges->sizeHint().width() : 0;
  const QRect text(layoutDirection() == Qt::RightToLeft ? badges : 0, 0, qMax(0, width() - badges),
                   height());
  painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine, shownTitle());
}
