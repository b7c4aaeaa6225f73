// The narrow-layout bottom bar of the home screen and the music and cinema
// sections. The selected pill is tinted only with the highlight flag or a
// long-press action.
#pragma once

#include <functional>

#include "widgets/common/mavu_navigation_control.h"

class MavuBottomNavigation : public MavuNavigationControl {
  Q_OBJECT

 public:
  explicit MavuBottomNavigation(QWidget* parent = nullptr);

  // Absent by default; given, a long press on a cell calls it.
  void setLongPressAction(std::function<void()> action);
  void setHighlight(bool highlight);
  bool highlight() const { return _highlight; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void cellsRebuilt() override;

 private:
  void applyLook();
  void onLongPressed();

  std::function<void()> _longPress;
  bool _highlight = false;
};
