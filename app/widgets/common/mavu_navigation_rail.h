// The themed navigation rail of wide layouts: destinations in a column, an
// optional leading control (a logo, a button) above them.
#pragma once

#include "widgets/common/mavu_navigation_control.h"

class MavuNavigationRail : public MavuNavigationControl {
  Q_OBJECT

 public:
  explicit MavuNavigationRail(QWidget* parent = nullptr);
  // Placed above the destinations; the rail takes ownership.
  void setLeading(QWidget* leading);
  // The extended rail (176 wide) of very wide windows; 80 otherwise.
  void setExtended(bool extended);
  bool extended() const { return _extended; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* _leading = nullptr;
  bool _extended = false;
};
