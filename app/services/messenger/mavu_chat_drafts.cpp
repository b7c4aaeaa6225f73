/*
 * Builds a settings key for each chat and stores the unsent text under it in the shared
 * preferences. A save compares, writes, syncs and only then announces a new revision, so listeners
 * hear of drafts that reached the disk. A missing key reads as empty and cannot be saved.
 */
#include "services/messenger/mavu_chat_drafts.h"

#include <QSettings>

#include "services/preferences/mavu_preferences.h"

const QString MavuChatDrafts::kKeyPrefix = QStringLiteral("mavu_chat_draft_v112_");

namespace {
bool present(const std::optional<QString>& text) { return text && !text->isEmpty(); }
}  // namespace

std::optional<QString> MavuChatDrafts::key(const std::optional<QString>& accountName,
                                           const std::optional<QString>& selfId,
                                           const std::optional<QString>& peerUserId,
                                           const std::optional<QString>& conversationId) {
  if (!present(accountName) || !present(selfId)) return std::nullopt;
  QString target;
  if (present(peerUserId)) {
    target = *peerUserId;
  } else if (present(conversationId)) {
    target = QLatin1Char('c') + *conversationId;
  } else {
    return std::nullopt;
  }
  return kKeyPrefix + *accountName + QLatin1Char('_') + *selfId + QLatin1Char('_') + target;
}

QString MavuChatDrafts::read(const std::optional<QString>& key) const {
  if (!key) return {};
  return MavuPreferences::value(*key).toString();
}

bool MavuChatDrafts::save(const std::optional<QString>& key, const QString& text) {
  if (!key) return false;
  // Compared before the write, since afterwards read() would return the new text.
  const bool changed = read(key) != text;
  QSettings& store = MavuPreferences::store();
  if (text.isEmpty()) {
    store.remove(*key);
  } else {
    store.setValue(*key, text);
  }
  store.sync();
  // A failed sync leaves the revision alone, although the store in memory already holds the new
  // text.
  if (store.status() != QSettings::NoError) return false;
  if (changed) {
    ++_revision;
    Q_EMIT revisionChanged(_revision);
  }
  return true;
}
