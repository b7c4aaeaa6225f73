// The download history of own files: keys per host and account, the order
// and bound of records, invalid records kept but not shown, and a stored
// value that is not JSON, in memory and in the real keyring.
#include <gtest/gtest.h>

#include "gateway/mavu_test_wait.h"
#include "services/gateway/mavu_keychain_store.h"
#include "services/gateway/mavu_secure_random.h"
#include "services/gateway/mavu_secure_store.h"
#include "services/share/mavu_share_history.h"

namespace {

// Checks a download history kept as one JSON text per key in a secure store. Records are added,
// read back with a validity flag, and removed by position from a list read before. Several tests
// look at the stored text itself, because member order and untouched invalid records matter there.
// All but the last history test use a store in memory, and mavuWait() finishes each operation
// before the next begins.
const QString kHistoryKey = QStringLiteral("mavu_share_downloads_mavu.example_1001");

TEST(ShareHistoryKey, NamesTheHostAndARealUserId) {
  EXPECT_EQ(MavuShareHistory::key(QStringLiteral("mavu.example"), QStringLiteral("1001")),
            kHistoryKey);
  EXPECT_NE(MavuShareHistory::key(QStringLiteral("other.example"), QStringLiteral("1001")),
            kHistoryKey);
  EXPECT_NE(MavuShareHistory::key(QStringLiteral("mavu.example"), QStringLiteral("1002")),
            kHistoryKey);
  // key() gives an empty optional unless the sender is a positive whole number: zero, a sign, a
  // fraction and even a trailing space are refused.
  for (const char* sender : {"0", "-5", "abc", "", "1.5", "10 "}) {
    EXPECT_FALSE(MavuShareHistory::key(QStringLiteral("mavu.example"), QString::fromLatin1(sender)))
        << sender;
  }
}

TEST(ShareHistory, KeepsThirtyNewestFirstInMemberOrder) {
  MavuMemorySecureStore store;
  MavuShareHistory history(store);
  // One record more than the bound of 30, so the oldest, "1", falls out and "2" becomes the last.
  for (int i = 1; i <= 31; ++i) {
    mavuWait(history.record(kHistoryKey, QString::number(i), QStringLiteral("файл %1.pdf").arg(i),
                            i * 10, 1700000000000 + i));
  }
  const MavuShareHistory::Stored stored = mavuWait(history.read(kHistoryKey));
  ASSERT_EQ(stored.records.size(), 30);
  EXPECT_EQ(stored.records.first().transferId, QStringLiteral("31"));
  EXPECT_EQ(stored.records.last().transferId, QStringLiteral("2"));
  EXPECT_TRUE(stored.records.first().valid);
  // The raw text is compared because a parsed object would hide the member order. A plain
  // QJsonObject would write its keys sorted, with name first. For i = 31 the size is 310 and
  // savedAt ends in 031.
  EXPECT_TRUE(store.values()
                  .value(kHistoryKey)
                  .startsWith(QStringLiteral(
                      "[{\"transferId\":\"31\",\"name\":\"файл 31.pdf\",\"size\":310,"
                      "\"savedAt\":1700000000031},")));
}

TEST(ShareHistory, InvalidRecordsStayStoredButAreNotValid) {
  MavuMemorySecureStore store;
  MavuShareHistory history(store);
  // Just the first record is valid. The others have a negative time, a fractional size, no name,
  // and a time beyond the accepted range. The last object also has its members in another order,
  // to show that a rewrite leaves them so.
  const QString stored = QStringLiteral(
      "[{\"transferId\":\"a\",\"name\":\"ok.txt\",\"size\":1,\"savedAt\":5},"
      "{\"transferId\":\"b\",\"name\":\"neg.txt\",\"size\":1,\"savedAt\":-1},"
      "{\"transferId\":\"c\",\"name\":\"real.txt\",\"size\":1.5,\"savedAt\":5},"
      "{\"transferId\":\"d\",\"size\":1,\"savedAt\":5},"
      "{\"savedAt\":253402300800000,\"name\":\"late.txt\",\"size\":1,\"transferId\":\"e\"},"
      "7]");
  mavuWait(store.write(kHistoryKey, stored));
  MavuShareHistory::Stored read = mavuWait(history.read(kHistoryKey));
  // The bare 7 is not an object and is not counted, whereas invalid objects are. It is also gone
  // from the text after the first removal.
  ASSERT_EQ(read.records.size(), 5);
  const bool valid[] = {true, false, false, false, false};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(read.records[i].valid, valid[i]) << i;
  // Removing one keeps the invalid ones, each as it was written.
  mavuWait(history.removeAt(kHistoryKey, read.records, 0));
  EXPECT_EQ(
      store.values().value(kHistoryKey),
      QStringLiteral("[{\"transferId\":\"b\",\"name\":\"neg.txt\",\"size\":1,\"savedAt\":-1},"
                     "{\"transferId\":\"c\",\"name\":\"real.txt\",\"size\":1.5,\"savedAt\":5},"
                     "{\"transferId\":\"d\",\"size\":1,\"savedAt\":5},"
                     "{\"savedAt\":253402300800000,\"name\":\"late.txt\",\"size\":1,"
                     "\"transferId\":\"e\"}]"));
  // The last one gone, the key goes too.
  read = mavuWait(history.read(kHistoryKey));
  // The list is read again each round because removeAt() is given the records along with the
  // position, and they must match what is stored.
  while (!read.records.isEmpty()) {
    mavuWait(history.removeAt(kHistoryKey, read.records, 0));
    read = mavuWait(history.read(kHistoryKey));
  }
  // The key itself must be gone; an empty list left in the store would fail here.
  EXPECT_FALSE(store.values().contains(kHistoryKey));
}

TEST(ShareHistory, AValueThatIsNoJsonReadsEmptyAndTheNextRecordReplacesIt) {
  MavuMemorySecureStore store;
  MavuShareHistory history(store);
  mavuWait(store.write(kHistoryKey, QStringLiteral("{not json")));
  const MavuShareHistory::Stored broken = mavuWait(history.read(kHistoryKey));
  EXPECT_TRUE(broken.unreadable);
  EXPECT_TRUE(broken.records.isEmpty());
  // Recording over an unreadable value does not fail: it starts a new list, so the result holds
  // this one record.
  mavuWait(history.record(kHistoryKey, QStringLiteral("x"), QStringLiteral("a.txt"), 3, 9));
  const MavuShareHistory::Stored mended = mavuWait(history.read(kHistoryKey));
  EXPECT_FALSE(mended.unreadable);
  ASSERT_EQ(mended.records.size(), 1);
  EXPECT_EQ(mended.records[0].transferId, QStringLiteral("x"));
  // A JSON text that is no list reads as empty and is replaced the same way.
  mavuWait(store.write(kHistoryKey, QStringLiteral("{\"a\":1}")));
  EXPECT_TRUE(mavuWait(history.read(kHistoryKey)).records.isEmpty());
  // A store that fails loses nothing the caller holds and reports nothing.
  store.setFailure(QStringLiteral("locked"));
  // With the store failing, record() must return normally, while read() passes the error on to its
  // caller.
  mavuWait(history.record(kHistoryKey, QStringLiteral("y"), QStringLiteral("b.txt"), 3, 9));
  EXPECT_THROW(mavuWait(history.read(kHistoryKey)), MavuSecureStoreException);
}

TEST(ShareHistory, LivesInTheRealKeyringPerAccount) {
  // The random part of the name keeps this run's entries apart from those of other runs in the
  // same keyring.
  MavuKeychainStore store(QStringLiteral("mavu-share-test-") + secureRandomHexId());
  MavuShareHistory history(store);
  // Dereferenced without a check, which relies on "7" being accepted as a user id.
  const QString other = *MavuShareHistory::key(QStringLiteral("mavu.example"), QStringLiteral("7"));
  mavuWait(history.record(kHistoryKey, QStringLiteral("1"), QStringLiteral("a.txt"), 3, 9));
  mavuWait(history.record(other, QStringLiteral("2"), QStringLiteral("b.txt"), 4, 10));
  ASSERT_EQ(mavuWait(history.read(kHistoryKey)).records.size(), 1);
  EXPECT_EQ(mavuWait(history.read(kHistoryKey)).records[0].name, QStringLiteral("a.txt"));
  EXPECT_EQ(mavuWait(history.read(other)).records[0].name, QStringLiteral("b.txt"));
  // Keyring entries outlive the process, so both accounts are cleared. The last read shows that a
  // cleared key reads as an empty history, not as an error.
  mavuWait(history.clear(kHistoryKey));
  mavuWait(history.clear(other));
  EXPECT_TRUE(mavuWait(history.read(kHistoryKey)).records.isEmpty());
}

}  // namespace
