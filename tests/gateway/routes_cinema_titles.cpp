// A title's detail and its discussion in the shapes the client reads: a film
// or series with seasons, episodes, artwork, cast and its link on the site;
// comments newest first in pages under a `before` id cursor, with their
// authors, reply counts and whether the caller may delete each.
#include <QDateTime>
#include <QJsonArray>
#include <QUrl>

#include <algorithm>

#include "mavu_service_model.h"
#include "mavu_test_gateway.h"
#include "routes_cinema.h"

namespace {

using Model = MavuServiceModel;

// The page limit for comments and for replies alike. It also decides whether a next cursor is
// sent, so the cut and the cursor in commentsPage must both use this value.
constexpr int kTitleCommentPage = 10;

// A top-level `user_id` wins over the nested `user` record. Comments added here store the id as a
// string, on which a plain toInteger() would give 0, so the value goes through mavuInteger.
qint64 ownerOf(const QJsonObject& stored) {
  if (stored.contains(QLatin1String("user_id"))) return mavuInteger(stored.value("user_id"));
  return mavuInteger(stored.value(QLatin1String("user")).toObject().value("user_id"));
}

qint64 parentOf(const QJsonObject& stored) {
  return mavuInteger(stored.value(QLatin1String("parent_comment_id")));
}

// A stored comment as the client receives it; older records keep `message`
// and a `user` record.
QJsonObject commentRecord(const Model& model, qint64 me, const QJsonArray& thread,
                          const QJsonObject& stored) {
  // The whole thread must be passed in, since replies are counted by scanning it. Only direct
  // replies count: if 6 answers 5 and 7 answers 6, comment 5 reports one reply.
  const qint64 id = stored.value(QLatin1String("id")).toInteger();
  const QJsonObject author = model.userRecord(ownerOf(stored));
  qint64 replies = 0;
  for (const QJsonValue& value : thread) {
    if (parentOf(value.toObject()) == id) ++replies;
  }
  // Kept as seconds; the service answers an ISO time.
  const QJsonValue time = stored.value(QLatin1String("time"));
  // `text` wins over `message` whenever the key exists, even if it is empty. A numeric time
  // becomes UTC text, so 0 gives 1970-01-01T00:00:00Z, while any other value passes through as
  // stored. `can_delete` makes the same owner comparison as the delete action, and the two must
  // stay in step.
  return QJsonObject{
      {QStringLiteral("id"), id},
      {QStringLiteral("author_name"), author.value(QLatin1String("user_fullname"))},
      {QStringLiteral("author_picture"), author.value(QLatin1String("user_picture"))},
      {QStringLiteral("author_verified"), author.value(QLatin1String("user_verified"))},
      {QStringLiteral("text"), stored.contains(QLatin1String("text"))
                                   ? stored.value(QLatin1String("text"))
                                   : stored.value(QLatin1String("message"))},
      {QStringLiteral("time"),
       time.isDouble()
           ? QJsonValue(
                 QDateTime::fromSecsSinceEpoch(time.toInteger(), Qt::UTC).toString(Qt::ISODate))
           : time},
      {QStringLiteral("parent_comment_id"), parentOf(stored)},
      {QStringLiteral("replies_count"), replies},
      {QStringLiteral("can_delete"), ownerOf(stored) == me}};
}

MavuGatewayReply commentsPage(Model& model, qint64 me, const MavuGatewayCall& call) {
  const qint64 id = call.query.value(QLatin1String("id")).toInteger();
  const QJsonObject film = mavuCinemaMovie(model, id);
  if (film.isEmpty()) return mavuNotFound(QStringLiteral("Фильм не найден"));
  // A missing parent reads as 0, which selects the top-level comments; any other id selects the
  // direct replies to that comment.
  const qint64 parent = call.query.value(QLatin1String("parent_comment_id")).toInteger();
  const QJsonValue before = call.query.value(QLatin1String("before"));
  const QJsonArray& thread = model.movieComments[id];
  QList<QJsonObject> matching;
  for (const QJsonValue& value : thread) {
    const QJsonObject stored = value.toObject();
    if (parentOf(stored) != parent) continue;
    // The cursor is exclusive, so the comment it names is not sent twice. Only an absent `before`
    // means the first page.
    if (!before.isUndefined() &&
        stored.value(QLatin1String("id")).toInteger() >= before.toInteger())
      continue;
    matching.append(stored);
  }
  // The order must use the same key as the cursor, the id and not the time, or pages would skip or
  // repeat comments.
  std::sort(matching.begin(), matching.end(), [](const QJsonObject& a, const QJsonObject& b) {
    return a.value(QLatin1String("id")).toInteger() > b.value(QLatin1String("id")).toInteger();
  });
  QJsonArray items;
  for (const QJsonObject& stored : matching.mid(0, kTitleCommentPage))
    items.append(commentRecord(model, me, thread, stored));
  // This compares the full match count, before the cut to one page. With ids 1 to 23 the pages are
  // 23 to 14 with cursor 14, 13 to 4 with cursor 4, then 3 to 1 with null. With exactly ten left
  // the cursor is null, so no empty page follows.
  const bool more = matching.size() > kTitleCommentPage;
  return MavuGatewayReply::success(QJsonObject{
      {QStringLiteral("items"), items},
      {QStringLiteral("next_before"),
       more ? QJsonValue(matching.at(kTitleCommentPage - 1).value(QLatin1String("id")).toInteger())
            : QJsonValue()},
      {QStringLiteral("can_comment"), !film.value(QLatin1String("comments_closed")).toBool()}});
}

MavuGatewayReply changeComments(Model& model, qint64 me, const MavuGatewayCall& call) {
  const qint64 id = call.body.value(QLatin1String("id")).toInteger();
  const QJsonObject film = mavuCinemaMovie(model, id);
  if (film.isEmpty()) return mavuNotFound(QStringLiteral("Фильм не найден"));
  // Taken by reference so that the append and the removal below change the model itself. The film
  // check comes first, so an unknown id never reaches this lookup.
  QJsonArray& comments = model.movieComments[id];
  const QString action = call.body.value(QLatin1String("action")).toString();
  if (action == QLatin1String("add")) {
    // Closing comments stops only new ones; reading and deleting do not depend on this flag.
    if (film.value(QLatin1String("comments_closed")).toBool())
      return MavuGatewayReply::error(403, QStringLiteral("Комментирование закрыто"));
    // Trimmed before the empty check, so a message of spaces alone is refused.
    const QString message = call.body.value(QLatin1String("message")).toString().trimmed();
    const QString nonce = call.body.value(QLatin1String("nonce")).toString();
    if (message.isEmpty()) return mavuBadRequest(QStringLiteral("Пустой комментарий"));
    // A repeated nonce is the same comment sent again.
    for (const QJsonValue& value : comments) {
      // The retry gets the stored comment back with its first id, and nothing is added. An empty
      // nonce never matches, so two comments sent without one are both kept.
      if (!nonce.isEmpty() && value.toObject().value(QLatin1String("nonce")).toString() == nonce)
        return MavuGatewayReply::success(commentRecord(model, me, comments, value.toObject()));
    }
    const QJsonObject comment{{QStringLiteral("id"), model.nextId()},
                              {QStringLiteral("user_id"), QString::number(me)},
                              {QStringLiteral("text"), message},
                              {QStringLiteral("nonce"), nonce},
                              {QStringLiteral("parent_comment_id"),
                               call.body.value(QLatin1String("parent_comment_id")).toInteger()},
                              {QStringLiteral("time"), Model::now()}};
    comments.append(comment);
    return MavuGatewayReply::success(commentRecord(model, me, comments, comment));
  }
  if (action == QLatin1String("delete")) {
    const qint64 commentId = call.body.value(QLatin1String("comment_id")).toInteger();
    for (qsizetype i = 0; i < comments.size(); ++i) {
      const QJsonObject comment = comments.at(i).toObject();
      if (comment.value(QLatin1String("id")).toInteger() != commentId) continue;
      // The owner is checked only once the id is found, so a foreign comment answers 403 and an
      // unknown id answers not found.
      if (ownerOf(comment) != me) {
        return MavuGatewayReply::error(403,
                                       QStringLiteral("Можно удалить только свой комментарий"));
      }
      // Removal shifts the later indexes, which does no harm because the loop is left at once.
      comments.removeAt(i);
      return MavuGatewayReply::success(QJsonObject{{QStringLiteral("deleted"), true}});
    }
    return mavuNotFound(QStringLiteral("Комментарий не найден"));
  }
  return mavuBadRequest(QStringLiteral("Неизвестное действие"));
}

}  // namespace

void registerCinemaTitleRoutes(MavuTestGateway& gateway) {
  // Read once at registration and copied into the handler, so a later change of the base URL would
  // not reach the links.
  const QString site = gateway.baseUrl();
  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/movie"),
      [site](Model& model, qint64, const MavuGatewayCall& call) {
        const qint64 id = call.query.value(QLatin1String("id")).toInteger();
        QJsonObject stored = mavuCinemaMovie(model, id);
        if (stored.isEmpty()) return mavuNotFound(QStringLiteral("Фильм не найден"));
        QJsonObject item = mavuCinemaCatalogueRecord(model, stored);
        // Counts replies too: three top-level comments with two replies give 5, though the first
        // comments page lists three items.
        item.insert(QStringLiteral("comments_count"), model.movieComments.value(id).size());
        // A link already in the record is kept; otherwise film 7 gets the site address followed by
        // /movie/7.
        if (!item.contains(QLatin1String("watch_url"))) {
          item.insert(QStringLiteral("watch_url"), site + QStringLiteral("/movie/%1").arg(id));
        }
        // Every title gets the same two sources, and insert replaces any `sources` the record
        // already had.
        item.insert(
            QStringLiteral("sources"),
            QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("main")},
                                   {QStringLiteral("title"), QStringLiteral("Основной")}},
                       QJsonObject{{QStringLiteral("id"), QStringLiteral("backup")},
                                   {QStringLiteral("title"), QStringLiteral("Резервный")}}});
        return MavuGatewayReply::success(item);
      });
  mavuRouteSignedIn(gateway, QStringLiteral("mavu/movie/comments"),
                    [](Model& model, qint64 me, const MavuGatewayCall& call) {
                      // GET takes its arguments from the query; every other method is treated as a
                      // change and takes them, with `action`, from the body.
                      return call.method == QLatin1String("GET") ? commentsPage(model, me, call)
                                                                 : changeComments(model, me, call);
                    });
}
