/*
 * Decides which stickers the picker shows, which links it loads and which codes it sends. select()
 * works in passes that build on each other: enabled stickers, category names, the leftover group,
 * then the valid selection and the stickers for it.
 */
#include "widgets/composer/mavu_sticker_rules.h"

#include <QtCore/QHash>
#include <QtCore/QUrl>

#include "services/gateway/mavu_patterns.h"

// :STK-7: passes, while :STK-0: and :STK-07: do not, as the first digit must be 1 to 9. The
// pattern is built on first use and kept.
bool MavuStickerRules::sendableCode(const QString& code) {
  static const QRegularExpression pattern = mavuWholePattern(QStringLiteral(":STK-[1-9][0-9]*:"));
  return mavuMatchesWhole(pattern, code);
}

bool MavuStickerRules::usableLink(const QString& link) {
  const QUrl url(link, QUrl::StrictMode);
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

QString MavuStickerRules::tooltip(const MavuChatSticker& sticker, int position) {
  if (!sticker.title.isEmpty()) return sticker.title;
  // `position` counts from 0, so an untitled first sticker without an id gets the number 1.
  return QStringLiteral("Наклейка ") +
         (sticker.id.isEmpty() ? QString::number(position + 1) : sticker.id);
}

MavuStickerSelection MavuStickerRules::select(const QList<MavuChatSticker>& stickers,
                                              const std::optional<QString>& selected) {
  MavuStickerSelection out;
  for (const MavuChatSticker& sticker : stickers) {
    if (sticker.enabled) out.enabled.append(sticker);
  }
  QHash<QString, QString> names;
  for (const MavuChatSticker& sticker : std::as_const(out.enabled)) {
    const QString& id = sticker.categoryId;
    if (id.isEmpty() || sticker.category.isEmpty() || names.contains(id)) continue;
    names.insert(id, sticker.category);
    out.categories.append({id, sticker.category});
  }
  // An empty result means no named category. Names are collected beforehand, so a sticker with an
  // id but no category name still joins the group when another enabled sticker names that id.
  auto groupOf = [&names](const MavuChatSticker& sticker) {
    return names.contains(sticker.categoryId) ? sticker.categoryId : QString();
  };
  // Without named categories the list stays empty, and the picker then shows no chips.
  if (!out.categories.isEmpty()) {
    for (const MavuChatSticker& sticker : std::as_const(out.enabled)) {
      if (groupOf(sticker).isEmpty()) {
        out.categories.append({QString(), kUncategorised});
        break;
      }
    }
  }
  // A category gone from a new list shows everything again.
  if (selected) {
    for (const MavuStickerCategory& category : std::as_const(out.categories)) {
      if (category.id == *selected) out.selected = selected;
    }
  }
  for (const MavuChatSticker& sticker : std::as_const(out.enabled)) {
    if (!out.selected || groupOf(sticker) == *out.selected) out.shown.append(sticker);
  }
  return out;
}
