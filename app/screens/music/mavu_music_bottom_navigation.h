// The bottom bar the home shows instead of its tab bar while the music tab is
// current in the narrow layout: five sections of the music tab. Artists and
// albums show the tracks item as selected.
#pragma once

#include <functional>

#include "screens/music/mavu_music_section.h"
#include "widgets/common/mavu_bottom_navigation.h"

class MavuMusicTab;

class MavuMusicBottomNavigation : public MavuBottomNavigation {
  Q_OBJECT
 public:
  // `choose` gets the section of a tapped item; `longPress` (the home's main
  // menu) runs on a long press of any item.
  MavuMusicBottomNavigation(MavuMusicSection section, std::function<void(MavuMusicSection)> choose,
                            std::function<void()> longPress = {}, QWidget* parent = nullptr);

  // The bar of a music tab: a tapped item shows its section there, and the
  // bar follows every section the tab shows.
  static MavuMusicBottomNavigation* forTab(MavuMusicTab& tab, std::function<void()> longPress = {});

  void setSection(MavuMusicSection section);
  // The item shown as selected for a section.
  static MavuMusicSection itemOf(MavuMusicSection section);

 private:
  std::function<void(MavuMusicSection)> _choose;
};
