// The QtKeychain store against the real Secret Service of the test session,
// and the per-account naming key it keeps.
#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include "mavu_test_wait.h"
#include "services/gateway/mavu_keychain_store.h"
#include "services/session/mavu_account_storage.h"

namespace {

template <typename T>
T wait(QCoro::Task<T>&& task) {
  return mavuWait(std::move(task));
}

}  // namespace

class KeychainStore : public ::testing::Test {
 protected:
  // A service name of its own, so runs never see each other's entries.
  MavuKeychainStore store{QStringLiteral("mavu-test-") +
                          QString::number(QCoreApplication::applicationPid())};
  const QString key = QStringLiteral("mavu_session_token");
};

TEST_F(KeychainStore, WritesReadsAndRemovesTexts) {
  wait(store.remove(key));
  EXPECT_FALSE(wait(store.read(key)).has_value());
  wait(store.write(key, QStringLiteral("header.payload.signature")));
  EXPECT_EQ(wait(store.read(key)), QStringLiteral("header.payload.signature"));
  wait(store.write(key, QStringLiteral("второй токен")));
  EXPECT_EQ(wait(store.read(key)), QStringLiteral("второй токен"));
  wait(store.remove(key));
  EXPECT_FALSE(wait(store.read(key)).has_value());
  // Removing what is not there succeeds.
  wait(store.remove(key));
}

TEST_F(KeychainStore, NamingKeyIsMadeOnceAndKept) {
  wait(store.remove(MavuAccountStorage::kNamingKeyName));
  const QByteArray first = wait(MavuAccountStorage::namingKey(store));
  EXPECT_EQ(first.size(), 32);
  EXPECT_EQ(wait(MavuAccountStorage::namingKey(store)), first);
  MavuKeychainStore again{QStringLiteral("mavu-test-") +
                          QString::number(QCoreApplication::applicationPid())};
  EXPECT_EQ(wait(MavuAccountStorage::namingKey(again)), first);
  wait(store.remove(MavuAccountStorage::kNamingKeyName));
}
