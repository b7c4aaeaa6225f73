/*
 * Reads the composer's author and the answer to a publication from the service's JSON, where one
 * author field may come under several keys. readSummary() gives none without a user object, while
 * MavuPublishedNews::read() gives a record for whatever object it gets, its flags true only for a
 * boolean true.
 */
#include "services/feed/mavu_news_records.h"

#include <QtCore/QJsonObject>

#include "services/gateway/mavu_json.h"

namespace {

QString textOf(const QJsonObject& map, const char* key) {
  return mavuValueText(map.value(QLatin1String(key)));
}

MavuNewsAuthor readUser(const QJsonObject& user) {
  // The key's presence decides, not its content: an empty user_firstname still hides first_name.
  const auto first = [&user](const char* a, const char* b) {
    return textOf(user, user.contains(QLatin1String(a)) ? a : b).trimmed();
  };
  MavuNewsAuthor author;
  // The outer trim removes the joining blank when one half is empty.
  author.name = (first("user_firstname", "first_name") + QLatin1Char(' ') +
                 first("user_lastname", "last_name"))
                    .trimmed();
  // Tried in this order until one gives a text that is not blank.
  for (const char* key : {"user_fullname", "full_name", "name", "user_name"}) {
    if (!author.name.isEmpty()) break;
    author.name = textOf(user, key).trimmed();
  }
  author.picture = textOf(user, "user_picture_url");
  if (author.picture.isEmpty()) author.picture = textOf(user, "user_picture");
  // An empty user name still counts as present; only a missing or null one leaves the optional
  // unset.
  const QJsonValue userName = user.value(QLatin1String("user_name"));
  if (!userName.isUndefined() && !userName.isNull()) author.userName = mavuValueText(userName);
  return author;
}

}  // namespace

std::optional<MavuNewsAuthor> MavuNewsAuthor::readSummary(const QJsonObject& answer) {
  const QJsonValue data = answer.value(QLatin1String("data"));
  const QJsonValue user = data.toObject().value(QLatin1String("user"));
  if (!data.isObject() || !user.isObject()) return std::nullopt;
  return readUser(user.toObject());
}

MavuPublishedNews MavuPublishedNews::read(const QJsonObject& data) {
  MavuPublishedNews news;
  news.postId = textOf(data, "post_id");
  news.postType = textOf(data, "post_type");
  news.text = textOf(data, "text");
  news.pendingApproval = data.value(QLatin1String("pending_approval")).toBool();
  news.processing = data.value(QLatin1String("processing")).toBool();
  return news;
}
