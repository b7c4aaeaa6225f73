/*
 * Builds the section items from a fixed table and turns a tap on one into a call with its section.
 * Selection flows both ways: forScreen sends taps to the screen's selectSection, and the screen's
 * sectionChanged comes back through setSection to move the highlight. The section's integer value
 * doubles as the item index throughout, so the enum and the table must keep the same order.
 */
#include "screens/cinema/mavu_cinema_bottom_navigation.h"

#include <QtCore/QPointer>

#include "l10n/mavu_text.h"
#include "screens/cinema/movies_screen.h"

namespace {

struct Item {
  MavuCinemaSection section;
  const char* label;
  const char* icon;
  const char* selectedIcon;
};

// In the sections' own order: an item's index is its section.
constexpr Item kItems[] = {
    {MavuCinemaSection::home, "Главная", "home_outlined", "home_rounded"},
    {MavuCinemaSection::movies, "Фильмы", "movie_outlined", "movie_rounded"},
    {MavuCinemaSection::series, "Сериалы", "video_library_outlined", "video_library_rounded"},
    {MavuCinemaSection::watching, "Смотрю", "history_outlined", "history_rounded"},
    {MavuCinemaSection::saved, "Мой список", "bookmarks_outlined", "bookmarks_rounded"},
};

}  // namespace

MavuCinemaBottomNavigation::MavuCinemaBottomNavigation(
    MavuCinemaSection section, std::function<void(MavuCinemaSection)> choose,
    std::function<void()> longPress, QWidget* parent)
    : MavuBottomNavigation(parent), _choose(std::move(choose)) {
  setObjectName(QStringLiteral("cinemaBottomNavigation"));
  QList<MavuNavigationItem> items;
  for (const Item& item : kItems) {
    items.append({int(item.section), mavuBrowseText(QString::fromUtf8(item.label)),
                  QString::fromLatin1(item.icon), QString::fromLatin1(item.selectedIcon)});
  }
  setItems(items);
  if (longPress) setLongPressAction(std::move(longPress));
  // Set before the connection below, so the initial section cannot reach _choose as if it had been
  // tapped.
  setSection(section);
  connect(this, &MavuNavigationControl::selected, this, [this](int index) {
    if (index < 0 || index >= int(std::size(kItems))) return;
    if (_choose) _choose(kItems[index].section);
  });
}

MavuCinemaBottomNavigation* MavuCinemaBottomNavigation::forScreen(MoviesScreen& screen,
                                                                  std::function<void()> longPress) {
  // The bar may outlive the screen; the guard turns a late tap into nothing instead of a call on a
  // destroyed object.
  QPointer<MoviesScreen> guard(&screen);
  auto* bar = new MavuCinemaBottomNavigation(
      screen.catalogue().section().value_or(MavuCinemaSection::home),
      [guard](MavuCinemaSection section) {
        if (guard) guard->selectSection(section);
      },
      std::move(longPress));
  connect(&screen, &MoviesScreen::sectionChanged, bar, &MavuCinemaBottomNavigation::setSection);
  return bar;
}

void MavuCinemaBottomNavigation::setSection(MavuCinemaSection section) {
  setSelectedIndex(int(section));
}
