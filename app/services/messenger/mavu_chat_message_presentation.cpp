/*
 * Turns the service's loosely typed message maps into immutable shared records and answers
 * questions about them. One reader fills a record through the same helpers that work on raw maps
 * and keeps the map itself, so a changed message is made by editing a copy of the map and reading
 * it again. Comparison goes back to the maps and looks at a fixed list of keys. The later part
 * works on message text alone, where it finds attachment markers and sticker codes and builds
 * previews, clipboard text and link lists.
 */
#include "services/messenger/mavu_chat_message_presentation.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>

#include <array>

#include "services/gateway/mavu_answer_readers.h"
#include "services/gateway/mavu_patterns.h"

using mavu::operations::parseInteger;
using mavu::operations::textForm;

namespace {

// The keys whose difference makes sameMessage() report a change. A difference in another key, such
// as `user_firstname` or `page_id`, goes unnoticed there, so a new field that should count as a
// change needs its key in this list.
const std::array<QLatin1String, 27> kComparisonKeys = {QLatin1String("message_id"),
                                                       QLatin1String("id"),
                                                       QLatin1String("message_orginal_decoded"),
                                                       QLatin1String("message_orginal"),
                                                       QLatin1String("message"),
                                                       QLatin1String("media"),
                                                       QLatin1String("is_read"),
                                                       QLatin1String("read"),
                                                       QLatin1String("seen"),
                                                       QLatin1String("is_seen"),
                                                       QLatin1String("read_at"),
                                                       QLatin1String("seen_at"),
                                                       QLatin1String("delivered"),
                                                       QLatin1String("is_delivered"),
                                                       QLatin1String("delivered_at"),
                                                       QLatin1String("receipt_group"),
                                                       QLatin1String("time"),
                                                       QLatin1String("created_at"),
                                                       QLatin1String("timestamp"),
                                                       QLatin1String("user_id"),
                                                       QLatin1String("author_id"),
                                                       QLatin1String("from_user_id"),
                                                       QLatin1String("is_mine"),
                                                       QLatin1String("is_me"),
                                                       QLatin1String("outgoing"),
                                                       QLatin1String("i_reaction"),
                                                       QLatin1String("reactions")};

// The order carries meaning: receipt() takes indexes 0 to 5 as marks of reading and 6 to 8 as
// marks of delivery, and leaves the last one out. A key added or moved here needs the bounds in
// that loop changed with it.
const std::array<QLatin1String, 10> kReceiptKeys = {
    QLatin1String("is_read"),      QLatin1String("read"),         QLatin1String("seen"),
    QLatin1String("is_seen"),      QLatin1String("read_at"),      QLatin1String("seen_at"),
    QLatin1String("delivered"),    QLatin1String("is_delivered"), QLatin1String("delivered_at"),
    QLatin1String("receipt_group")};

// The first of the keys present in the map.
template <std::size_t N>
std::optional<QJsonValue> firstPresent(const QJsonObject& map,
                                       const std::array<QLatin1String, N>& keys) {
  // A key that holds null counts as present and ends the search. With `message_id` null and `id` 5
  // the result is the null, not the 5.
  for (const QLatin1String& key : keys) {
    const auto it = map.constFind(key);
    if (it != map.constEnd()) return it.value();
  }
  return std::nullopt;
}

QString compactText(const QJsonValue& value) {
  if (value.isObject())
    return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
  if (value.isArray())
    return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
  return textForm(value);
}

// Keys ending in "_at" count when they hold a readable time, so a zero date or 0 does not. The
// others are flags: true, a number above 0, or one of the listed words after trimming and
// lower-casing, so " Read " counts and "no" does not.
bool receiptKeySet(QLatin1String key, const QJsonValue& value) {
  if (key.endsWith(QLatin1String("_at"))) {
    return MavuChatMessagePresentation::timeOf(value).has_value();
  }
  if (value.isBool()) return value.toBool();
  if (value.isDouble()) return value.toDouble() > 0;
  static const QStringList yes = {"1", "true", "yes", "read", "seen", "delivered"};
  return yes.contains(textForm(value).trimmed().toLower());
}

}  // namespace

MavuChatMessage mavuChatMessage(QJsonObject map) {
  MavuShownMessage shown;
  shown.id = MavuMessengerPlus::id(map);
  shown.number = parseInteger(shown.id);
  shown.text = MavuMessengerPlus::body(map);
  shown.body = MavuChatMessages::body(map);
  shown.instant = MavuChatMessagePresentation::instant(map);
  shown.ownership = MavuChatMessages::ownershipFlag(map);
  // The list takes the text of each key that is present, for mine() to match against, while the
  // single author id comes from the first value that is not null. With `user_id` null and
  // `author_id` 7, the list gets two entries and the author id is read from the 7.
  bool authorRead = false;
  for (const char* key : {"user_id", "author_id", "from_user_id"}) {
    const auto it = map.constFind(QLatin1String(key));
    if (it == map.constEnd()) continue;
    shown.authorIds.append(textForm(it.value()));
    if (!authorRead && !it.value().isNull()) {
      shown.authorId = textForm(it.value()).trimmed();
      authorRead = true;
    }
  }
  shown.firstName = map.value(QLatin1String("user_firstname")).toString().trimmed();
  shown.lastName = map.value(QLatin1String("user_lastname")).toString().trimmed();
  shown.directId = textForm(map.value(QLatin1String("mavu_direct_id")));
  shown.pageId = parseInteger(textForm(map.value(QLatin1String("page_id")))).value_or(0);
  shown.receipt = MavuChatMessagePresentation::receipt(map);
  shown.receiptGroup = map.value(QLatin1String("receipt_group")).toBool();
  shown.ownReaction = mavuChatReactionFromWire(map.value(QLatin1String("i_reaction")).toString());
  const QJsonValue reactions = map.value(QLatin1String("reactions"));
  if (reactions.isObject()) {
    const QJsonObject counts = reactions.toObject();
    for (int i = 0; i < kMavuChatReactions; ++i) {
      const QJsonValue entry = counts.value(mavuChatReactionName(MavuChatReaction(i)));
      // A missing or unreadable count becomes 0, and so does -3. The upper bound, 1073741824, fits
      // an int with room left for withOwnReaction() to add one.
      shown.reactions.at(std::size_t(i)) =
          int(qBound<qint64>(0, parseInteger(textForm(entry)).value_or(0), qint64(1) << 30));
    }
  }
  // Moved last, because the reads above still need the map.
  shown.map = std::move(map);
  return std::make_shared<const MavuShownMessage>(std::move(shown));
}

MavuChatSent MavuChatSent::read(const QJsonValue& data) {
  QJsonObject conversation;
  if (data.isObject()) {
    const QJsonObject map = data.toObject();
    // A `conversation` key that is present but not a map yields an empty object, so the result
    // stays empty; the outer map is read only when the key is absent.
    conversation = map.contains(QLatin1String("conversation"))
                       ? map.value(QLatin1String("conversation")).toObject()
                       : map;
  }
  MavuChatSent sent;
  sent.conversationId = textForm(conversation.value(QLatin1String("conversation_id")));
  const QJsonValue last = conversation.value(QLatin1String("last_message"));
  if (last.isObject()) {
    const QJsonObject candidate = last.toObject();
    if (parseInteger(MavuMessengerPlus::id(candidate)).value_or(0) >= 1)
      sent.lastMessage = mavuChatMessage(candidate);
  }
  sent.lastMessageId = textForm(conversation.value(QLatin1String("last_message_id")));
  return sent;
}

std::optional<QDateTime> MavuShownMessage::date() const {
  if (!instant) return std::nullopt;
  return instant->toLocalTime();
}

bool MavuShownMessage::mine(const std::optional<QString>& selfId) const {
  if (ownership != MavuOwnership::unknown) return ownership == MavuOwnership::own;
  return selfId && authorIds.contains(*selfId);
}

QList<MavuChatMessage> mavuChatMessages(const QList<QJsonObject>& maps) {
  QList<MavuChatMessage> out;
  out.reserve(maps.size());
  for (const QJsonObject& map : maps) out.append(mavuChatMessage(map));
  return out;
}

QList<QPair<MavuChatReaction, int>> MavuShownMessage::reactionCounts() const {
  QList<QPair<MavuChatReaction, int>> out;
  for (int i = 0; i < kMavuChatReactions; ++i) {
    const auto reaction = MavuChatReaction(i);
    int count = reactions.at(std::size_t(i));
    // The map can name an own reaction while its count is missing or 0. Raising it to 1 keeps the
    // total consistent with the own reaction, and withOwnReaction() then subtracts from a number
    // that includes it.
    if (ownReaction == reaction) count = qMax(count, 1);
    out.append({reaction, count});
  }
  return out;
}

MavuChatMessage MavuShownMessage::withOwnReaction(std::optional<MavuChatReaction> chosen) const {
  QList<QPair<MavuChatReaction, int>> counts = reactionCounts();
  // Changing from a reaction counted 3 to one counted 0 gives 2 and 1. An empty optional equals no
  // reaction, so taking one back only subtracts and a first one only adds. Choosing the same
  // reaction again leaves the counts as they are.
  if (ownReaction != chosen) {
    for (auto& [which, count] : counts) {
      if (ownReaction == which) count = qMax(0, count - 1);
      if (chosen == which) ++count;
    }
  }
  QJsonObject written;
  for (const auto& [which, count] : counts) written.insert(mavuChatReactionName(which), count);
  // The edited copy is read afresh, so the fields of the new record agree with its map. This
  // record may be shared and stays untouched.
  QJsonObject changed = map;
  changed.insert(QStringLiteral("i_reaction"),
                 chosen ? QJsonValue(mavuChatReactionName(*chosen)) : QJsonValue());
  changed.insert(QStringLiteral("i_react"), chosen.has_value());
  changed.insert(QStringLiteral("reactions"), written);
  return mavuChatMessage(std::move(changed));
}

QList<QJsonObject> mavuChatMaps(const QList<MavuChatMessage>& messages) {
  QList<QJsonObject> out;
  out.reserve(messages.size());
  for (const MavuChatMessage& message : messages) out.append(message->map);
  return out;
}

QString MavuMessengerPlus::id(const QJsonObject& message) {
  static const std::array<QLatin1String, 2> keys = {QLatin1String("message_id"),
                                                    QLatin1String("id")};
  const auto value = firstPresent(message, keys);
  return value ? textForm(*value).trimmed() : QString();
}

QString MavuMessengerPlus::body(const QJsonObject& message) {
  static const std::array<QLatin1String, 3> keys = {QLatin1String("message_orginal_decoded"),
                                                    QLatin1String("message_orginal"),
                                                    QLatin1String("message")};
  const auto value = firstPresent(message, keys);
  return value ? textForm(*value) : QString();
}

// Tries a whole number first, then an ISO date. A list or map turns into JSON text that fits
// neither form, so it ends as no time.
std::optional<QDateTime> MavuChatMessagePresentation::instantOf(const QJsonValue& value) {
  const QString text = compactText(value).trimmed();
  if (text.isEmpty() || text.startsWith(QLatin1String("0000-00-00"))) return std::nullopt;
  if (const std::optional<qint64> n = parseInteger(text)) {
    if (*n <= 0) return std::nullopt;
    // Seconds below 10^10, else milliseconds; beyond the representable range nothing.
    if (*n < 10'000'000'000LL) {
      // The largest number that gets here, 9999999999, becomes 9999999999000, far inside the range
      // of qint64.
      const qint64 ms = *n * 1000;
      return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
    }
    if (*n > 8'640'000'000'000'000LL) return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*n, QTimeZone::utc());
  }
  static const QRegularExpression zoneless = mavuWholePattern(
      QStringLiteral(R"(\d{4}-\d{2}-\d{2}[ T]\d{2}:\d{2}(?::\d{2}(?:[.,]\d+)?)?)"));
  QString iso = text;
  // Qt reads an ISO time without a zone as local time, so the "Z" is what makes such a text mean
  // UTC. A text with its own offset is not given one. A time part of "12:30:05,1234567" leaves
  // these steps as "12:30:05.123Z".
  if (mavuMatchesWhole(zoneless, text)) iso += QLatin1Char('Z');
  iso.replace(QLatin1Char(','), QLatin1Char('.'));
  if (iso.size() > 10 && iso.at(10) == QLatin1Char(' ')) iso[10] = QLatin1Char('T');
  // Qt reads at most milliseconds; longer fractions are cut to three digits.
  static const QRegularExpression fraction(QStringLiteral(R"(\.(\d{3})\d+)"));
  iso.replace(fraction, QStringLiteral(".\\1"));
  const QDateTime parsed = QDateTime::fromString(iso, Qt::ISODateWithMs);
  if (!parsed.isValid()) return std::nullopt;
  return parsed.toUTC();
}

std::optional<QDateTime> MavuChatMessagePresentation::timeOf(const QJsonValue& value) {
  const std::optional<QDateTime> instant = instantOf(value);
  if (!instant) return std::nullopt;
  return instant->toLocalTime();
}

std::optional<QDateTime> MavuChatMessagePresentation::instant(const QJsonObject& message) {
  static const std::array<QLatin1String, 3> keys = {
      QLatin1String("time"), QLatin1String("created_at"), QLatin1String("timestamp")};
  // Only the first key present is tried. An unreadable `time` gives no instant even when
  // `created_at` holds a good one.
  const auto value = firstPresent(message, keys);
  if (!value) return std::nullopt;
  return instantOf(*value);
}

std::optional<QDateTime> MavuChatMessagePresentation::date(const QJsonObject& message) {
  const std::optional<QDateTime> at = instant(message);
  if (!at) return std::nullopt;
  return at->toLocalTime();
}

std::pair<QString, std::optional<QString>> MavuChatMessagePresentation::splitReply(
    const QString& text) {
  // A reply starts with the arrow and a space, two UTF-16 units, and its quote runs to the first
  // line break. In "↪ Hi\nYes" the break is at index 4, so the quote is the 2 units from index 2,
  // "Hi", and the answer is "Yes". Without a line break the whole text is returned as it is, and a
  // blank quote is reported as none.
  const qsizetype lineBreak = text.indexOf(QLatin1Char('\n'));
  if (!text.startsWith(QStringLiteral("↪ ")) || lineBreak < 0) return {text, std::nullopt};
  const QString quote = text.mid(2, lineBreak - 2).trimmed();
  return {text.mid(lineBreak + 1), quote.isEmpty() ? std::nullopt : std::optional(quote)};
}

// The number cannot start with 0: ":STK-12:" gives "12", also with blanks around it, while
// ":STK-012:" gives none.
std::optional<QString> MavuChatMessagePresentation::stickerId(const QString& text) {
  static const QRegularExpression sticker =
      mavuWholePattern(QStringLiteral(R"(\s*:STK-([1-9][0-9]*):\s*)"));
  const QRegularExpressionMatch match = sticker.match(text);
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(1);
}

int MavuChatMessagePresentation::receipt(const QJsonObject& message) {
  bool delivered = false;
  // `receipt_group` is left out, so a group flag alone gives level 0. With `seen` false and
  // `delivered` 1, the loop passes over the first, remembers the second and returns 1 at the end;
  // a set read mark returns 2 at once, whatever delivery says.
  for (std::size_t i = 0; i < kReceiptKeys.size() - 1; ++i) {
    const auto it = message.constFind(kReceiptKeys[i]);
    if (it == message.constEnd() || !receiptKeySet(kReceiptKeys[i], it.value())) continue;
    if (i < 6) return 2;
    delivered = true;
  }
  return delivered ? 1 : 0;
}

MavuChatReceiptUpdate MavuChatReceiptUpdate::read(const QJsonObject& update) {
  return {update.value(QLatin1String("read_at")), update.value(QLatin1String("delivered_at")),
          update.value(QLatin1String("receipt_group")) == QJsonValue(true)};
}

QJsonObject MavuChatMessagePresentation::withReceiptUpdate(const QJsonObject& message,
                                                           const MavuChatReceiptUpdate& update) {
  QJsonObject copy = message;
  // All old marks go first. Otherwise an `is_read` of true left in the map would keep receipt() at
  // 2, whatever the update says.
  for (const QLatin1String& key : kReceiptKeys) copy.remove(key);
  // Inserting an undefined value removes the key in Qt, so a time that the update lacks leaves no
  // key behind.
  copy.insert(QLatin1String("read_at"), update.readAt);
  copy.insert(QLatin1String("delivered_at"), update.deliveredAt);
  copy.insert(QLatin1String("receipt_group"), update.group);
  return copy;
}

std::optional<qint64> MavuChatMessages::number(const QJsonObject& message) {
  return parseInteger(MavuMessengerPlus::id(message));
}

bool MavuChatMessages::validMessageId(const QString& id) {
  const std::optional<qint64> n = parseInteger(id);
  return n && *n > 0;
}

QString MavuChatMessages::body(const QJsonObject& message) {
  // The placeholder depends on the text keys being absent, not on their being empty: a map with
  // `media` and a `message` of "" gives the empty text.
  if (!message.contains(QLatin1String("message_orginal_decoded")) &&
      !message.contains(QLatin1String("message_orginal")) &&
      !message.contains(QLatin1String("message")) && message.contains(QLatin1String("media"))) {
    return QStringLiteral("[Медиа]");
  }
  return MavuMessengerPlus::body(message);
}

// The first flag present decides even when its value cannot be read: `is_mine` null with
// `outgoing` true is unknown. Besides booleans only 1 and 0 count, as a number or as text, so 2
// and "true" are unknown as well.
MavuOwnership MavuChatMessages::ownershipFlag(const QJsonObject& message) {
  static const std::array<QLatin1String, 3> keys = {
      QLatin1String("is_mine"), QLatin1String("is_me"), QLatin1String("outgoing")};
  const auto value = firstPresent(message, keys);
  if (!value) return MavuOwnership::unknown;
  if (value->isBool()) return value->toBool() ? MavuOwnership::own : MavuOwnership::notOwn;
  if (value->isDouble()) {
    if (value->toDouble() == 1) return MavuOwnership::own;
    if (value->toDouble() == 0) return MavuOwnership::notOwn;
    return MavuOwnership::unknown;
  }
  if (value->isString()) {
    if (value->toString() == QLatin1String("1")) return MavuOwnership::own;
    if (value->toString() == QLatin1String("0")) return MavuOwnership::notOwn;
  }
  return MavuOwnership::unknown;
}

bool MavuChatMessages::mine(const QJsonObject& message, const std::optional<QString>& selfId) {
  const MavuOwnership flag = ownershipFlag(message);
  // A clear flag outranks the ids: a message flagged as not own stays so even when its `user_id`
  // equals `selfId`.
  if (flag != MavuOwnership::unknown) return flag == MavuOwnership::own;
  if (!selfId) return false;
  for (const char* key : {"user_id", "author_id", "from_user_id"}) {
    const auto it = message.constFind(QLatin1String(key));
    if (it != message.constEnd() && textForm(it.value()) == *selfId) return true;
  }
  return false;
}

bool MavuChatMessages::needsSelfId(const QList<QJsonObject>& messages,
                                   const std::optional<QString>& selfId) {
  if (selfId) return false;
  for (const QJsonObject& message : messages) {
    // One message without a clear flag is enough, since mine() can then decide only by comparing
    // author ids.
    if (ownershipFlag(message) == MavuOwnership::unknown) return true;
  }
  return false;
}

bool MavuChatMessages::needsSelfId(const QList<MavuChatMessage>& messages,
                                   const std::optional<QString>& selfId) {
  if (selfId) return false;
  for (const MavuChatMessage& message : messages) {
    if (message->ownership == MavuOwnership::unknown) return true;
  }
  return false;
}

// Only the two ends are compared: numbers 30, 20, 10 are reversed, while 10, 30, 20 stays as it
// came. The list is also left alone when an end has no integer id or both ends are equal. The end
// entries must not be null.
QList<MavuChatMessage> MavuChatMessages::chronological(QList<MavuChatMessage> messages) {
  if (messages.size() < 2) return messages;
  const std::optional<qint64>& first = messages.first()->number;
  const std::optional<qint64>& last = messages.last()->number;
  if (!first || !last || *first <= *last) return messages;
  std::reverse(messages.begin(), messages.end());
  return messages;
}

bool MavuChatMessages::sameMessage(const QJsonObject* a, const QJsonObject* b) {
  // The same object, or null on both sides, is equal without a look at the keys; null on one side
  // only is a difference.
  if (a == b) return true;
  if (!a || !b) return false;
  for (const QLatin1String& key : kComparisonKeys) {
    const auto ia = a->constFind(key);
    const auto ib = b->constFind(key);
    const bool hasA = ia != a->constEnd();
    const bool hasB = ib != b->constEnd();
    if (!hasA && !hasB) continue;
    // An absent key is compared as undefined, which is not equal to null, so a `read_at` of null
    // appearing in one map counts as a change.
    const QJsonValue va = hasA ? ia.value() : QJsonValue(QJsonValue::Undefined);
    const QJsonValue vb = hasB ? ib.value() : QJsonValue(QJsonValue::Undefined);
    if (va == vb) continue;
    // For these two keys, values that differ in type still count as equal when their compact texts
    // match. Both sides must have the key.
    if ((key == QLatin1String("media") || key == QLatin1String("reactions")) && hasA && hasB &&
        compactText(va) == compactText(vb)) {
      continue;
    }
    return false;
  }
  return true;
}

bool MavuChatMessages::sameHistory(const QList<MavuChatMessage>& a,
                                   const QList<MavuChatMessage>& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    // Compared by position, so the same messages in another order are a different history. Entries
    // that share one object cost a single pointer comparison.
    if (!sameMessage(a.at(i), b.at(i))) return false;
  }
  return true;
}

// ---- Markers, previews, labels and links ----

namespace {

// The strict form: kinds in capitals and an id of exactly 32 lower-case hex digits. A marker with
// a shorter id is neither listed by attachments() nor cut by textWithoutAttachments(), which share
// this pattern and so agree on what an attachment is.
const QRegularExpression& attachmentMarker() {
  static const QRegularExpression pattern(QStringLiteral(
      R"(\[MAVU:(VOICE|CIRCLE|IMAGE|VIDEO|DOCUMENT|FILE|GRAFFITI|MUSIC):([a-f0-9]{32})\])"));
  return pattern;
}

// Looser than attachmentMarker(): letter case is ignored, the id may be any text up to the
// bracket, and sticker markers and codes match too. Group 1 must stay the kind, because preview()
// reads it.
const QRegularExpression& previewMarker() {
  static const QRegularExpression pattern(
      QStringLiteral(
          R"(\[MAVU:(VOICE|CIRCLE|IMAGE|VIDEO|DOCUMENT|FILE|GRAFFITI|MUSIC|STICKER):[^\]]+\]|:STK-\d+:)"),
      QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

// Line breaks count as blanks here, which keeps a preview with attachments on one line and closes
// the gaps that cut markers leave.
QString collapsedBlanks(QString text) {
  static const QRegularExpression blanks(QStringLiteral(R"(\s+)"));
  return text.replace(blanks, QStringLiteral(" ")).trimmed();
}

}  // namespace

QList<MavuMessengerPlus::Attachment> MavuMessengerPlus::attachments(const QString& text) {
  QList<Attachment> out;
  auto matches = attachmentMarker().globalMatch(text);
  while (matches.hasNext()) {
    const QRegularExpressionMatch match = matches.next();
    // The pattern captures the kind before the id, while Attachment takes the id first. Text order
    // and repeats are kept, so an attachment named twice is listed twice.
    out.append({match.captured(2), match.captured(1).toLower()});
  }
  return out;
}

QString MavuMessengerPlus::textWithoutAttachments(const QString& text) {
  QString rest = text;
  return rest.remove(attachmentMarker()).trimmed();
}

MavuMessengerPlus::Label MavuMessengerPlus::attachmentLabel(const QString& kind) {
  static const QHash<QString, Label> labels = {
      {QStringLiteral("voice"),
       {QStringLiteral("Голосовое сообщение"), QStringLiteral("graphic_eq")}},
      {QStringLiteral("music"), {QStringLiteral("Музыка"), QStringLiteral("music_note")}},
      {QStringLiteral("circle"), {QStringLiteral("Видеосообщение"), QStringLiteral("play_circle")}},
      {QStringLiteral("image"), {QStringLiteral("Фото"), QStringLiteral("image")}},
      {QStringLiteral("video"), {QStringLiteral("Видео"), QStringLiteral("movie")}},
      {QStringLiteral("document"), {QStringLiteral("Документ"), QStringLiteral("description")}},
      {QStringLiteral("file"), {QStringLiteral("Файл"), QStringLiteral("attach_file")}},
      {QStringLiteral("graffiti"), {QStringLiteral("Граффити"), QStringLiteral("draw")}},
  };
  // Any kind without a row above gets the sticker label, "sticker" itself included. A kind added
  // to the marker patterns needs a row here too, or it will be shown as a sticker.
  return labels.value(kind, {QStringLiteral("Стикер"), QStringLiteral("mood")});
}

MavuMessengerPlus::Label MavuMessengerPlus::preview(const QString& text, bool voice) {
  // The quote is cut before the search, so markers inside it are not counted as attachments of the
  // answer.
  const QString rest = MavuChatMessagePresentation::splitReply(text).first;
  QStringList kinds;
  auto matches = previewMarker().globalMatch(rest);
  while (matches.hasNext()) {
    const QRegularExpressionMatch match = matches.next();
    // A code such as ":STK-5:" matches the second half of the pattern, which has no group, so an
    // empty capture means a sticker.
    kinds.append(match.captured(1).isEmpty() ? QStringLiteral("sticker")
                                             : match.captured(1).toLower());
  }
  if (kinds.isEmpty()) {
    // `voice` matters only when no marker was found, and it then replaces any text; a marker in
    // the text takes precedence over it.
    if (voice) return attachmentLabel(QStringLiteral("voice"));
    return {rest.trimmed(), QStringLiteral("chat_bubble")};
  }
  // Three images give "Фото · 3", while an image and a file give "Вложения · 2". Text left beside
  // the markers is appended, so three images with "hi" read "Фото · 3 · hi".
  Label label;
  if (kinds.size() == 1) {
    label = attachmentLabel(kinds.first());
  } else if (kinds.count(QStringLiteral("image")) == kinds.size()) {
    label = {QStringLiteral("Фото · %1").arg(kinds.size()), QStringLiteral("photo_library")};
  } else {
    label = {QStringLiteral("Вложения · %1").arg(kinds.size()), QStringLiteral("attach_file")};
  }
  QString remainder = rest;
  remainder = collapsedBlanks(remainder.remove(previewMarker()));
  if (!remainder.isEmpty()) label.text += QStringLiteral(" · ") + remainder;
  return label;
}

QString MavuMessengerPlus::copyText(const QString& text) {
  static const QRegularExpression stickerMarker(QStringLiteral(R"(\[MAVU:STICKER:([^\]]*)\])"));
  static const QRegularExpression stickerCode(QStringLiteral(R"(:STK-[1-9][0-9]*:)"));
  // Sticker markers are not in the attachment pattern, so they survive this step and are then
  // replaced by the text they hold; bare codes are removed last. "[MAVU:STICKER:cat] ok :STK-5:"
  // comes out as "cat ok".
  QString rest = textWithoutAttachments(MavuChatMessagePresentation::splitReply(text).first);
  rest.replace(stickerMarker, QStringLiteral("\\1"));
  return rest.remove(stickerCode).trimmed();
}

QList<QUrl> MavuMessengerPlus::webLinks(const QString& text) {
  static const QRegularExpression webLink(QStringLiteral(R"(\bhttps?://[^\s<>"\[\]«»]+)"),
                                          QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression trailing(QStringLiteral(R"([.,;!?…]+$)"));
  QList<QUrl> out;
  auto matches = webLink.globalMatch(text);
  while (matches.hasNext()) {
    QString link = matches.next().captured(0);
    // Punctuation goes first, because a final full stop would hide a closing bracket from the loop
    // below. A link ending in "x_(y))." loses the stop, then one bracket, as 2 closing ones stand
    // against 1 opening, and keeps "x_(y)".
    link.remove(trailing);
    while (link.count(QLatin1Char(')')) > link.count(QLatin1Char('(')) &&
           link.endsWith(QLatin1Char(')'))) {
      link.chop(1);
    }
    // Strict mode makes a malformed link invalid instead of mending it. A link that fails the test
    // below is skipped without a placeholder, so positions in the result need not match those in
    // the text.
    const QUrl url(link, QUrl::StrictMode);
    if (url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty()) out.append(url);
  }
  return out;
}
