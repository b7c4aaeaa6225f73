// The local bookmarks of the feed: per account, in the secure credential
// store, as a JSON array of post ids. The feed owns the sets; this store holds
// only the account's key, set once a restore has read what the store holds
// (a write before that would replace bookmarks it never saw).
#pragma once

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class MavuApi;

// A set of ids that keeps the order of insertion.
class MavuOrderedIds {
 public:
  bool contains(const QString& id) const { return _set.contains(id); }
  void insert(const QString& id);
  void remove(const QString& id);
  bool isEmpty() const { return _order.isEmpty(); }
  qsizetype size() const { return _order.size(); }
  const QStringList& values() const { return _order; }
  const QSet<QString>& set() const { return _set; }

 private:
  QStringList _order;
  QSet<QString> _set;
};

class MavuFeedBookmarks {
 public:
  explicit MavuFeedBookmarks(MavuApi& api) : _api(api) {}

  static constexpr qsizetype kMaxIds = 500;
  static QString keyFor(const QString& userId);

  // Reads the account from the settings and the stored ids, then sets the
  // key; fails without a valid user id or when the store cannot be read
  // (no key then), or on a stored value that is no JSON (the key is set: such
  // a value may be replaced).
  QCoro::Task<QStringList> restore();
  // Writes the first 500 valid ids, sorted as texts; nothing before a restore
  // has set the key.
  QCoro::Task<void> persist(QStringList ids);
  const std::optional<QString>& storageKey() const { return _key; }
  // No key yet, and not for want of a user id: a restore is worth another try.
  bool needsRestore() const { return !_key && !_badUser; }

 private:
  MavuApi& _api;
  std::optional<QString> _key;
  bool _badUser = false;
  // A restore still reading when its owner went touches nothing of it.
  std::shared_ptr<int> _alive = std::make_shared<int>(0);
};
