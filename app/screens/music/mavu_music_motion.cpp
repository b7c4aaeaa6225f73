/*
 * Drives the moving pictures of the music views and the entrance of their cards. MavuMusicMotion
 * owns a looping 0..1 animation that follow() starts, pauses or resumes, and its subclasses read
 * progress() while painting, so a new value only has to ask for a repaint. MavuMusicEntrance steps
 * through its phases as the widget is shown, the delay runs out and the animation ends, and its
 * graphics effect asks it for the frame to draw. mavuMusicFadeIn works apart from both on an
 * opacity effect; since a widget holds one graphics effect at a time, starting a fade discards an
 * entrance still in progress.
 */
#include "screens/music/mavu_music_motion.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsEffect>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "services/music/mavu_music_player.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_reduced_motion.h"
#include "widgets/common/mavu_icons.h"

MavuMusicMotion::MavuMusicMotion(MavuMusicPlayer& player, int periodMs, QWidget* parent)
    : QWidget(parent), _player(&player) {
  _run.setStartValue(0.0);
  _run.setEndValue(1.0);
  _run.setDuration(periodMs);
  _run.setLoopCount(-1);
  connect(&_run, &QVariantAnimation::valueChanged, this, [this] { update(); });
  connect(&player.mediaPlayer(), &MavuMusicBackend::playingChanged, this, &MavuMusicMotion::follow);
}

void MavuMusicMotion::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  follow();
}

void MavuMusicMotion::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  follow();
}

// Works out the wanted state afresh on each call, so the playing signal and the show and hide
// events may arrive in any order or repeat. The reduced motion setting is read only here, so a
// change to it takes hold at the next of these calls.
void MavuMusicMotion::follow() {
  const bool move =
      _player && _player->mediaPlayer().playing() && isVisible() && !mavuReducedMotion();
  if (!move) {
    // Pausing keeps the current value, so the picture freezes where it is and resume() carries on
    // from there; a stopped animation would start again from 0.
    if (_run.state() == QAbstractAnimation::Running) _run.pause();
  } else if (_run.state() == QAbstractAnimation::Paused) {
    _run.resume();
  } else if (_run.state() == QAbstractAnimation::Stopped) {
    _run.start();
  }
}

MusicEqualizer::MusicEqualizer(MavuMusicPlayer& player, QColor color, QWidget* parent)
    : MavuMusicMotion(player, 1100, parent), _color(color) {
  setObjectName(QStringLiteral("musicEqualizer"));
  setFixedSize(24, 24);
  // A picture of playing, nothing to read out.
  setAccessibleName(QString());
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

qreal MusicEqualizer::barHeight(qreal t, int i) {
  // The sine keeps the height within 5..19, inside the 24 pixel widget: at t = 0 bar 0 is 12 high,
  // at t = 0.25 it is 19. A whole period per turn makes t = 1 meet t = 0 without a jump.
  return 5 + 7 * (1 + std::sin(2 * std::numbers::pi * t + 1.4 * i));
}

void MusicEqualizer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(_color.isValid() ? _color : MavuColors::secondary());
  // Four bars of 3 leave 12 of the 24 pixels for five equal gaps of 2.4, so the bars start at 2.4,
  // 7.8, 13.2 and 18.6.
  const qreal gap = (width() - 4 * 3.0) / 5;
  for (int i = 0; i < 4; ++i) {
    const qreal h = barHeight(progress(), i);
    const QRectF bar(gap + i * (3 + gap), (height() - h) / 2, 3, h);
    painter.drawRoundedRect(bar, 1.5, 1.5);
  }
}

MusicDisc::MusicDisc(MavuMusicPlayer& player, QWidget* parent)
    : MavuMusicMotion(player, 18000, parent) {
  setObjectName(QStringLiteral("musicDisc"));
}

void MusicDisc::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal d = 0.84 * qMin(width(), height());
  // With the origin at the centre, the rotation turns the disc in place and the circles can be
  // drawn around QPointF().
  painter.translate(rect().center());
  painter.rotate(360 * progress());
  const QColor rim(255, 255, 255, 60);
  painter.setPen(QPen(rim, 1.5));
  painter.setBrush(QColor(0x2a, 0x12, 0x4a));
  painter.drawEllipse(QPointF(), d / 2, d / 2);
  painter.setBrush(QColor(0x7c, 0x3a, 0xed));
  painter.drawEllipse(QPointF(), 0.27 * d, 0.27 * d);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xf3, 0xe8, 0xff));
  painter.drawEllipse(QPointF(), 0.095 * d, 0.095 * d);
  const qreal icon = 0.12 * d;
  mavuPaintIcon(painter, QRectF(-icon / 2, -icon / 2, icon, icon), QStringLiteral("music_note"),
                QColor(0x4c, 0x1d, 0x95));
}

// Draws the widget at the entrance's frame: faded, lowered and scaled about
// its centre; nothing at all before the entrance starts.
class MavuMusicEntranceEffect : public QGraphicsEffect {
 public:
  MavuMusicEntranceEffect(MavuMusicEntrance& entrance, QObject* parent)
      : QGraphicsEffect(parent), _entrance(entrance) {}

  QRectF boundingRectFor(const QRectF& rect) const override {
    // The shift is largest at progress 0 and the scale stays at or below 1, so uniting the resting
    // place with the lowest one covers the whole run: 7 pixels extra below a widget 200 high.
    return rect.united(rect.translated(0, rect.height() * MavuMusicEntrance::frameAt(0).shift));
  }

 protected:
  void draw(QPainter* painter) override {
    const MavuMusicEntrance::Frame frame = _entrance.frame();
    if (!_entrance.started() || frame.opacity <= 0) return;
    QPoint offset;
    const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &offset);
    if (picture.isNull()) return;
    const QRectF box(offset, picture.deviceIndependentSize());
    painter->save();
    painter->setOpacity(painter->opacity() * frame.opacity);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // The origin goes to the picture's centre, lowered by the shift, before scaling; the pixmap is
    // then drawn from minus half its size, so it shrinks about its middle and not its corner.
    painter->translate(box.center() + QPointF(0, box.height() * frame.shift));
    painter->scale(frame.scale, frame.scale);
    painter->drawPixmap(QPointF(-box.width() / 2, -box.height() / 2), picture);
    painter->restore();
  }

 private:
  MavuMusicEntrance& _entrance;
};

// Index 3 waits 84 ms; 8 and above wait 224 ms, so a long list does not hold its last cards back.
int MavuMusicEntrance::delayFor(int index) { return std::clamp(index, 0, kMaxIndex) * kStepMs; }

MavuMusicEntrance::Frame MavuMusicEntrance::frameAt(qreal progress) {
  const qreal t = std::clamp(progress, 0.0, 1.0);
  return Frame{t, 0.035 * (1 - t), 0.985 + 0.015 * t};
}

MavuMusicEntrance::MavuMusicEntrance(QWidget* widget, int index)
    : QObject(widget), _widget(widget) {
  setObjectName(QStringLiteral("musicEntrance"));
  // No effect or animation is made here, so _effect, _run and _enter stay null; the done phase
  // keeps frame() from touching _enter.
  if (mavuReducedMotion()) {
    _phase = Phase::done;
    return;
  }
  _effect = new MavuMusicEntranceEffect(*this, widget);
  widget->setGraphicsEffect(_effect);
  _run = new QSequentialAnimationGroup(this);
  _run->addPause(delayFor(index));
  _enter = new QVariantAnimation(_run);
  _enter->setStartValue(0.0);
  _enter->setEndValue(1.0);
  _enter->setDuration(kEnterMs);
  _enter->setEasingCurve(QEasingCurve::OutCubic);
  _run->addAnimation(_enter);
  // The group moves on from the pause to _enter when the delay is over, and that change is what
  // lets the effect start drawing.
  connect(_run, &QSequentialAnimationGroup::currentAnimationChanged, this,
          [this](QAbstractAnimation* now) {
            if (now == _enter && _phase == Phase::delayed) _phase = Phase::running;
          });
  connect(_enter, &QVariantAnimation::valueChanged, this, [this] {
    if (_effect) _effect->update();
  });
  connect(_run, &QAbstractAnimation::finished, this, &MavuMusicEntrance::finish);
  if (widget->isVisible()) {
    _phase = Phase::delayed;
    _run->start();
  } else {
    widget->installEventFilter(this);
  }
}

bool MavuMusicEntrance::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _widget && event->type() == QEvent::Show && _phase == Phase::unshown) {
    // The filter goes after the first show, so hiding and showing the widget later does not replay
    // the entrance.
    _widget->removeEventFilter(this);
    _phase = Phase::delayed;
    // A shown card going away with its page leaves no timer behind: the
    // group belongs to this object, which belongs to the card.
    _run->start();
  }
  return QObject::eventFilter(watched, event);
}

MavuMusicEntrance::Frame MavuMusicEntrance::frame() const {
  switch (_phase) {
    case Phase::unshown:
    case Phase::delayed:
      return frameAt(0);
    case Phase::running:
      return frameAt(_enter->currentValue().toReal());
    case Phase::done:
      break;
  }
  return {};
}

void MavuMusicEntrance::finish() {
  _phase = Phase::done;
  // setGraphicsEffect(nullptr) deletes whatever effect is installed, hence the check that it is
  // still this one and not, say, a fade that took its place.
  if (_effect && _widget->graphicsEffect() == _effect) _widget->setGraphicsEffect(nullptr);
}

void mavuMusicFadeIn(QWidget* widget, qreal from, int ms) {
  if (auto* running = widget->findChild<QVariantAnimation*>(QStringLiteral("musicFade"),
                                                            Qt::FindDirectChildrenOnly)) {
    // stop() leaves the deletion to the event loop, so the old fade is deleted at once; otherwise
    // another call before then would find it again by name. Stopping early does not emit finished.
    running->stop();
    delete running;
  }
  if (mavuReducedMotion()) {
    // Only an opacity effect is taken off, so an effect of another kind on the widget survives.
    if (qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect())) {
      widget->setGraphicsEffect(nullptr);
    }
    return;
  }
  auto* effect = new QGraphicsOpacityEffect(widget);
  effect->setOpacity(from);
  widget->setGraphicsEffect(effect);
  auto* fade = new QVariantAnimation(widget);
  fade->setObjectName(QStringLiteral("musicFade"));
  fade->setStartValue(from);
  fade->setEndValue(1.0);
  fade->setDuration(ms);
  fade->setEasingCurve(QEasingCurve::OutCubic);
  // The effect is the connection's context, so if something replaces and deletes it mid-fade, the
  // lambda is no longer called.
  QObject::connect(fade, &QVariantAnimation::valueChanged, effect,
                   [effect](const QVariant& value) { effect->setOpacity(value.toReal()); });
  QObject::connect(fade, &QVariantAnimation::finished, widget, [widget, effect] {
    if (widget->graphicsEffect() == effect) widget->setGraphicsEffect(nullptr);
  });
  fade->start(QAbstractAnimation::DeleteWhenStopped);
}
