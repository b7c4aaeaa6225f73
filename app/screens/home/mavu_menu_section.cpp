/*
 * Supplies the fixed texts and icon names that describe the home menu: its sections, their labels
 * and the home tabs. The lists are built on first use and handed out by reference, so callers
 * share one copy. Sections and labels are tied together by position alone, while a tab carries its
 * index with it. The page title is derived from the section label and passed through the
 * navigation texts; the lists themselves hold the untranslated Russian strings.
 */
#include "screens/home/mavu_menu_section.h"

#include "l10n/mavu_text.h"

// The order here repeats the enum's, so a section's position in this list equals its numeric
// value.
const QList<MavuMenuSection>& mavuMenuSections() {
  static const QList<MavuMenuSection> all = {MavuMenuSection::pages,   MavuMenuSection::communities,
                                             MavuMenuSection::share,   MavuMenuSection::localVideo,
                                             MavuMenuSection::aiPhoto, MavuMenuSection::aiSongs,
                                             MavuMenuSection::petGame, MavuMenuSection::settings,
                                             MavuMenuSection::updates, MavuMenuSection::about};
  return all;
}

// Finds the label by using the enum value as a list index. petGame has the value 6 and so gets the
// seventh entry, "Мой Mavu".
const MavuMenuSectionLabel& mavuMenuSectionLabel(MavuMenuSection section) {
  // Keep one row per enum value, in enum order. A row added or moved here without the same change
  // in the enum gives sections a wrong label, and a value past the last row breaks the
  // precondition of at().
  static const QList<MavuMenuSectionLabel> labels = {
      {QStringLiteral("Страницы"), QStringLiteral("Публичные авторы и новости"),
       QStringLiteral("auto_stories_outlined")},
      {QStringLiteral("Сообщества"), QStringLiteral("Группы и обсуждения"),
       QStringLiteral("groups_outlined")},
      {QStringLiteral("MavuShare"), QStringLiteral("Передача файлов между устройствами"),
       QStringLiteral("devices_outlined")},
      {QStringLiteral("Видеостудия Mavu"), QStringLiteral("Видео по описанию и оживление фото"),
       QStringLiteral("movie_creation_outlined")},
      {QStringLiteral("Фотостудия"), QStringLiteral("Создание изображений по описанию"),
       QStringLiteral("image_outlined")},
      {QStringLiteral("ИИ-музыка"), QStringLiteral("Создание песен, ремиксы и готовые треки"),
       QStringLiteral("auto_awesome_outlined")},
      {QStringLiteral("Мой Mavu"), QStringLiteral("Ухаживай за роботом и играй с ним"),
       QStringLiteral("sports_esports_outlined")},
      {QStringLiteral("Настройки"), QStringLiteral("Интерфейс и настройки аккаунта"),
       QStringLiteral("settings_outlined")},
      {QStringLiteral("Обновление"), QStringLiteral("Новые версии MAVU"),
       QStringLiteral("system_update_alt_rounded")},
      {QStringLiteral("О приложении"), QStringLiteral("Справка и информация"),
       QStringLiteral("info_outline_rounded")},
  };
  return labels.at(static_cast<int>(section));
}

// For aiSongs this gives the navigation text of "ИИ-музыка"; for settings it gives the plain
// "Mavu".
QString mavuMenuPageTitle(MavuMenuSection section) {
  switch (section) {
    case MavuMenuSection::petGame:
    case MavuMenuSection::aiSongs:
    case MavuMenuSection::aiPhoto:
    case MavuMenuSection::localVideo:
      return mavuNavigationText(mavuMenuSectionLabel(section).title);
    // A section added to the enum lands here without a compiler warning, so a new studio needs its
    // own case above.
    default:
      return QStringLiteral("Mavu");
  }
}

// The stored index matches the position in the list. The profile has index 5, the number the
// stand-alone page passes when the drawer reports that the profile was chosen.
const QList<MavuHomeTab>& mavuHomeTabs() {
  static const QList<MavuHomeTab> tabs = {
      {0, QStringLiteral("Лента"), QStringLiteral("Публикации и истории"),
       QStringLiteral("home_outlined"), QStringLiteral("home"), QStringLiteral("home_rounded")},
      {1, QStringLiteral("Чаты"), QStringLiteral("Личные и групповые переписки"),
       QStringLiteral("chat_bubble_outline"), QStringLiteral("chat_bubble"),
       QStringLiteral("chat_bubble_rounded")},
      {2, QStringLiteral("Друзья"), QStringLiteral("Контакты и новые знакомства"),
       QStringLiteral("people_outline"), QStringLiteral("people"),
       QStringLiteral("people_alt_rounded")},
      {3, QStringLiteral("Кино"), QStringLiteral("Фильмы и сериалы"),
       QStringLiteral("movie_creation_outlined"), QStringLiteral("movie_creation"),
       QStringLiteral("movie_creation_rounded")},
      {4, QStringLiteral("Музыка"), QStringLiteral("Треки и плейлисты"),
       QStringLiteral("music_note_outlined"), QStringLiteral("music_note"),
       QStringLiteral("music_note_rounded")},
      {5, QStringLiteral("Профиль"), QStringLiteral("Ваша страница и публикации"),
       QStringLiteral("person_outline"), QStringLiteral("person"),
       QStringLiteral("person_rounded")},
  };
  return tabs;
}
