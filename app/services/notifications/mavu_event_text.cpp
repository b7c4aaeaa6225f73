/*
 * Words an event for lists and for the service dialog, without keeping state. The headline and
 * icon follow from the kind, with the target, title or body settling the finer cases. A list row
 * takes the headline and the name line first and hands both to `mavuEventDetail`, which uses them
 * to avoid saying the same thing twice.
 */
#include "services/notifications/mavu_event_text.h"

#include "services/notifications/mavu_activity_target.h"
#include "services/notifications/mavu_notification_event.h"

#include "services/gateway/mavu_json.h"

namespace {

bool isVideoCall(const MavuNotificationEvent& event) {
  // The body text is what tells a video call; a call with other wording reads as audio.
  return event.body() == QStringLiteral("Видеозвонок");
}

bool isFriendKind(const QString& kind) {
  return kind == QLatin1String("friend") || kind == QLatin1String("friend_request") ||
         kind == QLatin1String("friend_accept");
}

}  // namespace

QString mavuEventHeadline(const MavuNotificationEvent& event) {
  const QString kind = event.kind();
  if (kind == QLatin1String("message")) return QStringLiteral("Новое сообщение");
  if (kind == QLatin1String("voice")) return QStringLiteral("Голосовое сообщение");
  if (kind == QLatin1String("circle")) return QStringLiteral("Видеосообщение");
  // Accepted or pending is taken from the target, so the headline agrees with where the event
  // leads: a profile means accepted, a request list or `details` means pending.
  if (isFriendKind(kind))
    return event.target().destination == MavuActivityDestination::profile
               ? QStringLiteral("Заявка принята")
               : QStringLiteral("Заявка в друзья");
  if (kind == QLatin1String("reaction")) return QStringLiteral("Реакция на публикацию");
  // A reply can also arrive as kind "comment"; its title then gives it away and is kept as the
  // headline.
  if (kind == QLatin1String("comment"))
    return event.title() == QStringLiteral("Ответ на комментарий")
               ? event.title()
               : QStringLiteral("Комментарий к публикации");
  if (kind == QLatin1String("reply")) return QStringLiteral("Ответ на комментарий");
  if (kind == QLatin1String("call"))
    return isVideoCall(event) ? QStringLiteral("Входящий видеозвонок")
                              : QStringLiteral("Входящий аудиозвонок");
  return event.title();
}

QString mavuEventWho(const MavuNotificationEvent& event, const QString& siteHost) {
  const auto person = event.actor(siteHost);
  // An actor without a name is passed over, so the line falls back to the title.
  if (person && !person->name.isEmpty()) return person->name;
  return event.title();
}

QString mavuEventDetail(const QString& headline, const QString& who,
                        const MavuNotificationEvent& event) {
  const QString body = event.body().trimmed();
  // Both are equal when an event without a headline of its own has no named actor: title
  // "Обновление" with body "Готово" gives "Готово". A friend request from "Анна" with an empty
  // body gives "Заявка в друзья".
  if (headline == who) return body;
  if (body.isEmpty() || body == headline) return headline;
  return headline + QStringLiteral(" · ") + body;
}

QString mavuEventIcon(const MavuNotificationEvent& event) {
  const QString kind = event.kind();
  if (kind == QLatin1String("message") || kind == QLatin1String("voice") ||
      kind == QLatin1String("circle"))
    return QStringLiteral("chat_bubble_outline");
  if (kind == QLatin1String("call"))
    return isVideoCall(event) ? QStringLiteral("videocam") : QStringLiteral("call");
  if (isFriendKind(kind)) return QStringLiteral("person_add_alt_1");
  if (kind == QLatin1String("reaction")) return QStringLiteral("favorite_border");
  if (kind == QLatin1String("comment") || kind == QLatin1String("reply"))
    return QStringLiteral("mode_comment");
  return QStringLiteral("notifications");
}

// An event without `read` counts as unread here, yet gets no "Новое" in the service dialog, which
// wants an explicit false.
bool mavuEventUnread(const MavuNotificationEvent& event) { return !event.isRead(); }

MavuSystemMessageText mavuSystemMessageText(const MavuNotificationEvent& event) {
  // Unlike the event's own getters this accepts other values too: a title of 5 shows as "5" and
  // not as "Mavu".
  const auto trimmed = [&event](QLatin1String key) {
    const QJsonValue value = event.map().value(key);
    return value.isUndefined() || value.isNull() ? QString() : mavuValueText(value).trimmed();
  };
  MavuSystemMessageText text;
  const QString title = trimmed(QLatin1String("title"));
  const QString body = trimmed(QLatin1String("body"));
  text.title = title.isEmpty() ? QStringLiteral("Уведомление") : title;
  // Compared with the title as sent, not with its fallback, so a body of "Уведомление" under an
  // empty title is kept.
  if (!body.isEmpty() && body != title) text.body = body;
  text.isNew = event.isMarkedUnread();
  return text;
}

QString mavuSystemMessageMeta(bool isNew, const QString& time) {
  // Joining a list puts the separator between two parts alone: "Новое · 12:30", but plain "12:30"
  // for an old message.
  QStringList parts;
  if (isNew) parts << QStringLiteral("Новое");
  if (!time.isEmpty()) parts << time;
  return parts.join(QStringLiteral(" · "));
}
