/*
 * Builds the client and the secure store entries that a campaign's processes need to agree on one
 * account. freshSecrets() makes the entries once, encodeSecrets() packs them for the writer's
 * environment, and decodeSecrets() unpacks that form. The constructor seeds its in-memory store
 * with them before it creates the client on top.
 */
#include "kill9_environment.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <stdexcept>

#include "gateway/mavu_test_wait.h"
#include "services/messenger/mavu_local_chat_cache.h"
#include "services/session/mavu_account_storage.h"
#include "services/session/mavu_session_operations.h"

const QString Kill9Environment::kSite = QStringLiteral("https://kill9.localhost");

namespace {

// The range is filled as eight 32-bit words, so the key length must stay a multiple of 4. The
// system generator ignores the campaign's seed: two runs with one seed still get different keys.
QString randomKey() {
  QByteArray key(32, Qt::Uninitialized);
  QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(key.data()),
                                       reinterpret_cast<quint32*>(key.data() + key.size()));
  return QString::fromLatin1(key.toBase64());
}

}  // namespace

Kill9Environment::Kill9Environment(QString folder, const QHash<QString, QString>& secrets)
    : _folder(std::move(folder)) {
  for (auto it = secrets.constBegin(); it != secrets.constEnd(); ++it) {
    mavuWait(_store.write(it.key(), it.value()));
  }
  MavuApiOptions options;
  options.baseUrl = kSite;
  options.extraCaCertificates = {};
  // The client keeps a pointer to this member. `_store` is declared before `_api`, so it is
  // destroyed after the client; swapping them would leave the pointer dangling.
  options.secureStore = &_store;
  _api = std::make_unique<MavuApi>(std::move(options));
}

Kill9Environment::~Kill9Environment() = default;

QString Kill9Environment::preferencesFile() const {
  return QDir(_folder).filePath(QStringLiteral("mavu_preferences.ini"));
}

QHash<QString, QString> Kill9Environment::freshSecrets() {
  const QByteArray payload =
      QJsonDocument(QJsonObject{{QStringLiteral("uid"), kUserId}})
          .toJson(QJsonDocument::Compact)
          .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
  QHash<QString, QString> secrets{
      {MavuSessionOperations::kSessionTokenKey,
       QStringLiteral("kill9.") + QString::fromLatin1(payload) + QStringLiteral(".signature")},
      {MavuAccountStorage::kNamingKeyName, randomKey()},
  };
  // The chat cache's key entry is named after the account's scope.
  Kill9Environment naming(QString(), secrets);
  // Only scope() is asked of this cache. It needs the token and the naming key already in a store,
  // hence the temporary environment seeded with those two.
  MavuLocalChatCache cache(naming.api(), QStringLiteral("/nonexistent"));
  const std::optional<QString> scope = mavuWait(cache.scope());
  // Thrown inside the campaign's try block, so it ends up among the tally's faults.
  if (!scope) throw std::runtime_error("the seeded store names no account");
  secrets.insert(QStringLiteral("mavu_chat_local_aes_") + *scope, randomKey());
  return secrets;
}

QByteArray Kill9Environment::encodeSecrets(const QHash<QString, QString>& secrets) {
  QJsonObject object;
  for (auto it = secrets.constBegin(); it != secrets.constEnd(); ++it) {
    object.insert(it.key(), it.value());
  }
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toBase64();
}

QHash<QString, QString> Kill9Environment::decodeSecrets(const QByteArray& text) {
  QHash<QString, QString> out;
  // Malformed text raises no error: it parses to an empty object and gives an empty hash.
  const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromBase64(text)).object();
  for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
    out.insert(it.key(), it.value().toString());
  }
  return out;
}
