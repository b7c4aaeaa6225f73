/*
 * Tracks receipts from queueing to confirmation: queued numbers wait in _order, with their levels
 * in _pending, until confirm moves them to _sent. Building a batch removes nothing, so a batch
 * that is never confirmed is offered again.
 */
#include "services/messenger/mavu_chat_receipts.h"

#include <optional>

void MavuChatReceipts::queueDelivered(qint64 number) {
  if (_sent.contains(number) || _pending.contains(number)) return;
  _pending.insert(number, false);
  _order.append(number);
}

void MavuChatReceipts::queueRead(qint64 number) {
  if (_sent.value(number, false)) return;
  // A number already waiting as delivered keeps its place in the queue; a second append would send
  // it twice.
  if (!_pending.contains(number)) _order.append(number);
  _pending.insert(number, true);
}

MavuChatReceipts::Batch MavuChatReceipts::nextBatch() const {
  Batch batch;
  for (qsizetype i = 0; i < _order.size() && batch.size() < kBatchSize; ++i) {
    batch.append({_order.at(i), _pending.value(_order.at(i))});
  }
  return batch;
}

void MavuChatReceipts::confirm(const Batch& batch) {
  bool removed = false;
  for (const auto& [number, read] : batch) {
    _sent.insert(number, read || _sent.value(number, false));
    // If 7 is raised to read while its delivered batch is out, confirming {7, false} records
    // delivery but leaves 7 pending as read.
    const auto it = _pending.constFind(number);
    if (it != _pending.constEnd() && it.value() == read) {
      _pending.remove(number);
      removed = true;
    }
  }
  if (removed) {
    _order.removeIf([this](qint64 number) { return !_pending.contains(number); });
  }
}

std::optional<bool> MavuChatReceipts::pending(qint64 number) const {
  const auto it = _pending.constFind(number);
  return it == _pending.constEnd() ? std::nullopt : std::optional(it.value());
}

std::optional<bool> MavuChatReceipts::confirmed(qint64 number) const {
  const auto it = _sent.constFind(number);
  return it == _sent.constEnd() ? std::nullopt : std::optional(it.value());
}
