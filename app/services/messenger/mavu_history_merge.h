// The merge of a newest-history page into the shown history: cleared and
// removed messages, gaps and overlaps, receipt updates of older messages and
// the older cursor. Pure; the conversation state applies the result.
#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

#include "services/messenger/mavu_chat_message_presentation.h"
#include "services/messenger/mavu_chat_types.h"

// The shown history as the merge reads it.
struct MavuShownHistory {
  const QList<MavuChatMessage>& messages;
  bool historyLoaded = false;
  bool olderLoaded = false;
  const std::optional<QString>& olderCursor;
  const QSet<QString>& removedIds;
  qint64 clearedThrough = -1;
};

struct MavuHistoryMerge {
  bool clearedAdvanced = false;
  qint64 clearedThrough = -1;
  // Ids to record as removed: the page's and, after a clear, the shown ones it covers.
  QSet<QString> removed;
  // The page's messages, oldest first, without removed or cleared ones.
  QList<MavuChatMessage> fresh;
  QList<MavuChatMessage> merged;
  std::optional<qint64> lastOld;
  bool contiguous = false;
  std::optional<QString> olderCursor;
  bool cursorChanged = false;
  bool historyChanged = false;

  static MavuHistoryMerge of(const MavuShownHistory& shown, const MavuChatMessagePage& page);
  // Whether a message survives removal and clearing.
  static bool kept(const MavuShownMessage& message, const QSet<QString>& removedIds,
                   const QSet<QString>& removed, qint64 clearedThrough);
};
