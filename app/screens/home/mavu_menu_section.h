// The sections of the home menu, in their fixed order, with their labels and
// icons. The index of a value is its place in that order.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

enum class MavuMenuSection {
  pages,
  communities,
  share,
  localVideo,
  aiPhoto,
  aiSongs,
  petGame,
  settings,
  updates,
  about,
};

struct MavuMenuSectionLabel {
  QString title;     // Russian; shown through the navigation texts
  QString subtitle;  // Russian; shown through the navigation texts
  QString icon;      // Material icon name
};

const QList<MavuMenuSection>& mavuMenuSections();
const MavuMenuSectionLabel& mavuMenuSectionLabel(MavuMenuSection section);
// The bar title of the stand-alone page: the section's own title for the
// studios and the pet game, "Mavu" for every other section.
QString mavuMenuPageTitle(MavuMenuSection section);

// One home tab as the menu and the navigation show it.
struct MavuHomeTab {
  int index = 0;
  QString label;     // Russian
  QString subtitle;  // Russian, the drawer's second line
  QString icon;      // plain
  QString selectedIcon;
  QString drawerIcon;
};

// The six tabs: feed, chats, friends, cinema, music, profile.
const QList<MavuHomeTab>& mavuHomeTabs();
