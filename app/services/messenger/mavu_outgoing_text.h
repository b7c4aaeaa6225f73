// The outgoing text queue's records: the five states, local ids and times to
// the microsecond, stored rows, the failure classes of a send, and the
// recognition of a text's server copy (its echo) in the history.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

#include "services/gateway/mavu_json.h"
#include "services/messenger/mavu_chat_message_presentation.h"

enum class MavuOutgoingStatus { queued, sending, unconfirmed, rejected, confirmed };
QString mavuOutgoingStatusName(MavuOutgoingStatus status);

struct MavuOutgoingText {
  QString id;  // "local-" + µs + "-" + sequence, or "direct-" + 32 hex digits
  QString text;
  QString time;  // ISO-8601 UTC with 3 or 6 fraction digits and "Z"
  qint64 afterId = 0;
  bool hasHistoryBaseline = false;
  std::optional<QDateTime> attemptedAt;
  std::optional<QString> serverId;
  bool directDelivered = false;
  bool checking = false;  // never stored
  MavuOutgoingStatus status = MavuOutgoingStatus::queued;

  std::optional<QString> directId() const;
};
// Entries keep their identity while a send awaits its reply.
using MavuOutgoingEntry = std::shared_ptr<MavuOutgoingText>;

struct MavuOutgoingTexts {
  static constexpr int kStoredRows = 120;

  // "local-" + µs since the epoch + "-" + the next number of the running program.
  static QString nextLocalId(qint64 microsSinceEpoch);
  // Milliseconds, plus microseconds when they are not zero.
  static QString timeText(qint64 microsSinceEpoch);
  // The instant of a stored time to the microsecond; none when unreadable.
  static std::optional<qint64> instantMicros(const QString& time);

  // One stored row, keys in their fixed order.
  static MavuOrderedObject row(const MavuOutgoingText& entry);
  // The rows of a queue: at most 120, dropping the oldest confirmed entries
  // first and never an entry whose text the server may not hold.
  static QList<MavuOrderedObject> rows(const QList<MavuOutgoingEntry>& queue);
  // Entries of stored rows not yet in the queue (ids in `known`); queued and
  // sending come back unconfirmed.
  static QList<MavuOutgoingEntry> restored(const QList<QJsonObject>& rows, QSet<QString> known);
  // The row the conversation shows for an entry while it is in the queue,
  // named by the entry's local id.
  static MavuChatMessage shown(const MavuOutgoingText& entry);
  // The queue in order of the texts' instants, stably.
  static void sortByTime(QList<MavuOutgoingEntry>& queue);

  // rejected or unconfirmed for a failed send.
  static MavuOutgoingStatus failureStatus(std::exception_ptr failure, bool direct);
};

// Echo recognition over the shown history (oldest first).
struct MavuTextEchoes {
  // The window around an attempt, both ends included.
  static constexpr qint64 kBeforeMs = 1000;
  static constexpr qint64 kAfterMs = 120'000;

  static bool matchesText(const MavuShownMessage& message, const MavuOutgoingText& entry,
                          const std::optional<QString>& selfId);
  static bool matchesTimed(const MavuShownMessage& message, const MavuOutgoingText& entry,
                           const std::optional<QString>& selfId);
  // Server id -> the entry it confirms, in the order found.
  static QList<QPair<QString, MavuOutgoingEntry>> reconcile(
      const QList<MavuChatMessage>& messages, const QList<MavuOutgoingEntry>& queue,
      const QHash<QString, QString>& knownEchoes, const std::optional<QString>& selfId);
  // The id of the message that echoes the text being sent now.
  static std::optional<QString> sendingEcho(const QList<MavuChatMessage>& messages,
                                            const QList<MavuOutgoingEntry>& queue,
                                            const QHash<QString, QString>& knownEchoes,
                                            const std::optional<QString>& selfId);
};
