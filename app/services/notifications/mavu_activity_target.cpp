#include "services/notifications/mavu_activity_target.h"

#include <QtCore/QJsonArray>
#include <QtCore/QUrl>

#include "services/gateway/mavu_json.h"
#include "services/gateway/mavu_patterns.h"

namespace {

QString text(const QJsonObject& event, QLatin1String key) {
  const QJsonValue value = event.value(key);
  return value.isUndefined() || value.isNull() ? QString() : mavuValueText(value);
}

bool friendKind(const QString& kind) {
  return kind == QLatin1String("friend") || kind == QLatin1String("friend_request") ||
         kind == QLatin1String("friend_accept");
}

bool flag(const QJsonValue& value) {
  if (value.isBool()) return value.toBool();
  if (value.isDouble()) return value.toDouble() == 1;
  return value.isString() &&
         (value.toString() == QLatin1String("1") || value.toString() == QLatin1String("true"));
}

}  // namespace

bool mavuCallId(const QString& text) {
  static const QRegularExpression pattern = mavuWholePattern(QStringLiteral("[a-f0-9]{32}"));
  return mavuMatchesWhole(pattern, text);
}

std::optional<QString> mavuActivityId(const QJsonValue& value) {
  static const QRegularExpression pattern = mavuWholePattern(QStringLiteral("[1-9][0-9]{0,11}"));
  if (value.isUndefined() || value.isNull() || value.isArray() || value.isObject())
    return std::nullopt;
  const QString written = mavuValueText(value);
  if (!mavuMatchesWhole(pattern, written)) return std::nullopt;
  return written;
}

std::optional<MavuActivityPerson> MavuActivityPerson::from(const QJsonValue& value,
                                                           const QString& siteHost) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject record = value.toObject();
  const auto id = mavuActivityId(record.value(QLatin1String("user_id")));
  if (!id) return std::nullopt;
  MavuActivityPerson person;
  person.userId = *id;
  person.displayName = ::displayName(record);
  person.userName = record.value(QLatin1String("user_name")).toString();
  const QUrl picture(record.value(QLatin1String("user_picture")).toString());
  if (picture.isValid() && picture.scheme() == QLatin1String("https") &&
      !picture.host().isEmpty() && picture.userInfo().isEmpty())
    person.picture = picture.toString();
  if (flag(record.value(QLatin1String("user_verified"))))
    person.badges << QStringLiteral("verified");
  for (const QJsonValue& badge : record.value(QLatin1String("professional_badges")).toArray()) {
    const QString kind = badge.toString().trimmed();
    if (!kind.isEmpty() && !person.badges.contains(kind)) person.badges << kind;
  }
  person.status =
      MavuActivityStatus::from(record.value(QLatin1String("activity_status")), siteHost);
  return person;
}

const MavuActivityTarget& MavuActivityTarget::detailsTarget() {
  static const MavuActivityTarget details;
  return details;
}

MavuActivityTarget MavuActivityTarget::from(const QJsonObject& event) {
  using D = MavuActivityDestination;
  const QString kind = text(event, QLatin1String("kind"));
  const QJsonValue rawType = event.value(QLatin1String("target_type"));
  const QString type = rawType.isString() ? rawType.toString() : QString();
  const QString target = text(event, QLatin1String("target_id"));
  const std::optional<QString> numericId = mavuActivityId(QJsonValue(target));
  const auto make = [](D destination, QString id) {
    MavuActivityTarget result;
    result.destination = destination;
    result.targetId = std::move(id);
    return result;
  };

  if (type == QLatin1String("call") && mavuCallId(target)) return make(D::call, target);
  if (type == QLatin1String("watch") && mavuCallId(target)) return make(D::watch, target);

  const bool typeAbsent = rawType.isUndefined() || rawType.isNull() || type.isEmpty();
  const bool byKind = typeAbsent && friendKind(kind);
  const bool byType = friendKind(type);
  if (byKind || byType) {
    std::optional<QString> userId;
    if (const auto person = MavuActivityPerson::from(event.value(QLatin1String("actor"))))
      userId = person->userId;
    else
      userId = mavuActivityId(event.value(QLatin1String("actor_id")));
    if (byKind && !userId) userId = numericId;
    if (byType && !byKind && numericId) userId = numericId;
    if (userId) {
      const bool accepted =
          kind == QLatin1String("friend_accept") || type == QLatin1String("friend_accept") ||
          event.value(QLatin1String("title")).toString() == QStringLiteral("Заявка принята");
      return make(accepted ? D::profile : D::requests, *userId);
    }
  }

  if (!numericId) return detailsTarget();
  if (type == QLatin1String("conversation")) return make(D::conversation, *numericId);
  if (type == QLatin1String("chat")) return make(D::chat, *numericId);
  if (type == QLatin1String("profile")) return make(D::profile, *numericId);
  if (type == QLatin1String("post") || type == QLatin1String("post_comments") ||
      type == QLatin1String("photo") || type == QLatin1String("photo_comments")) {
    MavuActivityTarget post = make(D::post, *numericId);
    post.openComments = type.endsWith(QLatin1String("_comments")) ||
                        kind == QLatin1String("comment") || kind == QLatin1String("reply");
    post.isPhoto = type.startsWith(QLatin1String("photo"));
    return post;
  }
  return detailsTarget();
}

QString MavuActivityTarget::action() const {
  switch (destination) {
    case MavuActivityDestination::chat:
    case MavuActivityDestination::conversation:
      return QStringLiteral("Открыть переписку");
    case MavuActivityDestination::requests:
      return QStringLiteral("Открыть заявку");
    case MavuActivityDestination::profile:
      return QStringLiteral("Открыть профиль");
    case MavuActivityDestination::call:
      return QStringLiteral("Открыть звонок");
    case MavuActivityDestination::post:
      return openComments ? QStringLiteral("Открыть комментарии")
                          : QStringLiteral("Открыть публикацию");
    case MavuActivityDestination::watch:
      return QStringLiteral("Открыть приглашение");
    case MavuActivityDestination::details:
      break;
  }
  return QStringLiteral("Подробнее");
}
