// A card surface: the card colour, corners 18, no shadow, 6 points of margin
// above and below. Children go into its layout.
#pragma once

#include <QtWidgets/QFrame>

class MavuCard : public QFrame {
  Q_OBJECT

 public:
  explicit MavuCard(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};
