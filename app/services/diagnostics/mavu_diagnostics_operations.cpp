/*
 * Runs one diagnostic check at a time and turns the server's answer into indented JSON text for
 * the page. The choice of check leads to one service call whose answer a small summary builder
 * reduces to a few members, or to the sweep, which calls a fixed list of routes in turn and notes
 * a verdict for each. The text comes from two functions that call each other: one writes an
 * ordered member list, the other a single value. Order matters to the page, so top-level members
 * travel as a list of pairs, not as a QJsonObject.
 */
#include "services/diagnostics/mavu_diagnostics_operations.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <functional>

#include "services/cinema/mavu_cinema_operations.h"
#include "services/feed/mavu_feed_operations.h"
#include "services/gateway/mavu_api.h"
#include "services/messenger/mavu_chat_operations.h"
#include "services/people/mavu_people_operations.h"
#include "services/profile/mavu_profile_operations.h"
#include "services/session/mavu_site_settings.h"

namespace {

using Members = QList<QPair<QString, QJsonValue>>;

// Compact JSON of a single value (QJsonDocument takes only lists and objects).
QString compact(const QJsonValue& value) {
  // The value is wrapped in a one-element list and the outer brackets are cut off again: 5 becomes
  // [5] and then 5. Strings get their quotes and escapes from Qt the same way.
  const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(json.mid(1, json.size() - 2));
}

QString quoted(const QString& text) { return compact(text); }

// Declared ahead because writeMembers and write call each other for nested values.
void write(QString& out, const QJsonValue& value, int depth);

// Here depth is the level of the line the opening brace stands on. The brace itself gets no
// indent, since it follows a key or an indent already written. At depth 1 the members start after
// four spaces and the closing brace after two.
void writeMembers(QString& out, const Members& members, int depth) {
  if (members.isEmpty()) {
    out += QStringLiteral("{}");
    return;
  }
  const QString inner(2 * (depth + 1), u' ');
  out += QStringLiteral("{\n");
  for (qsizetype i = 0; i < members.size(); ++i) {
    out += inner + quoted(members[i].first) + QStringLiteral(": ");
    write(out, members[i].second, depth + 1);
    out += i + 1 < members.size() ? QStringLiteral(",\n") : QStringLiteral("\n");
  }
  out += QString(2 * depth, u' ') + u'}';
}

void write(QString& out, const QJsonValue& value, int depth) {
  if (value.isObject()) {
    Members members;
    const QJsonObject object = value.toObject();
    // The members come in the order QJsonObject iterates them, which is by key; an order chosen by
    // the caller survives only in a Members list.
    for (auto it = object.begin(); it != object.end(); ++it) members.append({it.key(), *it});
    writeMembers(out, members, depth);
  } else if (value.isArray()) {
    const QJsonArray array = value.toArray();
    if (array.isEmpty()) {
      out += QStringLiteral("[]");
      return;
    }
    const QString inner(2 * (depth + 1), u' ');
    out += QStringLiteral("[\n");
    for (qsizetype i = 0; i < array.size(); ++i) {
      out += inner;
      write(out, array[i], depth + 1);
      out += i + 1 < array.size() ? QStringLiteral(",\n") : QStringLiteral("\n");
    }
    out += QString(2 * depth, u' ') + u']';
  } else if (value.isString()) {
    out += quoted(value.toString());
  } else if (value.isUndefined()) {
    out += QStringLiteral("null");
  } else {
    out += compact(value);
  }
}

// A missing key gives JSON null in place of undefined, so the summary still shows the member, as
// "status": null.
QJsonValue at(const QJsonObject& object, const char* key) {
  const QJsonValue v = object.value(QLatin1String(key));
  return v.isUndefined() ? QJsonValue() : v;
}

// The summaries are built outside the coroutines: GCC 12 cannot keep braced
// lists of this kind across a suspension.
QString healthSummary(const QJsonObject& answer) {
  return mavuIndentedJson({{"status", at(answer, "status")}, {"data", at(answer, "data")}});
}

QString pingSummary(const QJsonObject& answer) {
  return mavuIndentedJson({{"status", at(answer, "status")},
                           {"message", at(answer, "message")},
                           {"data", at(answer, "data")}});
}

// The status is a fixed word because this runs only after the feed call has returned; a failed
// call throws before it. Items that are missing or not a list count as 0.
QString feedSummary(const QJsonObject& feed) {
  const QJsonValue items = feed.value(QLatin1String("items"));
  return mavuIndentedJson({{"status", QStringLiteral("success")},
                           {"posts_count", items.isArray() ? items.toArray().size() : 0}});
}

QString settingsSummary(const QJsonObject& answer, const QString& server) {
  const bool loggedIn = mavuParseSiteSettings(answer).signedIn;
  return mavuIndentedJson(
      {{"status", at(answer, "status")}, {"server", server}, {"logged_in", loggedIn}});
}

QString callsSummary(const QJsonObject& answer) {
  const QJsonValue data = answer.value(QLatin1String("data"));
  return mavuIndentedJson(
      {{"status", at(answer, "status")}, {"items", data.isArray() ? data.toArray().size() : 0}});
}

QJsonObject callsQuery() { return {{"offset", 0}}; }

}  // namespace

// Starts at depth 0, so the outer braces stand at the left edge and the first level is indented by
// two spaces.
QString mavuIndentedJson(const Members& members) {
  QString out;
  writeMembers(out, members, 0);
  return out;
}

QString MavuDiagnosticsOperations::siteName() const { return _api.siteName(); }

// The operation objects are locals of the coroutine, so they live in its frame across the
// suspension. A failure of the awaited call leaves through the returned task, as nothing is caught
// here.
QCoro::Task<QString> MavuDiagnosticsOperations::run(Check which) {
  MavuApi& api = _api;
  MavuFeedOperations feed(api);
  MavuProfileOperations profile(api);
  switch (which) {
    case Check::health:
      co_return healthSummary(co_await api.gatewayHealth());
    case Check::routes:
      co_return co_await sweep();
    case Check::ping:
      co_return pingSummary(co_await api.ping());
    case Check::feed:
      co_return feedSummary(co_await feed.verifiedFeed());
    case Check::settings: {
      const QString server = api.siteName();
      co_return settingsSummary(co_await profile.settings(), server);
    }
    case Check::calls:
      co_return callsSummary(co_await api.request(QString::fromLatin1("GET"),
                                                  QString::fromLatin1("chat/calls"), callsQuery()));
  }
  // Reached only with a value outside the enumerators, as each case returns by itself.
  co_return QString();
}

// Awaits the routes one after another, so a slow route delays those behind it. The lambdas are
// coroutines that read their captures through the closure object; the list holding the closures
// and the operations they refer to must therefore stay in this frame until the loop ends.
QCoro::Task<QString> MavuDiagnosticsOperations::sweep() {
  MavuApi& api = _api;
  MavuFeedOperations feed(api);
  MavuPeopleOperations people(api);
  MavuProfileOperations profile(api);
  MavuChatOperations chat(api);
  MavuCinemaOperations cinema(api);
  using Call = std::function<QCoro::Task<void>()>;
  const QList<QPair<QString, Call>> calls = {
      {QStringLiteral("Mavu ping"), [&api]() -> QCoro::Task<void> { co_await api.ping(); }},
      {QStringLiteral("Лента MAVU"),
       [&feed]() -> QCoro::Task<void> { co_await feed.verifiedFeed(); }},
      {QStringLiteral("Друзья"), [&people]() -> QCoro::Task<void> { co_await people.friends(); }},
      {QStringLiteral("QR-поиск своего профиля"),
       [&profile, &people]() -> QCoro::Task<void> {
         // Two calls under one verdict: the user's own name is read from the settings and then
         // looked up. An empty name is thrown as a failure, so the lookup does not run with
         // nothing to find.
         const QJsonObject answer = co_await profile.settings();
         const QString name = mavuParseSiteSettings(answer).userName;
         if (name.isEmpty())
           throw MavuApiException(QStringLiteral("Не определено имя пользователя"));
         co_await people.lookupFriend(name);
       }},
      {QStringLiteral("Публикации"),
       [&feed]() -> QCoro::Task<void> { co_await feed.profilePosts(); }},
      {QStringLiteral("Чаты"), [&chat]() -> QCoro::Task<void> { co_await chat.conversations(); }},
      {QStringLiteral("Контакты чата"),
       [&chat]() -> QCoro::Task<void> { co_await chat.contacts(); }},
      {QStringLiteral("Кино"), [&cinema]() -> QCoro::Task<void> { co_await cinema.movies(); }},
      {QStringLiteral("Жанры кино"),
       [&cinema]() -> QCoro::Task<void> { co_await cinema.movieGenres(); }},
  };
  Members verdicts;
  for (const auto& [label, call] : calls) {
    QString verdict = QStringLiteral("OK");
    // The try stands inside the loop, so a route that fails gets its text as verdict and the next
    // route is still called.
    try {
      co_await call();
    } catch (const MavuApiException& e) {
      // A failure with status 404 reads "HTTP 404: message"; one without a status reads "HTTP ?:
      // message".
      const auto status = e.statusCode();
      verdict = QStringLiteral("HTTP ") +
                (status ? QString::number(*status) : QStringLiteral("?")) + QStringLiteral(": ") +
                e.message();
    } catch (const std::exception& e) {
      verdict = QString::fromUtf8(e.what());
    }
    verdicts.append({label, verdict});
  }
  co_return mavuIndentedJson(verdicts);
}
