/*
 * Derives the name that an account's local data is filed under, from the site host, the user id
 * and a random key held in the secure store. Control runs from the account lookup to the key
 * lookup and then to the pure hashing step. Key reads from every caller pass through one
 * process-wide queue. The client may be destroyed at any wait, so it is reached through a guarded
 * pointer afterwards.
 */
#include "services/session/mavu_account_storage.h"

#include <QMessageAuthenticationCode>
#include <QPointer>
#include <QRandomGenerator>

#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_serial_queue.h"
#include "services/session/mavu_session_operations.h"

const QString MavuAccountStorage::kNamingKeyName = QStringLiteral("mavu_account_naming_key_v1");

QString MavuAccountStorage::nameFor(const QByteArray& namingKey, const QString& siteHost,
                                    const QString& userId) {
  // The host is lower-cased, so "Site.RU" and "site.ru" give one name; the user id keeps its case.
  // Changing this text in any way renames every account's data.
  const QByteArray message =
      QByteArrayLiteral("mavu-account\n") + siteHost.toLower().toUtf8() + '\n' + userId.toUtf8();
  const QByteArray mac =
      QMessageAuthenticationCode::hash(message, namingKey, QCryptographicHash::Sha256);
  // The 32-byte MAC gives 64 hex digits, and the first 32 (128 bits) are kept.
  return QString::fromLatin1(mac.toHex().left(32));
}

QCoro::Task<QByteArray> MavuAccountStorage::namingKey(MavuSecureStore& store) {
  return namingKeyFrom([&store] { return &store; });
}

QCoro::Task<QByteArray> MavuAccountStorage::namingKey(MavuApi& api) {
  // The reader may wait behind others for a long time: the client, and with it
  // the store, can go meanwhile (sign-out, quit, a suite's next case).
  QPointer<MavuApi> guard(&api);
  return namingKeyFrom([guard] { return guard ? guard->secureStore() : nullptr; });
}

QCoro::Task<QByteArray> MavuAccountStorage::namingKeyFrom(std::function<MavuSecureStore*()> store) {
  // One reader at a time, so two first uses cannot make two different keys.
  static MavuSerialQueue queue;
  auto pending = queue.acquire();
  const quint64 ticket = co_await std::move(pending);
  // The destructor frees the ticket on each way out, exceptions included; otherwise later readers
  // would wait forever.
  struct Release {
    quint64 ticket;
    ~Release() { queue.release(ticket); }
  } release{ticket};
  const auto present = [&store] {
    MavuSecureStore* current = store();
    if (!current) throw MavuSecureStoreException("The secure store is gone");
    return current;
  };
  auto pending2 = present()->read(kNamingKeyName);
  const std::optional<QString> stored = co_await std::move(pending2);
  if (stored) {
    const QByteArray key = QByteArray::fromBase64(stored->toLatin1());
    // A stored value that decodes to under 32 bytes counts as absent and is overwritten below.
    if (key.size() >= 32) co_return key;
  }
  QByteArray key(32, Qt::Uninitialized);
  // Filled as eight 32-bit words, so the size must stay a multiple of four.
  QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(key.data()),
                                       reinterpret_cast<quint32*>(key.data() + key.size()));
  auto pending3 = present()->write(kNamingKeyName, QString::fromLatin1(key.toBase64()));
  // The key is returned only after the write ends, so a write that throws yields no name based on
  // an unsaved key.
  co_await std::move(pending3);
  co_return key;
}

QCoro::Task<std::optional<QString>> MavuAccountStorage::accountName(MavuApi& api) {
  QPointer<MavuApi> guard(&api);
  MavuSecureStore* store = api.secureStore();
  MavuSessionOperations session(api);
  if (!store) co_return std::nullopt;
  std::optional<QString> userId = session.sessionUserId();
  try {
    if (!userId) {
      auto pending = session.nativeBackgroundSession();
      const std::optional<QString> token = co_await std::move(pending);
      if (!guard) co_return std::nullopt;
      if (token) userId = MavuSessionOperations::userIdFromToken(*token);
    }
    if (!userId) co_return std::nullopt;
    // Read before the next wait, because the client may be gone when the key arrives.
    const QString host = api.siteName();
    auto pending2 = namingKey(api);
    const QByteArray key = co_await std::move(pending2);
    co_return nameFor(key, host, *userId);
  } catch (const MavuSecureStoreException&) {
    co_return std::nullopt;
  }
}
