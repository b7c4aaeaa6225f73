// The receipts a conversation owes the service: per message number a level
// that only rises (delivered, then read), sent in batches in queueing order.
#pragma once

#include <QHash>
#include <QList>
#include <QPair>

#include <optional>

class MavuChatReceipts {
 public:
  static constexpr int kBatchSize = 50;
  using Batch = QList<QPair<qint64, bool>>;  // number, read

  // Queues "delivered" unless the number is pending or was confirmed.
  void queueDelivered(qint64 number);
  // Queues "read" unless confirmed read; a pending delivery is raised in place.
  void queueRead(qint64 number);
  bool hasPending() const { return !_order.isEmpty(); }
  qsizetype pendingCount() const { return _order.size(); }
  // The first 50 pending entries.
  Batch nextBatch() const;
  // Records a confirmed batch; an entry raised to read meanwhile stays pending.
  void confirm(const Batch& batch);
  std::optional<bool> pending(qint64 number) const;
  std::optional<bool> confirmed(qint64 number) const;

 private:
  QList<qint64> _order;
  QHash<qint64, bool> _pending;
  QHash<qint64, bool> _sent;
};
