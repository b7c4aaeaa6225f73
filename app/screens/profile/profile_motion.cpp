/*
 * Animates a wrapped widget by painting pictures of it instead of moving the widget itself.
 * begin() notes the start time, takes the first picture and parks the child out of view; a 16 ms
 * timer then drives tick(), which moves the phase from held to running to still and renews the
 * picture. paintEvent() draws that picture with the look frame() works out from the clock.
 * finish() puts the real child back, and the phase decides at each point which of the two is on
 * show.
 */
#include "screens/profile/profile_motion.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QEvent>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

#include "theme/mavu_reduced_motion.h"

namespace {

// The timer starts at the first call and is shared by all motions, so only the difference between
// two readings means anything.
qint64 monotonicMs() {
  static const QElapsedTimer clock = [] {
    QElapsedTimer started;
    started.start();
    return started;
  }();
  return clock.elapsed();
}

}  // namespace

ProfileMotion::ProfileMotion(QWidget* child, std::optional<int> index, QWidget* parent)
    : ProfileMotion(child, index, false, parent) {}

ProfileMotion* ProfileMotion::fading(QWidget* child, const QVariant& key, QWidget* parent) {
  auto* motion = new ProfileMotion(child, std::nullopt, true, parent);
  // Stored directly: a later setSwitchKey() with the same value then starts no fade.
  motion->_key = key;
  return motion;
}

ProfileMotion::ProfileMotion(QWidget* child, std::optional<int> index, bool fadeOnly,
                             QWidget* parent)
    : QWidget(parent), _child(child), _index(index), _fadeOnly(fadeOnly), _clock(monotonicMs) {
  setSizePolicy(child->sizePolicy());
  child->setParent(this);
  _frames.setInterval(16);
  connect(&_frames, &QTimer::timeout, this, &ProfileMotion::tick);
  // Reduced motion switched on in the middle of a move ends that move at once.
  mavuOnReducedMotionChange(this, [this] {
    if (mavuReducedMotion()) finish();
  });
  placeChild();
}

int ProfileMotion::delayFor(std::optional<int> index) {
  // Index 3 waits 126 ms; index 9 is cut to 6 and waits 252 ms; no index gives 0.
  return index ? std::clamp(*index, 0, kMaxIndex) * kStepMs : 0;
}

ProfileMotion::Frame ProfileMotion::frameAt(qreal progress, bool fadeOnly) {
  const qreal t = std::clamp(progress, qreal(0), qreal(1));
  // At progress 0.5 this gives 1 - 0.125 = 0.875, hence an opacity of about 0.956, a shift of
  // about 0.0044 and a scale of about 0.997: most of the change falls in the first half.
  const qreal eased = 1 - std::pow(1 - t, 3);
  Frame frame;
  frame.opacity = 0.65 + 0.35 * eased;
  if (!fadeOnly) {
    frame.shift = 0.035 * (1 - eased);
    frame.scale = 0.975 + 0.025 * eased;
  }
  return frame;
}

ProfileMotion::Frame ProfileMotion::frame() const {
  switch (_phase) {
    case Phase::still:
      return {};
    case Phase::held:
      return frameAt(0, _fadeOnly);
    case Phase::running:
      // A duration of 0 counts as finished, which also avoids dividing by it.
      return frameAt(_duration > 0 ? qreal(_clock() - _startAt) / _duration : 1, _fadeOnly);
  }
  return {};
}

void ProfileMotion::setClock(Clock clock) { _clock = std::move(clock); }

void ProfileMotion::setSwitchKey(const QVariant& key) {
  if (key == _key) return;
  _key = key;
  if (_fadeOnly && isVisible() && !mavuReducedMotion()) begin(0, kSwitchMs);
}

void ProfileMotion::begin(int delay, int duration) {
  _startAt = _clock() + delay;
  _duration = duration;
  // The phase has to be set before placeChild(), which reads moving() to choose the child's
  // position.
  _phase = delay > 0 ? Phase::held : Phase::running;
  takeShot();
  placeChild();
  _frames.start();
  update();
}

void ProfileMotion::finish() {
  if (_phase == Phase::still) return;
  _phase = Phase::still;
  _frames.stop();
  _shot = QPixmap();
  placeChild();
  update();
}

void ProfileMotion::tick() {
  if (_phase == Phase::still) return;
  const qint64 now = _clock();
  if (_phase == Phase::held && now >= _startAt) _phase = Phase::running;
  // Tested in the same tick as the step from held to running, so a late tick can end the move
  // directly. Index 2 runs from 84 ms to 404 ms after begin().
  if (_phase == Phase::running && now >= _startAt + _duration) {
    finish();
    return;
  }
  // The block may change while it moves (an answer came): draw what it is.
  takeShot();
  update();
}

void ProfileMotion::takeShot() {
  // Grabbing lays the block out, which delivers this widget's pending resize
  // again: the nested call must not grab once more.
  if (_taking) return;
  _taking = true;
  _shot = _child->grab();
  _taking = false;
}

void ProfileMotion::placeChild() {
  // Out of sight at its own size while moving: still shown, so focus and
  // the Tab chain stay as they are.
  const QPoint at = moving() ? QPoint(-width() - 1000, 0) : QPoint(0, 0);
  _child->setGeometry(QRect(at, size()));
}

QSize ProfileMotion::sizeHint() const { return _child->sizeHint(); }

QSize ProfileMotion::minimumSizeHint() const { return _child->minimumSizeHint(); }

bool ProfileMotion::hasHeightForWidth() const { return _child->hasHeightForWidth(); }

int ProfileMotion::heightForWidth(int width) const { return _child->heightForWidth(width); }

bool ProfileMotion::event(QEvent* event) {
  // The block's size wishes changed: ours are its own.
  if (event->type() == QEvent::LayoutRequest) updateGeometry();
  return QWidget::event(event);
}

void ProfileMotion::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The child gets its new size first, so that the picture taken next has it too.
  placeChild();
  if (moving()) takeShot();
}

void ProfileMotion::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!_first) return;
  // Cleared even when nothing is animated: hiding and showing the block later does not play the
  // entrance.
  _first = false;
  if (!_fadeOnly && !mavuReducedMotion()) begin(delayFor(_index), kEnterMs);
}

void ProfileMotion::paintEvent(QPaintEvent*) {
  if (!moving() || _shot.isNull()) return;
  const Frame now = frame();
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setOpacity(now.opacity);
  const QPointF centre = QRectF(rect()).center();
  // The origin goes to the centre so that the scaling keeps the middle in place. The shift is a
  // part of the height: 0.035 on a 200 px block starts it 7 px low.
  painter.translate(centre.x(), centre.y() + now.shift * height());
  painter.scale(now.scale, now.scale);
  painter.translate(-centre);
  painter.drawPixmap(QPointF(0, 0), _shot);
}
