// The themed navigation bar (78 high) for screens with a few top-level
// destinations at the bottom.
#pragma once

#include "widgets/common/mavu_navigation_control.h"

class MavuNavigationBar : public MavuNavigationControl {
  Q_OBJECT

 public:
  explicit MavuNavigationBar(QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
