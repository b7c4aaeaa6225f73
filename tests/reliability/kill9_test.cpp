// Every store against SIGKILL of its writer: a few kills per store here;
// MAVU_KILL9_KILLS and MAVU_KILL9_SEED change the count and the seed (the
// benchmark program runs hundreds).
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "kill9_campaign.h"
#include "kill9_store.h"

namespace {

// An unset, unreadable, zero or negative count falls back to 4, so the test cannot pass by killing
// nobody.
int kills() {
  bool ok = false;
  const int count = qEnvironmentVariableIntValue("MAVU_KILL9_KILLS", &ok);
  return ok && count > 0 ? count : 4;
}

// Mixing in the name's hash gives the stores different seeds from one base. qHash() without a seed
// argument does not use the per-process random one, so a run can be repeated.
quint32 seed(const QString& store) {
  bool ok = false;
  const quint32 base = quint32(qEnvironmentVariableIntValue("MAVU_KILL9_SEED", &ok));
  return (ok ? base : 20261217u) ^ quint32(qHash(store));
}

}  // namespace

std::vector<std::string> stores() {
  std::vector<std::string> out;
  for (const QString& name : Kill9Store::names()) out.push_back(name.toStdString());
  return out;
}

class Kill9 : public ::testing::TestWithParam<std::string> {
 protected:
  QString store() const { return QString::fromStdString(GetParam()); }
};

TEST_P(Kill9, EveryStartAfterAKillReadsOneWholeGeneration) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const Kill9Tally tally = Kill9Campaign({.store = store(),
                                          .writer = QStringLiteral(MAVU_KILL9_WRITER),
                                          .folder = folder.path(),
                                          .seed = seed(store()),
                                          .kills = kills()})
                               .run();
  EXPECT_TRUE(tally.faults.isEmpty()) << tally.faults.join('\n').toStdString();
  // A campaign that ended early would otherwise pass with fewer kills than asked for.
  EXPECT_EQ(tally.kills, kills()) << tally.summary().toStdString();
  EXPECT_EQ(tally.damaged, 0) << tally.summary().toStdString();
  // Finding no damage proves little if no start read a whole generation, so at least one is
  // required.
  EXPECT_GT(tally.whole, 0) << tally.summary().toStdString();
  std::printf("%s: %s\n", GetParam().c_str(), qPrintable(tally.summary()));
}

INSTANTIATE_TEST_SUITE_P(Stores, Kill9, ::testing::ValuesIn(stores()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           // The store name becomes part of the test's name, where GoogleTest
                           // takes only letters, digits and underscores; a store name with a
                           // hyphen would be rejected.
                           return info.param;
                         });
