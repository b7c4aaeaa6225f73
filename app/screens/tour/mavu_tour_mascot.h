// The robot of the tour card, the chat list and the pet game: a picture
// chosen from what is going on (step, listening, speaking, thinking, mood, a
// short reaction). An interactive one glows in a colour matching its
// picture, tilts toward the pointer, shrinks while pressed, winks at a tap,
// cheers at a second tap within 530 ms and hugs at a long press.
#pragma once

#include <QtCore/QPointF>
#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "services/tour/mavu_companion_expression.h"
#include "services/tour/mavu_tour_step.h"

class QMovie;

enum class MavuMascotReaction { wink, hug, cheer };

// The reaction's text (its accessible value while it lasts).
QString mavuMascotReactionText(MavuMascotReaction reaction);

struct MavuMascotLook {
  std::optional<MavuTourStep> step;
  bool listening = false;
  bool speaking = false;
  bool thinking = false;
  MavuCompanionExpression expression = MavuCompanionExpression::neutral;
  bool completed = false;
  bool interactive = false;
  bool lively = false;
};

// The picture name for a look and the running reaction.
QString mavuMascotPicture(const MavuMascotLook& look, std::optional<MavuMascotReaction> reaction);
// Whether the animated picture shows (never under reduced motion).
bool mavuMascotAnimated(const MavuMascotLook& look, bool reducedMotion);
// The glow's tint for a picture name.
QColor mavuMascotGlow(const QString& picture);
// The picture's file in the program's resources.
QString mavuMascotAsset(const QString& picture, bool animated);

class MavuTourMascot : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kReactionMs = 2100;
  static constexpr int kDoubleTapMs = 530;
  static constexpr qreal kPressedScale = 0.93;

  MavuTourMascot(QSizeF size, MavuMascotLook look, QWidget* parent = nullptr);
  ~MavuTourMascot() override;

  void setLook(const MavuMascotLook& look);
  const MavuMascotLook& look() const { return _look; }
  // A tap runs it (after a wink) instead of the double-tap cheer.
  void setTapAction(std::function<void()> action);
  // Told of every reaction as it starts, and of none when it ends.
  void setReactionListener(std::function<void(std::optional<MavuMascotReaction>)> listener);

  std::optional<MavuMascotReaction> reaction() const { return _reaction; }
  QString picture() const;
  QPointF gaze() const { return _gaze; }
  bool pressed() const { return _pressed; }
  // How far the last change of picture has faded in (1 when settled).
  qreal fade() const { return _fadeShare; }
  // The drawn scale, easing toward 0.93 while pressed.
  qreal shownScale() const { return _shownScale; }
  QPointF shownGaze() const { return _shownGaze; }
  QTimer& reactionTimer() { return _reactionTimer; }
  QTimer& tapTimer() { return _tapTimer; }

  // Gestures, also for keyboard and tests.
  void tap();
  void longPress();
  void follow(const QPointF& position);
  void center();

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void react(MavuMascotReaction reaction);
  void refreshPicture();
  void describe();
  QPixmap currentFrame() const;
  void setPressed(bool pressed);

  QSizeF _size;
  MavuMascotLook _look;
  std::function<void()> _tapAction;
  std::function<void(std::optional<MavuMascotReaction>)> _listener;
  std::optional<MavuMascotReaction> _reaction;
  QTimer _reactionTimer;
  QTimer _tapTimer;
  QTimer _longPressTimer;
  bool _pressed = false;
  bool _longPressed = false;
  // A press that moved sideways: a drag that tilts, not a tap.
  bool _dragging = false;
  QPointF _pressedAt;
  QPointF _gaze;
  QPointF _shownGaze;
  QVariantAnimation _tilt;
  // Picture and glow changes cross-fade; the press eases the scale.
  QVariantAnimation _fade;
  qreal _fadeShare = 1;
  QPixmap _previousFrame;
  QColor _previousGlow;
  QVariantAnimation _press;
  qreal _shownScale = 1;
  QString _asset;
  QString _shownPicture;
  std::unique_ptr<QMovie> _movie;
  QPixmap _still;
};
