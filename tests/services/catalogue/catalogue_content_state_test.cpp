/*
 * Drives the state behind one section of a catalogue entry, and the state behind the entry's own
 * page, against a local gateway. Each test seeds the gateway or queues a one-time answer, runs a
 * fetch or reload to its end and then reads the state's getters. A queued answer serves the next
 * call of its script, so it has to be set before the fetch it is meant for. One test destroys the
 * state while its request is still held.
 */
#include "catalogue_fixture.h"
#include "services/catalogue/mavu_catalog_content_state.h"
#include "services/catalogue/mavu_catalog_detail_state.h"

namespace {

using CatalogueContent = CatalogueFixture;

MavuCatalogEntry entry(int id) {
  return MavuCatalogEntry::read({{QStringLiteral("id"), id}, {QStringLiteral("title"), "Клуб"}});
}

// Stores items with ids 0 to count - 1. The key is type, entry id and section joined by colons,
// and has to match what the state under test is constructed with.
void seedSection(MavuTestGateway& gateway, const QString& key, int count) {
  QJsonArray items;
  for (int i = 0; i < count; ++i) items.append(QJsonObject{{QStringLiteral("id"), i}});
  // The outer object is a reference into the gateway, but toObject gives a copy of the inner one,
  // so content has to be inserted again or the seed is lost.
  QJsonObject& state = gateway.state(QStringLiteral("catalogue"));
  QJsonObject content = state.value(QStringLiteral("content")).toObject();
  content.insert(key, items);
  state.insert(QStringLiteral("content"), content);
}

TEST_F(CatalogueContent, PagesTwelveAtATime) {
  seedSection(gateway, QStringLiteral("groups:15:photos"), 14);
  MavuCatalogContentState state(client(), entry(15), QStringLiteral("groups"),
                                QStringLiteral("photos"));
  mavuWait(state.fetch());
  EXPECT_EQ(gateway.callsTo(kMavuPageContentScript).last().httpTarget,
            "/mavu_page_content_api.php?type=groups&id=15&section=photos&page=0&limit=12");
  EXPECT_EQ(state.items().size(), 12);
  EXPECT_TRUE(state.hasMore());
  EXPECT_EQ(state.page(), 1);
  mavuWait(state.fetch());
  EXPECT_EQ(state.items().size(), 14);
  EXPECT_FALSE(state.hasMore());
  // The number moves on only while more is expected: from 0 to 1 after the full page of twelve,
  // and still 1 after the last two items.
  EXPECT_EQ(state.page(), 1);
}

TEST_F(CatalogueContent, Answers) {
  MavuCatalogContentState state(client(), entry(3), QStringLiteral("pages"),
                                QStringLiteral("posts"));
  // Not served: not supported although items came.
  answerDataOnce(kMavuPageContentScript,
                 {{QStringLiteral("items"), QJsonArray{QJsonObject{{QStringLiteral("id"), 1}}}},
                  {QStringLiteral("supported"), "true"}});
  mavuWait(state.fetch());
  // The flag came as the text "true"; only a JSON true counts.
  EXPECT_FALSE(state.supported());
  // has_more with no items ends paging; repeated ids are dropped; the note is kept.
  answerDataOnce(kMavuPageContentScript,
                 {{QStringLiteral("items"), QJsonArray{QJsonObject{{QStringLiteral("id"), 1}},
                                                       QJsonObject{{QStringLiteral("id"), 2}},
                                                       QJsonObject{{QStringLiteral("id"), 2}}}},
                  {QStringLiteral("supported"), true},
                  {QStringLiteral("message"), 5}});
  mavuWait(state.fetch());
  EXPECT_TRUE(state.supported());
  EXPECT_EQ(state.items().size(), 2);
  EXPECT_EQ(state.message(), QStringLiteral("5"));
  answerDataOnce(kMavuPageContentScript, {{QStringLiteral("items"), QJsonArray()},
                                          {QStringLiteral("supported"), true},
                                          {QStringLiteral("has_more"), true}});
  mavuWait(state.fetch());
  EXPECT_FALSE(state.hasMore());
  EXPECT_EQ(state.page(), 0);
  // This answer carried no message, so the earlier note is cleared rather than left standing.
  EXPECT_FALSE(state.message());
  // Failures keep the items and say what went wrong.
  answerDataOnce(kMavuPageContentScript, {{QStringLiteral("items"), "none"}});
  mavuWait(state.fetch());
  EXPECT_EQ(state.message(), QStringLiteral("API не вернул items."));
  // Still ids 1 and 2: neither the empty page nor the malformed answer removed them.
  EXPECT_EQ(state.items().size(), 2);
  EXPECT_FALSE(state.loading());
  answerRawOnce(kMavuPageContentScript, 404, "<html/>");
  mavuWait(state.fetch());
  EXPECT_EQ(state.message(), QStringLiteral("PHP API не найден на сервере Mavu."));
}

TEST_F(CatalogueContent, AClosedSectionDropsItsAnswer) {
  using namespace std::chrono_literals;
  gateway.setFault(kMavuPageContentScript, MavuGatewayFault::holdHeaders(300ms));
  auto state = std::make_unique<MavuCatalogContentState>(
      client(), entry(1), QStringLiteral("pages"), QStringLiteral("videos"));
  // The counter is static and runs on across tests, while each test's gateway starts with no
  // calls, so it is read before the first request.
  const quint64 ended = MavuCatalogClient::endedRequests();
  state->start();
  state.reset();
  // Without this wait everyCallEnded could compare zero ended requests with zero calls and hold at
  // once.
  ASSERT_TRUE(waitFor([&] { return gateway.callsTo(kMavuPageContentScript).size() == 1; }));
  // The held answer comes to a task whose state is gone.
  ASSERT_TRUE(everyCallEnded(ended));
}

TEST_F(CatalogueContent, EntryPageKeepsTheListsCopyOnFailure) {
  const MavuCatalogEntry listEntry = entry(15);
  MavuCatalogDetailState state(client(), listEntry, true);
  answerDataOnce(kMavuCatalogScript, {{QStringLiteral("items"), QJsonArray()}});
  mavuWait(state.reload());
  // A successful answer without the entry counts as a failure too.
  EXPECT_EQ(state.failure(), QStringLiteral("Нет данных записи."));
  EXPECT_EQ(state.shownEntry(), listEntry);
  gateway.state(QStringLiteral("catalogue"))
      .insert(
          QStringLiteral("groups"),
          QJsonArray{QJsonObject{{QStringLiteral("id"), 15}, {QStringLiteral("title"), "Новое"}}});
  mavuWait(state.reload());
  EXPECT_FALSE(state.failure());
  EXPECT_EQ(state.shownEntry().title, QStringLiteral("Новое"));
  EXPECT_EQ(gateway.callsTo(kMavuCatalogScript).last().httpTarget,
            "/mavu_catalog_api.php?type=groups&id=15");
  answerRawOnce(kMavuCatalogScript, 500, R"({"status":"error","message":"Сбой"})");
  mavuWait(state.reload());
  EXPECT_EQ(state.failure(), QStringLiteral("Сбой"));
  // The fallback is the last entry loaded, not the list's older copy titled "Клуб".
  EXPECT_EQ(state.shownEntry().title, QStringLiteral("Новое"));
  state.selectSection(1);
  EXPECT_EQ(state.sectionIdentity(), QStringLiteral("groups:15:1"));
}

}  // namespace
