// The demo run's friends: a dozen in all, some online, with statuses and
// badges, and a second pending request. Seeded by the demo program only; the
// suites count the shared seed's five friends and one request.
#include <QJsonArray>

#include "mavu_service_model.h"
#include "mavu_test_gateway.h"
#include "routes.h"

void seedPeopleDemoData(MavuTestGateway& gateway) {
  MavuServiceModel& model = MavuServiceModel::of(gateway);
  const qint64 now = MavuServiceModel::now();
  const struct {
    qint64 id;
    const char* username;
    const char16_t* first;
    const char16_t* last;
    const char* status;  // a catalogue kind, or none
    const char* badge;   // a professional badge, or none
    bool verified;
    bool online;
  } people[] = {
      {1010, "anna", u"Анна", u"Смирнова", "reading", nullptr, false, true},
      {1011, "boris", u"Борис", u"Кузнецов", "walking", "director", false, false},
      {1012, "elena", u"Елена", u"Попова", "movie", nullptr, true, true},
      {1013, "fedor", u"Фёдор", u"Лебедев", nullptr, nullptr, false, false},
      {1014, "galina", u"Галина", u"Морозова", "work", "singer", false, true},
      {1015, "igor", u"Игорь", u"Васильев", "sleep", nullptr, false, false},
      {1016, "kira", u"Кира", u"Зайцева", nullptr, "critic", true, false},
      {1017, "sergey", u"Сергей", u"Егоров", "coffee", nullptr, false, true},
  };
  for (const auto& entry : people) {
    MavuServiceModel::Account account;
    account.id = entry.id;
    account.username = QString::fromLatin1(entry.username);
    account.email = account.username + QStringLiteral("@mavu.local");
    account.password = QStringLiteral("mavu-friend");
    account.firstName = QString::fromUtf16(entry.first);
    account.lastName = QString::fromUtf16(entry.last);
    account.verified = entry.verified;
    if (entry.status) {
      account.activityStatus =
          QJsonObject{{QStringLiteral("kind"), QString::fromLatin1(entry.status)}};
    }
    if (entry.badge) {
      account.extra.insert(QStringLiteral("professional_badges"),
                           QJsonArray{QString::fromLatin1(entry.badge)});
    }
    model.addAccount(account);
    if (entry.online) model.lastSeen.insert(entry.id, now - 10);
  }
  // Seven of them are friends; Sergey asks to become one.
  for (qint64 id : {1010, 1011, 1012, 1013, 1014, 1015, 1016}) model.makeFriends(1001, id);
  model.friendRequests.append({model.nextId(), 1017, 1001, now - 600});
}
