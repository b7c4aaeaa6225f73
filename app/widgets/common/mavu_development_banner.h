// The card an unfinished screen shows at its top: "В активной разработке", the
// screen's one-line explanation and a painted robot mechanic that sways,
// blinks and smiles over a six-second cycle (still under reduced motion).
#pragma once

#include <QtCore/QVariantAnimation>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

class QBoxLayout;
class QLabel;
class QVBoxLayout;

// The face's three movements at `t` (0..1 of the cycle), each 0 at rest and 1
// at its peak: two quick blinks, a slow glance, a wider smile near the end.
struct MavuMechanicPose {
  qreal blink = 0;
  qreal glance = 0;
  qreal smile = 0;
};
MavuMechanicPose mavuMechanicPose(qreal t);

class QPainter;
// The robot's face over its visor, in a square of side `side`.
void mavuPaintMechanicFace(QPainter& painter, qreal side, const MavuMechanicPose& pose);

// The service's robot (head with a dark visor, antenna, wrench) without a
// face, painted once at 640 px; the banner paints its face over it.
const QImage& mavuRobotPicture();

// The mechanic's square side for the width inside the banner.
int mavuMechanicSize(int availableWidth);

class MavuDevelopmentBanner : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPadding = 16;

  explicit MavuDevelopmentBanner(QString text, QWidget* parent = nullptr);

  const QString& text() const { return _text; }
  // Mechanic above centred texts (narrow, or text scaled up).
  bool stacked() const { return _stacked; }
  int mechanicSize() const;
  bool moving() const;
  // The motion's value, 0..1.
  qreal motion() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  class Mechanic;

  void arrange(int width);
  void followMotionSetting();

  QString _text;
  bool _stacked = false;
  QLabel* _heading;
  QLabel* _explanation;
  Mechanic* _mechanic;
  QBoxLayout* _row;
  QVBoxLayout* _texts;
};
