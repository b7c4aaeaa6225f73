#include "screens/messenger/chat_media_button.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "screens/messenger/chat_texts.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_icons.h"

ChatMediaButton::ChatMediaButton(QWidget* parent) : QAbstractButton(parent) {
  setObjectName(QStringLiteral("mediaButton"));
  setFocusPolicy(Qt::StrongFocus);
  const QString label = chatText(QStringLiteral("Голосовое сообщение: удерживайте для записи"));
  setAccessibleName(label);
  setToolTip(label);
  _longPress.setSingleShot(true);
  _longPress.setInterval(kLongPressMs);
  connect(&_longPress, &QTimer::timeout, this, [this] {
    if (!_pressing) return;
    _holding = true;
    Q_EMIT holdStarted();
  });
}

void ChatMediaButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(3, 3, -3, -3);
  QColor fill = _holding ? QColor::fromRgb(0xD32F2F) : MavuColors::primary();
  if (!isEnabled()) fill.setAlphaF(0.4);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(box, 14, 14);
  mavuPaintIcon(painter, box.adjusted(11, 11, -11, -11), QStringLiteral("mic"), Qt::white);
  if (hasFocus()) {
    painter.setPen(QPen(MavuColors::secondary(), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 16, 16);
  }
}

void ChatMediaButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !isEnabled()) return;
  _pressing = true;
  _pressAt = event->globalPosition();
  _longPress.start();
  event->accept();
}

void ChatMediaButton::mouseMoveEvent(QMouseEvent* event) {
  if (_holding) Q_EMIT holdMoved(event->globalPosition() - _pressAt);
}

void ChatMediaButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) endHold(false);
}

void ChatMediaButton::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space && !event->isAutoRepeat() && isEnabled()) {
    _pressing = true;
    _holding = true;
    Q_EMIT holdStarted();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void ChatMediaButton::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
    endHold(false);
    return;
  }
  QAbstractButton::keyReleaseEvent(event);
}

bool ChatMediaButton::event(QEvent* event) {
  // Another window or popup took the grab: the pointer is lost.
  if ((event->type() == QEvent::UngrabMouse || event->type() == QEvent::FocusOut ||
       event->type() == QEvent::Hide) &&
      _pressing) {
    endHold(true);
  }
  return QAbstractButton::event(event);
}

void ChatMediaButton::endHold(bool lost) {
  const bool holding = _holding;
  _pressing = false;
  _holding = false;
  _longPress.stop();
  update();
  if (!holding) return;
  if (lost) {
    Q_EMIT holdLost();
  } else {
    Q_EMIT holdEnded();
  }
}
