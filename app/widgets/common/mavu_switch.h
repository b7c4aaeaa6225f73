// An on/off switch: a track with a sliding thumb.
#pragma once

#include <QtCore/QVariantAnimation>
#include <QtWidgets/QAbstractButton>

class MavuSwitch : public QAbstractButton {
  Q_OBJECT

 public:
  // `accessibleName` says what is switched ("Своя клавиатура").
  explicit MavuSwitch(QString accessibleName, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  qreal _position = 0;  // 0 off .. 1 on
  QVariantAnimation _slide;
};
