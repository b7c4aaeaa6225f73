/*
 * Draws one destination by hand on top of QAbstractButton, which supplies checking and clicking. A
 * press may start the long-press timer; if it fires before the release, longPressed() goes out and
 * the release is swallowed, so no click follows. Checking and setTinted() both move _tint through
 * fadeTo(), and painting turns it into the opacity of the bottom navigation's pill. The size hint
 * and the painting take their measures from the same metrics(), so the reserved height fits what
 * is drawn.
 */
#include "widgets/common/mavu_navigation_cell.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "l10n/mavu_text.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_kit.h"

namespace {

// `label` is the pixel size of the font; one line of it is taken to be 1.4 times as high.
struct Metrics {
  QSizeF pill;
  qreal pillRadius;
  qreal icon;
  qreal gap;
  qreal label;
};

Metrics metrics(MavuNavigationCell::Kind kind) {
  switch (kind) {
    case MavuNavigationCell::Kind::BottomNavigation:
      return {{46, 25}, 20, 25, 5, 11};
    case MavuNavigationCell::Kind::Bar:
      return {{64, 32}, 16, 24, 4, 11};
    case MavuNavigationCell::Kind::Rail:
      return {{56, 32}, 16, 24, 4, 12};
  }
  // Reached only for a value outside the enum; it repeats the sizes of the bottom navigation.
  return {{46, 25}, 20, 25, 5, 11};
}

}  // namespace

MavuNavigationCell::MavuNavigationCell(Kind kind, MavuNavigationItem item, QWidget* parent)
    : QAbstractButton(parent), _kind(kind), _item(std::move(item)) {
  setCheckable(true);
  // Cells don't uncheck their siblings: MavuNavigationControl sets every check itself, by item
  // index.
  setAutoExclusive(false);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(kind == Kind::Rail ? QSizePolicy::Preferred : QSizePolicy::Expanding,
                QSizePolicy::Fixed);
  _fade.setDuration(180);
  connect(&_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _tint = value.toReal();
    update();
  });
  _longPress.setSingleShot(true);
  _longPress.setInterval(500);
  connect(&_longPress, &QTimer::timeout, this, [this] {
    // The flag tells the coming release to skip the click, and setDown(false) ends the pressed
    // state while the button is still held.
    _longPressFired = true;
    setDown(false);
    Q_EMIT longPressed();
  });
  // The target is 1 only for a checked cell with tinting on, so unchecking fades the pill out and
  // an untinted cell stays at 0.
  connect(this, &QAbstractButton::toggled, this,
          [this] { fadeTo(isChecked() && _tinted ? 1 : 0); });
  mavuOnThemeChange(this, [this] { retranslate(); });
  retranslate();
}

QString MavuNavigationCell::shownLabel() const { return mavuNavigationText(_item.label); }

void MavuNavigationCell::retranslate() {
  setAccessibleName(shownLabel());
  update();
}

void MavuNavigationCell::setTinted(bool tinted) {
  _tinted = tinted;
  fadeTo(isChecked() && _tinted ? 1 : 0);
}

void MavuNavigationCell::fadeTo(qreal target) {
  // Stopping first keeps an earlier fade from overwriting the value set below. A hidden cell jumps
  // straight to the target, so it appears in its final state once shown.
  _fade.stop();
  if (mavuReducedMotion() || !isVisible()) {
    _tint = target;
    update();
    return;
  }
  // Starting from the current tint lets a reversed fade continue without a jump: interrupted at
  // 0.4, it runs from 0.4 to the new target.
  _fade.setStartValue(_tint);
  _fade.setEndValue(target);
  _fade.start();
}

QSize MavuNavigationCell::sizeHint() const {
  const Metrics m = metrics(_kind);
  // For the bottom navigation: 25 + 5 + 11 * 1.4 = 45.4, rounded up to 46, plus 4 gives a height
  // of 50.
  const int height = qCeil(m.pill.height() + m.gap + m.label * 1.4) + 4;
  return {qCeil(m.pill.width()) + 8, height};
}

void MavuNavigationCell::keyPressEvent(QKeyEvent* event) {
  if (mavuClickOnEnter(this, event)) return;
  QAbstractButton::keyPressEvent(event);
}

void MavuNavigationCell::mousePressEvent(QMouseEvent* event) {
  // Cleared on every press, or the flag of an earlier long press would swallow this tap.
  _longPressFired = false;
  if (_longPressEnabled) _longPress.start();
  QAbstractButton::mousePressEvent(event);
}

void MavuNavigationCell::mouseReleaseEvent(QMouseEvent* event) {
  // Stopping the timer makes a release within the 500 ms an ordinary click.
  _longPress.stop();
  if (_longPressFired) {
    // The long press replaced the tap.
    setDown(false);
    event->accept();
    return;
  }
  QAbstractButton::mouseReleaseEvent(event);
}

void MavuNavigationCell::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const Metrics m = metrics(_kind);
  const bool selected = isChecked();
  const MavuTheme theme = mavuTheme();
  QColor iconColor, labelColor, indicator;
  switch (_kind) {
    case Kind::BottomNavigation: {
      const QColor on = MavuAppearance::instance().designValue() == MavuDesign::Classic
                            ? MavuColors::secondary()
                            : MavuColors::primary();
      iconColor = labelColor = selected ? on : MavuColors::muted();
      // Only this kind uses _tint: a full tint gives an opacity of 0.16, half a fade 0.08. The
      // icon and label colours switch at once.
      indicator = mavuWithOpacity(MavuColors::primary(), 0.16 * _tint);
      break;
    }
    case Kind::Bar:
      iconColor = selected ? theme.navigationBar.iconSelected : theme.navigationBar.icon;
      labelColor = selected ? theme.navigationBar.labelSelected : theme.navigationBar.label;
      indicator = selected ? theme.navigationBar.indicator : QColor(Qt::transparent);
      break;
    case Kind::Rail:
      iconColor = selected ? theme.navigationRail.iconSelected : theme.navigationRail.icon;
      labelColor = selected ? theme.navigationRail.labelSelected : theme.navigationRail.label;
      indicator = selected ? theme.navigationRail.indicator : QColor(Qt::transparent);
      break;
  }
  const qreal contentHeight = m.pill.height() + m.gap + m.label * 1.4;
  const qreal top = (height() - contentHeight) / 2;
  const QRectF pill((width() - m.pill.width()) / 2, top, m.pill.width(), m.pill.height());
  if (indicator.alpha() > 0) {
    QPainterPath path;
    path.addRoundedRect(pill, m.pillRadius, m.pillRadius);
    painter.fillPath(path, indicator);
  }
  if (hasFocus()) {
    QPen focus(mavuWithOpacity(MavuColors::primary(), 0.8), 1.5);
    painter.setPen(focus);
    painter.setBrush(Qt::NoBrush);
    // The outline runs 2 pixels outside the pill, so its radius grows by 2 to keep the corners
    // parallel.
    painter.drawRoundedRect(pill.adjusted(-2, -2, 2, 2), m.pillRadius + 2, m.pillRadius + 2);
  }
  const QString icon = selected && !_item.selectedIcon.isEmpty() ? _item.selectedIcon : _item.icon;
  const QRectF iconRect(pill.center().x() - m.icon / 2, pill.center().y() - m.icon / 2, m.icon,
                        m.icon);
  mavuPaintIcon(painter, iconRect, icon, iconColor);
  QFont font = this->font();
  font.setPixelSize(qRound(m.label));
  font.setWeight(selected ? QFont::Bold : QFont::Medium);
  painter.setFont(font);
  painter.setPen(labelColor);
  const QRectF labelRect(2, pill.bottom() + m.gap, width() - 4, m.label * 1.4);
  // Measured with the font just set on the painter, because the bold label of a selected cell is
  // usually wider and may have to be cut earlier.
  const QString label =
      painter.fontMetrics().elidedText(shownLabel(), Qt::ElideRight, int(labelRect.width()));
  painter.drawText(labelRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, label);
}
