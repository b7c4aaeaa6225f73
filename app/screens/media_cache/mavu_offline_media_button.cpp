/*
 * Draws a round download button and mirrors the save state behind it. A click calls save(); the
 * state's changed() leads to follow(), which disables the button and runs the spinner, and
 * finished() shows the message and passes it on.
 */
#include "screens/media_cache/mavu_offline_media_button.h"

#include <QtCore/QTimerEvent>
#include <QtGui/QPainter>

#include "screens/media_cache/mavu_cache_texts.h"
#include "screens/media_cache/mavu_offline_save_state.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_reduced_motion.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_snack_bar.h"

MavuOfflineMediaButton::MavuOfflineMediaButton(MavuOfflineSaveState* state, QWidget* parent)
    : QAbstractButton(parent), _state(state) {
  // A state that has a parent keeps its owner, which must let it outlive this button.
  if (!_state->parent()) _state->setParent(this);
  setObjectName(QStringLiteral("offlineMediaButton"));
  const QString tip = mavuCacheText(QStringLiteral("Скачать для просмотра офлайн"));
  setToolTip(tip);
  setAccessibleName(tip);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  // Returning here also leaves the signals unconnected, so a hidden button cannot start a save.
  if (_state->extension().isEmpty()) {
    // Nothing to save: the button takes no space at all.
    setVisible(false);
    setFixedSize(0, 0);
    return;
  }
  setFixedSize(sizeHint());
  connect(this, &QAbstractButton::clicked, _state, &MavuOfflineSaveState::save);
  connect(_state, &MavuOfflineSaveState::changed, this, &MavuOfflineMediaButton::follow);
  connect(_state, &MavuOfflineSaveState::finished, this, [this](const QString& message) {
    if (!message.isEmpty()) MavuSnackBar::show(this, message);
    Q_EMIT finished(message);
  });
  // The state may already be saving when the button is made.
  follow();
}

QSize MavuOfflineMediaButton::sizeHint() const {
  return _state->extension().isEmpty() ? QSize(0, 0) : QSize(36, 36);
}

// May be called repeatedly: `_spinTimer` is 0 when no timer runs, so a second one is not started.
// With reduced motion the arc stands still.
void MavuOfflineMediaButton::follow() {
  const bool saving = _state->saving();
  setEnabled(!saving);
  if (saving && !_spinTimer && !mavuReducedMotion()) _spinTimer = startTimer(16);
  if (!saving && _spinTimer) {
    killTimer(_spinTimer);
    _spinTimer = 0;
  }
  update();
}

void MavuOfflineMediaButton::timerEvent(QTimerEvent* event) {
  // The base class has timers of its own.
  if (event->timerId() != _spinTimer) return QAbstractButton::timerEvent(event);
  _spin = (_spin + 12) % 360;
  update();
}

void MavuOfflineMediaButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0, 0, 0, 150));
  painter.drawEllipse(circle);
  if (hasFocus()) {
    painter.setPen(QPen(MavuColors::primary(), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
  }
  if (_state->saving()) {
    painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts sixteenths of a degree counter-clockwise; the minus turns the three-quarter arc
    // clockwise.
    painter.drawArc(circle.adjusted(10, 10, -10, -10), -_spin * 16, 270 * 16);
    return;
  }
  mavuPaintIcon(painter, circle.adjusted(8, 8, -8, -8), QStringLiteral("download"), Qt::white);
}
