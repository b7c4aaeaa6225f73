// The site's catalogue scripts beside the gateway, plain GETs:
// /mavu_catalog_api.php (entry pages and one entry) and
// /mavu_page_content_api.php (posts, photos and videos of an entry). State in
// state("catalogue"): "groups" and "pages" are entry lists, newest first;
// "content" maps "<type>:<id>:<section>" to its items (a missing key is a
// section the site does not serve yet).
#include <QJsonArray>

#include <algorithm>

#include "mavu_test_gateway.h"
#include "routes.h"

namespace {

// The error body of the catalogue scripts. The HTTP status is given separately by the caller, as
// in {404, fail(...)}.
QJsonObject fail(const QString& message) {
  return {{QStringLiteral("status"), QStringLiteral("error")},
          {QStringLiteral("message"), message}};
}

// Brings ids to text so that an entry with the number 100 and one with the string "100" both match
// id=100 from the query.
QString idText(const QJsonValue& value) {
  return value.isDouble() ? QString::number(value.toInteger()) : value.toString();
}

// Accepts the three spellings true, 1 and "1", so a test can seed any of them. A missing key or
// another value, such as the string "true", counts as not verified.
bool isVerified(const QJsonObject& entry) {
  const QJsonValue value = entry.value(QLatin1String("verified"));
  return value == QJsonValue(true) || value == QJsonValue(1) || value == QJsonValue("1");
}

// Reads a query argument as decimal text. A missing key, text that is no number and a value too
// large for int all give the fallback; the callers then clamp the result to their own range.
int numberOr(const QJsonObject& query, const char* key, int fallback) {
  bool ok = false;
  const int value = query.value(QLatin1String(key)).toString().toInt(&ok);
  return ok ? value : fallback;
}

// Answers either one entry or a page of the list. The order of work matters: filter first, then
// sort, then cut the page, so that has_more and the page borders refer to the matching entries
// only.
MavuGatewayReply catalogue(MavuTestGateway& gateway, const MavuGatewayCall& call) {
  const QString type = call.query.value(QLatin1String("type")).toString();
  // The type is used directly as a key of the state, so only the two list names may pass;
  // "content" in the same object is not a list of entries.
  if (type != QLatin1String("groups") && type != QLatin1String("pages")) {
    return {400, fail(QStringLiteral("Неизвестный тип каталога."))};
  }
  const QJsonArray all = gateway.state(QStringLiteral("catalogue")).value(type).toArray();
  // The mere presence of an id selects the single-entry answer; search, sorting and paging are
  // then ignored.
  if (call.query.contains(QLatin1String("id"))) {
    const QString id = call.query.value(QLatin1String("id")).toString();
    for (const QJsonValue& entry : all) {
      if (idText(entry.toObject().value(QLatin1String("id"))) == id) {
        return MavuGatewayReply::success(QJsonObject{{QStringLiteral("item"), entry}});
      }
    }
    return {404, fail(QStringLiteral("Запись не найдена."))};
  }
  const QString search = call.query.value(QLatin1String("q")).toString();
  // Only the exact text "1" turns the filter on.
  const bool verifiedOnly = call.query.value(QLatin1String("verified")).toString() == "1";
  QList<QJsonObject> matching;
  for (const QJsonValue& value : all) {
    const QJsonObject entry = value.toObject();
    if (verifiedOnly && !isVerified(entry)) continue;
    // An entry stays if the phrase occurs in its title or its description, in any case. An empty
    // phrase keeps all entries.
    if (!search.isEmpty() &&
        !entry.value(QLatin1String("title")).toString().contains(search, Qt::CaseInsensitive) &&
        !entry.value(QLatin1String("description"))
             .toString()
             .contains(search, Qt::CaseInsensitive)) {
      continue;
    }
    matching.append(entry);
  }
  if (call.query.value(QLatin1String("sort")).toString() == QLatin1String("popular")) {
    // The sort has to be stable: entries with equal counts keep their newest-first order, which
    // keeps pages repeatable. A missing count reads as 0 and so goes behind positive ones. Any
    // other sort value leaves the list as seeded.
    std::stable_sort(matching.begin(), matching.end(),
                     [](const QJsonObject& a, const QJsonObject& b) {
                       return a.value(QLatin1String("count")).toInteger() >
                              b.value(QLatin1String("count")).toInteger();
                     });
  }
  // A limit of 0 becomes 1 and 500 becomes 100. Without the lower bound the page arithmetic below
  // would never advance.
  const int limit = std::clamp(numberOr(call.query, "limit", 18), 1, 100);
  const int page = std::max(numberOr(call.query, "page", 0), 0);
  QJsonArray items;
  // The page is widened before the multiplication, so a huge page number cannot overflow int. With
  // 40 matches and limit 18, page 2 starts at 36 and holds 4 items; page 3 starts at 54 and is
  // empty.
  for (qsizetype i = qsizetype(page) * limit; i < matching.size() && items.size() < limit; ++i) {
    items.append(matching.at(i));
  }
  // Compares the start of the next page with the total: for 40 matches and limit 18, page 1 gives
  // 36 < 40, so there is more; page 2 gives 54 and ends the list.
  const bool more = (qsizetype(page) + 1) * limit < matching.size();
  return MavuGatewayReply::success(
      QJsonObject{{QStringLiteral("items"), items}, {QStringLiteral("has_more"), more}});
}

// Looks up one section by a joined key such as "groups:100:posts" and pages through it. The parts
// are not checked one by one: an unknown type, id or section simply finds no key.
MavuGatewayReply pageContent(MavuTestGateway& gateway, const MavuGatewayCall& call) {
  const QString key = call.query.value(QLatin1String("type")).toString() + QLatin1Char(':') +
                      call.query.value(QLatin1String("id")).toString() + QLatin1Char(':') +
                      call.query.value(QLatin1String("section")).toString();
  const QJsonObject content =
      gateway.state(QStringLiteral("catalogue")).value(QLatin1String("content")).toObject();
  // The test is for the key, not for items: a section stored as an empty list is supported and
  // empty, while an absent one answers supported false, still with a success status.
  if (!content.contains(key)) {
    return MavuGatewayReply::success(QJsonObject{{QStringLiteral("items"), QJsonArray()},
                                                 {QStringLiteral("supported"), false},
                                                 {QStringLiteral("has_more"), false}});
  }
  const QJsonArray all = content.value(key).toArray();
  // Same paging as the list, with a default of 12: a section of 15 posts gives 12 items with
  // has_more, then 3 without.
  const int limit = std::clamp(numberOr(call.query, "limit", 12), 1, 100);
  const int page = std::max(numberOr(call.query, "page", 0), 0);
  QJsonArray items;
  for (qsizetype i = qsizetype(page) * limit; i < all.size() && items.size() < limit; ++i) {
    items.append(all.at(i));
  }
  return MavuGatewayReply::success(
      QJsonObject{{QStringLiteral("items"), items},
                  {QStringLiteral("supported"), true},
                  {QStringLiteral("has_more"), (qsizetype(page) + 1) * limit < all.size()}});
}

}  // namespace

// Both handlers read the state at each request, so data may be seeded or replaced after
// registration. They keep a reference to the gateway, which therefore has to outlive its routes.
void registerCatalogueRoutes(MavuTestGateway& gateway) {
  gateway.routeGet(QStringLiteral("/mavu_catalog_api.php"),
                   [&gateway](const MavuGatewayCall& call) { return catalogue(gateway, call); });
  gateway.routeGet(QStringLiteral("/mavu_page_content_api.php"),
                   [&gateway](const MavuGatewayCall& call) { return pageContent(gateway, call); });
}

// Fills the whole catalogue with data derived from loop counters, so every run gives the same
// entries; only the post times and the site address vary. The address is written into each link,
// so the gateway must already know it when this is called.
void seedCatalogueDemoData(MavuTestGateway& gateway) {
  const QString site = gateway.baseUrl();
  const QStringList topics = {QStringLiteral("Кино"),        QStringLiteral("Музыка"),
                              QStringLiteral("Путешествия"), QStringLiteral("Технологии"),
                              QStringLiteral("Фотография"),  QStringLiteral("Книги"),
                              QStringLiteral("Спорт"),       QStringLiteral("Кулинария"),
                              QStringLiteral("Наука"),       QStringLiteral("Дизайн")};
  QJsonObject state;
  QJsonObject content;
  for (const QString& type : {QStringLiteral("groups"), QStringLiteral("pages")}) {
    const bool groups = type == QLatin1String("groups");
    QJsonArray entries;
    // 40 entries make three pages at the default limit of 18: 18, 18 and 4.
    for (int i = 0; i < 40; ++i) {
      // Groups get 100 to 139 and pages 500 to 539, so an id never occurs in both lists.
      const int id = (groups ? 100 : 500) + i;
      const QString topic = topics.at(i % topics.size());
      // The counts rise by 379 up to 11749 at i = 31 and then wrap, so sorting by popularity gives
      // an order unlike the seeded one. Category is the text "42" instead of the topic at i = 3,
      // 10, 17 and so on. Every fourth entry is verified, starting with the first.
      QJsonObject entry{
          {QStringLiteral("id"), id},
          {QStringLiteral("title"),
           (groups ? QStringLiteral("Клуб: ") : QStringLiteral("Студия: ")) + topic +
               QStringLiteral(" №") + QString::number(i + 1)},
          {QStringLiteral("description"),
           groups ? QStringLiteral("Обсуждаем %1 каждый день, делимся находками и встречаемся.")
                        .arg(topic.toLower())
                  : QStringLiteral("Новости и проекты о теме «%1».").arg(topic)},
          {QStringLiteral("category"), i % 7 == 3 ? QStringLiteral("42") : topic},
          {QStringLiteral("count"), (i * 379) % 12000},
          {QStringLiteral("verified"), i % 4 == 0},
          {QStringLiteral("url"),
           site + QStringLiteral("/") + type + QStringLiteral("/") + QString::number(id)},
      };
      // Only groups have this key. The entries at i = 1, 4, 7 and so on are closed.
      if (groups) entry.insert(QStringLiteral("privacy"), i % 3 == 1 ? "closed" : "open");
      // The entries at i = 5, 14, 23 and 32 have no count at all, which covers the missing key in
      // sorting and display.
      if (i % 9 == 5) entry.remove(QStringLiteral("count"));
      entries.append(entry);
      const QString key = type + QLatin1Char(':') + QString::number(id) + QLatin1Char(':');
      // This comes after the entry was appended, so such an entry, for example group 104, is
      // listed in the catalogue while all three of its sections answer supported false.
      if (i % 5 == 4) continue;  // sections the site does not serve yet
      QJsonArray posts;
      // 15 posts exceed the default limit of 12, so a second page exists.
      for (int p = 0; p < 15; ++p) {
        QJsonArray photos;
        // Posts carry 0 to 4 photos in turn, so the case without pictures is covered too.
        for (int k = 0; k < p % 5; ++k) {
          photos.append(site +
                        QStringLiteral("/media/catalogue/%1_%2_%3.jpg").arg(id).arg(p).arg(k));
        }
        // The post id joins entry and position: post 3 of group 100 is 10003. Each post is 9 hours
        // older than the one before, which keeps the list newest first. The likes are a number but
        // the comments a string, so a reader meets both forms.
        QJsonObject post{
            {QStringLiteral("id"), id * 100 + p},
            {QStringLiteral("text"),
             QStringLiteral("Запись %1 сообщества «%2».").arg(p + 1).arg(topic)},
            {QStringLiteral("created_at"),
             QDateTime::currentDateTime().addSecs(-qint64(p) * 9 * 3600).toString(Qt::ISODate)},
            {QStringLiteral("photos"), photos},
            {QStringLiteral("likes_count"), p * 7},
            {QStringLiteral("comments_count"), QString::number(p * 2)},
        };
        // Posts 2, 8 and 14 also have a video; they hold 2, 3 and 4 photos, so mixed media occurs.
        if (p % 6 == 2) {
          post.insert(QStringLiteral("video_url"),
                      site + QStringLiteral("/media/catalogue/clip.mp4"));
          post.insert(QStringLiteral("thumbnail_url"),
                      site + QStringLiteral("/media/catalogue/clip.jpg"));
        }
        posts.append(post);
      }
      content.insert(key + QStringLiteral("posts"), posts);
      QJsonArray pictures;
      // 20 pictures give a full page of 12 and a rest of 8.
      for (int k = 0; k < 20; ++k) {
        pictures.append(QJsonObject{
            {QStringLiteral("id"), k},
            {QStringLiteral("url"),
             site + QStringLiteral("/media/catalogue/%1_photo_%2.jpg").arg(id).arg(k)}});
      }
      content.insert(key + QStringLiteral("photos"), pictures);
      content.insert(key + QStringLiteral("videos"),
                     QJsonArray{QJsonObject{{QStringLiteral("id"), 1},
                                            {QStringLiteral("url"),
                                             site + QStringLiteral("/media/catalogue/clip.mp4")},
                                            {QStringLiteral("thumbnail_url"),
                                             site + QStringLiteral("/media/catalogue/clip.jpg")}}});
    }
    state.insert(type, entries);
  }
  state.insert(QStringLiteral("content"), content);
  // Assigning through the returned reference replaces the complete state, including anything a
  // test put there before.
  gateway.state(QStringLiteral("catalogue")) = state;
}
