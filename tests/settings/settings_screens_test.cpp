// The settings pages against the local gateway: loads, faults and slow
// answers, the browser hand-off, the language switch and the keyboard pages.
#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QDesktopServices>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

#include "l10n/mavu_language_preferences.h"
#include "l10n/mavu_localizations.h"
#include "l10n/mavu_text.h"
#include "mavu_settings_demo.h"
#include "operations_fixture.h"
#include "screens/settings/mavu_account_settings.h"
#include "screens/settings/mavu_design_preview.h"
#include "screens/settings/mavu_interface_settings.h"
#include "screens/settings/mavu_keyboard_settings_screen.h"
#include "screens/settings/mavu_language_settings.h"
#include "screens/settings/mavu_profile_template_settings.h"
#include "screens/settings/mavu_settings_rows.h"
#include "screens/settings/mavu_settings_screen.h"
#include "screens/settings/mavu_settings_texts.h"
#include "screens/settings/mavu_updates_screen.h"
#include "screens/settings/mavu_verification_screen.h"
#include "services/appearance/mavu_appearance.h"
#include "services/appearance/mavu_keyboard_preferences.h"
#include "services/appearance/mavu_profile_template.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_http_client.h"
#include "services/preferences/mavu_preferences.h"
#include "services/session/mavu_services.h"
#include "support/test_paths.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_app_bar.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_slider.h"
#include "widgets/common/mavu_snack_bar.h"

using namespace std::chrono_literals;

namespace {

// In milliseconds, and an upper limit: the signal waits and qWaitFor return as soon as their
// condition holds, so a larger value slows down failing runs alone.
constexpr int kSettingsScreensWait = 5000;

// Records the addresses handed to the browser.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> urls;
 public Q_SLOTS:
  // QDesktopServices finds this slot by the name "open" at run time. Renaming it still compiles,
  // but the hand-off would then record nothing.
  void open(const QUrl& url) { urls.append(url); }
};

// Searches from the top-level window, so a bar is found whether it hangs under the page or beside
// it. For a page without a parent, window() is the page itself. Hidden bars count too, so a text
// found here may come from an earlier step.
QStringList snackTexts(QWidget* page) {
  QStringList texts;
  for (MavuSnackBar* bar : page->window()->findChildren<MavuSnackBar*>()) texts << bar->text();
  return texts;
}

// The settings objects behind these pages are process-wide singletons, so the constructor points
// them at fresh storage and resets them before a test body runs. Tests that change further global
// state put it back themselves.
class SettingsScreens : public OperationsFixture {
 protected:
  SettingsScreens() {
    // Counts the tests of this process, giving settings_1, settings_2 and so on, so no test reads
    // a preferences.ini left by the one before it.
    static int run = 0;
    folder = QDir(mavu::test::scratchDir()).filePath(QStringLiteral("settings_%1").arg(++run));
    QDir().mkpath(folder);
    // Goes before the resets and before the services are made, so what they store from here on
    // lands in this test's folder.
    MavuPreferences::useFileForTesting(QDir(folder).filePath("preferences.ini"));
    MavuKeyboardPreferences::instance().resetForTesting();
    MavuKeyboardPreferences::instance().setPhotoDirectoryForTesting(folder);
    MavuProfileTemplate::instance().resetForTesting();
    MavuAppearance::instance().resetForTesting();
    services = MavuServices::make(options());
    navigation = std::make_shared<MavuSettingsNavigation>();
    // Stands in for real navigation: a pushed page is kept, not shown. Both lists grow together,
    // so the same index in pushed and bottomMarks describes one push. The lambda captures the
    // fixture and must not run after it is gone.
    navigation->push = [this](QWidget* page, bool bottom) {
      pushed.append(page);
      bottomMarks.append(bottom);
    };
  }
  ~SettingsScreens() override {
    // The fixture owns the pushed pages. Deleting them in the destructor body means they go while
    // services and navigation still exist, since members are destroyed after the body.
    qDeleteAll(pushed);
    // The picker is static and outlives the page, and the keyboard test installs one that refers
    // to a local variable. Clearing it keeps later tests from calling into a dead stack frame.
    MavuKeyboardStyleSettings::setImagePicker({});
  }

  // An empty result means success. A failing ASSERT here returns from this helper alone, so the
  // calling test is marked as failed but still runs on.
  void signIn() {
    MavuSessionOperations session(services->api());
    ASSERT_FALSE(mavuWait(session.signIn("demo", "mavu-demo")).has_value());
  }

  QString folder;
  std::shared_ptr<MavuServices> services;
  MavuSettingsNavigationRef navigation;
  QList<QWidget*> pushed;
  QList<bool> bottomMarks;
};

}  // namespace

TEST_F(SettingsScreens, HubHasEightCardsAndPushesEachPage) {
  MavuSettingsScreen hub(services, navigation);
  ASSERT_EQ(hub.cards().size(), 8);
  EXPECT_EQ(hub.cards()[0]->text(), QStringLiteral("Аккаунт и безопасность"));
  EXPECT_EQ(hub.cards()[2]->subtitle(), QStringLiteral("Русский"));
  // The hub is built signed out; the session is opened before the clicks, so the pages they create
  // find a signed-in user.
  signIn();
  for (int i = 0; i < 8; ++i) hub.cards()[i]->click();
  ASSERT_EQ(pushed.size(), 8);
  // Cards are clicked in order, so positions here equal card numbers: the single true belongs to
  // card 3, the verification page.
  EXPECT_EQ(bottomMarks, (QList<bool>{false, false, false, true, false, false, false, false}));
  EXPECT_EQ(pushed[3]->objectName(), QStringLiteral("verificationScreen"));
  for (int i : {6, 7}) {
    auto* line = pushed[i]->findChild<QLabel*>(QStringLiteral("pendingLine"));
    ASSERT_NE(line, nullptr);
  }
}

TEST_F(SettingsScreens, UpdatesShowTheReleaseAndKeepItOnFailure) {
  auto screen = std::make_unique<MavuUpdatesScreen>(services);
  QSignalSpy checked(screen.get(), &MavuUpdatesScreen::checked);
  EXPECT_EQ(screen->statusTitle()->text(), QStringLiteral("Проверяем обновления…"));
  EXPECT_FALSE(screen->checkButton()->isEnabled());
  // The constructor has already started a check, as the texts above show, but its request is
  // expected not to be counted yet. The later before + 1 is that request, which leaves no room for
  // one from the extra check() below.
  const int before = gateway.callsTo("mavu/app/version").size();
  screen->check();  // while one runs: nothing
  ASSERT_TRUE(checked.wait(kSettingsScreensWait));
  EXPECT_EQ(gateway.callsTo("mavu/app/version").size(), before + 1);
  EXPECT_EQ(screen->status(), MavuUpdatesScreen::Status::Unknown);
  EXPECT_EQ(screen->statusDetail()->text(), QStringLiteral("2.4.1 · сборка 240"));
  // A row is a pair of tag and text, and a note without a known tag has an empty first part. In
  // the second row the tag is recognised while the word with its colon also stands as the text.
  const auto rows = screen->noteRows();
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[0], qMakePair(QStringLiteral("Добавлено"),
                               QStringLiteral("голосовые сообщения в группах")));
  EXPECT_EQ(rows[1], qMakePair(QStringLiteral("Исправлено"), QStringLiteral("Исправлено:")));
  EXPECT_EQ(rows[2].first, QString());
  EXPECT_EQ(screen->checkButton()->text(), QStringLiteral("Проверить обновления"));

  gateway.setFault("mavu/app/version", MavuGatewayFault::httpStatus(500));
  screen->checkButton()->click();
  ASSERT_TRUE(checked.wait(kSettingsScreensWait));
  EXPECT_EQ(screen->status(), MavuUpdatesScreen::Status::Failed);
  EXPECT_EQ(screen->statusTitle()->text(), QStringLiteral("Не удалось проверить обновления"));
  EXPECT_EQ(screen->checkButton()->text(), QStringLiteral("Повторить проверку"));
  // The three rows come from the earlier successful check; a failed one changes the title and the
  // button but leaves the notes in place.
  EXPECT_EQ(screen->noteRows().size(), 3);
  gateway.clearFaults();

  // With the fault cleared, a missing release is a successful answer, not a failure. It has its
  // own title and, unlike the 500 before it, empties the notes.
  gateway.state("settings").remove("release");
  screen->check();
  ASSERT_TRUE(checked.wait(kSettingsScreensWait));
  EXPECT_EQ(screen->statusTitle()->text(), QStringLiteral("Обновления пока не опубликованы"));
  EXPECT_TRUE(screen->noteRows().isEmpty());

  // Leaving during a slow check drops its answer.
  gateway.setFault("mavu/app/version", MavuGatewayFault::holdHeaders(300ms));
  // The 300 ms hold guarantees that the request is still open when the page is destroyed on the
  // next step.
  screen->check();
  screen.reset();
  // The dropped answer arrives after the page has gone and touches nothing.
  ASSERT_TRUE(QTest::qWaitFor([this] { return services->api().httpClient().runningCount() == 0; },
                              kSettingsScreensWait));
}

TEST(UpdatesNotes, TagsAreCaseSensitiveWholeWords) {
  // Spaces on both sides of the colon are dropped: "Улучшено :  звук" gives "звук". The next two
  // notes get an empty tag, one for its small first letter, the other for having no colon.
  EXPECT_EQ(MavuUpdatesScreen::splitNote("Улучшено :  звук").second, QStringLiteral("звук"));
  EXPECT_EQ(MavuUpdatesScreen::splitNote("добавлено: x").first, QString());
  EXPECT_EQ(MavuUpdatesScreen::splitNote("Добавлено без двоеточия").first, QString());
}

TEST_F(SettingsScreens, VerificationAppliesOnceAndKeepsTheDialogWhileSending) {
  signIn();
  // The page starts loading in its constructor. Attaching the spy right afterwards is early
  // enough, because the answer needs the event loop, which first runs inside wait().
  MavuVerificationScreen page(services, navigation);
  QSignalSpy loaded(&page, &MavuVerificationScreen::loaded);
  ASSERT_TRUE(loaded.wait(kSettingsScreensWait));
  ASSERT_NE(page.applyButton("critic"), nullptr);  // -1: may apply again
  EXPECT_EQ(page.applyButton("singer"), nullptr);  // under review
  ASSERT_NE(page.applyButton("profile"), nullptr);

  // The browser hand-off.
  UrlCatcher catcher;
  // The handler is global for the scheme and holds a plain pointer to the catcher, so it is
  // removed straight after the click, before the catcher goes out of scope.
  QDesktopServices::setUrlHandler("https", &catcher, "open");
  page.applyButton("profile")->click();
  QDesktopServices::unsetUrlHandler("https");
  ASSERT_EQ(catcher.urls.size(), 1);
  EXPECT_EQ(catcher.urls[0].toString(), QStringLiteral("https://127.0.0.1/settings/verification"));

  MavuProfessionalApplication* dialog = nullptr;
  QObject::connect(&page, &MavuVerificationScreen::applicationOpened, &page,
                   [&dialog](MavuProfessionalApplication* opened) { dialog = opened; });
  page.applyButton("critic")->click();
  // The signal is emitted inside click(), so the pointer is already set here without running the
  // event loop.
  ASSERT_NE(dialog, nullptr);
  dialog->message()->setPlainText(QString(2100, QLatin1Char('a')));
  // 2100 characters go in through setPlainText, not by typing, and 2000 remain, so the limit acts
  // on the document and not on key presses.
  EXPECT_EQ(dialog->message()->toPlainText().size(), 2000);  // a paste is cut too
  // The hold keeps the sending open long enough for the second click, reject() and close() to meet
  // a dialog that is still busy.
  gateway.setFault("mavu/profile/verification", MavuGatewayFault::holdHeaders(300ms));
  QSignalSpy finished(dialog, &MavuProfessionalApplication::sendFinished);
  dialog->sendButton()->click();
  dialog->sendButton()->click();  // a quick second tap sends nothing more
  EXPECT_TRUE(dialog->sending());
  EXPECT_EQ(dialog->sendButton()->text(), QStringLiteral("Отправляем…"));
  dialog->reject();  // Esc and the close button while sending
  dialog->close();
  EXPECT_TRUE(dialog->isVisible());
  // The request in flight is already held; clearing now lets the reload that follows it be
  // answered without delay.
  gateway.clearFaults();
  ASSERT_TRUE(finished.wait(kSettingsScreensWait));
  EXPECT_EQ(finished.first().first().toBool(), true);
  // wait() counts only emissions that come after it starts. This works because the reload needs a
  // round trip of its own after sendFinished.
  ASSERT_TRUE(loaded.wait(kSettingsScreensWait));  // one reload after success
  // Reading and applying share one path: the first load, one application and one reload make 3. A
  // second application from the quick second click would make 4.
  EXPECT_EQ(gateway.callsTo("mavu/profile/verification").size(), 3);
  // The status went from -1, where applying is offered, to 0, where the button is gone.
  EXPECT_EQ(page.record()->criticStatus, 0);
  EXPECT_EQ(page.applyButton("critic"), nullptr);
}

TEST_F(SettingsScreens, VerificationFollowsTheLatestLoadAndShowsRefusals) {
  signIn();
  MavuVerificationScreen page(services, navigation);
  QSignalSpy loaded(&page, &MavuVerificationScreen::loaded);
  ASSERT_TRUE(loaded.wait(kSettingsScreensWait));
  // A slow old load and a quick new one: only the new one is shown.
  ASSERT_FALSE(page.record()->verified);
  // The gate holds the answer until release(), so the order of the two answers is fixed by the
  // test and not by timing. The held body says verified is true, unlike the real state, so a wrong
  // overwrite would show.
  auto gate = std::make_shared<MavuGatewayGate>();
  MavuGatewayFault old = MavuGatewayFault::held(
      gate, 200,
      QJsonObject{{"status", "success"},
                  {"data", QJsonObject{{"enabled", true}, {"verified", true}}}});
  // Just the first refresh takes the held answer; the second passes to the gateway's normal one.
  old.times = 1;
  gateway.setFault("mavu/profile/verification", old);
  // Cleared before both refreshes, so the final count of 1 covers the two of them: the outdated
  // load neither replaces the record nor emits loaded.
  loaded.clear();
  page.refresh();
  // Unlike check() on the updates page, a refresh during a running load is not ignored but takes
  // over from it.
  page.refresh();
  ASSERT_TRUE(loaded.wait(kSettingsScreensWait));
  EXPECT_FALSE(page.record()->verified);
  gate->release();
  // The old answer has arrived once no exchange runs; it replaced nothing.
  ASSERT_TRUE(QTest::qWaitFor([this] { return services->api().httpClient().runningCount() == 0; },
                              kSettingsScreensWait));
  QCoreApplication::processEvents();
  EXPECT_FALSE(page.record()->verified);
  EXPECT_EQ(loaded.size(), 1);

  // The gateway refuses with this text, and the dialog shows the same words unchanged in its error
  // label. The dialog stays usable, with the send button enabled for another try.
  gateway.state("settings").insert("refuse_applications", "Заявки временно не принимаются");
  MavuProfessionalApplication* dialog = nullptr;
  QObject::connect(&page, &MavuVerificationScreen::applicationOpened, &page,
                   [&dialog](MavuProfessionalApplication* opened) { dialog = opened; });
  page.applyButton("critic")->click();
  ASSERT_NE(dialog, nullptr);
  QSignalSpy finished(dialog, &MavuProfessionalApplication::sendFinished);
  dialog->send();
  ASSERT_TRUE(finished.wait(kSettingsScreensWait));
  EXPECT_EQ(dialog->errorLabel()->text(), QStringLiteral("Заявки временно не принимаются"));
  EXPECT_TRUE(dialog->sendButton()->isEnabled());
  loaded.clear();
  dialog->cancelButton()->click();  // cancelling reloads nothing
  QCoreApplication::processEvents();
  // Both checks are needed: a reload that had just started would not have emitted loaded yet, but
  // it would be counted as a running exchange.
  EXPECT_EQ(services->api().httpClient().runningCount(), 0);
  EXPECT_TRUE(loaded.isEmpty());

  gateway.setFault("mavu/profile/verification", MavuGatewayFault::httpStatus(500));
  page.refresh();
  ASSERT_TRUE(loaded.wait(kSettingsScreensWait));
  EXPECT_TRUE(page.failed());
  // The page itself was never shown, so isVisible() would be false in any case; isVisibleTo asks
  // whether the button would appear along with the page.
  EXPECT_TRUE(page.retryButton()->isVisibleTo(&page));
}

TEST_F(SettingsScreens, AccountKeepsTheLinkWhenARefreshFails) {
  signIn();
  MavuAccountSettings page(services, navigation);
  // Checked before the event loop runs, while the load started by the constructor is still waiting
  // for its answer.
  EXPECT_EQ(page.statusLabel()->text(), QStringLiteral("Проверяем состояние привязки…"));
  EXPECT_EQ(page.button()->text(), QStringLiteral("Загрузка…"));
  QSignalSpy loaded(&page, &MavuAccountSettings::loaded);
  ASSERT_TRUE(loaded.wait(kSettingsScreensWait));
  EXPECT_EQ(page.linked(), true);
  // The 503 hits the second load. The link learned from the first answer must survive it, with the
  // error shown next to it and the button offering a refresh.
  gateway.setFault("auth/google_link_status", MavuGatewayFault::httpStatus(503));
  page.button()->click();
  ASSERT_TRUE(loaded.wait(kSettingsScreensWait));
  EXPECT_EQ(page.linked(), true);
  EXPECT_FALSE(page.errorLabel()->text().isEmpty());
  EXPECT_EQ(page.button()->text(), QStringLiteral("Обновить статус"));
}

TEST_F(SettingsScreens, TemplateSaveAfterClosingStillPublishes) {
  signIn();
  auto page = std::make_unique<MavuProfileTemplateSettings>(services, navigation);
  QSignalSpy loaded(page.get(), &MavuProfileTemplateSettings::loaded);
  ASSERT_TRUE(loaded.wait(kSettingsScreensWait));
  EXPECT_EQ(page->selected(), QStringLiteral("wide_cover"));
  // Set after the first load because reading and saving use the same path; an earlier fault would
  // delay the read instead.
  gateway.setFault("mavu/profile/preferences", MavuGatewayFault::holdHeaders(200ms));
  page->cards()[2]->click();
  page->cards()[3]->click();  // ignored while the first save runs
  // Created after the clicks but before the event loop runs again, so the held save cannot have
  // been published yet.
  QSignalSpy published(&MavuProfileTemplate::instance(), &MavuProfileTemplate::changed);
  // The page goes while its save is held. The result must therefore reach the MavuProfileTemplate
  // singleton without passing through the page.
  page.reset();
  ASSERT_TRUE(published.wait(kSettingsScreensWait));
  // "compact" belongs to card 2, which shows that the click on card 3 did not replace the running
  // save.
  EXPECT_EQ(MavuProfileTemplate::instance().selected(), QStringLiteral("compact"));
  EXPECT_EQ(gateway.callsTo("mavu/profile/preferences").size(), 2);  // the read and one save
}

TEST_F(SettingsScreens, LanguageFailureSpeaksTheOldLanguage) {
  // The application's followers of the language, as the start installs them.
  MavuLocaleController::instance().install();
  MavuThemeController::instance().install();
  MavuLanguagePreferences::instance().resetForTesting();
  // Selected and stored while the file is still writable, so the failure below has a language
  // other than Russian to fall back to.
  ASSERT_TRUE(mavuWait(MavuLanguagePreferences::instance().select("en")));
  MavuLanguageSettings page(navigation);
  page.show();
  EXPECT_EQ(page.entry("system")->text(), QStringLiteral("System language"));
  // A settings path under a plain file cannot be written.
  QFile plain(QDir(folder).filePath("plain"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  MavuPreferences::useFileForTesting(QDir(folder).filePath("plain/preferences.ini"));
  QSignalSpy stored(&page, &MavuLanguageSettings::stored);
  // Returns two flags, whether the signal came and what it reported, because a timeout and a
  // reported failure would otherwise both read as false. It accepts a signal emitted inside the
  // click, and takeFirst empties the spy for the next call.
  const auto finished = [&stored] {
    const bool ok = !stored.isEmpty() || stored.wait(kSettingsScreensWait);
    const bool result = ok && stored.takeFirst().first().toBool();
    return std::make_pair(ok, result);
  };
  page.entry("kk")->click();
  auto [ended, ok] = finished();
  ASSERT_TRUE(ended);
  EXPECT_FALSE(ok);
  // The message is in English though Kazakh was clicked: a choice that could not be stored does
  // not take effect.
  EXPECT_TRUE(snackTexts(&page).contains(
      QStringLiteral("Could not save the app language. Please try again.")));

  MavuPreferences::useFileForTesting(QDir(folder).filePath("preferences.ini"));
  page.entry("kk")->click();
  std::tie(ended, ok) = finished();
  ASSERT_TRUE(ended);
  EXPECT_TRUE(ok);
  // The same page object now shows Kazakh, so its entries and title follow the language without
  // being rebuilt by the test.
  EXPECT_EQ(page.entry("system")->text(), QStringLiteral("Жүйе тілі"));
  EXPECT_EQ(page.appBar()->title(), QStringLiteral("Қолданба тілдері"));
  // The language singleton outlives this test, and other tests compare Russian texts, so it is set
  // back here.
  mavuWait(MavuLanguagePreferences::instance().select("ru"));
}

namespace {

// Builds a plain square picture in memory; the buffer writes straight into bytes, which is
// complete once save() returns.
QByteArray pngOf(int side) {
  QImage image(side, side, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Pads the data with zero bytes up to exactly size, which must not be below the data's own length.
// A PNG carries its own end mark, so the padding leaves the picture readable. The file is flushed
// and closed as QFile goes out of scope on return.
QString writeFile(const QString& folder, const QString& name, QByteArray bytes, qint64 size) {
  bytes.append(QByteArray(size - bytes.size(), '\0'));
  const QString path = QDir(folder).filePath(name);
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(bytes);
  return path;
}

}  // namespace

TEST_F(SettingsScreens, KeyboardPhotoHasASizeCapAndDragsStore) {
  MavuKeyboardPreferences& prefs = MavuKeyboardPreferences::instance();
  mavuWait(prefs.load());
  MavuKeyboardStyleSettings page(navigation);
  page.resize(500, 900);
  page.show();
  QSignalSpy done(&page, &MavuKeyboardStyleSettings::photoDone);
  // A pick that never suspends finishes inside the click.
  const auto finished = [&done] {
    const bool ok = !done.isEmpty() || done.wait(kSettingsScreensWait);
    done.clear();
    return ok;
  };

  // Cancelling the picker of "Фото" leaves the style.
  MavuKeyboardStyleSettings::setImagePicker([](QWidget*, const QString&) { return std::nullopt; });
  // Choosing the fourth chip asks for a picture first. With the picker cancelled, the reset style
  // Graphite stays and the chip must not remain selected.
  page.styleChips()->chip(3)->click();
  ASSERT_TRUE(finished());
  EXPECT_EQ(prefs.style(), MavuKeyboardStyle::Graphite);
  EXPECT_NE(page.styleChips()->selected(), 3);

  const QString tooLarge =
      writeFile(folder, "large.png", pngOf(8), MavuKeyboardPreferences::kMaxInputBytes + 1);
  const QString exact =
      writeFile(folder, "exact.png", pngOf(8), MavuKeyboardPreferences::kMaxInputBytes);
  // The picker below captures this by reference, so assigning a new path decides what the next
  // click picks.
  QString chosen = tooLarge;
  MavuKeyboardStyleSettings::setImagePicker(
      [&chosen](QWidget*, const QString& title) -> std::optional<QString> {
        EXPECT_EQ(title, QStringLiteral("Выберите фото для клавиатуры"));
        return chosen;
      });
  page.photoTile()->click();
  ASSERT_TRUE(finished());
  // The file holds a valid picture and is one byte over kMaxInputBytes, so size alone causes the
  // refusal. The file of exactly kMaxInputBytes is accepted further down, so the limit is
  // inclusive.
  EXPECT_TRUE(snackTexts(&page).contains(QStringLiteral("Выберите фотографию размером до 24 МБ")));
  EXPECT_FALSE(prefs.photo().has_value());
  // Reading this device yields zeros without end, and its reported size says nothing about that.
  // The pick must still finish and store no photo.
  chosen = QStringLiteral("/dev/zero");
  page.photoTile()->click();
  ASSERT_TRUE(finished());
  EXPECT_FALSE(prefs.photo().has_value());
  chosen = exact;
  page.photoTile()->click();
  ASSERT_TRUE(finished());
  ASSERT_TRUE(prefs.photo().has_value());
  // The tile was clicked, not the style chip, yet a successful pick also switches the style to
  // Photo.
  EXPECT_EQ(prefs.style(), MavuKeyboardStyle::Photo);
  // Decoded on the worker, ready to paint; a fresh read decodes it there too.
  EXPECT_EQ(prefs.photoImage().size(), QSize(8, 8));
  MavuKeyboardPreferences::instance().resetForTesting();
  EXPECT_TRUE(prefs.photoImage().isNull());
  mavuWait(prefs.load());
  EXPECT_EQ(prefs.photoImage().size(), QSize(8, 8));

  // Positioning: 90 px to the right lowers x by 1; the release stores it.
  page.moveButton()->click();
  ASSERT_TRUE(page.positioning());
  // Scrolling is off while positioning, so a vertical drag is left to the photo.
  EXPECT_FALSE(page.scrollingEnabled());
  QWidget* area = page.dragArea();
  const QPoint start(area->width() / 2, area->height() / 2);
  QTest::mousePress(area, Qt::LeftButton, {}, start);
  QTest::mouseMove(area, start + QPoint(90, 0));
  QTest::mouseRelease(area, Qt::LeftButton, {}, start + QPoint(90, 0));
  QCoreApplication::processEvents();
  EXPECT_DOUBLE_EQ(prefs.photoPosition().x(), -1.0);
  // The reset drops the values in memory and load() reads them again, so the next check proves
  // what was stored and not what the object still remembered. The same pair is used for the y
  // position and the shade.
  MavuKeyboardPreferences::instance().resetForTesting();
  mavuWait(prefs.load());
  EXPECT_DOUBLE_EQ(prefs.photoPosition().x(), -1.0);  // read back from the store
  // A drag that loses its grab stores too.
  page.centreButton()->click();
  QTest::mousePress(area, Qt::LeftButton, {}, start);
  QTest::mouseMove(area, start + QPoint(0, -45));
  // No release is sent in this drag. The event is delivered directly, so storing depends on the
  // area handling the loss of its grab.
  QEvent ungrab(QEvent::UngrabMouse);
  QCoreApplication::sendEvent(area, &ungrab);
  QCoreApplication::processEvents();
  MavuKeyboardPreferences::instance().resetForTesting();
  mavuWait(prefs.load());
  EXPECT_DOUBLE_EQ(prefs.photoPosition().y(), 0.5);

  // The shade by keys is stored at once.
  page.shadeSlider()->setFocus();
  QTest::keyClick(page.shadeSlider(), Qt::Key_Right);
  QCoreApplication::processEvents();
  EXPECT_EQ(page.shadeValue()->text(), QStringLiteral("59%"));
  MavuKeyboardPreferences::instance().resetForTesting();
  mavuWait(prefs.load());
  // 0.59 has no exact binary form, hence the tolerance; -1.0 and 0.5 above are exact.
  EXPECT_NEAR(prefs.photoShade(), 0.59, 1e-9);
}

TEST_F(SettingsScreens, DesignCardsWrapBelow500AndPreviewsAreCached) {
  MavuDesignCardBlock block;
  // Shown first so that the resizes reach the layout as events; processEvents lets it settle
  // before the rows are counted. 499 px gives two rows, 500 px gives one.
  block.show();
  block.resize(499, 400);
  QCoreApplication::processEvents();
  EXPECT_EQ(block.rows(), 2);
  block.resize(500, 400);
  QCoreApplication::processEvents();
  EXPECT_EQ(block.rows(), 1);
  MavuInterfaceSettings page(services, navigation);
  EXPECT_EQ(page.cardBlock()->cards().size(), 4);
  MavuDesignPreview preview(MavuDesign::Classic);
  EXPECT_EQ(preview.heightForWidth(100), 196);  // 195.5 rounded
  preview.resize(100, 196);
  preview.grab();
  // Setting the same design again keeps the cached picture: paintCount counts real drawings, not
  // paint events, so two grabs give 1. Another design drops the cache, and the third grab makes it
  // 2.
  preview.setDesign(MavuDesign::Classic);
  preview.grab();
  EXPECT_EQ(preview.paintCount(), 1);
  preview.setDesign(MavuDesign::Brisola);
  preview.grab();
  EXPECT_EQ(preview.paintCount(), 2);
}

TEST(SettingsTextTable, EveryRowInEveryColumn) {
  const MavuTextTable& table = mavuSettingsTable();
  ASSERT_TRUE(table.isValid());
  // The row count is fixed here and again for the columns below, so adding a text means changing
  // both numbers.
  EXPECT_EQ(table.keys().size(), 31);
  // Russian has no column, because the Russian texts are the keys themselves.
  const QStringList columns = {"en", "kk", "uk", "tr", "de", "fr", "es", "pt", "uz", "ar",
                               "zh", "ja", "ko", "it", "pl", "id", "vi", "th", "hi"};
  EXPECT_EQ(table.languages().size(), columns.size());
  for (const QString& code : columns) {
    const auto map = table.translations(code);
    EXPECT_EQ(map.size(), 31) << code.toStdString();
    for (const QString& key : table.keys()) {
      // value() returns an empty string for a key the map lacks, so a missing row fails here just
      // like a blank one.
      EXPECT_FALSE(map.value(key).trimmed().isEmpty())
          << code.toStdString() << " " << key.toStdString();
    }
  }
  EXPECT_EQ(mavuText("Настройки", table, "en"), QStringLiteral("Settings"));
  EXPECT_EQ(mavuText("Язык системы", table, "kk"), QStringLiteral("Жүйе тілі"));
  EXPECT_EQ(mavuText("Настройки", table, "ar"), QStringLiteral("الإعدادات"));
  // A text outside the table comes back as it was given, so an untranslated string shows in
  // Russian instead of vanishing.
  EXPECT_EQ(mavuText("Нет такой строки", table, "en"), QStringLiteral("Нет такой строки"));
}

#include "settings_screens_test.moc"
