// The bottom bar the home shows instead of its tab bar while the cinema tab is
// current in the narrow layout: the five cinema sections; a long press on any
// item hands the bottom back to the home's own bar.
#pragma once

#include <functional>

#include "services/cinema/mavu_cinema_catalogue.h"
#include "widgets/common/mavu_bottom_navigation.h"

class MoviesScreen;

class MavuCinemaBottomNavigation : public MavuBottomNavigation {
  Q_OBJECT
 public:
  // `choose` gets the section of a tapped item, the current one too;
  // `longPress` (the home's main menu) runs on a long press of any item.
  MavuCinemaBottomNavigation(MavuCinemaSection section,
                             std::function<void(MavuCinemaSection)> choose,
                             std::function<void()> longPress = {}, QWidget* parent = nullptr);

  // The bar of a catalogue: a tapped item switches its section, and the bar
  // follows every section the catalogue shows.
  static MavuCinemaBottomNavigation* forScreen(MoviesScreen& screen,
                                               std::function<void()> longPress = {});

  void setSection(MavuCinemaSection section);
  MavuCinemaSection section() const { return MavuCinemaSection(selectedIndex()); }

 private:
  std::function<void(MavuCinemaSection)> _choose;
};
