#include "screens/profile/mavu_achievement_rules.h"

#include <QtCore/QJsonArray>

#include <algorithm>
#include <cmath>
#include <limits>

#include "screens/profile/mavu_profile_texts.h"
#include "services/gateway/mavu_answer_readers.h"

namespace mavu::achievements {

namespace {

// Truncates toward zero and keeps huge values at the ends of the range
// instead of overflowing.
qint64 saturated(double number) {
  if (std::isnan(number)) return 0;
  constexpr double kMax = 9223372036854775807.0;
  if (number >= kMax) return std::numeric_limits<qint64>::max();
  if (number <= -kMax) return std::numeric_limits<qint64>::min();
  return static_cast<qint64>(std::trunc(number));
}

}  // namespace

qint64 toInt(const QJsonValue& value) {
  if (value.isDouble()) return saturated(value.toDouble());
  const QString text = mavu::operations::textForm(value).trimmed();
  if (const auto whole = mavu::operations::parseInteger(text)) return *whole;
  // Decimal texts longer than the range: the sign decides the end.
  static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
  if (digits.match(text).hasMatch()) {
    return text.startsWith(QLatin1Char('-')) ? std::numeric_limits<qint64>::min()
                                             : std::numeric_limits<qint64>::max();
  }
  return 0;
}

QList<QJsonObject> records(const QJsonObject& achievements) {
  QList<QJsonObject> items;
  const QJsonValue list = achievements.value(QLatin1String("items"));
  if (!list.isArray()) return items;
  for (const QJsonValue& entry : list.toArray()) {
    if (entry.isObject()) items.append(entry.toObject());
  }
  return items;
}

bool earned(const QJsonObject& item) {
  return item.value(QLatin1String("earned")) == QJsonValue(true);
}

QString title(const QJsonObject& item) {
  const QJsonValue value = item.value(QLatin1String("title"));
  if (value.isUndefined() || value.isNull()) return mavuProfileText("Достижение");
  return mavu::operations::textForm(value);
}

double rewardProgress(const QJsonObject& item) {
  const qint64 target = toInt(item.value(QLatin1String("target")));
  if (target < 1) return 0;
  const double current = static_cast<double>(toInt(item.value(QLatin1String("current"))));
  return std::clamp(current / static_cast<double>(target), 0.0, 1.0);
}

double tileProgress(const QJsonObject& item) {
  const QJsonValue progress = item.value(QLatin1String("progress"));
  if (progress.isDouble() && !std::isnan(progress.toDouble())) {
    return std::clamp(progress.toDouble(), 0.0, 1.0);
  }
  return rewardProgress(item);
}

std::optional<QDateTime> earnedAt(const QJsonObject& item) {
  const QString text = mavu::operations::textForm(item.value(QLatin1String("earned_at"))).trimmed();
  if (text.isEmpty()) return std::nullopt;
  QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!moment.isValid()) moment = QDateTime::fromString(text, Qt::ISODate);
  if (!moment.isValid()) return std::nullopt;
  return moment;
}

qint64 rewardDate(const QJsonObject& item) {
  const auto moment = earnedAt(item);
  return moment ? moment->toMSecsSinceEpoch() : 0;
}

// The local calendar date: a stamp with a zone designator is converted, so an
// evening in UTC shows the next day east of it, as the user lived it.
QString formatDate(const QDateTime& moment) {
  return moment.toLocalTime().date().toString(QStringLiteral("dd.MM.yyyy"));
}

double fraction(qint64 earnedCount, qint64 totalCount) {
  if (totalCount < 1) return 0;
  return std::clamp(static_cast<double>(earnedCount) / static_cast<double>(totalCount), 0.0, 1.0);
}

QList<QJsonObject> filtered(const QList<QJsonObject>& items, MavuRewardFilter filter) {
  if (filter == MavuRewardFilter::all) return items;
  QList<QJsonObject> kept;
  for (const QJsonObject& item : items) {
    if (earned(item) == (filter == MavuRewardFilter::earned)) kept.append(item);
  }
  return kept;
}

QList<QJsonObject> sortRewards(const QList<QJsonObject>& items, MavuRewardOrder order) {
  if (order == MavuRewardOrder::catalog) return items;
  QList<QJsonObject> sorted = items;
  // stable_sort keeps equal items in their catalogue order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [order](const QJsonObject& a, const QJsonObject& b) {
                     const int c = int(earned(a)) - int(earned(b));
                     if (order == MavuRewardOrder::closest) {
                       if (c != 0) return c < 0;
                       return rewardProgress(b) < rewardProgress(a);
                     }
                     if (c != 0) return c > 0;
                     return rewardDate(b) < rewardDate(a);
                   });
  return sorted;
}

std::optional<QJsonObject> nearestReward(const QList<QJsonObject>& items) {
  std::optional<QJsonObject> best;
  double bestProgress = -1;
  for (const QJsonObject& item : items) {
    if (earned(item) || toInt(item.value(QLatin1String("target"))) < 1) continue;
    const double progress = rewardProgress(item);
    if (progress > bestProgress) {
      bestProgress = progress;
      best = item;
    }
  }
  return best;
}

QString icon(const QString& id) {
  static const QHash<QString, QString> icons = {
      {QStringLiteral("first_post"), QStringLiteral("edit_note")},
      {QStringLiteral("author_10"), QStringLiteral("auto_stories")},
      {QStringLiteral("author_50"), QStringLiteral("library_books")},
      {QStringLiteral("first_friend"), QStringLiteral("person_add_alt_1")},
      {QStringLiteral("friends_10"), QStringLiteral("groups")},
      {QStringLiteral("friends_50"), QStringLiteral("diversity_3")},
      {QStringLiteral("verified_profile"), QStringLiteral("verified")}};
  return icons.value(id, QStringLiteral("emoji_events"));
}

QColor gold(bool light) { return QColor::fromRgba(light ? 0xFF946300 : 0xFFFFD166); }

QString filterLabel(MavuRewardFilter filter) {
  switch (filter) {
    case MavuRewardFilter::all:
      return mavuProfileText("Все");
    case MavuRewardFilter::earned:
      return mavuProfileText("Полученные");
    case MavuRewardFilter::inProgress:
      break;
  }
  return mavuProfileText("В процессе");
}

QString orderLabel(MavuRewardOrder order) {
  switch (order) {
    case MavuRewardOrder::catalog:
      return mavuProfileText("По умолчанию");
    case MavuRewardOrder::closest:
      return mavuProfileText("Ближе к цели");
    case MavuRewardOrder::recent:
      break;
  }
  return mavuProfileText("Недавно полученные");
}

QString emptyText(MavuRewardFilter filter) {
  switch (filter) {
    case MavuRewardFilter::inProgress:
      return mavuProfileText("Наград в процессе нет");
    case MavuRewardFilter::earned:
      return mavuProfileText("Полученных наград пока нет");
    case MavuRewardFilter::all:
      break;
  }
  return mavuProfileText("Наград пока нет");
}

}  // namespace mavu::achievements
