/*
 * Turns the service's JSON about friend requests into typed values. The page reader runs the
 * single-request reader over each record of `items` and keeps those it accepts, so an unreadable
 * record costs only itself and the page still loads.
 */
#include "services/people/mavu_friend_request.h"

#include "services/gateway/mavu_answer_readers.h"
#include "services/gateway/mavu_json.h"

std::optional<MavuFriendRequest> MavuFriendRequest::read(const QJsonObject& record,
                                                         const QString& siteHost) {
  const QString id = mavu::operations::textForm(record.value(QLatin1String("request_id")));
  if (!mavu::operations::isActivityId(id)) return std::nullopt;
  auto person = MavuActivityPerson::from(record, siteHost);
  if (!person) return std::nullopt;
  return MavuFriendRequest{id, std::move(*person)};
}

MavuFriendRequestsPage MavuFriendRequestsPage::read(const QJsonObject& data,
                                                    const QString& siteHost) {
  MavuFriendRequestsPage page;
  for (const QJsonObject& record : asRecords(data.value(QLatin1String("items")))) {
    if (auto request = MavuFriendRequest::read(record, siteHost)) {
      page.items.append(std::move(*request));
    }
  }
  // Read apart from the items: a page may lose all its items and still carry a cursor.
  page.cursor = mavuActivityId(data.value(QLatin1String("cursor")));
  return page;
}
