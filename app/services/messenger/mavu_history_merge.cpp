/*
 * Combines the shown history with a newly fetched page and reports what changed, without altering
 * either input. The clearing boundary and removed ids are settled first, because they filter both
 * the fresh and the shown messages. The page then replaces the shown history from its first number
 * onward, and the last step picks the cursor for loading older messages.
 */
#include "services/messenger/mavu_history_merge.h"

#include <QHash>

bool MavuHistoryMerge::kept(const MavuShownMessage& message, const QSet<QString>& removedIds,
                            const QSet<QString>& removed, qint64 clearedThrough) {
  // The boundary is inclusive, and a message whose number reads as zero is dropped even when
  // nothing has been cleared.
  if (message.numberOrZero() <= clearedThrough) return false;
  if (!removedIds.isEmpty() && removedIds.contains(message.id)) return false;
  return removed.isEmpty() || !removed.contains(message.id);
}

MavuHistoryMerge MavuHistoryMerge::of(const MavuShownHistory& shown,
                                      const MavuChatMessagePage& page) {
  MavuHistoryMerge merge;
  merge.clearedThrough = shown.clearedThrough;
  // The boundary only moves forward: with 40 shown, a page saying 30 leaves it at 40.
  if (page.clearedThroughMessageId && *page.clearedThroughMessageId > shown.clearedThrough) {
    merge.clearedAdvanced = true;
    merge.clearedThrough = *page.clearedThroughMessageId;
  }
  merge.removed = page.removedMessageIds;
  if (merge.clearedAdvanced) {
    for (const MavuChatMessage& message : shown.messages) {
      if (message->numberOrZero() <= merge.clearedThrough) merge.removed.insert(message->id);
    }
  }
  const QList<MavuChatMessage> ordered = MavuChatMessages::chronological(page.messages);
  merge.fresh.reserve(ordered.size());
  for (const MavuChatMessage& message : ordered) {
    if (kept(*message, shown.removedIds, merge.removed, merge.clearedThrough)) {
      merge.fresh.append(message);
    }
  }
  const bool hasFirstNew = !merge.fresh.isEmpty() && merge.fresh.first()->number.has_value();
  const qint64 firstNew = hasFirstNew ? *merge.fresh.first()->number : 0;
  if (!shown.messages.isEmpty()) merge.lastOld = shown.messages.last()->number;
  const bool extends =
      (shown.historyLoaded || shown.olderLoaded) && hasFirstNew && page.nextCursor.has_value();
  // Contiguous means a real overlap: if the shown history ends at 120, a page starting at 110
  // qualifies, but one starting at 121 does not.
  merge.contiguous = extends && merge.lastOld && *merge.lastOld >= firstNew;

  if (extends) {
    // Receipt updates by id; only the few known ids sent can carry one.
    QHash<QString, const MavuChatReceiptUpdate*> updates;
    for (auto it = page.receiptUpdates.constBegin(); it != page.receiptUpdates.constEnd(); ++it) {
      updates.insert(it.key(), &it.value());
    }
    merge.merged.reserve(shown.messages.size() + merge.fresh.size());
    for (const MavuChatMessage& message : shown.messages) {
      // The page is authoritative from firstNew on. With 100 to 120 shown and a page of 110 to
      // 130, only 100 to 109 are carried over, so nothing appears twice. Shown messages without a
      // number are dropped too.
      if (!message->number || *message->number >= firstNew) continue;
      if (!kept(*message, shown.removedIds, merge.removed, merge.clearedThrough)) continue;
      const MavuChatReceiptUpdate* update =
          updates.isEmpty() ? nullptr : updates.value(message->id);
      if (update) {
        merge.merged.append(
            mavuChatMessage(MavuChatMessagePresentation::withReceiptUpdate(message->map, *update)));
      } else {
        merge.merged.append(message);
      }
    }
    merge.merged.append(merge.fresh);
  } else {
    // Without a basis for joining the two, the page's surviving messages replace the shown history
    // entirely.
    merge.merged = merge.fresh;
  }

  // After a gap or a newly advanced clearing, older loading restarts from the page's cursor.
  // Otherwise the shown position is kept, even an empty one once older messages were loaded, so
  // that finished paging does not start over.
  if (merge.clearedAdvanced || !merge.contiguous || (!shown.olderLoaded && !shown.olderCursor)) {
    merge.olderCursor = page.nextCursor;
  } else {
    merge.olderCursor = shown.olderCursor;
  }
  merge.cursorChanged = merge.olderCursor != shown.olderCursor;
  merge.historyChanged = !MavuChatMessages::sameHistory(merge.merged, shown.messages);
  return merge;
}
