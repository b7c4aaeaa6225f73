// The official account's picture, drawn in a square; decorative, so it carries
// no accessible name.
#pragma once

#include <QtWidgets/QWidget>

class MavuOfficialAvatar : public QWidget {
  Q_OBJECT

 public:
  explicit MavuOfficialAvatar(qreal size = 44, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  qreal _size;
};
