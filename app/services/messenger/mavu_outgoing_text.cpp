/*
 * Makes the ids and times of texts on their way out, turns queue entries into stored rows and
 * back, and finds which history message is the server's copy of an entry. row() and restored() are
 * a pair: a key changed in one must change in the other. Status steers the matching: failureStatus
 * sorts a failed send into rejected or unconfirmed, reconcile looks for copies of confirmed and
 * unconfirmed entries, and sendingEcho does so for the one being sent. The matching functions
 * change no entry; they return ids for the caller to act on.
 */
#include "services/messenger/mavu_outgoing_text.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <atomic>

#include "services/gateway/mavu_answer_readers.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_patterns.h"

namespace {

const QString kDirectPrefix = QStringLiteral("direct-");

std::optional<QString> textMember(const QJsonObject& row, const char* key) {
  const QJsonValue value = row.value(QLatin1String(key));
  if (!value.isString()) return std::nullopt;
  return value.toString();
}

// Queued, sending, unknown and missing names all become unconfirmed, because a stored row cannot
// tell whether such a text reached the server.
MavuOutgoingStatus statusFromName(const QString& name) {
  if (name == QLatin1String("confirmed")) return MavuOutgoingStatus::confirmed;
  if (name == QLatin1String("rejected")) return MavuOutgoingStatus::rejected;
  return MavuOutgoingStatus::unconfirmed;
}

bool sent(const MavuOutgoingText& entry) { return entry.status == MavuOutgoingStatus::confirmed; }

}  // namespace

// These names go into stored rows and are compared in statusFromName, so renaming "confirmed" or
// "rejected" would make rows already on disk read back as unconfirmed.
QString mavuOutgoingStatusName(MavuOutgoingStatus status) {
  switch (status) {
    case MavuOutgoingStatus::queued:
      return QStringLiteral("queued");
    case MavuOutgoingStatus::sending:
      return QStringLiteral("sending");
    case MavuOutgoingStatus::unconfirmed:
      return QStringLiteral("unconfirmed");
    case MavuOutgoingStatus::rejected:
      return QStringLiteral("rejected");
    case MavuOutgoingStatus::confirmed:
      return QStringLiteral("confirmed");
  }
  return {};
}

// The id itself tells the channel: "direct-ab12" gives "ab12", and a "local-" id gives none, which
// sends the matching below to the text comparison.
std::optional<QString> MavuOutgoingText::directId() const {
  if (!id.startsWith(kDirectPrefix)) return std::nullopt;
  return id.mid(kDirectPrefix.size());
}

QString MavuOutgoingTexts::nextLocalId(qint64 microsSinceEpoch) {
  // The counter keeps two ids made in the same microsecond apart. It starts again with each run,
  // so across runs the time part has to differ.
  static std::atomic<quint64> sequence{0};
  return QStringLiteral("local-%1-%2").arg(microsSinceEpoch).arg(++sequence);
}

QString MavuOutgoingTexts::timeText(qint64 microsSinceEpoch) {
  // Division truncates toward zero, so negative times need one more step down to keep the rest
  // within 0..999: -1 gives ms -1 and micros 999.
  const qint64 ms = microsSinceEpoch / 1000 - (microsSinceEpoch % 1000 < 0 ? 1 : 0);
  const qint64 micros = microsSinceEpoch - ms * 1000;
  const QDateTime time = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
  QString text = time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
  // Padded to three digits so that it continues the milliseconds: 1000007 has ms 1000 and micros
  // 7, and ends in "01.000007Z".
  if (micros != 0) text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
  return text + QLatin1Char('Z');
}

std::optional<qint64> MavuOutgoingTexts::instantMicros(const QString& time) {
  static const QRegularExpression form =
      mavuWholePattern(QStringLiteral(R"((\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})(?:\.(\d{1,9}))?Z)"));
  const QRegularExpressionMatch match = form.match(time);
  if (!match.hasMatch()) return std::nullopt;
  QDateTime seconds = QDateTime::fromString(match.captured(1), Qt::ISODate);
  if (!seconds.isValid()) return std::nullopt;
  seconds.setTimeZone(QTimeZone::utc());
  // Padding before cutting makes any fraction six digits: "5" becomes 500000, no fraction becomes
  // 0, and nine digits lose their last three.
  const QString fraction = (match.captured(2) + QStringLiteral("000000")).left(6);
  return seconds.toSecsSinceEpoch() * 1'000'000 + fraction.toLongLong();
}

// A missing attempt time or server id is written as null, while direct_delivered is left out when
// false; restored() reads both forms back as unset.
MavuOrderedObject MavuOutgoingTexts::row(const MavuOutgoingText& entry) {
  MavuOrderedObject row;
  row.insert(QStringLiteral("id"), entry.id);
  row.insert(QStringLiteral("text"), entry.text);
  row.insert(QStringLiteral("time"), entry.time);
  row.insert(QStringLiteral("after_id"), entry.afterId);
  row.insert(QStringLiteral("has_history_baseline"), entry.hasHistoryBaseline);
  row.insert(QStringLiteral("attempted_at"),
             entry.attemptedAt ? QJsonValue(entry.attemptedAt->toUTC().toString(Qt::ISODateWithMs))
                               : QJsonValue());
  row.insert(QStringLiteral("server_id"),
             entry.serverId ? QJsonValue(*entry.serverId) : QJsonValue());
  if (entry.directDelivered) row.insert(QStringLiteral("direct_delivered"), true);
  row.insert(QStringLiteral("status"), mavuOutgoingStatusName(entry.status));
  return row;
}

QList<MavuOrderedObject> MavuOutgoingTexts::rows(const QList<MavuOutgoingEntry>& queue) {
  // Over the limit, the oldest confirmed entries go first: they wait only for
  // their echo, while every other entry may hold a text the server lacks.
  qsizetype excess = queue.size() - kStoredRows;
  QList<MavuOrderedObject> out;
  out.reserve(queue.size());
  for (const MavuOutgoingEntry& entry : queue) {
    // With 123 entries, two of them confirmed, excess starts at 3, both confirmed ones go and 121
    // rows remain: the limit gives way rather than an unconfirmed text. A queue within the limit
    // has no positive excess and loses nothing.
    if (excess > 0 && sent(*entry)) {
      --excess;
      continue;
    }
    out.append(row(*entry));
  }
  return out;
}

// Builds the entry in the shape of a message row and passes it through mavuChatMessage, so queued
// texts and history rows reach the conversation as the same type.
MavuChatMessage MavuOutgoingTexts::shown(const MavuOutgoingText& entry) {
  return mavuChatMessage(
      QJsonObject{{QStringLiteral("message_id"), entry.id},
                  {QStringLiteral("message"), entry.text},
                  {QStringLiteral("created_at"), entry.time},
                  {QStringLiteral("is_mine"), true},
                  {QStringLiteral("outgoing_text"), mavuOutgoingStatusName(entry.status)},
                  {QStringLiteral("direct_delivered"), entry.directDelivered},
                  {QStringLiteral("checking"), entry.checking}});
}

QList<MavuOutgoingEntry> MavuOutgoingTexts::restored(const QList<QJsonObject>& rows,
                                                     QSet<QString> known) {
  QList<MavuOutgoingEntry> out;
  for (const QJsonObject& row : rows) {
    const std::optional<QString> id = textMember(row, "id");
    const std::optional<QString> text = textMember(row, "text");
    const std::optional<QString> time = textMember(row, "time");
    // `known` is a copy that grows with the loop, so it stops ids already in the queue as well as
    // a second row with the same id; the first row wins.
    if (!id || !text || !time || known.contains(*id)) continue;
    known.insert(*id);
    auto entry = std::make_shared<MavuOutgoingText>();
    entry->id = *id;
    entry->text = *text;
    entry->time = *time;
    const QJsonValue after = row.value(QLatin1String("after_id"));
    // Whole numbers only: 12 is taken, while 12.5 or a text leaves 0, which the matching treats as
    // no baseline unless has_history_baseline is true.
    if (after.isDouble() && after.toDouble() == double(qint64(after.toDouble()))) {
      entry->afterId = qint64(after.toDouble());
    }
    entry->hasHistoryBaseline =
        row.value(QLatin1String("has_history_baseline")) == QJsonValue(true);
    entry->directDelivered = row.value(QLatin1String("direct_delivered")) == QJsonValue(true);
    const QJsonValue serverId = row.value(QLatin1String("server_id"));
    // row() writes null for no server id, and that must stay unset: once serverId has a value,
    // reconcile compares a confirmed entry by that id alone.
    if (!serverId.isNull() && !serverId.isUndefined()) {
      entry->serverId = mavu::operations::textForm(serverId);
    }
    if (const auto attempted = textMember(row, "attempted_at")) {
      const QDateTime parsed = QDateTime::fromString(*attempted, Qt::ISODateWithMs);
      // An unreadable time leaves the attempt unset, and then matchesTimed can match the entry
      // only by a direct id.
      if (parsed.isValid()) entry->attemptedAt = parsed.toUTC();
    }
    entry->status = statusFromName(mavu::operations::textForm(row.value(QLatin1String("status"))));
    out.append(entry);
  }
  return out;
}

void MavuOutgoingTexts::sortByTime(QList<MavuOutgoingEntry>& queue) {
  // By instant, not text: ".123456Z" sorts after ".123Z" as a text.
  const auto instant = [](const MavuOutgoingEntry& entry) {
    // Unreadable times sort to the end, and the stable sort keeps them in their order among
    // themselves.
    return instantMicros(entry->time).value_or(std::numeric_limits<qint64>::max());
  };
  std::stable_sort(queue.begin(), queue.end(),
                   [&](const MavuOutgoingEntry& a, const MavuOutgoingEntry& b) {
                     return instant(a) < instant(b);
                   });
}

MavuOutgoingStatus MavuOutgoingTexts::failureStatus(std::exception_ptr failure, bool direct) {
  try {
    // Rethrowing is how the type behind an exception_ptr is found; failures of other types fall
    // through to unconfirmed.
    std::rethrow_exception(failure);
  } catch (const MavuApiException& error) {
    if (!direct && error.errorCode() == QStringLiteral("REQUEST_NOT_SENT")) {
      return MavuOutgoingStatus::rejected;
    }
    const std::optional<int> status = error.statusCode();
    // A 4xx answer is a refusal, so 403 gives rejected. A timeout (408), a conflict (409), a 5xx
    // or no status leaves open whether the text was taken, so these stay unconfirmed.
    if (status && *status >= 400 && *status <= 499 && *status != 408 && *status != 409) {
      return MavuOutgoingStatus::rejected;
    }
  } catch (...) {
  }
  return MavuOutgoingStatus::unconfirmed;
}

bool MavuTextEchoes::matchesText(const MavuShownMessage& message, const MavuOutgoingText& entry,
                                 const std::optional<QString>& selfId) {
  if (!message.mine(selfId)) return false;
  // A direct id decides alone, without regard to text or number.
  if (const std::optional<QString> directId = entry.directId())
    return message.directId == *directId;
  // The number must be above afterId, or an older message with the same words would pass for the
  // copy.
  return message.numberOrZero() > entry.afterId && message.body == entry.text;
}

bool MavuTextEchoes::matchesTimed(const MavuShownMessage& message, const MavuOutgoingText& entry,
                                  const std::optional<QString>& selfId) {
  if (entry.directId()) return matchesText(message, entry, selfId);
  if (!entry.attemptedAt) return false;
  const std::optional<QDateTime> time = message.date();
  if (!time || !matchesText(message, entry, selfId)) return false;
  // Positive when the message is later than the attempt. A message exactly 1 s earlier gives -1000
  // and still matches; one 120.001 s later gives 120001 and does not.
  const qint64 delta = entry.attemptedAt->msecsTo(*time);
  return delta >= -kBeforeMs && delta <= kAfterMs;
}

// Confirmed entries choose first, since the server is known to hold them; unconfirmed ones then
// search what is left. A message is given to one entry at most, and one already in knownEchoes to
// none.
QList<QPair<QString, MavuOutgoingEntry>> MavuTextEchoes::reconcile(
    const QList<MavuChatMessage>& messages, const QList<MavuOutgoingEntry>& queue,
    const QHash<QString, QString>& knownEchoes, const std::optional<QString>& selfId) {
  QList<QPair<QString, MavuOutgoingEntry>> result;
  QSet<QString> taken;
  const auto free = [&](const MavuShownMessage& message) {
    return !knownEchoes.contains(message.id) && !taken.contains(message.id);
  };
  for (const MavuOutgoingEntry& entry : queue) {
    if (entry->status != MavuOutgoingStatus::confirmed) continue;
    for (const MavuChatMessage& message : messages) {
      if (!free(*message)) continue;
      bool match = false;
      if (entry->serverId) {
        match = message->id == *entry->serverId;
      } else if (entry->hasHistoryBaseline || entry->afterId > 0) {
        // A baseline lets afterId rule out older messages, so no time window is needed; without
        // one, the attempt time has to do that.
        match = matchesText(*message, *entry, selfId);
      } else {
        match = matchesTimed(*message, *entry, selfId);
      }
      if (match) {
        result.append({message->id, entry});
        taken.insert(message->id);
        break;
      }
    }
  }
  for (const MavuOutgoingEntry& entry : queue) {
    if (entry->status != MavuOutgoingStatus::unconfirmed) continue;
    QList<MavuChatMessage> candidates;
    for (const MavuChatMessage& message : messages) {
      if (!free(*message) || !matchesTimed(*message, *entry, selfId)) continue;
      candidates.append(message);
      // Two candidates already prove the match unclear, so the search can stop.
      if (candidates.size() == 2) break;
    }
    if (candidates.size() != 1) continue;
    const MavuShownMessage& candidate = *candidates.first();
    // Another pending text that could be the same copy makes it ambiguous.
    const bool ambiguous =
        std::any_of(queue.begin(), queue.end(), [&](const MavuOutgoingEntry& other) {
          // Compares pointers, so another entry with equal words counts. If two unconfirmed "ok"
          // texts both fit one message, neither is paired with it.
          return other != entry &&
                 (other->status == MavuOutgoingStatus::sending ||
                  other->status == MavuOutgoingStatus::unconfirmed) &&
                 matchesTimed(candidate, *other, selfId);
        });
    if (ambiguous) continue;
    result.append({candidate.id, entry});
    taken.insert(candidate.id);
  }
  return result;
}

std::optional<QString> MavuTextEchoes::sendingEcho(const QList<MavuChatMessage>& messages,
                                                   const QList<MavuOutgoingEntry>& queue,
                                                   const QHash<QString, QString>& knownEchoes,
                                                   const std::optional<QString>& selfId) {
  const auto sending = std::find_if(queue.begin(), queue.end(), [](const MavuOutgoingEntry& e) {
    return e->status == MavuOutgoingStatus::sending;
  });
  // Only the first entry in the sending state is examined.
  if (sending == queue.end()) return std::nullopt;
  const MavuOutgoingText& entry = **sending;
  const bool baseline = entry.hasHistoryBaseline || entry.afterId > 0;
  for (const MavuChatMessage& message : messages) {
    if (knownEchoes.contains(message->id)) continue;
    // The first fitting message wins, with no ambiguity check as in reconcile. Without a baseline,
    // an entry that has no attempt time finds nothing unless it has a direct id.
    if (baseline ? matchesText(*message, entry, selfId) : matchesTimed(*message, entry, selfId)) {
      return message->id;
    }
  }
  return std::nullopt;
}
