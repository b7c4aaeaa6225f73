/*
 * Turns mouse and Space input into either a tap or a hold. _pressing marks input in progress and
 * _holding a hold already announced; mouse and keyboard share both flags. A mouse press becomes a
 * hold when _longPress fires, while Space starts one at once and has its release delayed by
 * _spaceRelease. Every ending runs through endHold, which clears the flags and then reports a mode
 * switch, holdEnded or holdLost.
 */
#include "screens/messenger/chat_media_button.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "screens/messenger/chat_haptics.h"
#include "screens/messenger/chat_texts.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_icons.h"

ChatMediaButton::ChatMediaButton(QWidget* parent) : QAbstractButton(parent) {
  setObjectName(QStringLiteral("mediaButton"));
  setFocusPolicy(Qt::StrongFocus);
  syncLabel();
  _longPress.setSingleShot(true);
  _longPress.setInterval(kLongPressMs);
  connect(&_longPress, &QTimer::timeout, this, [this] {
    if (!_pressing) return;
    _holding = true;
    mavuHaptic(MavuHaptic::medium);
    Q_EMIT holdStarted();
  });
  // A held key repeats as pairs of release and press, which the window does
  // not always mark as repeats: a release ends the hold only when no press
  // follows it.
  _spaceRelease.setSingleShot(true);
  _spaceRelease.setInterval(kSpaceRepeatMs);
  connect(&_spaceRelease, &QTimer::timeout, this, [this] { endHold(false); });
}

void ChatMediaButton::setCircleMode(bool on) {
  // modeChanged is sent for real changes only, so a listener may set the same mode again without
  // causing a loop.
  if (_circleMode == on) return;
  _circleMode = on;
  syncLabel();
  update();
  Q_EMIT modeChanged(on);
}

void ChatMediaButton::syncLabel() {
  const QString label =
      chatText(_circleMode ? QStringLiteral("Видеокружок. Нажмите, чтобы включить микрофон; "
                                            "удерживайте для записи.")
                           : QStringLiteral("Голосовое сообщение. Нажмите, чтобы включить "
                                            "видеокружок; удерживайте для записи."));
  setAccessibleName(label);
  setToolTip(label);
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
  mavuPaintIcon(painter, box.adjusted(11, 11, -11, -11),
                _circleMode ? QStringLiteral("videocam") : QStringLiteral("mic"), Qt::white);
  // The swap mark: a short press switches the mode.
  const QRectF mark(box.right() - 15, box.bottom() - 15, 13, 13);
  painter.setBrush(QColor(0, 0, 0, 90));
  painter.drawEllipse(mark);
  mavuPaintIcon(painter, mark.adjusted(1.5, 1.5, -1.5, -1.5), QStringLiteral("sync"), Qt::white);
  if (hasFocus()) {
    painter.setPen(QPen(MavuColors::secondary(), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 16, 16);
  }
}

void ChatMediaButton::mousePressEvent(QMouseEvent* event) {
  // The base class is not called for mouse events, so its own clicked() does not come from the
  // mouse; this class's signals are the ones to listen to.
  if (event->button() != Qt::LeftButton || !isEnabled()) return;
  _pressing = true;
  // Kept in global coordinates, so the offsets in holdMoved stay right even if the button itself
  // moves during the hold.
  _pressAt = event->globalPosition();
  _longPress.start();
  event->accept();
}

void ChatMediaButton::mouseMoveEvent(QMouseEvent* event) {
  if (_holding) Q_EMIT holdMoved(event->globalPosition() - _pressAt);
}

void ChatMediaButton::mouseReleaseEvent(QMouseEvent* event) {
  // Before 500 ms _holding is still false and endHold sees a tap; after that the same call ends
  // the hold.
  if (event->button() == Qt::LeftButton) endHold(false);
}

void ChatMediaButton::keyPressEvent(QKeyEvent* event) {
  // Enter does not switch the mode during a hold, so a running recording keeps the mode it began
  // with.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && isEnabled() &&
      !_holding) {
    mavuHaptic(MavuHaptic::selection);
    setCircleMode(!_circleMode);
    return;
  }
  // A press while the release timer runs belongs to the key still held down: a release starts the
  // 150 ms wait, a press 30 ms later stops it, and the hold goes on unbroken.
  if (event->key() == Qt::Key_Space && (event->isAutoRepeat() || _spaceRelease.isActive())) {
    _spaceRelease.stop();
    // The held key repeats: it stays with the hold, never reaching the page.
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Space && isEnabled()) {
    // Space has no short press. Both flags are set at once, so endHold can never take it for a
    // tap.
    _pressing = true;
    _holding = true;
    Q_EMIT holdStarted();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void ChatMediaButton::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space) {
    // The hold is not ended here but by the timer, once 150 ms pass without another press.
    if (!event->isAutoRepeat() && _holding) _spaceRelease.start();
    event->accept();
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
  // The flags are copied and cleared before any signal goes out, so a slot that hides the button
  // or moves focus finds no press in progress and cannot end the same hold twice.
  const bool holding = _holding;
  const bool tapped = _pressing && !holding && !lost;
  _pressing = false;
  _holding = false;
  _longPress.stop();
  _spaceRelease.stop();
  update();
  if (tapped) {
    mavuHaptic(MavuHaptic::selection);
    setCircleMode(!_circleMode);
  }
  if (!holding) return;
  if (lost) {
    Q_EMIT holdLost();
  } else {
    Q_EMIT holdEnded();
  }
}
