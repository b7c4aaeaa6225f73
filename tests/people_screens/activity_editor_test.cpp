// The activity status editor's state against the local gateway: the chosen
// status from the catalogue and the custom text, the search, saving, clearing
// and the failures that keep the sheet open.
#include <QJsonArray>
#include <QObject>
#include <QtTest/QTest>

#include "operations_fixture.h"
#include "screens/people/mavu_activity_editor_state.h"
#include "support/test_wait_until.h"

namespace {

// These tests drive the editor state without any widgets: load a catalogue, select a kind or type
// a text, save, then look at the state, the saved signal and the request the gateway received.
// Loading, saving and clearing all use this one route, so a queued answer goes to whichever
// request comes next, and call counts include both loads and saves. Answers are therefore queued
// right before the step they are meant for. Without a queued answer the gateway replies from its
// own data, which includes the kinds "coffee" and "work".
const QString kActivity = QStringLiteral("mavu/profile/activity");

using mavu::test::waitUntil;

// Kinds and labels are numbered from 0, so catalogue(11) ends with "kind10" and "Статус 10". The
// two flags switch off the whole catalogue or only the custom text.
QJsonObject catalogue(int items, bool enabled = true, bool custom = true) {
  QJsonArray list;
  for (int i = 0; i < items; ++i) {
    list.append(QJsonObject{{"kind", QStringLiteral("kind%1").arg(i)},
                            {"label", QStringLiteral("Статус %1").arg(i)},
                            {"icon", "⭐"}});
  }
  return {{"enabled", enabled}, {"custom_enabled", custom}, {"items", list}};
}

// Keeps the order of the items, so a comparison with its result checks the order as well as the
// content.
QStringList kinds(const QList<MavuActivityStatus>& items) {
  QStringList out;
  for (const MavuActivityStatus& item : items) out.append(item.kind());
  return out;
}

}  // namespace

class ActivityEditor : public OperationsFixture {
 protected:
  void SetUp() override { signInDemo(); }

  // Returns once the loading task has ended, in success or failure, so the checks after it need no
  // further waiting.
  void load(MavuActivityEditorState& editor) {
    auto loading = editor.loadCatalog();
    mavuWait(std::move(loading));
  }
};

// One editor goes through three catalogues in turn. The selection outlives each reload, which is
// why the same choice can stop being valid without a new call to select.
TEST_F(ActivityEditor, TheChosenStatusFollowsCatalogueSelectionAndCustomText) {
  MavuActivityEditorState editor(MavuPeopleOperations(api()), std::nullopt);
  EXPECT_FALSE(editor.chosen()) << "nothing before the catalogue";
  load(editor);
  ASSERT_TRUE(editor.catalog());
  EXPECT_TRUE(editor.customAllowed());
  EXPECT_FALSE(editor.hasCurrent());
  editor.select("coffee");
  ASSERT_TRUE(editor.chosen());
  EXPECT_EQ(editor.chosen()->kind, "coffee");
  EXPECT_EQ(editor.chosen()->text, QString());
  // Selecting a kind the catalogue lacks is accepted, but nothing is chosen and saving stays off.
  editor.select("no-such-kind");
  EXPECT_FALSE(editor.canSave());

  // The custom text counts code points: 60 emoji fit, 61 do not.
  const QString emoji = QStringLiteral("😀");
  struct Case {
    QString text;
    bool valid;
  };
  // This emoji takes two UTF-16 units, so sixty of them have a QString size of 120 and would fail
  // a limit based on size(). Blank text and text with a control character are refused whatever
  // their length.
  const QList<Case> cases = {
      {"  На концерте  ", true},          {"   ", false},      {emoji.repeated(60), true},
      {emoji.repeated(61), false},        {"a\u0007b", false}, {QString("x").repeated(60), true},
      {QString("x").repeated(61), false},
  };
  editor.select("custom");
  for (const Case& c : cases) {
    editor.setCustomText(c.text);
    EXPECT_EQ(editor.canSave(), c.valid) << c.text.toStdString();
  }
  editor.setCustomText("  На концерте  ");
  EXPECT_EQ(editor.chosen()->text, "На концерте") << "sent trimmed";

  // With custom texts off the custom choice gives nothing.
  answerDataOnce(kActivity, catalogue(3, true, false));
  // "custom" is still selected with a valid text, so only the catalogue's flag makes the choice
  // empty.
  load(editor);
  EXPECT_FALSE(editor.customAllowed());
  EXPECT_FALSE(editor.chosen());
  editor.select("kind1");
  EXPECT_TRUE(editor.canSave());

  // A disabled catalogue offers nothing to choose.
  answerDataOnce(kActivity, catalogue(3, false));
  // The answer still carries three items and "kind1" is still selected; the enabled flag overrides
  // both.
  load(editor);
  EXPECT_TRUE(editor.matching().isEmpty());
  EXPECT_FALSE(editor.chosen());
}

TEST_F(ActivityEditor, ACustomStatusOpensSelectedWithItsText) {
  const auto current = MavuActivityStatus::from(
      QJsonObject{{"kind", "custom"}, {"text", "Готовлюсь к концерту"}}, api().siteName());
  ASSERT_TRUE(current);
  // No catalogue is loaded here: the selection and the text come from the status passed to the
  // constructor.
  MavuActivityEditorState editor(MavuPeopleOperations(api()), current);
  EXPECT_TRUE(editor.hasCurrent());
  EXPECT_EQ(editor.selected(), "custom");
  EXPECT_EQ(editor.customText(), "Готовлюсь к концерту");
}

TEST_F(ActivityEditor, TheSearchAppearsAboveTenItemsAndFiltersByTitle) {
  MavuActivityEditorState editor(MavuPeopleOperations(api()), std::nullopt);
  // The two counts sit on either side of the limit, and the last pass leaves the 11 items that the
  // search below works on.
  for (const int count : {10, 11}) {
    answerDataOnce(kActivity, catalogue(count));
    load(editor);
    EXPECT_EQ(editor.searchShown(), count > 10) << count;
  }
  // The query is trimmed and compared without regard to case. "статус 1" is also the start of
  // "Статус 10", hence two matches.
  editor.setSearch("  СТАТУС 1");
  EXPECT_EQ(kinds(editor.matching()), QStringList({"kind1", "kind10"}));
  editor.setSearch("nothing");
  EXPECT_TRUE(editor.matching().isEmpty());
  editor.setSearch(QString());
  EXPECT_EQ(editor.matching().size(), 11);
}

TEST_F(ActivityEditor, SavingAndClearingAreConfirmedByTheServer) {
  MavuActivityEditorState editor(MavuPeopleOperations(api()), std::nullopt);
  load(editor);
  // A list of optionals keeps "no signal" apart from "signal with no status", which is how
  // clearing is reported.
  QList<std::optional<MavuActivityStatus>> saved;
  QObject::connect(&editor, &MavuActivityEditorState::saved,
                   [&](const std::optional<MavuActivityStatus>& status) { saved.append(status); });
  editor.select("custom");
  editor.setCustomText(" Пишу код ");
  // The request is already under way when save returns, so the saving state can be checked before
  // the wait.
  auto saving = editor.save(editor.chosen());
  EXPECT_TRUE(editor.saving());
  EXPECT_FALSE(editor.canClose()) << "Esc is refused while saving";
  mavuWait(std::move(saving));
  ASSERT_EQ(saved.size(), 1);
  const std::optional<MavuActivityStatus> status = saved.at(0);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->text(), "Пишу код");
  EXPECT_EQ(lastCall(kActivity).body, QJsonObject({{"kind", "custom"}, {"text", "Пишу код"}}));
  EXPECT_TRUE(editor.saving()) << "the sheet closes; saving is not reset";

  // A second editor is needed because the first one stays in its saving state after success.
  MavuActivityEditorState clearing(MavuPeopleOperations(api()), status);
  QList<std::optional<MavuActivityStatus>> cleared;
  QObject::connect(
      &clearing, &MavuActivityEditorState::saved,
      [&](const std::optional<MavuActivityStatus>& status) { cleared.append(status); });
  // Saving no status is the way to clear: it is sent as an empty kind and an empty text, not as a
  // request without a body.
  auto removing = clearing.save(std::nullopt);
  mavuWait(std::move(removing));
  ASSERT_EQ(cleared.size(), 1);
  EXPECT_FALSE(cleared.at(0));
  EXPECT_EQ(lastCall(kActivity).body, QJsonObject({{"kind", ""}, {"text", ""}}));
}

TEST_F(ActivityEditor, AFailedSaveKeepsTheChoiceAndA400ReloadsTheCatalogue) {
  struct Case {
    const char* name;
    int status;
    QJsonObject answer;
    bool reloads;
  };
  // In the "unechoed" case the server reports success but returns a null status although "coffee"
  // was sent. The editor must treat that as a failed save.
  const QList<Case> cases = {
      {"400", 400, {{"status", "error"}, {"message", "Неизвестный статус"}}, true},
      {"unechoed",
       200,
       {{"status", "success"}, {"data", QJsonObject{{"activity_status", QJsonValue()}}}},
       false},
      {"500", 500, {{"status", "error"}, {"message", "Сбой"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MavuActivityEditorState editor(MavuPeopleOperations(api()), std::nullopt);
    load(editor);
    editor.select("coffee");
    int saved = 0;
    QObject::connect(&editor, &MavuActivityEditorState::saved, [&] { ++saved; });
    // Counted after the first load, so only the save and a possible reload make the difference.
    const qsizetype calls = callCount(kActivity);
    answerOnce(kActivity, c.answer, c.status);
    auto saving = editor.save(editor.chosen());
    mavuWait(std::move(saving));
    EXPECT_EQ(saved, 0);
    EXPECT_TRUE(editor.saveError());
    EXPECT_FALSE(editor.saving());
    EXPECT_EQ(editor.selected(), "coffee");
    // The save task ends before the reload it started has finished, so the reload needs its own
    // wait.
    if (c.reloads) waitUntil([&] { return !editor.catalogWaiting(); });
    // A 400 adds two calls, the save and the reload; the other failures add only the save.
    EXPECT_EQ(callCount(kActivity), calls + (c.reloads ? 2 : 1));
    // Choosing again clears the error.
    editor.select("work");
    EXPECT_FALSE(editor.saveError());
  }
}

TEST_F(ActivityEditor, AFailedCatalogueLeavesOnlyClearing) {
  answerOnce(kActivity, {{"message", "Сбой"}}, 500);
  const auto current = MavuActivityStatus::from(QJsonObject{{"kind", "work"}}, api().siteName());
  MavuActivityEditorState editor(MavuPeopleOperations(api()), current);
  load(editor);
  EXPECT_TRUE(editor.catalogFailed());
  // "work" is the current kind, yet without a catalogue to find it in there is nothing to save.
  EXPECT_FALSE(editor.canSave());
  EXPECT_TRUE(editor.hasCurrent());
  load(editor);
  EXPECT_FALSE(editor.catalogFailed());
  EXPECT_TRUE(editor.canSave()) << "the current kind is in the catalogue";
}
