/*
 * Draws the robot and turns mouse and keyboard input into short reactions. The look set from
 * outside and the running reaction together decide the picture name, from which the file, the glow
 * and the cross-fade follow in refreshPicture() and paintEvent(). Gestures end in react(), which
 * shows a reaction, tells the listener and starts the timer that later clears it. Three animations
 * feed the drawn tilt, fade and scale, and each of their steps asks for a repaint. Under reduced
 * motion the still picture is used and the changes take effect at once.
 */
#include "screens/tour/mavu_tour_mascot.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QFile>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMatrix4x4>
#include <QtGui/QMouseEvent>
#include <QtGui/QMovie>
#include <QtGui/QPainter>
#include <QtGui/QRadialGradient>
#include <QtGui/QStyleHints>

#include <cmath>
#include <mutex>

#include "screens/tour/mavu_tour_texts.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_reduced_motion.h"
#include "widgets/common/mavu_icons.h"

QString mavuMascotReactionText(MavuMascotReaction reaction) {
  switch (reaction) {
    case MavuMascotReaction::wink:
      return mavuTourText(QStringLiteral("Ой, щекотно!"));
    case MavuMascotReaction::hug:
      return mavuTourText(QStringLiteral("Лови обнимашку!"));
    case MavuMascotReaction::cheer:
      return mavuTourText(QStringLiteral("Ура! Дай пять!"));
  }
  return QString();
}

// The order of the tests is the priority. Listening beats even a running reaction, a reaction
// beats thinking, and the mood and speech come before the tour step. A robot that speaks with a
// happy expression on the music step therefore shows "speak", while a gentle one shows "comfort".
QString mavuMascotPicture(const MavuMascotLook& look, std::optional<MavuMascotReaction> reaction) {
  if (look.listening) return QStringLiteral("listen");
  if (reaction == MavuMascotReaction::cheer) return QStringLiteral("finish");
  if (reaction == MavuMascotReaction::wink) return QStringLiteral("wink");
  if (reaction == MavuMascotReaction::hug) return QStringLiteral("hug");
  if (look.thinking) return QStringLiteral("think");
  if (look.expression == MavuCompanionExpression::gentle) return QStringLiteral("comfort");
  if (look.expression == MavuCompanionExpression::curious) return QStringLiteral("curious");
  if (look.speaking) return QStringLiteral("speak");
  if (look.expression == MavuCompanionExpression::happy) return QStringLiteral("finish");
  if (look.completed || look.step == MavuTourStep::profile) return QStringLiteral("finish");
  if (look.step == MavuTourStep::welcome) return QStringLiteral("welcome");
  if (look.step == MavuTourStep::music) return QStringLiteral("music");
  if (!look.step) return QStringLiteral("idle");
  return QStringLiteral("guide");
}

// `completed` alone does not animate: such a look, if neutral and without a step, keeps the still
// robot.
bool mavuMascotAnimated(const MavuMascotLook& look, bool reducedMotion) {
  if (reducedMotion) return false;
  return look.lively || look.interactive || look.step || look.listening || look.speaking ||
         look.thinking || look.expression != MavuCompanionExpression::neutral;
}

// All tints share the alpha 0x66, 102 of 255, or 40 percent. Names without a tint of their own get
// the last one.
QColor mavuMascotGlow(const QString& picture) {
  if (picture == QLatin1String("listen")) return QColor(0x5E, 0xE7, 0xFF, 0x66);
  if (picture == QLatin1String("think") || picture == QLatin1String("curious"))
    return QColor(0xC3, 0xA6, 0xFF, 0x66);
  if (picture == QLatin1String("comfort") || picture == QLatin1String("hug"))
    return QColor(0xFF, 0x9B, 0xC9, 0x66);
  if (picture == QLatin1String("finish") || picture == QLatin1String("wink"))
    return QColor(0xFF, 0xD9, 0x7A, 0x66);
  return QColor(0x8F, 0xA8, 0xFF, 0x66);
}

// Q_INIT_RESOURCE must not be expanded inside a namespace, hence a plain static function at file
// level.
static void initTourAssets() { Q_INIT_RESOURCE(mavu_tour_assets); }

// The still picture is the same for every name. The resources are registered once, before the
// first path is handed out.
QString mavuMascotAsset(const QString& picture, bool animated) {
  static std::once_flag once;
  std::call_once(once, initTourAssets);
  if (!animated) return QStringLiteral(":/mavu/tour/mavu_robot.png");
  return QStringLiteral(":/mavu/tour/mavu_tour_%1.webp").arg(picture);
}

MavuTourMascot::MavuTourMascot(QSizeF size, MavuMascotLook look, QWidget* parent)
    : QWidget(parent), _size(size), _look(look) {
  setObjectName(QStringLiteral("tourMascot"));
  setFixedSize(size.toSize());
  setAttribute(Qt::WA_Hover);
  setMouseTracking(true);
  _reactionTimer.setSingleShot(true);
  _reactionTimer.setInterval(kReactionMs);
  // The reaction is cleared before the refresh, so the picture falls back to what the look alone
  // asks for.
  connect(&_reactionTimer, &QTimer::timeout, this, [this] {
    _reaction.reset();
    refreshPicture();
    if (_listener) _listener(std::nullopt);
  });
  // Nothing is connected to this timer here; tap() only asks whether it is still running.
  _tapTimer.setSingleShot(true);
  _tapTimer.setInterval(kDoubleTapMs);
  _longPressTimer.setSingleShot(true);
  _longPressTimer.setInterval(QGuiApplication::styleHints()->mousePressAndHoldInterval());
  // The flag is set before the hug so that the release that follows does not count as a tap.
  connect(&_longPressTimer, &QTimer::timeout, this, [this] {
    _longPressed = true;
    longPress();
  });
  _tilt.setDuration(160);
  _tilt.setEasingCurve(QEasingCurve::OutCubic);
  connect(&_tilt, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _shownGaze = value.toPointF();
    update();
  });
  _fade.setDuration(160);
  _fade.setStartValue(0.0);
  _fade.setEndValue(1.0);
  connect(&_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _fadeShare = value.toReal();
    update();
  });
  // The outgoing frame is needed only during the fade and is let go here.
  connect(&_fade, &QVariantAnimation::finished, this, [this] {
    _fadeShare = 1;
    _previousFrame = QPixmap();
    update();
  });
  _press.setDuration(160);
  _press.setEasingCurve(QEasingCurve::OutCubic);
  connect(&_press, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _shownScale = value.toReal();
    update();
  });
  // Comes last because it loads the first picture, which uses the fade set up above.
  setLook(look);
}

MavuTourMascot::~MavuTourMascot() {
  _reactionTimer.stop();
  _tapTimer.stop();
  _longPressTimer.stop();
}

QSize MavuTourMascot::sizeHint() const { return _size.toSize(); }

void MavuTourMascot::setLook(const MavuMascotLook& look) {
  _look = look;
  setFocusPolicy(look.interactive ? Qt::StrongFocus : Qt::NoFocus);
  setCursor(look.interactive ? Qt::PointingHandCursor : Qt::ArrowCursor);
  refreshPicture();
}

void MavuTourMascot::setTapAction(std::function<void()> action) {
  _tapAction = std::move(action);
  describe();
}

void MavuTourMascot::setReactionListener(
    std::function<void(std::optional<MavuMascotReaction>)> listener) {
  _listener = std::move(listener);
}

QString MavuTourMascot::picture() const { return mavuMascotPicture(_look, _reaction); }

void MavuTourMascot::describe() {
  setToolTip(_tapAction ? mavuTourText(QStringLiteral("Повторить подсказку"))
                        : mavuTourText(QStringLiteral("Коснуться Маву")));
  setAccessibleName(toolTip());
  setAccessibleDescription(_reaction ? mavuMascotReactionText(*_reaction) : QString());
}

// Loads the file for the current picture and starts the cross-fade. If the file stays the same, a
// repaint is enough: two looks on the still robot can differ in glow or badge without any loading,
// and a running animation does not jump back to its start.
void MavuTourMascot::refreshPicture() {
  const bool animated = mavuMascotAnimated(_look, mavuReducedMotion());
  QString asset = mavuMascotAsset(picture(), animated);
  // A picture name without an animation of its own falls back to the still robot.
  if (animated && !QFile::exists(asset)) asset = mavuMascotAsset(picture(), false);
  describe();
  if (asset == _asset) {
    update();
    return;
  }
  // What shows now fades out under the new picture, unless nothing showed yet.
  const bool first = _asset.isEmpty();
  // The old frame and glow have to be taken before `_shownPicture`, `_movie` and `_still` are
  // replaced below, or the fade would start from the new picture.
  _previousFrame = first ? QPixmap() : currentFrame();
  _previousGlow = first ? QColor() : mavuMascotGlow(_shownPicture);
  _shownPicture = picture();
  _asset = asset;
  _movie.reset();
  _still = QPixmap();
  if (asset.endsWith(QLatin1String(".webp"))) {
    _movie = std::make_unique<QMovie>(asset);
    if (_movie->isValid()) {
      connect(_movie.get(), &QMovie::frameChanged, this, [this] { update(); });
      _movie->start();
      _movie->jumpToFrame(0);
    } else {
      _movie.reset();
    }
  }
  // Also reached when the animation exists but cannot be read. `_asset` keeps the animated path,
  // so later refreshes of the same picture do not try it again.
  if (!_movie) _still.load(mavuMascotAsset(picture(), false));
  _fade.stop();
  if (first || mavuReducedMotion()) {
    _fadeShare = 1;
    _previousFrame = QPixmap();
  } else {
    _fadeShare = 0;
    _fade.start();
  }
  update();
}

QPixmap MavuTourMascot::currentFrame() const { return _movie ? _movie->currentPixmap() : _still; }

void MavuTourMascot::setPressed(bool pressed) {
  _pressed = pressed;
  // Under reduced motion the target is 1.0 even while pressed, so the robot does not shrink.
  const qreal target = pressed && !mavuReducedMotion() ? kPressedScale : 1.0;
  _press.stop();
  if (mavuReducedMotion()) {
    _shownScale = target;
  } else {
    // Starts from the scale drawn now, so a quick release at 0.96 eases back from 0.96 and not
    // from the full press.
    _press.setStartValue(_shownScale);
    _press.setEndValue(target);
    _press.start();
  }
  update();
}

// A new reaction replaces the running one and gets the full 2100 ms. The listener then hears the
// new reaction directly, without a none in between.
void MavuTourMascot::react(MavuMascotReaction reaction) {
  _reactionTimer.stop();
  _reaction = reaction;
  refreshPicture();
  if (_listener) _listener(reaction);
  _reactionTimer.start();
}

// With a tap action each tap winks and runs it. Otherwise the timer pairs taps: taps at 0, 300 and
// 500 ms give wink, cheer and wink, because the cheer stops the timer and the third tap starts a
// new pair.
void MavuTourMascot::tap() {
  if (!_look.interactive) return;
  if (_tapAction) {
    react(MavuMascotReaction::wink);
    _tapAction();
    return;
  }
  if (!_tapTimer.isActive()) {
    react(MavuMascotReaction::wink);
    _tapTimer.start();
    return;
  }
  _tapTimer.stop();
  react(MavuMascotReaction::cheer);
}

void MavuTourMascot::longPress() {
  if (!_look.interactive) return;
  // Ends a pending pair, so a tap after the hug begins with a wink again.
  _tapTimer.stop();
  react(MavuMascotReaction::hug);
}

void MavuTourMascot::follow(const QPointF& position) {
  if (!_look.interactive || mavuReducedMotion() || width() <= 0 || height() <= 0) return;
  // Maps the widget to -1..1 on both axes with 0 in the middle: at a width of 200, x = 150 gives
  // 0.5. Positions outside are held at the edge values.
  const QPointF gaze(std::clamp(2 * position.x() / width() - 1, -1.0, 1.0),
                     std::clamp(2 * position.y() / height() - 1, -1.0, 1.0));
  const QPointF step = gaze - _gaze;
  // Tiny moves would restart the animation all the time. The distance is taken from the last
  // accepted gaze, so slow movement adds up: at a width of 200, 2 px sideways make 0.02 and are
  // skipped, 3 px make 0.03 and count.
  if (std::hypot(step.x(), step.y()) <= 0.025) return;
  _gaze = gaze;
  _tilt.stop();
  _tilt.setStartValue(_shownGaze);
  _tilt.setEndValue(_gaze);
  _tilt.start();
}

void MavuTourMascot::center() {
  // Both values are checked, since the gaze may already be zero while the drawn tilt is still on
  // its way there.
  if (_gaze.isNull() && _shownGaze.isNull()) return;
  _gaze = QPointF();
  _tilt.stop();
  if (mavuReducedMotion()) {
    _shownGaze = QPointF();
    update();
    return;
  }
  _tilt.setStartValue(_shownGaze);
  _tilt.setEndValue(QPointF());
  _tilt.start();
}

void MavuTourMascot::mousePressEvent(QMouseEvent* event) {
  if (!_look.interactive || event->button() != Qt::LeftButton)
    return QWidget::mousePressEvent(event);
  setPressed(true);
  _longPressed = false;
  _dragging = false;
  _pressedAt = event->position();
  _longPressTimer.start();
}

void MavuTourMascot::mouseReleaseEvent(QMouseEvent* event) {
  if (!_look.interactive || event->button() != Qt::LeftButton)
    return QWidget::mouseReleaseEvent(event);
  _longPressTimer.stop();
  // Read before setPressed(false) clears it: a release without a press of its own must not tap.
  const bool wasPressed = _pressed;
  setPressed(false);
  if (std::exchange(_dragging, false)) {
    // The end of a sideways drag: the robot looks ahead again.
    center();
    return;
  }
  // A tap needs a press that did not become a hug and a release inside the widget, so pulling the
  // pointer off cancels it.
  if (wasPressed && !_longPressed && rect().contains(event->position().toPoint())) tap();
}

void MavuTourMascot::mouseMoveEvent(QMouseEvent* event) {
  // Only sideways distance makes a drag; it stops the long press and the release will not tap. A
  // purely vertical move leaves both possible. Under reduced motion there is no tilt to drag, so a
  // sideways move may still end as a tap.
  if (_pressed && !_dragging && _look.interactive && !mavuReducedMotion() &&
      std::abs(event->position().x() - _pressedAt.x()) >=
          QGuiApplication::styleHints()->startDragDistance()) {
    _dragging = true;
    _longPressTimer.stop();
  }
  follow(event->position());
  QWidget::mouseMoveEvent(event);
}

void MavuTourMascot::leaveEvent(QEvent* event) {
  center();
  QWidget::leaveEvent(event);
}

void MavuTourMascot::keyPressEvent(QKeyEvent* event) {
  if (_look.interactive && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
                            event->key() == Qt::Key_Enter)) {
    tap();
    return;
  }
  QWidget::keyPressEvent(event);
}

void MavuTourMascot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF area = rect();
  const QPointF centre = area.center();
  const QString name = picture();
  if (_look.interactive) {
    QColor tint = mavuMascotGlow(name);
    if (_previousGlow.isValid() && _fadeShare < 1) {
      // Blends each channel by the fade share: red from 143 to 255 at half the fade gives 199.
      const auto mix = [this](int from, int to) {
        return static_cast<int>(std::lround(from + (to - from) * _fadeShare));
      };
      tint =
          QColor(mix(_previousGlow.red(), tint.red()), mix(_previousGlow.green(), tint.green()),
                 mix(_previousGlow.blue(), tint.blue()), mix(_previousGlow.alpha(), tint.alpha()));
    }
    // The radius is just under half the shorter side, so the glow fades out before the nearest
    // edges: 49 px in a 100 px square.
    QRadialGradient glow(centre, 0.49 * std::min(area.width(), area.height()));
    glow.setColorAt(0, tint);
    QColor clear = tint;
    clear.setAlpha(0);
    glow.setColorAt(1, clear);
    painter.fillRect(area, glow);
  }
  const QPixmap frame = currentFrame();
  painter.save();
  if (_look.interactive && !mavuReducedMotion()) {
    // Perspective 0.002, turned toward the gaze about the picture's centre.
    QMatrix4x4 turn;
    turn.translate(centre.x(), centre.y());
    QMatrix4x4 perspective;
    perspective(3, 2) = 0.002f;
    turn *= perspective;
    // The gaze is at most 1, so the turn stays within about 15 degrees sideways and 11 up or down,
    // with a roll of about 7.
    turn.rotate(qRadiansToDegrees(0.27 * _shownGaze.x()), 0, 1, 0);
    turn.rotate(qRadiansToDegrees(-0.2 * _shownGaze.y()), 1, 0, 0);
    turn.rotate(qRadiansToDegrees(0.12 * _shownGaze.x()), 0, 0, 1);
    turn.scale(_shownScale, _shownScale);
    turn.translate(-centre.x(), -centre.y());
    // The argument 0 makes Qt simply drop the depth row and column. The perspective comes from the
    // matrix's own term above, and the default distance would add a second one.
    painter.setTransform(turn.toTransform(0), true);
  }
  const auto draw = [&](const QPixmap& pixmap, qreal opacity) {
    if (pixmap.isNull() || opacity <= 0) return;
    // Fits the picture whole and centred: 200 by 100 in an 80 by 80 widget becomes 80 by 40.
    const QSizeF fitted = QSizeF(pixmap.size()).scaled(area.size(), Qt::KeepAspectRatio);
    const QRectF target(centre - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
    painter.setOpacity(opacity);
    painter.drawPixmap(target, pixmap, pixmap.rect());
  };
  if (_fadeShare < 1) draw(_previousFrame, 1 - _fadeShare);
  draw(frame, _fadeShare);
  painter.setOpacity(1);
  // Undoes the tilt and scale, so the badge and the focus ring stay straight at the widget's edge.
  painter.restore();
  if (_reaction) {
    const QColor badge =
        *_reaction == MavuMascotReaction::hug ? QColor(0xFFFF9BC9) : QColor(0xFFFFDB9C);
    const QString icon =
        *_reaction == MavuMascotReaction::hug
            ? QStringLiteral("favorite")
            : (*_reaction == MavuMascotReaction::cheer ? QStringLiteral("celebration")
                                                       : QStringLiteral("auto_awesome"));
    mavuPaintIcon(painter, QRectF(area.right() - 24, area.top() + 2, 22, 22), icon, badge);
  }
  if (hasFocus()) {
    painter.setPen(QPen(MavuColors::primary(), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(area.adjusted(1, 1, -1, -1), 20, 20);
  }
}
