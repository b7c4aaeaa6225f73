// How the sticker picker reads the service's sticker list: which stickers
// show, their categories, the group of each and which codes may be sent.
#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

struct MavuStickerCategory {
  QString id;
  QString name;
  bool operator==(const MavuStickerCategory&) const = default;
};

struct MavuStickerSelection {
  // Every sticker whose `enabled` is not false, 0 or "0", in list order.
  QList<QJsonObject> enabled;
  // Named categories in first-seen order, then "Без категории" (empty id)
  // when some sticker belongs to none of them.
  QList<MavuStickerCategory> categories;
  // The selected category when it is one of `categories`.
  std::optional<QString> selected;
  // What the grid shows: the selected category's stickers, else all.
  QList<QJsonObject> shown;
};

class MavuStickerRules {
 public:
  static inline const QString kUncategorised = QStringLiteral("Без категории");
  static inline const QString kAll = QStringLiteral("Все");
  static inline const QString kNone = QStringLiteral("Пока нет наклеек");

  static bool enabled(const QJsonObject& sticker);
  // `^:STK-[1-9][0-9]*:$`: the codes a tap may send.
  static bool sendableCode(const QString& code);
  // An https link with a host.
  static bool usableLink(const QString& link);
  static QString tooltip(const QJsonObject& sticker, int position);
  static MavuStickerSelection select(const QList<QJsonObject>& stickers,
                                     const std::optional<QString>& selected);
};
