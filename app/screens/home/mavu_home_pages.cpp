/*
 * Builds the widget for a home tab or menu section: a registered factory gets the home's context,
 * otherwise a placeholder takes its label and icon from the shared tables.
 */
#include "screens/home/mavu_home_pages.h"

#include "services/session/mavu_services.h"
#include "widgets/common/mavu_pending_section.h"

MavuHomeContext::MavuHomeContext(MavuServices& services, MavuPageStack& pages,
                                 std::function<void(int)> selectTab,
                                 MavuNotifications& notifications)
    : _services(services),
      _pages(pages),
      _selectTab(std::move(selectTab)),
      _notifications(notifications) {}

QWidget* MavuHomePages::makeTab(int index, const MavuHomeContext& home) const {
  // A key may be registered with an empty function, and calling that would throw, so the function
  // is tested too.
  if (const auto it = _tabs.constFind(index); it != _tabs.constEnd() && *it) return (*it)(home);
  // Clamping keeps the table lookup in range: 9 gives tab 5, -1 gives tab 0.
  const MavuHomeTab& tab = mavuHomeTabs().at(qBound(0, index, 5));
  return new MavuPendingSection(tab.label, tab.selectedIcon);
}

QWidget* MavuHomePages::makeSection(MavuMenuSection section, const MavuHomeContext& home,
                                    std::function<void(MavuMenuSection)> switchSection) const {
  const auto it = _sections.constFind(static_cast<int>(section));
  if (it != _sections.constEnd() && *it) return (*it)(home, std::move(switchSection));
  const MavuMenuSectionLabel& label = mavuMenuSectionLabel(section);
  return new MavuPendingSection(label.title, label.icon);
}
