// The assistant panel's voice picker on the tour voice over a scripted
// synthesiser: the rows' titles, choosing, listening, reloading and every
// failure's notice, in a real window.
#include <QtCore/QPromise>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>

#include <gtest/gtest.h>

#include "appearance/qstring_printer.h"
#include "gateway/mavu_test_wait.h"
#include "screens/assistant/mavu_assistant_panel.h"
#include "screens/assistant/mavu_assistant_row.h"
#include "screens/assistant/mavu_voice_picker.h"
#include "screens/assistant/mavu_voice_picker_state.h"
#include "services/preferences/mavu_preferences.h"
#include "support/test_paths.h"
#include "tour/scripted_speech.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_snack_bar.h"

namespace {

using std::chrono::milliseconds;
// Milliseconds for QTest::qWaitFor, which returns as soon as its condition holds, so the full
// length is spent only by a wait that fails.
constexpr int kWait = 15000;

// Without a quality the key is left out, not stored empty, so the subtitle is tested on a map that
// lacks it.
QVariantMap voice(const QString& name, const QString& locale, const QString& quality = {}) {
  QVariantMap map{{"name", name}, {"locale", locale}};
  if (!quality.isEmpty()) map.insert("quality", quality);
  return map;
}

// Numbers count only the Russian voices that are not the main one: Anna is 1, "Russian language"
// is the main one and takes no number, so Boris, third in the list, is 2, and Олег is 4 places
// further than Anna but only 3. Emma keeps her own name.
TEST(VoiceRows, TitlesNumberRussianVoicesAndSubtitlesNameTheQuality) {
  // The locales differ in case and separator (ru-RU, ru, ru_RU, RU-ru) because all four must count
  // as Russian, while the subtitle has to show each as it was written.
  const QList<QVariantMap> list = {voice("Anna", "ru-RU"), voice("Russian language", "ru"),
                                   voice("Boris", "ru_RU"), voice("Emma", "en-GB", "High"),
                                   voice("Олег", "RU-ru", "very high")};
  struct Case {
    int index;
    QString title;
    QString subtitle;
    bool russian;
  };
  const Case cases[] = {
      {0, "Русский — голос 1", "ru-RU · системный", true},
      {1, "Русский — основной", "ru · системный", true},
      {2, "Русский — голос 2", "ru_RU · системный", true},
      {3, "Emma", "en-GB · системный · высокое качество", false},
      {4, "Русский — голос 3", "RU-ru · системный · очень высокое качество", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title.toStdString());
    EXPECT_EQ(MavuVoicePickerState::title(list.at(c.index), list), c.title);
    EXPECT_EQ(MavuVoicePickerState::subtitle(list.at(c.index)), c.subtitle);
    EXPECT_EQ(MavuVoicePickerState::isRussian(list.at(c.index)), c.russian);
  }
  // Not in the list, a quality outside the table, no name.
  EXPECT_EQ(MavuVoicePickerState::title(voice("Vera", "ru"), list), "Русский — голос 1");
  EXPECT_EQ(MavuVoicePickerState::subtitle(voice("X", "de", "superb")), "de · системный");
  EXPECT_EQ(MavuVoicePickerState::title(QVariantMap{{"locale", "fr"}}, list), QString());
  // The quality is matched whatever its case.
  EXPECT_EQ(MavuVoicePickerState::subtitle(voice("Low", "ru", "LOW")),
            "ru · системный · базовое качество");
  EXPECT_EQ(MavuVoicePickerState::subtitle(voice("N", "ru", "normal")),
            "ru · системный · обычное качество");
}

class AssistantPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a preferences file of its own, so a voice chosen in one test is not the
    // stored choice of the next.
    MavuPreferences::useFileForTesting(mavu::test::scratchDir() + "/assistant-" +
                                       QString::number(++_count) + ".ini");
    MavuTourVoiceTimings timings;
    // Both limits are twice kWait, so a wait in a test gives up before either of them runs out.
    timings.call = milliseconds(30000);
    timings.preview = milliseconds(30000);
    _voice = std::make_unique<MavuTourVoice>(
        [this] {
          auto s = std::make_unique<ScriptedSynthesiser>();
          // English stands first on purpose: the picker has to put the Russian voices before it,
          // which a list already in order would not show.
          s->installed = {voice("English", "en-US"), voice("Russian", "ru"),
                          voice("Russian female", "ru-RU", "high")};
          // The voice takes ownership on return; this plain pointer only lets the tests script the
          // synthesiser and read its calls, and must not be used once the voice is gone.
          synth = s.get();
          return s;
        },
        [] { return std::make_unique<ScriptedRecogniser>(); }, timings);
    // The synthesiser exists from here on, so the suite can script it.
    mavuWait(_voice->availableLocalVoices());
    window.resize(480, 800);
    window.show();
    // The checks on isVisible() and on keyboard focus mean something only in a window that is
    // really shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  // The sheets go while the voice they were given by reference still exists: members are destroyed
  // after TearDown, in reverse order, so _voice would otherwise go before the window and the
  // sheets in it.
  void TearDown() override {
    for (MavuBottomSheet* sheet : window.findChildren<MavuBottomSheet*>()) delete sheet;
  }

  MavuBottomSheet* openPanel() {
    MavuBottomSheet* sheet = showMavuAssistantPanel(&window, *_voice, [this] { ++tours; });
    panelSheet = sheet;
    return sheet;
  }

  // Searches the live object tree, so a null result means the sheet has been deleted, not just
  // hidden; the tests wait for that to know the picker has closed.
  MavuBottomSheet* pickerSheet() const {
    return window.findChild<MavuBottomSheet*>(QStringLiteral("voicePickerSheet"));
  }

  // Taps "Голос Mavu" and waits for the picker.
  MavuVoicePicker* openPicker() {
    openPanel();
    panelSheet->findChild<MavuAssistantRow*>(QStringLiteral("assistantVoice"))->click();
    // The picker appears only after the voice list has been read, some turns of the event loop
    // after the click. On a timeout the result is null, which each caller must assert before using
    // it.
    if (!QTest::qWaitFor([this] { return pickerSheet() != nullptr; }, kWait)) return nullptr;
    return pickerSheet()->findChild<MavuVoicePicker*>();
  }

  // The name keeps other assistant rows out. The tests use a row's index as its place in the
  // picker's voice list.
  QList<MavuAssistantRow*> rows(MavuVoicePicker* picker) const {
    return picker->findChildren<MavuAssistantRow*>(QStringLiteral("voiceRow"));
  }

  // An earlier notice may still be a child of the window, so the last bar found counts as the
  // current one.
  QString snackText() const {
    const QList<MavuSnackBar*> bars = window.findChildren<MavuSnackBar*>();
    return bars.isEmpty() ? QString() : bars.last()->text();
  }

  bool waitForSnack(const QString& text) {
    return QTest::qWaitFor([&] { return snackText() == text; }, kWait);
  }

  // Static because GoogleTest builds a new fixture object for each test; a plain member would
  // restart and give every test the same file name.
  static inline int _count = 0;
  QWidget window;
  ScriptedSynthesiser* synth = nullptr;
  std::unique_ptr<MavuTourVoice> _voice;
  // Becomes null by itself when the sheet is deleted, which is how the tests see that the panel
  // has closed.
  QPointer<MavuBottomSheet> panelSheet;
  int tours = 0;
};

TEST_F(AssistantPanelTest, ThePickerListsTheVoicesAndAChoiceClosesItWithANotice) {
  // Read before the picker opens and with fresh preferences, so this is the voice in use without
  // any choice by the user; the marked row must be the same one.
  const std::optional<QString> selected = mavuWait(_voice->selectedVoiceId());
  ASSERT_TRUE(selected);
  MavuVoicePicker* picker = openPicker();
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->findChild<QLabel*>(QStringLiteral("voicePickerEmpty"))->isVisible(), false);
  const QList<MavuAssistantRow*> shown = rows(picker);
  ASSERT_EQ(shown.size(), 3);
  // The tour voice's order: Russian voices first.
  EXPECT_EQ(shown.at(0)->title(), "Русский — голос 1");
  EXPECT_EQ(shown.at(1)->title(), "Русский — голос 2");
  EXPECT_EQ(shown.at(1)->subtitle(), "ru-RU · системный · высокое качество");
  EXPECT_EQ(shown.at(2)->title(), "English");
  // Stays -1 when no row is marked, and the assertion below then stops the test before it is used
  // as an index.
  int marked = -1;
  for (int i = 0; i < shown.size(); ++i) {
    if (shown.at(i)->marked()) marked = i;
  }
  const QList<QVariantMap> voices = picker->state().voices();
  ASSERT_GE(marked, 0);
  EXPECT_EQ(MavuTourVoice::voiceId(voices.at(marked)), *selected);

  // The play button listens without choosing.
  const QList<MavuIconButton*> plays =
      picker->findChildren<MavuIconButton*>(QStringLiteral("voicePlay"));
  ASSERT_EQ(plays.size(), 3);
  EXPECT_EQ(plays.at(2)->toolTip(), "Прослушать голос");
  plays.at(2)->click();
  // The scripted synthesiser logs each utterance as "speak:" and its text. Filtering leaves out
  // the voice, pitch and rate calls that may surround it.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return synth->calls.filter(QStringLiteral("speak:")).size() == 1; }, kWait));
  EXPECT_EQ(mavuWait(_voice->selectedVoiceId()), selected);

  // Taken before the click, since choosing closes the picker.
  const QString chosen = MavuTourVoice::voiceId(voices.at(2));
  shown.at(2)->click();
  ASSERT_TRUE(waitForSnack("Выбран голос English."));
  ASSERT_TRUE(QTest::qWaitFor([this] { return pickerSheet() == nullptr; }, kWait));
  // A choice has to reach both the synthesiser and the stored preferences, and closes only the
  // picker: the panel beneath it stays open.
  EXPECT_TRUE(synth->calls.contains("voice:" + chosen));
  EXPECT_EQ(MavuPreferences::value(MavuTourVoice::kVoiceKey).toString(), chosen);
  EXPECT_TRUE(panelSheet && panelSheet->isOpen());
}

TEST_F(AssistantPanelTest, EachFailureHasItsNoticeAndKeepsWhatWasShown) {
  // The list cannot be read: no picker opens.
  synth->listFails = true;
  openPanel();
  panelSheet->findChild<MavuAssistantRow*>(QStringLiteral("assistantVoice"))->click();
  ASSERT_TRUE(waitForSnack("Не удалось загрузить список голосов."));
  EXPECT_EQ(pickerSheet(), nullptr);
  // openPicker() opens a panel of its own, so the first one is removed to keep a single panel in
  // the window.
  delete panelSheet;

  synth->listFails = false;
  MavuVoicePicker* picker = openPicker();
  ASSERT_TRUE(picker);
  // A refused choice leaves the picker open.
  synth->setVoiceFails = true;
  rows(picker).at(0)->click();
  ASSERT_TRUE(waitForSnack("Не удалось выбрать этот голос."));
  EXPECT_NE(pickerSheet(), nullptr);

  // A failed reload keeps the old list.
  synth->listFails = true;
  picker->findChild<MavuButton*>(QStringLiteral("voicePickerRefresh"))->click();
  ASSERT_TRUE(waitForSnack("Не удалось обновить список голосов."));
  // The notice may show before the reload has ended, so the rows are counted only once the state
  // has left refreshing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !picker->state().refreshing(); }, kWait));
  EXPECT_EQ(rows(picker).size(), 3);
}

TEST_F(AssistantPanelTest, WhileTheListReloadsNothingInThePickerActs) {
  MavuVoicePicker* picker = openPicker();
  ASSERT_TRUE(picker);
  // Holds the reload halfway: the synthesiser's voices() waits on this future until finish() is
  // called. It is set after openPicker(), so the picker's first list is not held.
  QPromise<void> gate;
  gate.start();
  synth->listHold = gate.future();
  // A fourth voice, so that the rows after the reload can be told from the three shown before it.
  synth->installed.append(voice("Russian language", "ru"));
  auto* refresh = picker->findChild<MavuButton*>(QStringLiteral("voicePickerRefresh"));
  refresh->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return picker->state().refreshing(); }, kWait));
  EXPECT_TRUE(picker->findChild<QProgressBar*>()->isVisible());
  EXPECT_FALSE(refresh->isEnabled());
  for (MavuAssistantRow* row : rows(picker)) EXPECT_FALSE(row->isEnabled());
  for (MavuIconButton* play : picker->findChildren<MavuIconButton*>(QStringLiteral("voicePlay")))
    EXPECT_FALSE(play->isEnabled());
  // Even a call that gets past the disabled row does nothing.
  const qsizetype before = synth->calls.size();
  // Reading the list leaves no entry in the synthesiser's calls, so the count can grow only if
  // select or preview reaches it.
  mavuWait(picker->state().select(picker->state().voices().at(0)));
  mavuWait(picker->state().preview(picker->state().voices().at(0)));
  EXPECT_EQ(synth->calls.size(), before);

  gate.finish();
  // The reload already waiting holds its own copy of the future, so clearing this affects only
  // later lists.
  synth->listHold.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !picker->state().refreshing(); }, kWait));
  EXPECT_FALSE(picker->findChild<QProgressBar*>()->isVisible());
  EXPECT_TRUE(refresh->isEnabled());
  const QList<MavuAssistantRow*> shown = rows(picker);
  // The order is ru "Russian", ru "Russian language", ru-RU "Russian female", then English. The
  // new voice is the main one and takes no number, so the third row is still voice 2.
  ASSERT_EQ(shown.size(), 4);
  // In the voice's order: by locale, then by name.
  EXPECT_EQ(shown.at(0)->title(), "Русский — голос 1");
  EXPECT_EQ(shown.at(1)->title(), "Русский — основной");
  EXPECT_EQ(shown.at(2)->title(), "Русский — голос 2");
  for (MavuAssistantRow* row : shown) EXPECT_TRUE(row->isEnabled());
}

TEST_F(AssistantPanelTest, AnEmptyListShowsTheHintAndKeepsTheRefreshButton) {
  // An empty list is not a failure: unlike listFails, it still opens the picker, which then
  // explains what to install.
  synth->installed.clear();
  MavuVoicePicker* picker = openPicker();
  ASSERT_TRUE(picker);
  auto* hint = picker->findChild<QLabel*>(QStringLiteral("voicePickerEmpty"));
  EXPECT_TRUE(hint->isVisible());
  EXPECT_EQ(hint->text(),
            "На этом компьютере не найден русский голос. Установите русский голос espeak-ng "
            "(пакет espeak-ng-data).");
  EXPECT_TRUE(rows(picker).isEmpty());
  auto* refresh = picker->findChild<MavuButton*>(QStringLiteral("voicePickerRefresh"));
  EXPECT_TRUE(refresh->isVisible());
  // With no rows to take it, the keyboard focus lands on the one button that can help.
  EXPECT_TRUE(refresh->hasFocus());
}

TEST_F(AssistantPanelTest, TabWalksRowsAndPlayButtonsThenTheTourClosesThePanel) {
  MavuVoicePicker* picker = openPicker();
  ASSERT_TRUE(picker);
  const QList<MavuAssistantRow*> shown = rows(picker);
  const QList<MavuIconButton*> plays =
      picker->findChildren<MavuIconButton*>(QStringLiteral("voicePlay"));
  // The walk starts from the first row, so the focus must have arrived there before the first Tab;
  // the expected order therefore begins with that row's play button.
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown.at(0)->hasFocus(); }, kWait));
  const QList<QWidget*> order = {
      plays.at(0), shown.at(1),
      plays.at(1), shown.at(2),
      plays.at(2), picker->findChild<MavuButton*>(QStringLiteral("voicePickerRefresh"))};
  for (QWidget* next : order) {
    // Each key goes to whatever holds the focus, as in real use, and the assertion stops the walk
    // at the first wrong step instead of repeating the error down the list.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), next)
        << QApplication::focusWidget()->objectName().toStdString() << " after "
        << order.indexOf(next);
  }
  // Escape closes the picker, the panel stays.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([this] { return pickerSheet() == nullptr; }, kWait));
  ASSERT_TRUE(panelSheet);
  // The focus returns to the row that opened the picker, so the keyboard user continues from the
  // same place.
  EXPECT_EQ(QApplication::focusWidget(),
            panelSheet->findChild<MavuAssistantRow*>(QStringLiteral("assistantVoice")));
  EXPECT_EQ(tours, 0);
  panelSheet->findChild<MavuButton*>(QStringLiteral("assistantTour"))->click();
  // The tour callback runs within the click itself, whereas the sheet's deletion comes later and
  // has to be waited for.
  EXPECT_EQ(tours, 1);
  ASSERT_TRUE(QTest::qWaitFor([this] { return panelSheet.isNull(); }, kWait));
}

}  // namespace
