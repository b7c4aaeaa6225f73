// The stand-in keeps its sessions in its data folder: a restarted gateway
// still accepts a signed-in token and still refuses a signed-out one.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "mavu_service_model.h"
#include "mavu_test_client.h"
#include "mavu_test_failure.h"
#include "mavu_test_gateway.h"
#include "mavu_test_wait.h"
#include "routes.h"
#include "services/gateway/mavu_api.h"

namespace {

// Checks that sign-in tokens outlive the gateway that issued them. The fixture starts gateways on
// one folder inside a temporary directory and signs in and out over the wire with short-lived
// clients. What passes from one gateway to the next is only what lies in that folder, so a test
// lets the first gateway go before it starts its successor. The last test plants the session file
// itself and expects the start to fail.
constexpr qint64 kUser = 1001;

class KeptSessions : public ::testing::Test {
 protected:
  // Only names the folder. A test that plants its own file has to create it first.
  QString dataFolder() const { return _root.filePath(QStringLiteral("gateway")); }
  QString sessionsFile() const {
    return QDir(dataFolder()).filePath(QStringLiteral("sessions.json"));
  }

  // A gateway as the demo program starts one, on the data folder.
  std::unique_ptr<MavuTestGateway> start() {
    // If a later step throws, the unique_ptr destroys the gateway and the exception reaches the
    // caller of start().
    auto gateway = std::make_unique<MavuTestGateway>();
    registerCoreRoutes(*gateway);
    registerSessionRoutes(*gateway);
    MavuServiceModel::Account account;
    // The id is the same on each start, so a token kept from an earlier gateway still leads to
    // this account.
    account.id = kUser;
    account.username = QStringLiteral("demo");
    account.password = QStringLiteral("mavu-demo");
    MavuServiceModel::of(*gateway).addAccount(account);
    gateway->keepSessionsIn(dataFolder());
    return gateway;
  }

  // A missing "data" or "token" turns into an empty string here rather than an error, so the
  // caller has to check the result.
  static QString signIn(MavuTestGateway& gateway) {
    MavuApi api(mavuTestClientOptions(gateway));
    const QJsonObject answer = mavuWait(
        api.request(QStringLiteral("POST"), QStringLiteral("auth/signin"), {},
                    MavuOrderedObject{{QStringLiteral("username_email"), QStringLiteral("demo")},
                                      {QStringLiteral("password"), QStringLiteral("mavu-demo")},
                                      {QStringLiteral("device_type"), QStringLiteral("W")},
                                      {QStringLiteral("device_name"), QStringLiteral("suite")}}));
    return answer.value(QLatin1String("data")).toObject().value(QLatin1String("token")).toString();
  }

  static void signOut(MavuTestGateway& gateway, const QString& token) {
    MavuApi api(mavuTestClientOptions(gateway));
    api.setSessionToken(token);
    mavuWait(api.request(QStringLiteral("POST"), QStringLiteral("auth/signout")));
  }

  // Outlives the gateways local to a test body, so the folder is removed only after they are gone.
  QTemporaryDir _root;
};

TEST_F(KeptSessions, ARestartKeepsSignedInTokensAndForgetsSignedOutOnes) {
  QString kept;
  QString ended;
  {
    auto gateway = start();
    kept = signIn(*gateway);
    ended = signIn(*gateway);
    ASSERT_FALSE(kept.isEmpty());
    // Two sign-ins of one account must give separate tokens, or signing out one would end the
    // other as well.
    ASSERT_NE(kept, ended);
    signOut(*gateway, ended);
  }
  auto restarted = start();
  EXPECT_EQ(restarted->userForToken(kept), kUser);
  EXPECT_EQ(restarted->userForToken(ended), std::nullopt);
  // Over the wire too: the kept token signs out, the ended one is refused.
  signOut(*restarted, kept);
  MavuApi api(mavuTestClientOptions(*restarted));
  api.setSessionToken(ended);
  EXPECT_EQ(mavuApiFailure(api.request(QStringLiteral("POST"), QStringLiteral("auth/signout")))
                .statusCode(),
            401);
  // And a second restart forgets the one signed out after the first.
  restarted.reset();
  EXPECT_EQ(start()->userForToken(kept), std::nullopt);
}

TEST_F(KeptSessions, TokensAreReadableByTheOwnerOnly) {
  {
    auto gateway = start();
    signIn(*gateway);
  }
  // For a file the current user owns, Qt on Unix reports the owner's rights under both the Owner
  // and the User flags, so mode 0600 reads back as these four.
  EXPECT_EQ(QFileInfo(sessionsFile()).permissions(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
  EXPECT_EQ(QFileInfo(dataFolder()).permissions(), QFile::ReadOwner | QFile::WriteOwner |
                                                       QFile::ExeOwner | QFile::ReadUser |
                                                       QFile::WriteUser | QFile::ExeUser);
  // A file left readable by an older run is tightened when read.
  ASSERT_TRUE(QFile::setPermissions(
      sessionsFile(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
  start();
  EXPECT_FALSE(QFileInfo(sessionsFile()).permissions() & (QFile::ReadGroup | QFile::ReadOther));
}

TEST_F(KeptSessions, AnUnreadableFileStopsTheStartInsteadOfForgettingEveryone) {
  // In turn: an array instead of an object, a text where the user id belongs, JSON cut off before
  // its closing brace, and an empty token.
  for (const QByteArray& content : {QByteArray("[1, 2]"), QByteArray("{\"t\": \"x\"}"),
                                    QByteArray("{\"t\": 7"), QByteArray("{\"\": 7}")}) {
    ASSERT_TRUE(QDir().mkpath(dataFolder()));
    QFile file(sessionsFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    EXPECT_THROW(start(), std::runtime_error) << content.toStdString();
    // Nothing was written over it.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), content);
  }
}

}  // namespace
