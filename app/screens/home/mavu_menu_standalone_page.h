// A menu section as a page over the home: back, the title, a menu button
// ("Разделы Mavu") that opens the drawer with this section selected. Another
// section replaces this one in place; a tab or the profile closes the page
// and switches the home's tab.
#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

#include "screens/home/mavu_menu_section.h"

class MavuAppBar;
class MavuHomeContext;
class MavuHomePages;
class MavuMenuDrawer;

class MavuMenuStandalonePage : public QWidget {
  Q_OBJECT

 public:
  MavuMenuStandalonePage(const MavuHomeContext& home, const MavuHomePages& pages,
                         MavuMenuSection section, std::function<void(int)> selectTab,
                         std::optional<int> currentTab, QWidget* parent = nullptr);

  MavuMenuSection section() const { return _section; }
  QWidget* body() const { return _body; }
  MavuAppBar* bar() const { return _bar; }
  void setSection(MavuMenuSection section);
  MavuMenuDrawer* openDrawer();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void navigateToTab(int index);

  const MavuHomeContext& _home;
  const MavuHomePages& _pages;
  MavuMenuSection _section;
  std::function<void(int)> _selectTab;
  std::optional<int> _currentTab;
  MavuAppBar* _bar;
  QWidget* _body = nullptr;
};

// The section's screen: the registered one, the home's own About, else a
// pending section.
QWidget* mavuMenuContent(const MavuHomeContext& home, const MavuHomePages& pages,
                         MavuMenuSection section, std::function<void(MavuMenuSection)> switchTo);
