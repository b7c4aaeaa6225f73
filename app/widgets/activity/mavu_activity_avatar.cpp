/*
 * Wraps a child widget and lays a round status badge over it. setStatus() creates, updates or
 * removes the badge with its pulsing icon, and place() puts it at the chosen alignment again after
 * each resize. The badge reads its colours while painting, whereas the pulse is handed its colour
 * and has to be told of a theme change. paintBadge() draws the same circle and a still icon for
 * callers that have only a painter.
 */
#include "widgets/activity/mavu_activity_avatar.h"

#include <QtGui/QPainter>
#include <QtWidgets/QVBoxLayout>

#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/activity/mavu_activity_presentation.h"
#include "widgets/activity/mavu_activity_pulse.h"
#include "widgets/common/mavu_icons.h"

namespace {

constexpr qreal kIconShare = 0.61;
constexpr qreal kBorder = 1.5;

void paintCircle(QPainter& painter, const QRectF& circle) {
  // Binding a reference to this member keeps the whole temporary theme alive until the function
  // returns.
  const MavuColorScheme& scheme = mavuTheme().scheme;
  painter.setPen(QPen(scheme.surface, kBorder));
  painter.setBrush(scheme.primary);
  // The pen is centred on the outline, so insetting by half its width keeps the border inside: a
  // 20 pixel circle is drawn 18.5 wide and its border reaches exactly 20.
  painter.drawEllipse(circle.adjusted(kBorder / 2, kBorder / 2, -kBorder / 2, -kBorder / 2));
}

// The round badge; decorative, so it takes no clicks, focus or name.
class Badge : public QWidget {
 public:
  explicit Badge(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintCircle(painter, rect());
  }
};

}  // namespace

// `child` must not be null. The layout makes it a child of the avatar, which then owns it; its
// size policy is copied once, here.
MavuActivityAvatar::MavuActivityAvatar(QWidget* child, std::optional<MavuActivityStatus> status,
                                       qreal badgeSize, Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), _child(child), _badgeSize(badgeSize), _alignment(alignment) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(child);
  setSizePolicy(child->sizePolicy());
  setFocusProxy(child);
  mavuOnThemeChange(this, [this] {
    // Both pointers are null while there is no status.
    if (_pulse) _pulse->setColor(mavuTheme().scheme.onPrimary);
    if (_badge) _badge->update();
  });
  setStatus(status);
}

void MavuActivityAvatar::setStatus(const std::optional<MavuActivityStatus>& status) {
  if (!status) {
    // The pulse is a child of the badge and is deleted with it, so its pointer only needs
    // clearing. Clearing twice is harmless.
    delete _badge;
    _badge = nullptr;
    _pulse = nullptr;
    return;
  }
  const QString icon = mavuActivityIcon(*status);
  if (_pulse) {
    _pulse->setIcon(icon);
    return;
  }
  _badge = new Badge(this);
  // The widget needs whole pixels, so 17.5 becomes 18; the icon is sized from the unrounded value.
  const int side = qCeil(_badgeSize);
  _badge->resize(side, side);
  _pulse = new MavuActivityPulse(icon, _badgeSize * kIconShare, mavuTheme().scheme.onPrimary, true,
                                 _badge);
  _pulse->setGeometry(_badge->rect());
  place();
  // A child added to a parent that is already visible stays hidden until shown.
  _badge->show();
  _badge->raise();
}

// The layout does not manage the badge, so it is moved by hand. An axis without a side flag is
// centred: in a 40 pixel box an 18 pixel badge sits at 11, or at 22 when aligned right. Sides are
// not mirrored for right-to-left text.
void MavuActivityAvatar::place() {
  if (!_badge) return;
  const int side = _badge->width();
  const int x = _alignment & Qt::AlignLeft    ? 0
                : _alignment & Qt::AlignRight ? width() - side
                                              : (width() - side) / 2;
  const int y = _alignment & Qt::AlignTop      ? 0
                : _alignment & Qt::AlignBottom ? height() - side
                                               : (height() - side) / 2;
  _badge->move(x, y);
  _badge->raise();
}

void MavuActivityAvatar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void MavuActivityAvatar::paintBadge(QPainter& painter, const QRectF& circle,
                                    const MavuActivityStatus& status, qreal scale) {
  // Gives the caller's painter back with its own pen, brush and hints.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  paintCircle(painter, circle);
  // `scale` affects the icon alone; the circle keeps its size.
  const qreal side = circle.width() * kIconShare * scale;
  mavuPaintIcon(painter,
                QRectF(circle.center().x() - side / 2, circle.center().y() - side / 2, side, side),
                mavuActivityIcon(status), mavuTheme().scheme.onPrimary);
  painter.restore();
}
