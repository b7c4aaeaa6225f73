/*
 * Reads a singer's clips, tracks and clip pages from JSON records. MavuSingerClipsPage::read()
 * sends each object in the list through MavuSingerClipItem::read() and takes the next offset
 * through nextOffset(), which is also open to other callers. Unusable values become empty texts,
 * false or none, so reading goes on past them.
 */
#include "services/profile/mavu_singer_clip_item.h"

#include <QtCore/QJsonArray>

#include "services/gateway/mavu_answer_readers.h"
#include "services/profile/mavu_profile_links.h"

using mavu::operations::textForm;

namespace mavu::clips {

std::optional<qint64> nextOffset(const QJsonValue& value) {
  if (value.isDouble()) {
    const double number = value.toDouble();
    // The round trip through qint64 shows whether there is a fraction: 24.0 gives 24, 24.5 gives
    // none.
    if (number == double(qint64(number))) return qint64(number);
    return std::nullopt;
  }
  bool ok = false;
  // A missing or null value becomes an empty text here, which fails to parse and so gives none.
  const qint64 number = value.toString().toLongLong(&ok);
  return ok ? std::optional<qint64>(number) : std::nullopt;
}

}  // namespace mavu::clips

MavuSingerClipItem MavuSingerClipItem::read(const QJsonObject& record) {
  MavuSingerClipItem item;
  item.clipId = textForm(record.value(QLatin1String("clip_id")));
  const QJsonValue title = record.value(QLatin1String("title"));
  item.title = textForm(title);
  // Set from the raw value, since the text alone cannot tell an empty title from a missing one.
  item.hasTitle = !title.isUndefined() && !title.isNull();
  const QString thumbnail = textForm(record.value(QLatin1String("video_thumbnail")));
  if (mavuIsMediaLink(thumbnail)) item.thumbnail = thumbnail;
  item.description = textForm(record.value(QLatin1String("description")));
  // toBool() falls back to false for other types, so a number 1 does not hide a clip.
  item.hidden = record.value(QLatin1String("hidden")).toBool();
  item.onBanner = record.value(QLatin1String("on_banner")).toBool();
  item.record = record;
  return item;
}

QList<MavuSingerClipItem> MavuSingerClipItem::readAll(const QList<QJsonObject>& records) {
  QList<MavuSingerClipItem> items;
  items.reserve(records.size());
  for (const QJsonObject& record : records) items.append(read(record));
  return items;
}

MavuSingerTrack MavuSingerTrack::read(const QJsonObject& record) {
  // Filled by position in the struct's field order.
  return {textForm(record.value(QLatin1String("title"))),
          textForm(record.value(QLatin1String("album"))).trimmed(),
          textForm(record.value(QLatin1String("cover")))};
}

MavuSingerClipsPage MavuSingerClipsPage::read(const QJsonObject& data) {
  MavuSingerClipsPage page;
  for (const QJsonValue& item : data.value(QLatin1String("items")).toArray()) {
    // Entries that are not objects are skipped, so the number of items may be smaller than the
    // step to the next offset; continue from nextOffset, not from a count of items.
    if (item.isObject()) page.items.append(MavuSingerClipItem::read(item.toObject()));
  }
  page.nextOffset = mavu::clips::nextOffset(data.value(QLatin1String("next_offset")));
  return page;
}
