#include "services/notifications/mavu_event_text.h"

#include "services/notifications/mavu_activity_target.h"

#include "services/gateway/mavu_json.h"

namespace {

QString kindOf(const QJsonObject& event) { return event.value(QLatin1String("kind")).toString(); }

QString titleOf(const QJsonObject& event) {
  const QJsonValue title = event.value(QLatin1String("title"));
  return title.isString() ? title.toString() : QStringLiteral("Mavu");
}

bool isVideoCall(const QJsonObject& event) {
  return event.value(QLatin1String("body")).toString() == QStringLiteral("Видеозвонок");
}

bool isFriendKind(const QString& kind) {
  return kind == QLatin1String("friend") || kind == QLatin1String("friend_request") ||
         kind == QLatin1String("friend_accept");
}

}  // namespace

QString mavuEventHeadline(const QJsonObject& event) {
  const QString kind = kindOf(event);
  if (kind == QLatin1String("message")) return QStringLiteral("Новое сообщение");
  if (kind == QLatin1String("voice")) return QStringLiteral("Голосовое сообщение");
  if (kind == QLatin1String("circle")) return QStringLiteral("Видеосообщение");
  if (isFriendKind(kind))
    return MavuActivityTarget::from(event).destination == MavuActivityDestination::profile
               ? QStringLiteral("Заявка принята")
               : QStringLiteral("Заявка в друзья");
  if (kind == QLatin1String("reaction")) return QStringLiteral("Реакция на публикацию");
  if (kind == QLatin1String("comment"))
    return titleOf(event) == QStringLiteral("Ответ на комментарий")
               ? titleOf(event)
               : QStringLiteral("Комментарий к публикации");
  if (kind == QLatin1String("reply")) return QStringLiteral("Ответ на комментарий");
  if (kind == QLatin1String("call"))
    return isVideoCall(event) ? QStringLiteral("Входящий видеозвонок")
                              : QStringLiteral("Входящий аудиозвонок");
  return titleOf(event);
}

QString mavuEventWho(const QJsonObject& event, const QString& siteHost) {
  const auto person = MavuActivityPerson::from(event.value(QLatin1String("actor")), siteHost);
  if (person && !person->name.isEmpty()) return person->name;
  return titleOf(event);
}

QString mavuEventDetail(const QString& headline, const QString& who, const QJsonObject& event) {
  const QString body = event.value(QLatin1String("body")).toString().trimmed();
  if (headline == who) return body;
  if (body.isEmpty() || body == headline) return headline;
  return headline + QStringLiteral(" · ") + body;
}

QString mavuEventIcon(const QJsonObject& event) {
  const QString kind = kindOf(event);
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

bool mavuEventUnread(const QJsonObject& event) {
  return event.value(QLatin1String("read")) != QJsonValue(true);
}

MavuSystemMessageText mavuSystemMessageText(const QJsonObject& event) {
  const auto trimmed = [&event](QLatin1String key) {
    const QJsonValue value = event.value(key);
    return value.isUndefined() || value.isNull() ? QString() : mavuValueText(value).trimmed();
  };
  MavuSystemMessageText text;
  const QString title = trimmed(QLatin1String("title"));
  const QString body = trimmed(QLatin1String("body"));
  text.title = title.isEmpty() ? QStringLiteral("Уведомление") : title;
  if (!body.isEmpty() && body != title) text.body = body;
  text.isNew = event.value(QLatin1String("read")) == QJsonValue(false);
  return text;
}

QString mavuSystemMessageMeta(bool isNew, const QString& time) {
  QStringList parts;
  if (isNew) parts << QStringLiteral("Новое");
  if (!time.isEmpty()) parts << time;
  return parts.join(QStringLiteral(" · "));
}
