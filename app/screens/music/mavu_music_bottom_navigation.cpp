/*
 * Fills a navigation bar with a fixed list of music sections and translates between sections and
 * item indexes. A tap selects its item and passes the section to the callback; forTab() ties that
 * callback and the tab's change signal together, so bar and tab follow each other.
 */
#include "screens/music/mavu_music_bottom_navigation.h"

#include <QtCore/QPointer>

#include "screens/music/mavu_music_tab.h"

namespace {

constexpr MavuMusicSection kItems[] = {MavuMusicSection::forYou, MavuMusicSection::tracks,
                                       MavuMusicSection::playlists, MavuMusicSection::favorites,
                                       MavuMusicSection::offline};

}  // namespace

MavuMusicBottomNavigation::MavuMusicBottomNavigation(MavuMusicSection section,
                                                     std::function<void(MavuMusicSection)> choose,
                                                     std::function<void()> longPress,
                                                     QWidget* parent)
    : MavuBottomNavigation(parent), _choose(std::move(choose)) {
  setObjectName(QStringLiteral("musicBottomNavigation"));
  QList<MavuNavigationItem> items;
  for (const MavuMusicSection item : kItems) {
    // The item's id is the section's enum value, not its place in the list, which lets the handler
    // below cast an index straight back.
    items.append({int(item), mavuMusicSectionLabel(item), mavuMusicSectionIcon(item, false),
                  mavuMusicSectionIcon(item, true)});
  }
  setItems(items);
  setHighlight(false);
  if (longPress) setLongPressAction(std::move(longPress));
  // Set before the connection, so the initial choice cannot reach the callback.
  setSection(section);
  connect(this, &MavuNavigationControl::selected, this, [this](int index) {
    const auto section = MavuMusicSection(index);
    setSection(section);
    if (_choose) _choose(section);
  });
}

MavuMusicBottomNavigation* MavuMusicBottomNavigation::forTab(MavuMusicTab& tab,
                                                             std::function<void()> longPress) {
  // The bar may outlive the tab; a tap then does nothing in the callback.
  QPointer<MavuMusicTab> guard(&tab);
  // Made without a parent, so the caller has to give it one or delete it.
  auto* bar = new MavuMusicBottomNavigation(
      tab.section(),
      [guard](MavuMusicSection section) {
        if (guard) guard->selectSection(section);
      },
      std::move(longPress));
  connect(&tab, &MavuMusicTab::sectionChanged, bar, &MavuMusicBottomNavigation::setSection);
  return bar;
}

MavuMusicSection MavuMusicBottomNavigation::itemOf(MavuMusicSection section) {
  for (const MavuMusicSection item : kItems) {
    if (item == section) return item;
  }
  // Keeps setSection() from selecting an index that has no item.
  return MavuMusicSection::tracks;
}

void MavuMusicBottomNavigation::setSection(MavuMusicSection section) {
  setSelectedIndex(int(itemOf(section)));
}
