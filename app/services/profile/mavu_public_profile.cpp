/*
 * Checks a friend-profile answer and copies the permitted parts of it into a MavuPublicProfile.
 * fromResponse() runs its refusals first, so a caller gets either an exception or a profile whose
 * version and user id have matched. After that point odd values no longer throw: a bad page
 * number, an unlisted detail or a flag of another type is left out or reads as false.
 */
#include "services/profile/mavu_public_profile.h"

#include "services/gateway/mavu_answer_readers.h"
#include "services/gateway/mavu_json.h"

using namespace mavu::operations;

// Acts as an allow-list in fromResponse(); a page that needs another user key has to have it added
// here, or the value is dropped.
const QStringList MavuPublicProfile::kUserKeys = {
    QStringLiteral("user_id"),        QStringLiteral("user_name"),
    QStringLiteral("user_firstname"), QStringLiteral("user_lastname"),
    QStringLiteral("user_verified"),  QStringLiteral("professional_badges"),
    QStringLiteral("user_picture"),   QStringLiteral("user_cover"),
    QStringLiteral("user_biography"), QStringLiteral("activity_status"),
    QStringLiteral("friends_count")};

// Compared with a detail's key, not its label, and the match is case sensitive.
const QStringList MavuPublicProfile::kDetailKeys = {
    QStringLiteral("city"),      QStringLiteral("hometown"), QStringLiteral("work"),
    QStringLiteral("education"), QStringLiteral("birthday"), QStringLiteral("relationship"),
    QStringLiteral("website")};

namespace {

// Being noreturn, it ends the caller's path, so the code after each check can rely on what was
// checked.
[[noreturn]] void refuse() {
  throw MavuApiException(QStringLiteral("Не удалось загрузить профиль"));
}

}  // namespace

MavuProfileDetail MavuProfileDetail::read(const QJsonObject& record) {
  return {textForm(record.value(QLatin1String("key"))),
          textForm(record.value(QLatin1String("label"))),
          textForm(record.value(QLatin1String("value")))};
}

MavuPublicProfile MavuPublicProfile::fromResponse(const QJsonObject& response,
                                                  const QString& requestedId,
                                                  const QString& siteHost) {
  const QJsonValue dataValue = response.value(QLatin1String("data"));
  if (!dataValue.isObject()) refuse();
  const QJsonObject data = dataValue.toObject();
  // A number equal to 1; the text "1" is another format.
  const QJsonValue version = data.value(QLatin1String("profile_view_version"));
  if (!version.isDouble() || version.toDouble() != 1.0) refuse();
  const QJsonValue userValue = data.value(QLatin1String("user"));
  if (!userValue.isObject()) refuse();
  const QJsonObject user = userValue.toObject();
  // Ties the answer to the request: a profile of another user, or one without an id, is refused.
  if (textForm(user.value(QLatin1String("user_id"))) != requestedId) refuse();

  MavuPublicProfile profile;
  for (const QString& key : kUserKeys) {
    // An absent key stays absent instead of becoming null, which friendsCount() relies on; a key
    // sent as null is kept.
    if (user.contains(key)) profile._user.insert(key, user.value(key));
  }
  profile._siteHost = siteHost;
  const auto next = parseInteger(textForm(data.value(QLatin1String("next_page"))));
  // Pages outside the range count as no next page: 500 is kept, while 0 and 501 end the paging.
  if (next && *next >= 1 && *next <= 500) profile._nextPage = static_cast<int>(*next);
  for (const QJsonObject& record : asRecords(data.value(QLatin1String("details")))) {
    MavuProfileDetail detail = MavuProfileDetail::read(record);
    // Drops unlisted kinds and values made only of spaces; what remains keeps the server's order.
    if (!kDetailKeys.contains(detail.key) || detail.value.trimmed().isEmpty()) continue;
    profile._details.append(std::move(detail));
  }
  profile._posts = asRecords(data.value(QLatin1String("posts")));
  // Needs the boolean true; a number 1 or the text "true" leaves the flag false.
  profile._isFriend = data.value(QLatin1String("is_friend")) == QJsonValue(true);
  profile._canMessage = data.value(QLatin1String("can_message")) == QJsonValue(true);
  // Only the service's own account, recognised by all four marks, is shown as
  // the official page; a server that marks anyone else is not believed.
  profile._isSystemAccount =
      data.value(QLatin1String("is_system_account")) == QJsonValue(true) &&
      requestedId == QLatin1String("2") &&
      textForm(user.value(QLatin1String("user_name"))) == QLatin1String("mavuff") &&
      user.value(QLatin1String("user_verified")) == QJsonValue(true);
  return profile;
}

std::optional<qint64> MavuPublicProfile::friendsCount() const {
  if (!_user.contains(QLatin1String("friends_count"))) return std::nullopt;
  const auto count = parseInteger(textForm(_user.value(QLatin1String("friends_count"))));
  // A negative count is treated like an unreadable one, while 0 passes as a real count.
  if (!count || *count < 0) return std::nullopt;
  return count;
}
