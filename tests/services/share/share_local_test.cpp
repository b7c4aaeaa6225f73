// The local network's rules: which address texts count as private, which
// of this computer's addresses are listed, and the safe form of file names.
#include <gtest/gtest.h>

#include <QHostAddress>

#include "gateway/mavu_test_wait.h"
#include "services/gateway/mavu_secure_random.h"
#include "services/share/mavu_share_local.h"

namespace {

struct AddressCase {
  const char* text;
  bool local;
};

TEST(ShareLocalAddress, AcceptsPrivateDottedAddressesOnly) {
  const AddressCase cases[] = {
      {"10.1.2.3", true},
      {"10.0.0.0", true},
      {"172.16.0.1", true},
      {"172.31.0.1", true},
      {"192.168.137.1", true},
      {"169.254.10.20", true},
      {"169.254.0.1", true},
      {"127.0.0.1", false},
      {"127.0.0.2", false},
      {"172.15.0.1", false},
      {"172.32.0.1", false},
      {"192.169.0.1", false},
      {"8.8.8.8", false},
      {"203.0.113.7", false},
      // Short and other forms a looser reader takes for 10.0.0.1.
      {"10.1", false},
      {"10", false},
      {"0x0a.0.0.1", false},
      {"012.0.0.1", false},
      {"10.0.0.1 ", false},
      {" 10.0.0.1", false},
      {"10.0.0.256", false},
      {"10.0.0.1.5", false},
      {"", false},
      {"fe80::1", false},
      {"::ffff:10.0.0.1", false},
      {"fd00::1", false},
      {"localhost", false},
  };
  for (const AddressCase& c : cases) {
    // EXPECT lets the loop go on after a failing row, and the streamed text names that row. The
    // rows are plain ASCII, so reading them as Latin-1 changes nothing.
    EXPECT_EQ(mavuShareIsLocalAddress(QString::fromLatin1(c.text)), c.local) << c.text;
  }
  // A NUL ends a C string: what follows it must not pass unseen.
  EXPECT_FALSE(
      mavuShareIsLocalAddress(QStringLiteral("10.0.0.1") + QChar(0) + QStringLiteral("x")));
  // The first two digits are full-width Unicode characters, which a Unicode-aware digit test would
  // accept. They cannot be a table row, because the table is read as Latin-1.
  EXPECT_FALSE(mavuShareIsLocalAddress(QStringLiteral("１０.0.0.1")));
}

TEST(ShareLocalHosts, ListsPrivateAddressesOnceInOrder) {
  const auto pick = [](std::initializer_list<const char*> texts) {
    QList<QHostAddress> addresses;
    for (const char* text : texts) addresses << QHostAddress(QString::fromLatin1(text));
    return mavuSharePickHosts(addresses);
  };
  EXPECT_EQ(pick({"127.0.0.1", "192.168.1.5", "fe80::1", "10.0.0.7", "192.168.1.5", "8.8.8.8"}),
            (QStringList{QStringLiteral("192.168.1.5"), QStringLiteral("10.0.0.7")}));
  // Accepted as private, yet never offered to a peer.
  EXPECT_TRUE(pick({"169.254.0.1"}).isEmpty());
  EXPECT_TRUE(pick({"127.0.0.1", "169.254.3.4", "::1", "fe80::2"}).isEmpty());
  EXPECT_TRUE(pick({}).isEmpty());
}

TEST(ShareLocalHosts, AskTheSystemOffTheUiThread) {
  // Whatever this machine has, only private IPv4 addresses come back.
  const QStringList hosts = mavuWait(mavuShareLocalHosts());
  // The list depends on the machine running the test. With no private address it is empty, the
  // loop does not run, and the size check below compares 0 with 0.
  for (const QString& host : hosts) {
    EXPECT_TRUE(mavuShareIsLocalAddress(host)) << host.toStdString();
    EXPECT_FALSE(host.startsWith(QLatin1String("169.254."))) << host.toStdString();
  }
  // A set drops repeats, so equal sizes mean that no host is listed twice.
  EXPECT_EQ(hosts.size(), QSet<QString>(hosts.begin(), hosts.end()).size());
}

struct NameCase {
  QString given;
  QString safe;
};

// The name is cut after its last slash or backslash before characters are replaced, so
// "C:\Users\ivan\report?.pdf" becomes "report?.pdf" and then "report_.pdf", with no trace of the
// drive's colon. Replacement is one for one: "<<>>" gives four underscores. Outer spaces go, and a
// result that is empty, "." or ".." turns into "mavu-file", while "...hidden" stays.
TEST(ShareFilename, KeepsTheLastPartWithoutRefusedCharacters) {
  const NameCase cases[] = {
      {QStringLiteral("C:\\Users\\ivan\\report?.pdf"), QStringLiteral("report_.pdf")},
      {QStringLiteral("/home/ivan/фото.jpg"), QStringLiteral("фото.jpg")},
      {QStringLiteral("a/b\\c/d.txt"), QStringLiteral("d.txt")},
      {QStringLiteral("folder/"), QStringLiteral("mavu-file")},
      {QStringLiteral("folder\\"), QStringLiteral("mavu-file")},
      {QStringLiteral(" .. "), QStringLiteral("mavu-file")},
      {QStringLiteral("."), QStringLiteral("mavu-file")},
      {QStringLiteral(""), QStringLiteral("mavu-file")},
      {QStringLiteral("   "), QStringLiteral("mavu-file")},
      {QStringLiteral("a\tb.txt"), QStringLiteral("a_b.txt")},
      {QStringLiteral("<<>>"), QStringLiteral("____")},
      {QStringLiteral("a:b\"c|d*e.txt"), QStringLiteral("a_b_c_d_e.txt")},
      {QStringLiteral("  notes.txt  "), QStringLiteral("notes.txt")},
      {QStringLiteral("x") + QChar(0) + QStringLiteral("y") + QChar(0x1f), QStringLiteral("x_y_")},
      {QStringLiteral("...hidden"), QStringLiteral("...hidden")},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(mavuShareFilename(c.given), c.safe) << c.given.toStdString();
  }
}

// Thirty-two hex digits carry 128 bits, so a repeat among 64 random ids would point to a broken
// source and not to chance.
TEST(ShareIds, AreThirtyTwoLowerCaseHexDigitsFreshEachTime) {
  QSet<QString> seen;
  for (int i = 0; i < 64; ++i) {
    const QString id = secureRandomHexId();
    ASSERT_EQ(id.size(), 32);
    for (const QChar c : id) {
      EXPECT_TRUE((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                  (c >= QLatin1Char('a') && c <= QLatin1Char('f')))
          << id.toStdString();
    }
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 64);
}

}  // namespace
