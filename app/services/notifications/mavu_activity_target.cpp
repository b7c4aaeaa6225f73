/*
 * Turns an activity event's JSON into a destination with an id, and a destination into its button
 * label. `from` tries its rules in order: calls and watch invitations, whose ids have their own
 * check, then friend events, which can take their id from the actor, then the types that need a
 * numeric target id. What fits no rule becomes `details`, the shared fallback.
 */
#include "services/notifications/mavu_activity_target.h"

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

}  // namespace

const MavuActivityTarget& MavuActivityTarget::detailsTarget() {
  static const MavuActivityTarget details;
  return details;
}

MavuActivityTarget MavuActivityTarget::from(const QJsonObject& event) {
  using D = MavuActivityDestination;
  const QString kind = text(event, QLatin1String("kind"));
  // The type counts when it is a text, while kind and target id are also taken from other values
  // in text form. A `target_type` of 5 therefore leaves `type` empty and reads as absent below.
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

  // A call or watch whose id fails the check is not returned here; it runs on through the rules
  // and ends as `details`.
  if (type == QLatin1String("call") && mavuCallId(target)) return make(D::call, target);
  if (type == QLatin1String("watch") && mavuCallId(target)) return make(D::watch, target);

  const bool typeAbsent = rawType.isUndefined() || rawType.isNull() || type.isEmpty();
  const bool byKind = typeAbsent && friendKind(kind);
  const bool byType = friendKind(type);
  if (byKind || byType) {
    std::optional<QString> userId;
    if (const auto person =
            MavuActivityPerson::from(event.value(QLatin1String("actor")), QString()))
      userId = person->id;
    else
      userId = mavuActivityId(event.value(QLatin1String("actor_id")));
    // The order of sources depends on what named the event. With actor 3 and target "7", a bare
    // kind "friend" gives 3, since the target fills in when no actor id was found; a type "friend"
    // gives 7, since its target is the person meant.
    if (byKind && !userId) userId = numericId;
    if (byType && !byKind && numericId) userId = numericId;
    if (userId) {
      const bool accepted =
          kind == QLatin1String("friend_accept") || type == QLatin1String("friend_accept") ||
          event.value(QLatin1String("title")).toString() == QStringLiteral("Заявка принята");
      return make(accepted ? D::profile : D::requests, *userId);
    }
  }

  // A friend event without a user id also arrives here, and it has no numeric target either, so it
  // ends as `details`.
  if (!numericId) return detailsTarget();
  if (type == QLatin1String("conversation")) return make(D::conversation, *numericId);
  if (type == QLatin1String("chat")) return make(D::chat, *numericId);
  if (type == QLatin1String("profile")) return make(D::profile, *numericId);
  if (type == QLatin1String("post") || type == QLatin1String("post_comments") ||
      type == QLatin1String("photo") || type == QLatin1String("photo_comments")) {
    MavuActivityTarget post = make(D::post, *numericId);
    // Comments open for a "_comments" type, and also for a plain "post" or "photo" when the kind
    // is a comment or a reply.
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
