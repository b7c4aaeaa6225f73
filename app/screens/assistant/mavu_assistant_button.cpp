/*
 * Draws the button as three stacked children: a signal at the back, the mascot with a movement
 * effect, and the marks on top. One look structure drives them all: setLook stores it, then
 * updates the accessibility texts, the mascot and the looping animation, and applyFrame turns the
 * animation's value into positions and colours. follow feeds setLook from an assistant's change
 * signals. The animation runs only while the button is shown, motion is not reduced and the look
 * is reacting; otherwise a still frame is drawn. Pictures that rarely change are cached by each
 * layer, so a frame is mostly copying.
 */
#include "screens/assistant/mavu_assistant_button.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QGraphicsEffect>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "screens/assistant/mavu_assistant_texts.h"
#include "screens/tour/mavu_tour_mascot.h"
#include "services/assistant/mavu_assistant.h"
#include "services/tour/mavu_tour_voice.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_icons.h"

namespace {

constexpr qreal kTwoPi = 2 * std::numbers::pi;
constexpr QSizeF kMascotSize(32, 38);

QColor signalColor(bool listening) {
  const bool light = MavuColors::isLight();
  if (listening) return light ? QColor(0xFF087E8B) : QColor(0xFF6BE4FF);
  return light ? MavuColors::action() : QColor(0xFFB890FF);
}

// Multiplies the colour's own alpha, so a colour that is already translucent stays proportionally
// fainter.
QColor withOpacity(QColor color, qreal opacity) {
  color.setAlphaF(color.alphaF() * opacity);
  return color;
}

// A clear picture of the button's area at `ratio`, for layers drawn once.
QPixmap clearPicture(qreal ratio) {
  // The pixmap is sized in device pixels but painted in button coordinates: at ratio 2 it holds 96
  // by 96 pixels, while painters still draw in a 48 by 48 square.
  QPixmap picture(QSize(MavuAssistantButton::kSide, MavuAssistantButton::kSide) * ratio);
  picture.setDevicePixelRatio(ratio);
  picture.fill(Qt::transparent);
  return picture;
}

// Degrees counter-clockwise, as Qt's arcs take them, from radians clockwise.
qreal qtDegrees(qreal clockwiseRadians) { return -clockwiseRadians * 180 / std::numbers::pi; }

}  // namespace

MavuAssistantButtonLook mavuAssistantButtonLook(const MavuAssistant& assistant, bool showTooltip) {
  MavuAssistantButtonLook look;
  look.showTooltip = showTooltip;
  // The wake listener and the voice may both be absent, so each pointer is tested before use.
  look.waitingForWake = assistant.wake() && assistant.wake()->streaming();
  look.listening = assistant.listening() || assistant.hearingWakeWord();
  look.speaking =
      assistant.speaking() ||
      (assistant.voice() && assistant.voice()->activity() == MavuTourVoiceActivity::speaking);
  look.thinking = assistant.thinking();
  look.expression = assistant.expression();
  return look;
}

// The animated signal behind the robot, on a layer of its own: it repaints
// only when what it draws changes.
class MavuAssistantButton::Signal : public QWidget {
 public:
  explicit Signal(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(0, 0, kSide, kSide);
  }

  void set(bool shown, qreal progress, const QColor& color, bool listening, bool thinking) {
    // Unchanged values cause no repaint. The initial progress of -1 lies outside the animation's
    // range of 0 to 1, so the first call always gets through.
    if (shown == _shown && progress == _progress && color == _color && listening == _listening &&
        thinking == _thinking) {
      return;
    }
    // The wave pictures go once the waves stop.
    if (!shown || !listening) _waves.clear();
    _shown = shown;
    _progress = progress;
    _color = color;
    _listening = listening;
    _thinking = thinking;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!_shown) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(kSide / 2.0, kSide / 2.0);
    painter.drawPixmap(0, 0, disc(devicePixelRatioF()));
    if (_listening) {
      const qreal ratio = devicePixelRatioF();
      for (int k = 0; k < 2; ++k) {
        // Two waves run half a cycle apart, and each fades as it grows. At progress 0.35 the
        // phases are 0.35 and 0.85, giving opacities of about 0.55 and 0.13.
        const qreal phase = std::fmod(k / 2.0 + _progress, 1.0);
        painter.setOpacity((1 - phase) * 0.85);
        painter.drawPixmap(0, 0, wave(phase, ratio));
      }
      painter.setOpacity(1);
    } else if (_thinking) {
      // Subtracting a quarter turn starts the dot at the top. As y points down, it travels
      // clockwise: at progress 0.25 the angle is 0 and the dot is at the right.
      const qreal angle = kTwoPi * _progress - std::numbers::pi / 2;
      painter.setBrush(_color);
      painter.drawEllipse(centre + QPointF(21 * std::cos(angle), 21 * std::sin(angle)), 2.3, 2.3);
    } else {
      QPen pen(withOpacity(_color, 0.5), 1.8);
      pen.setCapStyle(Qt::RoundCap);
      painter.setPen(pen);
      for (int k = 0; k < 3; ++k) {
        // Three upright bars stand at x 3, 6 and 9, centred on y 28. Their half-height runs from
        // 2.5 to 5.5, and the bar's index shifts the sine by one radian so they do not move
        // together. The absolute value makes each bar peak twice in a loop.
        const qreal x = 3 * (k + 1);
        const qreal reach = 2.5 + 3 * std::abs(std::sin(k + kTwoPi * _progress));
        painter.drawLine(QPointF(x, 28 - reach), QPointF(x, 28 + reach));
      }
    }
  }

 private:
  // The disc behind everything, which only the colour changes: drawn once
  // and copied, since filling it is most of a frame's work.
  const QPixmap& disc(qreal ratio) {
    // The cached disc depends on the colour and the pixel ratio, so moving to a screen with
    // another ratio also redraws it.
    if (_disc.isNull() || _discColor != _color || _disc.devicePixelRatio() != ratio) {
      _disc = clearPicture(ratio);
      QPainter painter(&_disc);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      painter.setBrush(withOpacity(_color, 0.08));
      painter.drawEllipse(QPointF(kSide / 2.0, kSide / 2.0), 21, 21);
      _discColor = _color;
    }
    return _disc;
  }

  // The two arcs of a wave at a phase, at full opacity. Its radius grows in
  // steps of 1/8 pixel: the frames are copies of a few dozen pictures kept
  // while the signal listens, instead of antialiased strokes filled anew.
  static constexpr int kWaveSteps = 36;
  const QPixmap& wave(qreal phase, qreal ratio) {
    // Maps a phase to one of 36 pictures; the clamp keeps the index valid at the ends of the
    // range. Phase 0.35 gives 12.6, so step 12.
    const int step = std::clamp(int(phase * kWaveSteps), 0, kWaveSteps - 1);
    // A new colour or ratio, or a list emptied by set, replaces the whole list with null pictures.
    // Each is then drawn the first time its step comes up.
    if (_waves.size() != kWaveSteps || _wavesColor != _color || _wavesRatio != ratio) {
      _waves = QList<QPixmap>(kWaveSteps);
      _wavesColor = _color;
      _wavesRatio = ratio;
    }
    QPixmap& picture = _waves[step];
    if (picture.isNull()) {
      picture = clearPicture(ratio);
      QPainter painter(&picture);
      painter.setRenderHint(QPainter::Antialiasing);
      // Step 12 gives a radius of 20. The last step, 35, gives 22.875, and with half the pen's
      // width the stroke ends at about 23.7, still inside the 24 pixels from centre to edge.
      const qreal radius = 18.5 + 4.5 * step / kWaveSteps;
      QPen pen(_color, 1.7);
      pen.setCapStyle(Qt::RoundCap);
      painter.setPen(pen);
      const QRectF circle(kSide / 2.0 - radius, kSide / 2.0 - radius, 2 * radius, 2 * radius);
      // Each arc spans 1.16 radians, about 66 degrees. Starting at -0.58 centres one on the right
      // side, and adding half a turn centres the other on the left.
      for (const qreal start : {-0.58, std::numbers::pi - 0.58}) {
        QPainterPath arc;
        arc.arcMoveTo(circle, qtDegrees(start));
        arc.arcTo(circle, qtDegrees(start), qtDegrees(1.16));
        painter.drawPath(arc);
      }
    }
    return picture;
  }

  QPixmap _disc;
  QColor _discColor;
  QList<QPixmap> _waves;
  QColor _wavesColor;
  qreal _wavesRatio = 0;
  bool _shown = false;
  qreal _progress = -1;
  QColor _color;
  bool _listening = false;
  bool _thinking = false;
};

// The robot's movement: scaled and turned about its centre, lifted.
class MavuAssistantButton::Motion : public QGraphicsEffect {
 public:
  using QGraphicsEffect::QGraphicsEffect;

  void set(qreal scale, qreal turn, qreal lift) {
    if (scale == _scale && turn == _turn && lift == _lift) return;
    _scale = scale;
    _turn = turn;
    _lift = lift;
    update();
  }

  // The margin must hold the largest movement set by applyFrame. For a source of 32 by 38, turning
  // and enlarging add about 2.3 pixels at the top and the lift adds 1.5, which makes 3.8. Raise
  // the 4 if those amplitudes grow.
  QRectF boundingRectFor(const QRectF& rect) const override { return rect.adjusted(-4, -4, 4, 4); }

 protected:
  void draw(QPainter* painter) override {
    // At rest the source is drawn directly, without going through a scaled pixmap.
    if (_scale == 1 && _turn == 0 && _lift == 0) {
      drawSource(painter);
      return;
    }
    QPoint offset;
    const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    const QPointF centre = sourceBoundingRect(Qt::LogicalCoordinates).center();
    // Points pass through these steps from last to first: the centre moves to the origin, the
    // picture is scaled and turned there, then it goes back, raised by the lift. In another order
    // it would turn about the corner.
    QTransform move;
    move.translate(centre.x(), centre.y() - _lift);
    move.rotate(qRadiansToDegrees(_turn));
    move.scale(_scale, _scale);
    move.translate(-centre.x(), -centre.y());
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Combines with the painter's present transform instead of replacing it, so the position of
    // the widget on screen is kept.
    painter->setWorldTransform(move, true);
    painter->drawPixmap(offset, source);
    painter->restore();
  }

 private:
  qreal _scale = 1;
  qreal _turn = 0;
  qreal _lift = 0;
};

// Above the robot: the badge of what the assistant does, or the wake dot.
class MavuAssistantButton::Marks : public QWidget {
 public:
  explicit Marks(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(0, 0, kSide, kSide);
  }

  void set(const MavuAssistantButtonLook& look, bool reacting, const QColor& color) {
    // Listening wins over thinking, and what remains while reacting is speaking, the same priority
    // as status(). The icon is empty when nothing reacts, and only then can the wake dot appear,
    // so the two never show together.
    const QString icon = !reacting        ? QString()
                         : look.listening ? QStringLiteral("mic")
                         : look.thinking  ? QStringLiteral("more_horiz")
                                          : QStringLiteral("graphic_eq");
    const bool dot = !reacting && look.waitingForWake;
    if (icon == _icon && dot == _dot && color == _color) return;
    _icon = icon;
    _dot = dot;
    _color = color;
    refresh();
  }

  // Draws the marks anew (the design changed).
  void refresh() {
    // A null picture makes the next paint draw again. This is needed when only the card colour
    // changed, because set does not compare that colour.
    _picture = QPixmap();
    update();
  }

 protected:
  // The marks change only with the state: drawn once, then copied each frame.
  void paintEvent(QPaintEvent*) override {
    if (_icon.isEmpty() && !_dot) return;
    const qreal ratio = devicePixelRatioF();
    if (_picture.isNull() || _picture.devicePixelRatio() != ratio) draw(ratio);
    QPainter(this).drawPixmap(0, 0, _picture);
  }

 private:
  void draw(qreal ratio) {
    _picture = clearPicture(ratio);
    QPainter painter(&_picture);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!_icon.isEmpty()) {
      // The badge fills the bottom right corner from (31, 33). Its outline is inset by half a
      // pixel so the one-pixel pen stays inside the picture.
      const QRectF badge(kSide - 17, kSide - 15, 17, 15);
      painter.setPen(QPen(withOpacity(_color, 0.6), 1));
      painter.setBrush(MavuColors::card());
      painter.drawRoundedRect(badge.adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
      mavuPaintIcon(painter, QRectF(badge.center() - QPointF(5.5, 5.5), QSizeF(11, 11)), _icon,
                    _color);
    } else {
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(0xFF238465));
      painter.drawEllipse(QRectF(kSide - 7, 0, 7, 7));
    }
  }

  QString _icon;
  bool _dot = false;
  QColor _color;
  QPixmap _picture;
};

// The creation order gives the stacking order: signal, mascot, then marks. None of the three takes
// mouse events, so presses reach the button itself.
MavuAssistantButton::MavuAssistantButton(QWidget* parent)
    : QAbstractButton(parent),
      _signal(new Signal(this)),
      _mascot(new MavuTourMascot(kMascotSize, MavuMascotLook{}, this)),
      _mascotMotion(new Motion(_mascot)),
      _marks(new Marks(this)) {
  setObjectName(QStringLiteral("assistantButton"));
  setFixedSize(kSide, kSide);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  _mascot->setAttribute(Qt::WA_TransparentForMouseEvents);
  _mascot->move(int((kSide - kMascotSize.width()) / 2), int((kSide - kMascotSize.height()) / 2));
  _mascot->setGraphicsEffect(_mascotMotion);
  _marks->raise();
  _motion.setDuration(kMotionMs);
  _motion.setStartValue(0.0);
  _motion.setEndValue(1.0);
  // Loops until syncMotion stops it.
  _motion.setLoopCount(-1);
  connect(&_motion, &QVariantAnimation::valueChanged, this, [this] { applyFrame(); });
  // animate() depends on this setting, so the loop has to start or stop at once instead of waiting
  // for the next look.
  mavuOnReducedMotionChange(this, [this] {
    syncMotion();
    refreshMascot();
  });
  // The signal's colour and the badge's card follow the design.
  mavuOnThemeChange(this, [this] {
    applyFrame();
    _marks->refresh();
    update();
  });
  // setLook returns early for a look equal to the default one, so the first texts and the first
  // frame are set up here.
  describe();
  applyFrame();
}

MavuAssistantButton::~MavuAssistantButton() { _motion.stop(); }

void MavuAssistantButton::setLook(const MavuAssistantButtonLook& look) {
  if (look == _look) return;
  _look = look;
  describe();
  refreshMascot();
  syncMotion();
  applyFrame();
}

void MavuAssistantButton::follow(MavuAssistant* assistant) {
  // The old connections go first, so an assistant followed earlier can no longer change the look.
  // The voice is the one present at this moment; calling follow again picks up another.
  for (const QMetaObject::Connection& connection : std::as_const(_following))
    disconnect(connection);
  _following.clear();
  _assistant = assistant;
  const auto refresh = [this] {
    // Without an assistant all states reset and only the tooltip choice survives. This initialiser
    // relies on showTooltip being the first field of the structure.
    setLook(_assistant ? mavuAssistantButtonLook(*_assistant, _look.showTooltip)
                       : MavuAssistantButtonLook{_look.showTooltip});
  };
  if (assistant) {
    _following.append(connect(assistant, &MavuAssistant::changed, this, refresh));
    // Following null drops the pointer as the assistant goes away, so refresh takes its idle
    // branch and does not read it.
    _following.append(connect(assistant, &QObject::destroyed, this, [this] { follow(nullptr); }));
    if (MavuTourVoice* voice = assistant->voice())
      _following.append(connect(voice, &MavuTourVoice::changed, this, refresh));
  }
  refresh();
}

QString MavuAssistantButton::status() const {
  if (_look.listening) return mavuAssistantText(QStringLiteral("Слушаю вас"));
  if (_look.thinking) return mavuAssistantText(QStringLiteral("Обдумываю ответ"));
  if (_look.speaking) return mavuAssistantText(QStringLiteral("Отвечаю"));
  if (_look.waitingForWake) return mavuAssistantText(QStringLiteral("Жду «Маву»"));
  return mavuAssistantText(QStringLiteral("Нажмите, чтобы поговорить"));
}

bool MavuAssistantButton::animate() const { return _tickerEnabled && !mavuReducedMotion(); }

qreal MavuAssistantButton::progress() const {
  return animate() ? _motion.currentValue().toReal() : kStillProgress;
}

void MavuAssistantButton::describe() {
  const QString name = mavuAssistantText(QStringLiteral("Помощник Mavu"));
  setAccessibleName(name);
  setAccessibleDescription(status());
  setToolTip(_look.showTooltip ? name : QString());
}

// The robot animates only while the button can be seen.
void MavuAssistantButton::refreshMascot() {
  // While hidden, the mascot gets a default look, with no state left to act out. The real one is
  // handed back by showEvent.
  MavuMascotLook look;
  if (_tickerEnabled) {
    look.listening = _look.listening;
    look.speaking = _look.speaking;
    look.thinking = _look.thinking;
    look.expression = _look.expression;
  }
  _mascot->setLook(look);
}

void MavuAssistantButton::syncMotion() {
  if (reacting() && animate()) {
    // A running loop is left alone, so going from listening to thinking does not jump back to the
    // start.
    if (_motion.state() != QAbstractAnimation::Running) _motion.start();
    return;
  }
  _motion.stop();
  _motion.setCurrentTime(0);
  // Once stopped, no value change will draw a frame, so the still one is drawn here. The branch
  // above draws nothing, which is why setLook and showEvent call applyFrame after this method.
  applyFrame();
}

void MavuAssistantButton::applyFrame() {
  const bool moving = animate();
  const qreal t = moving ? _motion.currentValue().toReal() : 0;
  const qreal s = std::sin(kTwoPi * t);
  const QColor color = signalColor(_look.listening);
  const bool reacts = reacting();
  // Without animation the signal stands at 0.35, not 0, so that the waves are already visibly
  // apart.
  _signal->set(reacts, moving ? t : kStillProgress, color, _look.listening,
               _look.thinking && !_look.listening);
  const bool swaying = moving && _look.listening;
  // Listening leans the mascot by -0.1 radians and rocks it around that: at t 0.25 the turn is
  // -0.065 and the scale 1.065, at t 0.75 they are -0.135 and 1.015. It takes precedence over the
  // thinking turn, which swings evenly around upright. The speaking lift is separate and can add
  // to either, rising twice a loop.
  const qreal turn = swaying ? 0.035 * s - 0.1 : moving && _look.thinking ? 0.045 * s : 0;
  _mascotMotion->set(swaying ? 1.04 + 0.025 * s : 1, turn,
                     moving && _look.speaking ? 1.5 * std::abs(s) : 0);
  _marks->set(_look, reacts, color);
}

// Only the focus ring is painted here, as the children draw everything else. The inset of 1 keeps
// the two-pixel pen inside the widget.
void MavuAssistantButton::paintEvent(QPaintEvent*) {
  if (!hasFocus()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(MavuColors::primary(), 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
}

// Enter presses it too, like Space.
void MavuAssistantButton::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (isEnabled()) click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void MavuAssistantButton::showEvent(QShowEvent* event) {
  QAbstractButton::showEvent(event);
  // The flag must be set before the calls below, since both the mascot's look and animate() read
  // it. It starts false, so nothing animates before the first show.
  _tickerEnabled = true;
  refreshMascot();
  syncMotion();
  applyFrame();
}

void MavuAssistantButton::hideEvent(QHideEvent* event) {
  QAbstractButton::hideEvent(event);
  _tickerEnabled = false;
  refreshMascot();
  syncMotion();
}
