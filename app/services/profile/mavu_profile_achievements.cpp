/*
 * Reads the achievements answer into value records that can be compared with ==. The counts and
 * each item's numbers go through toInt, and the objects in `items` go one by one to
 * MavuAchievement::read. The counts are taken from the answer and not recomputed, so they can
 * differ from the size of the list.
 */
#include "services/profile/mavu_profile_achievements.h"

#include <QtCore/QJsonArray>
#include <QtCore/QRegularExpression>

#include <cmath>
#include <limits>

#include "services/gateway/mavu_answer_readers.h"

using mavu::operations::textForm;

namespace mavu::achievements {

namespace {

// Truncates toward zero and keeps huge values at the ends of the range
// instead of overflowing.
qint64 saturated(double number) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(number)) return 0;
  // As a double this literal rounds up to 2^63, one past the largest qint64, so the upper test
  // must be `>=` and not `>`.
  constexpr double kMax = 9223372036854775807.0;
  if (number >= kMax) return std::numeric_limits<qint64>::max();
  if (number <= -kMax) return std::numeric_limits<qint64>::min();
  return static_cast<qint64>(std::trunc(number));
}

}  // namespace

qint64 toInt(const QJsonValue& value) {
  if (value.isDouble()) return saturated(value.toDouble());
  const QString text = textForm(value).trimmed();
  if (const auto whole = mavu::operations::parseInteger(text)) return *whole;
  // Decimal texts longer than the range: the sign decides the end.
  static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
  // Reached only after parseInteger refused the text: "99999999999999999999" ends at the maximum
  // and the same digits after a minus at the minimum.
  if (digits.match(text).hasMatch()) {
    return text.startsWith(QLatin1Char('-')) ? std::numeric_limits<qint64>::min()
                                             : std::numeric_limits<qint64>::max();
  }
  return 0;
}

}  // namespace mavu::achievements

using mavu::achievements::toInt;

MavuAchievement MavuAchievement::read(const QJsonObject& record) {
  MavuAchievement item;
  item.id = textForm(record.value(QLatin1String("id")));
  const QJsonValue title = record.value(QLatin1String("title"));
  if (!title.isUndefined() && !title.isNull()) item.title = textForm(title);
  item.description = textForm(record.value(QLatin1String("description")));
  item.earned = record.value(QLatin1String("earned")) == QJsonValue(true);
  item.current = toInt(record.value(QLatin1String("current")));
  item.target = toInt(record.value(QLatin1String("target")));
  const QJsonValue progress = record.value(QLatin1String("progress"));
  // NaN is unequal to itself, so storing it would make the defaulted == call a record different
  // from its own copy.
  if (progress.isDouble() && !std::isnan(progress.toDouble())) item.progress = progress.toDouble();
  const QString at = textForm(record.value(QLatin1String("earned_at"))).trimmed();
  if (!at.isEmpty()) {
    QDateTime moment = QDateTime::fromString(at, Qt::ISODateWithMs);
    if (!moment.isValid()) moment = QDateTime::fromString(at, Qt::ISODate);
    if (moment.isValid()) item.earnedAt = moment;
  }
  return item;
}

MavuAchievements MavuAchievements::read(const QJsonObject& data) {
  MavuAchievements achievements;
  achievements.earnedCount = toInt(data.value(QLatin1String("earned_count")));
  achievements.totalCount = toInt(data.value(QLatin1String("total_count")));
  const QJsonValue list = data.value(QLatin1String("items"));
  // The counts read above are kept even when the list is unusable.
  if (!list.isArray()) return achievements;
  for (const QJsonValue& entry : list.toArray()) {
    if (entry.isObject()) achievements.items.append(MavuAchievement::read(entry.toObject()));
  }
  return achievements;
}
