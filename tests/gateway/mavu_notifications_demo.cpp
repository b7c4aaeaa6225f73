// The demo account's activity: one event of every kind the inbox shows, and
// for the demo program a new one every minute, cycling through the kinds, so
// the bell count and the toasts can be watched.
#include <QJsonArray>
#include <QPointer>
#include <QTimer>

#include "mavu_service_model.h"
#include "mavu_test_gateway.h"
#include "routes.h"

namespace {

constexpr qint64 kDemo = 1001;
constexpr int kTickMs = 60000;

QString hexId(const char* seed) {
  return QString::fromLatin1(QByteArray(seed).toHex().leftJustified(32, '0').left(32));
}

// The events, oldest first; `actor` is a demo person's id or 0.
struct DemoEvent {
  const char* kind;
  const char16_t* title;
  const char16_t* body;
  qint64 actor;
  const char* targetType;
  QString targetId;
};

// The demo account's own post with a photo (the showcase's pinned one), so
// that a notification about a post or a photo opens a post that exists.
QString ownPhotoPostId(const MavuServiceModel& model) {
  for (const QJsonValue& value : model.posts) {
    const QJsonObject post = value.toObject();
    if (post.value(QLatin1String("author_id")).toString() == QString::number(kDemo) &&
        !post.value(QLatin1String("photos")).toArray().isEmpty()) {
      return post.value(QLatin1String("post_id")).toString();
    }
  }
  return QStringLiteral("12");
}

QList<DemoEvent> demoEvents(const MavuServiceModel& model) {
  const QString ownPost = ownPhotoPostId(model);
  return {
      {"message", u"Иван Петров", u"Ты уже посмотрел «Орбиту»?", 1003, "chat", "1003"},
      {"voice", u"Мария Иванова", u"Голосовое сообщение · 0:12", 1004, "chat", "1004"},
      {"circle", u"Ольга", u"Видеосообщение · 0:08", 1006, "chat", "1006"},
      {"friend_accept", u"Заявка принята", u"Алексей принял вашу заявку", 1005, "friend_accept",
       "1005"},
      {"reaction", u"Реакция", u"Мария оценила вашу публикацию", 1004, "post", ownPost},
      {"comment", u"Комментарий", u"Иван: отличные кадры!", 1003, "post_comments", ownPost},
      {"reply", u"Ответ на комментарий", u"Ольга ответила вам", 1006, "photo_comments", ownPost},
      {"call", u"Дмитрий Соколов", u"Видеозвонок", 1007, "call", hexId("demo-call")},
      {"system", u"Совместный просмотр", u"Мария зовёт смотреть «Соседей»", 1004, "watch",
       hexId("demo-room")},
      {"system", u"Обновление MAVU", u"В ленте появились закладки.", 0, "", ""},
  };
}

void post(MavuServiceModel& model, const DemoEvent& event) {
  QJsonObject item{{QStringLiteral("kind"), QString::fromLatin1(event.kind)},
                   {QStringLiteral("title"), QString::fromUtf16(event.title)},
                   {QStringLiteral("body"), QString::fromUtf16(event.body)}};
  if (event.actor > 0) item.insert(QStringLiteral("actor"), model.userRecord(event.actor));
  if (*event.targetType) {
    item.insert(QStringLiteral("target_type"), QString::fromLatin1(event.targetType));
    item.insert(QStringLiteral("target_id"), event.targetId);
  }
  model.notify(kDemo, item);
}

}  // namespace

void seedNotificationsDemoData(MavuTestGateway& gateway) {
  MavuServiceModel& model = MavuServiceModel::of(gateway);
  for (const DemoEvent& event : demoEvents(model)) post(model, event);
}

void startNotificationsDemoTicker(MavuTestGateway& gateway) {
  auto* timer = new QTimer(&gateway);
  timer->setInterval(kTickMs);
  auto next = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, &gateway, [&gateway, next] {
    MavuServiceModel& model = MavuServiceModel::of(gateway);
    const QList<DemoEvent> events = demoEvents(model);
    post(model, events.at((*next)++ % events.size()));
  });
  timer->start();
}
