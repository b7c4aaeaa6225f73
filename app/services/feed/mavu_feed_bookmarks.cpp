/*
 * Keeps an account's bookmarked post ids in the secure store under a key made from the user id.
 * restore asks the account settings for that id, reads the stored array and leaves the key in
 * _key; persist writes under that key, so it does nothing until a restore has got that far. Both
 * directions apply the same id check and the same cap.
 */
#include "services/feed/mavu_feed_bookmarks.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QRegularExpression>

#include <algorithm>

#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_json.h"
#include "services/gateway/mavu_patterns.h"
#include "services/gateway/mavu_secure_store.h"
#include "services/profile/mavu_profile_operations.h"

namespace {

// One to twelve digits without a leading zero: "7" passes, "0" and "007" do not.
bool isStoredId(const QString& id) {
  static const QRegularExpression pattern = mavuWholePattern(QStringLiteral("[1-9][0-9]{0,11}"));
  return pattern.match(id).hasMatch();
}

}  // namespace

void MavuOrderedIds::insert(const QString& id) {
  // A repeated id keeps its first place, and the list never holds an id twice.
  if (_set.contains(id)) return;
  _set.insert(id);
  _order.append(id);
}

void MavuOrderedIds::remove(const QString& id) {
  // An unknown id ends here, which spares the linear search through the list.
  if (!_set.remove(id)) return;
  _order.removeOne(id);
}

QString MavuFeedBookmarks::keyFor(const QString& userId) {
  return QStringLiteral("mavu_feed_bookmarks_user_") + userId;
}

QCoro::Task<QStringList> MavuFeedBookmarks::restore() {
  // Copied into the coroutine's frame before the first wait, so the checks after each wait can run
  // without touching a destroyed object.
  const std::weak_ptr<int> alive = _alive;
  MavuProfileOperations profile(_api);
  auto reading = profile.settings();
  const QJsonObject answer = co_await std::move(reading);
  if (alive.expired()) throw MavuTypeError("The feed bookmarks went before the account was read");
  const QJsonValue data = answer.value(QLatin1String("data"));
  const QJsonValue user =
      data.isObject() ? data.toObject().value(QLatin1String("user")) : QJsonValue();
  const QString userId =
      user.isObject() ? mavuValueText(user.toObject().value(QLatin1String("user_id"))) : QString();
  static const QRegularExpression valid = mavuWholePattern(QStringLiteral("[1-9][0-9]*"));
  if (!valid.match(userId).hasMatch()) {
    _badUser = true;
    throw MavuTypeError("User ID is missing in Mavu settings");
  }
  // Cleared before the store is read, so a failure there leaves needsRestore true.
  _badUser = false;
  const QString key = keyFor(userId);
  MavuSecureStore* store = _api.secureStore();
  if (!store) {
    // Nothing is kept, so nothing can be lost.
    _key = key;
    co_return QStringList();
  }
  auto pending = store->read(key);
  const std::optional<QString> stored = co_await std::move(pending);
  if (alive.expired()) throw MavuTypeError("The feed bookmarks went before the store answered");
  _key = key;
  if (!stored || stored->isEmpty()) co_return QStringList();
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8(), &error);
  if (error.error != QJsonParseError::NoError)
    throw MavuTypeError("Stored feed bookmarks are not JSON");
  MavuOrderedIds ids;
  // Valid JSON of another shape gives an empty list, not an error.
  if (document.isArray()) {
    for (const QJsonValue& entry : document.array()) {
      if (ids.size() >= kMaxIds) break;
      if (entry.isString() && isStoredId(entry.toString())) ids.insert(entry.toString());
    }
  }
  co_return ids.values();
}

QCoro::Task<void> MavuFeedBookmarks::persist(QStringList ids) {
  if (!_key) co_return;
  MavuSecureStore* store = _api.secureStore();
  if (!store) co_return;
  QStringList kept;
  // The cap comes before the sort, so the first 500 valid ids in the caller's order survive.
  for (const QString& id : ids) {
    if (kept.size() >= kMaxIds) break;
    if (isStoredId(id)) kept.append(id);
  }
  // Text order puts "10" before "9"; insertion order is not stored.
  std::sort(kept.begin(), kept.end());
  const QString value = QString::fromUtf8(
      QJsonDocument(QJsonArray::fromStringList(kept)).toJson(QJsonDocument::Compact));
  auto writing = store->write(*_key, value);
  co_await std::move(writing);
}
