// How the sticker picker reads the service's sticker list: which stickers
// show, their categories, the group of each and which codes may be sent.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

#include "services/messenger/mavu_chat_types.h"

struct MavuStickerCategory {
  QString id;
  QString name;
  bool operator==(const MavuStickerCategory&) const = default;
};

struct MavuStickerSelection {
  // Every enabled sticker, in list order.
  QList<MavuChatSticker> enabled;
  // Named categories in first-seen order, then "Без категории" (empty id)
  // when some sticker belongs to none of them.
  QList<MavuStickerCategory> categories;
  // The selected category when it is one of `categories`.
  std::optional<QString> selected;
  // What the grid shows: the selected category's stickers, else all.
  QList<MavuChatSticker> shown;
};

class MavuStickerRules {
 public:
  static inline const QString kUncategorised = QStringLiteral("Без категории");
  static inline const QString kAll = QStringLiteral("Все");
  static inline const QString kNone = QStringLiteral("Пока нет наклеек");

  // `^:STK-[1-9][0-9]*:$`: the codes a tap may send.
  static bool sendableCode(const QString& code);
  // An https link with a host.
  static bool usableLink(const QString& link);
  static QString tooltip(const MavuChatSticker& sticker, int position);
  static MavuStickerSelection select(const QList<MavuChatSticker>& stickers,
                                     const std::optional<QString>& selected);
};
