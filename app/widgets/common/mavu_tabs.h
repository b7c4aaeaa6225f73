// A row of tabs: the selected one in the secondary colour over a primary
// underline. Arrow keys move between tabs (QTabBar).
#pragma once

#include <QtWidgets/QTabBar>

class MavuTabs : public QTabBar {
  Q_OBJECT

 public:
  explicit MavuTabs(QString accessibleName, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  QSize tabSizeHint(int index) const override;
};
