/*
 * Turns mouse and touch input on one key into tap, long press, drag and release callbacks, and
 * draws the key's face. Both kinds of input go through press, move and release, and one pointer
 * owns the key from its press until it is released or cancelled. Each change of the pressed state
 * starts an animation of the press amount, which sets the face's size, colour and shadow. Painting
 * goes through a cached picture that is redrawn when the size, pixel ratio, look or press amount
 * changes.
 */
#include "widgets/composer/mavu_keyboard_key.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QStyleHints>
#include <QtGui/QTouchEvent>

#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme.h"

namespace {

// Takes the place of a touch point's id for the mouse, so both share the same ownership check.
constexpr int kMousePointer = -1;
constexpr qreal kBubbleWidth = 46;
constexpr qreal kBubbleHeight = 47;
constexpr qreal kBubbleRise = 45;
constexpr int kBubbleShadow = 10;

bool darkFace(const QColor& color) { return color.lightnessF() < 0.5; }

// Blends each channel, alpha included: 0.2 to 0.6 at amount 0.5 gives 0.4. At or beyond either end
// it returns that colour itself.
QColor mix(const QColor& from, const QColor& to, qreal amount) {
  if (amount <= 0) return from;
  if (amount >= 1) return to;
  const auto channel = [amount](float a, float b) { return a + (b - a) * float(amount); };
  return QColor::fromRgbF(channel(from.redF(), to.redF()), channel(from.greenF(), to.greenF()),
                          channel(from.blueF(), to.blueF()), channel(from.alphaF(), to.alphaF()));
}

}  // namespace

// Drawn on the window rather than the key, so the keyboard's rows never clip
// it; it lets every pointer through.
class MavuKeyPreviewBubble : public QWidget {
 public:
  MavuKeyPreviewBubble(QWidget* window, QString text, QColor fill, QColor ink)
      : QWidget(window), _text(std::move(text)), _fill(fill), _ink(ink) {
    setObjectName(QStringLiteral("mavu-key-preview"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QString());
    // The widget is 66 by 67, leaving 10 pixels around the bubble for the shadow, which would
    // otherwise be cut off.
    resize(int(kBubbleWidth) + 2 * kBubbleShadow, int(kBubbleHeight) + 2 * kBubbleShadow);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bubble(kBubbleShadow, kBubbleShadow, kBubbleWidth, kBubbleHeight);
    // A soft shadow 3 px down, built from a few widening outlines.
    for (int step = kBubbleShadow; step > 0; step -= 2) {
      painter.setPen(Qt::NoPen);
      // Five outlines of alpha 10 (51 / 5, cut to an integer) overlap, so the shadow is darkest
      // near the bubble and fades outwards.
      painter.setBrush(QColor(0, 0, 0, int(0.2 * 255 / (kBubbleShadow / 2))));
      painter.drawRoundedRect(
          bubble.adjusted(-step / 2.0, 3 - step / 2.0, step / 2.0, 3 + step / 2.0), 13 + step / 2.0,
          13 + step / 2.0);
    }
    painter.setBrush(_fill);
    painter.setPen(QPen(mavuWithOpacity(_ink, 0.14), 1));
    painter.drawRoundedRect(bubble.adjusted(0.5, 0.5, -0.5, -0.5), 13, 13);
    QFont font = painter.font();
    font.setPixelSize(28);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(_ink);
    painter.drawText(bubble, Qt::AlignCenter, _text);
  }

 private:
  QString _text;
  QColor _fill;
  QColor _ink;
};

MavuKeyboardKey::MavuKeyboardKey(MavuKeyboardKeySpec spec, QWidget* parent)
    : QWidget(parent), _spec(std::move(spec)) {
  setFocusPolicy(Qt::NoFocus);
  // Without this attribute touches would not reach event() as touch events.
  setAttribute(Qt::WA_AcceptTouchEvents);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(qRound(_spec.height));
  _holdTimer.setSingleShot(true);
  connect(&_holdTimer, &QTimer::timeout, this, &MavuKeyboardKey::longPressed);
  _pressAnimation.setDuration(kPressMs);
  _pressAnimation.setEasingCurve(QEasingCurve::OutCubic);
  connect(&_pressAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _pressAmount = value.toReal();
    update();
  });
}

MavuKeyboardKey::~MavuKeyboardKey() {
  // The bubble is a child of the window, so it would outlive the key. The QPointer is null if the
  // window has already deleted it.
  if (_bubble) delete _bubble;
}

namespace {

// Everything that shows; the actions may differ.
bool sameLook(const MavuKeyboardKeySpec& a, const MavuKeyboardKeySpec& b) {
  // Functions cannot be compared, so icons count as equal when both are present or absent and
  // their names match.
  return a.height == b.height && a.face == b.face && a.foreground == b.foreground &&
         a.pressed == b.pressed && a.label == b.label && bool(a.icon) == bool(b.icon) &&
         a.iconName == b.iconName && a.hint == b.hint && a.control == b.control &&
         a.preview == b.preview;
}

}  // namespace

void MavuKeyboardKey::setSpec(MavuKeyboardKeySpec spec) {
  const bool same = sameLook(_spec, spec);
  _spec = std::move(spec);
  // A held key that loses its tap is let go through cancel, so neither onRelease nor tap runs.
  if (!_spec.tap && (_pointer || _pressed)) cancel();
  if (same) return;
  // paintEvent compares only size, ratio and press amount, so a new label or colour needs the
  // picture dropped here.
  _picture = QPixmap();
  setFixedHeight(qRound(_spec.height));
  update();
}

bool MavuKeyboardKey::previewShown() const { return _bubble && _bubble->isVisible(); }

int MavuKeyboardKey::hintPixelSize() const { return _spec.height >= 38 ? 9 : 8; }

QSize MavuKeyboardKey::sizeHint() const { return {30, qRound(_spec.height)}; }

// The first pointer wins: a second finger is ignored until the first has let go. A key without a
// tap takes no press at all.
void MavuKeyboardKey::press(int pointer, QPointF at) {
  if (!_spec.tap || _pointer) return;
  _pointer = pointer;
  _pressed = true;
  _longPressed = false;
  _lastAt = at;
  // Without a long-press action a hold ends as a tap does.
  if (_spec.longPress) {
    _holdTimer.start(QGuiApplication::styleHints()->mousePressAndHoldInterval());
  }
  showPreview(true);
  animatePress();
}

void MavuKeyboardKey::move(int pointer, QPointF at) {
  if (_pointer != pointer || !_spec.onDrag) return;
  // onDrag gets the step since the last move, not the distance from the start: x of 10, 14, 11
  // gives 4, then -3.
  const qreal dx = at.x() - _lastAt.x();
  _lastAt = at;
  if (dx == 0) return;
  // A drag is not a press and hold.
  _holdTimer.stop();
  // Marks the press as used up, so release skips the tap, while _pressed stays set and the face
  // stays down.
  _longPressed = true;
  _spec.onDrag(dx);
}

void MavuKeyboardKey::release(int pointer, bool activate) {
  if (_pointer != pointer) return;
  // Both flags are read first because cancel clears _pressed. The key is idle again before a
  // callback runs, and onRelease comes before tap.
  const bool wasPressed = _pressed;
  const bool held = _longPressed;
  cancel();
  if (_spec.onRelease) _spec.onRelease();
  if (activate && wasPressed && !held && _spec.tap) _spec.tap();
}

void MavuKeyboardKey::cancel() {
  _holdTimer.stop();
  _pointer.reset();
  _pressed = false;
  showPreview(false);
  animatePress();
}

// The pointer is kept, so lifting it still reaches release, which then runs onRelease but no tap.
void MavuKeyboardKey::longPressed() {
  if (!_pressed) return;
  _longPressed = true;
  _pressed = false;
  showPreview(false);
  animatePress();
  // The key lets go first, then the long-press action runs.
  if (_spec.longPress) _spec.longPress();
}

void MavuKeyboardKey::showPreview(bool shown) {
  if (!shown || _spec.preview.isEmpty() || !_spec.tap || !window()) {
    if (_bubble) _bubble->hide();
    return;
  }
  if (!_bubble) {
    // Created at the first preview and reused for later ones.
    _bubble = new MavuKeyPreviewBubble(window(), _spec.preview, _spec.pressed, _spec.foreground);
  }
  const QPoint top = mapTo(window(), QPoint(width() / 2, 0));
  // For a key whose top is at 200 the widget goes to 145, so the bubble itself spans 155 to 202
  // and overlaps the key by 2 pixels.
  _bubble->move(top.x() - _bubble->width() / 2, top.y() - int(kBubbleRise) - kBubbleShadow);
  _bubble->show();
  _bubble->raise();
}

void MavuKeyboardKey::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) press(kMousePointer, event->position());
  event->accept();
}

void MavuKeyboardKey::mouseMoveEvent(QMouseEvent* event) {
  move(kMousePointer, event->position());
  event->accept();
}

void MavuKeyboardKey::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // Letting go outside the key ends the press without a tap.
    release(kMousePointer, rect().contains(event->position().toPoint()));
  }
  event->accept();
}

bool MavuKeyboardKey::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
      auto* touch = static_cast<QTouchEvent*>(event);
      for (const QEventPoint& point : touch->points()) {
        switch (point.state()) {
          case QEventPoint::Pressed:
            press(point.id(), point.position());
            break;
          case QEventPoint::Updated:
            move(point.id(), point.position());
            break;
          case QEventPoint::Released:
            release(point.id(), rect().contains(point.position().toPoint()));
            break;
          default:
            break;
        }
      }
      // Accepting the begin event is what makes Qt send the later updates and the end to this key.
      event->accept();
      return true;
    }
    case QEvent::TouchCancel:
      // Ends the press without a tap, but still runs onRelease so that whatever a hold started can
      // stop.
      if (_pointer) release(*_pointer, false);
      event->accept();
      return true;
    default:
      return QWidget::event(event);
  }
}

void MavuKeyboardKey::animatePress() {
  const qreal target = _pressed ? 1.0 : 0.0;
  _pressAnimation.stop();
  if (mavuReducedMotion() || _pressAmount == target) {
    _pressAmount = target;
  } else {
    // Starts from the present amount, so a key released at 0.4 goes back from 0.4 without a jump.
    _pressAnimation.setStartValue(_pressAmount);
    _pressAnimation.setEndValue(target);
    _pressAnimation.start();
  }
  update();
}

void MavuKeyboardKey::hideEvent(QHideEvent* event) {
  // Hiding ends a press in progress; the bubble belongs to the window and would otherwise stay on
  // screen.
  if (_pointer) release(*_pointer, false);
  QWidget::hideEvent(event);
}

void MavuKeyboardKey::paintEvent(QPaintEvent*) {
  const qreal ratio = devicePixelRatioF();
  const QSize pixels = size() * ratio;
  // While the press animates the amount differs at each step, so the picture is redrawn; at rest
  // it is only copied.
  if (_picture.size() != pixels || _picture.devicePixelRatio() != ratio ||
      _pictureAmount != _pressAmount) {
    _picture = QPixmap(pixels);
    _picture.setDevicePixelRatio(ratio);
    _picture.fill(Qt::transparent);
    QPainter face(&_picture);
    face.setFont(font());
    face.setLayoutDirection(layoutDirection());
    paintFace(face);
    _pictureAmount = _pressAmount;
  }
  QPainter painter(this);
  painter.drawPixmap(0, 0, _picture);
}

void MavuKeyboardKey::paintFace(QPainter& painter) const {
  painter.setRenderHint(QPainter::Antialiasing);
  // Judged by the resting face, not the blended one, so shadow and border strength do not switch
  // halfway through a press.
  const bool dark = darkFace(_spec.face);
  QRectF face = QRectF(rect()).adjusted(1.5, 2, -1.5, -2);
  const qreal amount = _pressAmount;
  if (amount > 0) {
    const QPointF centre = face.center();
    // Fully pressed, a face 100 wide shrinks to 95. setSize keeps the top left corner, so the
    // centre is restored afterwards.
    face.setSize(face.size() * (1.0 - 0.05 * amount));
    face.moveCenter(centre);
  }
  if (amount < 1) {
    painter.setPen(Qt::NoPen);
    // The shadow fades as the key goes down: a light face has alpha 26 at rest and 13 halfway.
    painter.setBrush(QColor(0, 0, 0, qRound((dark ? 56 : 26) * (1.0 - amount))));
    painter.drawRoundedRect(face.translated(0, 1), 10, 10);
  }
  painter.setBrush(mix(_spec.face, _spec.pressed, amount));
  painter.setPen(QPen(mavuWithOpacity(_spec.foreground, dark ? 0.055 : 0.035), 1));
  painter.drawRoundedRect(face, 10, 10);

  if (!_spec.hint.isEmpty()) {
    QFont font = painter.font();
    font.setPixelSize(hintPixelSize());
    painter.setFont(font);
    painter.setPen(mavuWithOpacity(_spec.foreground, 0.7));
    painter.drawText(face.adjusted(0, 2, -3, 0), Qt::AlignTop | Qt::AlignRight, _spec.hint);
  }
  if (_spec.icon) {
    // The icon replaces the label, but the hint above has already been drawn.
    QRectF square(0, 0, 19, 19);
    square.moveCenter(face.center());
    _spec.icon(painter, square, _spec.foreground);
    return;
  }
  QFont font = painter.font();
  font.setPixelSize(_spec.control ? 12 : 20);
  font.setWeight(_spec.control ? QFont::DemiBold : QFont::Medium);
  // Scaled down to fit on one line.
  const QRectF room = face.adjusted(1, _spec.hint.isEmpty() ? 0 : 6, -1, 0);
  const qreal natural = QFontMetricsF(font).horizontalAdvance(_spec.label);
  // A label 40 wide in a room of 25 goes from 20 pixels to 12, and never below 6. The second test
  // avoids dividing by zero when the room is negative.
  if (natural > room.width() && natural > 0) {
    font.setPixelSize(qMax(6, int(font.pixelSize() * room.width() / natural)));
  }
  painter.setFont(font);
  painter.setPen(_spec.foreground);
  painter.drawText(room, Qt::AlignCenter | Qt::TextSingleLine, _spec.label);
}
