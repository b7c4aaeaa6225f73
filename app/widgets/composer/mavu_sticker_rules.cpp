#include "widgets/composer/mavu_sticker_rules.h"

#include <QtCore/QHash>
#include <QtCore/QJsonValue>
#include <QtCore/QUrl>

#include "services/gateway/mavu_answer_readers.h"
#include "services/gateway/mavu_patterns.h"

using mavu::operations::textForm;

bool MavuStickerRules::enabled(const QJsonObject& sticker) {
  const QJsonValue value = sticker.value(QLatin1String("enabled"));
  if (value.isBool()) return value.toBool();
  if (value.isDouble()) return value.toDouble() != 0;
  return !(value.isString() && value.toString() == QLatin1String("0"));
}

bool MavuStickerRules::sendableCode(const QString& code) {
  static const QRegularExpression pattern = mavuWholePattern(QStringLiteral(":STK-[1-9][0-9]*:"));
  return mavuMatchesWhole(pattern, code);
}

bool MavuStickerRules::usableLink(const QString& link) {
  const QUrl url(link, QUrl::StrictMode);
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

QString MavuStickerRules::tooltip(const QJsonObject& sticker, int position) {
  const QString title = textForm(sticker.value(QLatin1String("title"))).trimmed();
  if (!title.isEmpty()) return title;
  const QString id = textForm(sticker.value(QLatin1String("id")));
  return QStringLiteral("Наклейка ") + (id.isEmpty() ? QString::number(position + 1) : id);
}

MavuStickerSelection MavuStickerRules::select(const QList<QJsonObject>& stickers,
                                              const std::optional<QString>& selected) {
  MavuStickerSelection out;
  for (const QJsonObject& sticker : stickers) {
    if (enabled(sticker)) out.enabled.append(sticker);
  }
  QHash<QString, QString> names;
  for (const QJsonObject& sticker : std::as_const(out.enabled)) {
    const QString id = textForm(sticker.value(QLatin1String("category_id")));
    const QString name = textForm(sticker.value(QLatin1String("category"))).trimmed();
    if (id.isEmpty() || name.isEmpty() || names.contains(id)) continue;
    names.insert(id, name);
    out.categories.append({id, name});
  }
  auto groupOf = [&names](const QJsonObject& sticker) {
    const QString id = textForm(sticker.value(QLatin1String("category_id")));
    return names.contains(id) ? id : QString();
  };
  if (!out.categories.isEmpty()) {
    for (const QJsonObject& sticker : std::as_const(out.enabled)) {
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
  for (const QJsonObject& sticker : std::as_const(out.enabled)) {
    if (!out.selected || groupOf(sticker) == *out.selected) out.shown.append(sticker);
  }
  return out;
}
