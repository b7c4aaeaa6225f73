/*
 * Nests the picture in a badge widget and paints a ring into the margin left around both.
 * setClickable turns the passive picture into a button: its flag gates the mouse and key handlers,
 * which both end in clicked(). The focus handlers record how focus arrived, and paintEvent reads
 * that to decide on the extra keyboard ring.
 */
#include "screens/messenger/chat_header_avatar.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "services/appearance/mavu_appearance.h"
#include "theme/mavu_colors.h"
#include "widgets/activity/mavu_activity_avatar.h"
#include "widgets/common/mavu_avatar.h"

namespace {

// The ring's room around the picture.
constexpr int kRing = 3;

}  // namespace

ChatHeaderAvatar::ChatHeaderAvatar(const QString& name, const QString& picture, QWidget* parent)
    : QWidget(parent),
      _avatar(new MavuAvatar(name, picture, kRadius)),
      _badged(
          new MavuActivityAvatar(_avatar, std::nullopt, kBadge, Qt::AlignBottom | Qt::AlignRight)) {
  setObjectName(QStringLiteral("chatAvatar"));
  // The picture says nothing the title does not.
  setFocusPolicy(Qt::NoFocus);
  auto* layout = new QVBoxLayout(this);
  // Children paint over their parent, so the ring drawn by this widget shows only in the strip
  // these margins keep free.
  layout->setContentsMargins(kRing, kRing, kRing, kRing);
  layout->addWidget(_badged);
  setFixedSize(sizeHint());
}

void ChatHeaderAvatar::setName(const QString& name) { _avatar->setName(name); }

void ChatHeaderAvatar::setActivity(const std::optional<MavuActivityStatus>& activity) {
  // _activity is held for this comparison, so that an unchanged status does not reach the badge
  // again.
  if (activity == _activity) return;
  _activity = activity;
  _badged->setStatus(activity);
}

void ChatHeaderAvatar::setClickable(bool clickable) {
  _clickable = clickable;
  setFocusPolicy(clickable ? Qt::StrongFocus : Qt::NoFocus);
  setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
  const QString tip = clickable ? QStringLiteral("Профиль") : QString();
  setToolTip(tip);
  setAccessibleName(tip);
}

void ChatHeaderAvatar::mouseReleaseEvent(QMouseEvent* event) {
  // After a press Qt keeps sending mouse events here even when the pointer has left, so the
  // position check lets the user cancel by dragging off before letting go.
  if (_clickable && event->button() == Qt::LeftButton && rect().contains(event->pos())) {
    event->accept();
    Q_EMIT clicked();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void ChatHeaderAvatar::keyPressEvent(QKeyEvent* event) {
  const bool press = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                     event->key() == Qt::Key_Space;
  if (_clickable && press && event->modifiers() == Qt::NoModifier) {
    event->accept();
    Q_EMIT clicked();
    return;
  }
  QWidget::keyPressEvent(event);
}

void ChatHeaderAvatar::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // Focus from Tab or from code shows the ring, while focus gained by a click does not.
  _ring = event->reason() != Qt::MouseFocusReason;
  update();
}

void ChatHeaderAvatar::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  _ring = false;
  update();
}

QSize ChatHeaderAvatar::sizeHint() const {
  // The picture's radius plus the ring's room, doubled: 2 * (20 + 3) = 46 pixels each way. The
  // constructor fixes the widget to this size.
  return QSize(2 * (kRadius + kRing), 2 * (kRadius + kRing));
}

void ChatHeaderAvatar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The social chat layout: the two social designs, not classic or brisola.
  const MavuDesign design = MavuAppearance::instance().designValue();
  const bool social = design == MavuDesign::SocialLight || design == MavuDesign::SocialDark;
  const qreal width = social ? 1 : 2;
  // A pen is centred on its line, so half its width of inset keeps the stroke inside the widget.
  // With width 2 the stroke covers the outer 2 of the 3 margin pixels.
  const QRectF ring = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
  if (social) {
    painter.setPen(QPen(MavuColors::outline(), width));
  } else {
    QLinearGradient gradient(ring.topLeft(), ring.bottomRight());
    gradient.setColorAt(0, MavuColors::secondary());
    gradient.setColorAt(1, MavuColors::primary());
    painter.setPen(QPen(QBrush(gradient), width));
  }
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(ring);
  if (_ring && hasFocus()) {
    // The keyboard's ring, over the picture's own.
    painter.setPen(QPen(MavuColors::primary(), 2));
    painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
  }
}
