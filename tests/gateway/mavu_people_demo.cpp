// The friends of the demo account beyond the ones every suite knows: a dozen
// friends in all (some online, with statuses and badges) and a second friend
// request. Only the demo run seeds them, so the suites' counts stay as they
// are.
#include <QJsonArray>

#include "mavu_service_model.h"
#include "mavu_test_gateway.h"
#include "routes.h"

// The accounts go in before the request and its notification, because userRecord(1008) returns an
// empty object until that account exists. A repeated call replaces the accounts but appends the
// request and the notification again.
void seedPeopleDemoData(MavuTestGateway& gateway) {
  MavuServiceModel& model = MavuServiceModel::of(gateway);
  const qint64 now = MavuServiceModel::now();
  // Nonzero ids are kept by addAccount as they stand; an id already in use would have its account
  // replaced.
  const struct {
    qint64 id;
    const char* username;
    const char16_t* first;
    const char16_t* last;
    const char* kind;
    const char* badge;
    bool online;
    bool verified;
    bool friendOfDemo;
  } people[] = {
      {1008, "svetlana", u"Светлана", u"Морозова", nullptr, nullptr, true, false, false},
      {1009, "nikita", u"Никита", u"Лебедев", "movie", "critic", true, false, true},
      {1010, "anna", u"Анна", u"Смирнова", "reading", nullptr, false, true, true},
      {1011, "kirill", u"Кирилл", u"Фёдоров", nullptr, "singer", true, false, true},
      {1012, "elena", u"Елена", u"Васильева", "walking", nullptr, false, false, true},
      {1013, "sergey", u"Сергей", u"Попов", "sleep", nullptr, false, false, true},
      {1014, "daria", u"Дарья", u"Егорова", nullptr, "singer", true, true, true},
      {1015, "maxim", u"Максим", u"Зайцев", "work", nullptr, false, false, true},
  };
  for (const auto& p : people) {
    MavuServiceModel::Account account;
    account.id = p.id;
    account.username = QString::fromLatin1(p.username);
    account.email = account.username + QStringLiteral("@mavu.local");
    account.password = QStringLiteral("mavu-friend");
    account.firstName = QString::fromUtf16(p.first);
    account.lastName = QString::fromUtf16(p.last);
    account.verified = p.verified;
    // A null kind leaves the status at its default.
    if (p.kind)
      account.activityStatus = QJsonObject{{QStringLiteral("kind"), QString::fromLatin1(p.kind)}};
    // The badge is wrapped in an array because userRecord passes professional_badges on only when
    // it is one.
    if (p.badge) {
      account.extra.insert(QStringLiteral("professional_badges"),
                           QJsonArray{QString::fromLatin1(p.badge)});
    }
    model.addAccount(account);
    // Only 1008 is left out, since she is the one whose request is still open.
    if (p.friendOfDemo) model.makeFriends(1001, p.id);
    // Ten seconds ago lies inside userRecord's window of 120 seconds, so the person shows as
    // online for about 110 seconds more unless lastSeen is renewed. The others get no entry and
    // read as offline.
    if (p.online) model.lastSeen.insert(p.id, now - 10);
  }
  model.friendRequests.append({model.nextId(), 1008, 1001, now - 600});
  // notify copies text into body and takes actor_id, here "1008", from the actor record.
  model.notify(1001, {{QStringLiteral("kind"), QStringLiteral("friend_request")},
                      {QStringLiteral("title"), QStringLiteral("Новая заявка в друзья")},
                      {QStringLiteral("text"),
                       QStringLiteral("Светлана Морозова хочет добавить вас в друзья")},
                      {QStringLiteral("actor"), model.userRecord(1008)},
                      {QStringLiteral("target_type"), QStringLiteral("friend_request")},
                      {QStringLiteral("target_id"), QStringLiteral("1008")}});
}
