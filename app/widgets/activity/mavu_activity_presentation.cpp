/*
 * Turns an activity status into an icon name and a display text without keeping any state per
 * status. The icon comes from a fixed table searched first by kind and then by emoji, with custom
 * texts and broadcasts settled before the search. Texts go through a translation table that is
 * built from an embedded resource on first use and shared by all callers.
 */
#include "widgets/activity/mavu_activity_presentation.h"

#include <mutex>

#include "l10n/mavu_text.h"
#include "services/profile/mavu_activity_status.h"

// Q_INIT_RESOURCE must not be used inside a namespace, so this function stands outside the
// anonymous one.
static void initActivityTexts() { Q_INIT_RESOURCE(mavu_activity_texts); }

namespace {

// The emoji is one code point in a char32_t, as most of these need two UTF-16 units and would not
// fit in a QChar.
struct IconRow {
  const char16_t* kind;
  const char16_t* icon;
  char32_t emoji;
};

// Kind, icon and the emoji of older clients, stored without a variation
// selector.
constexpr IconRow kIcons[] = {
    {u"walking", u"directions_walk_rounded", U'\U0001F6B6'},
    {u"music", u"headphones_rounded", U'\U0001F3A7'},
    {u"work", u"work_outline_rounded", U'\U0001F4BB'},
    {u"study", u"school_outlined", U'\U0001F4DA'},
    {u"coffee", u"coffee_rounded", U'\U00002615'},
    {u"movie", u"movie_outlined", U'\U0001F37F'},
    {u"game", u"sports_esports_outlined", U'\U0001F3AE'},
    {u"rest", u"self_improvement_rounded", U'\U0001F33F'},
    {u"travel", u"directions_transit_outlined", U'\U0001F686'},
    {u"reading", u"menu_book_rounded", U'\U0001F4D6'},
    {u"training", u"fitness_center_rounded", U'\U0001F3CB'},
    {u"cooking", u"soup_kitchen_outlined", U'\U0001F373'},
    {u"meeting", u"event_available_outlined", U'\U0001F5D3'},
    {u"lunch", u"restaurant_rounded", U'\U0001F37D'},
    {u"driving", u"directions_car_outlined", U'\U0001F697'},
    {u"vacation", u"beach_access_outlined", U'\U0001F3D6'},
    {u"outdoors", u"forest_outlined", U'\U0001F3D5'},
    {u"family", u"groups_rounded", U'\U0001F3E1'},
    {u"calling", u"call_outlined", U'\U0001F4F1'},
    {u"drawing", u"palette_outlined", U'\U0001F3A8'},
    {u"photo", u"photo_camera_outlined", U'\U0001F4F7'},
    {u"shopping", u"shopping_bag_outlined", U'\U0001F6CD'},
    {u"cleaning", u"cleaning_services_outlined", U'\U0001F9F9'},
    {u"sports", u"stadium_outlined", U'\U0001F3DF'},
    {u"trip", u"luggage_outlined", U'\U0001F9F3'},
    {u"busy", u"hourglass_bottom_rounded", U'\U000023F3'},
    {u"chatting", u"forum_outlined", U'\U0001F4AC'},
    {u"podcast", u"podcasts_rounded", U'\U0001F399'},
    {u"sleep", u"bedtime_outlined", U'\U0001F319'},
};

// The emoji without U+FE0E and U+FE0F.
QString withoutVariationSelectors(const QString& text) {
  // Works on a copy, so the status keeps its icon as it was.
  QString out = text;
  out.remove(QChar(0xFE0E));
  out.remove(QChar(0xFE0F));
  return out;
}

}  // namespace

QString mavuActivityIcon(const MavuActivityStatus& status) {
  if (status.isCustom()) return QStringLiteral("chat_bubble_outline_rounded");
  if (status.isMusicBroadcast()) return QStringLiteral("headphones_rounded");
  // The whole table is searched by kind before any emoji is looked at, so a known kind wins over
  // an emoji that belongs to another row.
  for (const IconRow& row : kIcons) {
    if (status.kind() == QStringView(row.kind)) return QString::fromUtf16(row.icon);
  }
  // An emoji that arrives as U+1F3CB U+FE0F becomes U+1F3CB here and then matches the training
  // row; unstripped, it would match none.
  const QString emoji = withoutVariationSelectors(status.icon());
  if (!emoji.isEmpty()) {
    for (const IconRow& row : kIcons) {
      // Compares the whole string, so an emoji with a skin tone or a joined sequence does not
      // match its base emoji.
      if (emoji == QString::fromUcs4(&row.emoji, 1)) return QString::fromUtf16(row.icon);
    }
    static const char32_t dog = U'\U0001F415';
    // The service dog is three code points tied by a zero-width joiner, which does not fit the
    // table's single emoji field.
    static const char32_t serviceDog[] = {U'\U0001F415', U'\u200D', U'\U0001F9BA'};
    if (emoji == QString::fromUcs4(&dog, 1) || emoji == QString::fromUcs4(serviceDog, 3))
      return QStringLiteral("pets_rounded");
  }
  return QStringLiteral("label_outline_rounded");
}

const MavuTextTable& mavuActivityTable() {
  static std::once_flag once;
  // The resource is registered before the table is given its path. Both steps happen once, even
  // with several threads calling.
  std::call_once(once, initActivityTexts);
  static const MavuTextTable table(QStringLiteral(":/mavu/activity/texts.json"));
  return table;
}

QString mavuActivityText(const QString& russian) { return mavuText(russian, mavuActivityTable()); }

QString mavuActivityLabelText(const MavuActivityStatus& status) {
  const QString title = status.title();
  // Without this return a custom title that equals a table entry would be shown translated instead
  // of as written.
  if (status.isCustom() || status.isMusicBroadcast()) return title;
  return mavuActivityText(title);
}
