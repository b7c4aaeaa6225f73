/*
 * Reads one gifts answer into a page. The received gifts and the catalogue pass through the same
 * helper and MavuGift::read, so both lists hold records of one shape, while the categories are
 * merged by id as they are read.
 */
#include "services/profile/mavu_profile_gifts.h"

#include <algorithm>

#include "services/gateway/mavu_answer_readers.h"
#include "services/gateway/mavu_json.h"

using mavu::operations::parseInteger;
using mavu::operations::textForm;

namespace {

QList<MavuGift> gifts(const QJsonValue& value) {
  QList<MavuGift> list;
  for (const QJsonObject& record : asRecords(value)) list.append(MavuGift::read(record));
  return list;
}

}  // namespace

MavuGift MavuGift::read(const QJsonObject& record) {
  MavuGift gift;
  gift.idText = textForm(record.value(QLatin1String("id")));
  // An id such as "g12" leaves `id` empty, while idText still holds its text.
  gift.id = parseInteger(gift.idText);
  const QJsonValue name = record.value(QLatin1String("name"));
  if (!name.isUndefined() && !name.isNull()) gift.name = textForm(name);
  gift.imageUrl = textForm(record.value(QLatin1String("image_url")));
  const QJsonValue sender = record.value(QLatin1String("sender_name"));
  // A sender that is not a JSON string is dropped, not converted: the number 5 gives an empty
  // name.
  if (sender.isString()) gift.senderName = sender.toString();
  gift.sentAt =
      QDateTime::fromString(textForm(record.value(QLatin1String("created_at"))), Qt::ISODate);
  gift.note = textForm(record.value(QLatin1String("note")));
  gift.categoryId = parseInteger(textForm(record.value(QLatin1String("category_id"))));
  return gift;
}

MavuGiftsPage MavuGiftsPage::read(const QJsonObject& data) {
  MavuGiftsPage page;
  page.received = gifts(data.value(QLatin1String("received")));
  page.nextCursor = textForm(data.value(QLatin1String("next_cursor")));
  // An absent flag falls opposite ways: `!= false` leaves viewing allowed, while `== true` on the
  // next line leaves sending off.
  page.canViewReceived = data.value(QLatin1String("can_view_received")) != QJsonValue(false);
  page.canSend = data.value(QLatin1String("can_send")) == QJsonValue(true);
  page.profileId = textForm(data.value(QLatin1String("profile_id")));
  for (const QJsonObject& record : asRecords(data.value(QLatin1String("categories")))) {
    const auto id = parseInteger(textForm(record.value(QLatin1String("id"))));
    if (!id) continue;
    const QString name = textForm(record.value(QLatin1String("name")));
    // A repeated id keeps its first position: ids 3, 7, 3 give the entries 3 and 7, with 3
    // carrying the last name.
    auto it = std::find_if(page.categories.begin(), page.categories.end(),
                           [&](const MavuGiftCategory& c) { return c.id == *id; });
    if (it != page.categories.end()) {
      it->name = name;
    } else {
      page.categories.append({*id, name});
    }
  }
  page.catalog = gifts(data.value(QLatin1String("catalog")));
  return page;
}
