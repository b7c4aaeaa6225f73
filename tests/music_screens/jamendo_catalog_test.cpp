// "Каталог Jamendo" over the stand-in's catalogue on jamendo.localhost and the
// music player on a fake backend: the hint without a client id, the debounced
// search where only the newest reply counts, the preview on the page's own
// libmpv player (null outputs) beside the playback focus, the import into the
// user's music (also after the page has gone), file names, keys and Tab.
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "media_player/mavu_null_outputs.h"
#include "media_player/mavu_test_clip.h"
#include "operations_fixture.h"
#include "screens/music/jamendo_catalog_screen.h"
#include "services/media_player/mavu_media_player.h"
#include "services/music/fake_music_backend.h"
#include "services/music/mavu_music_library.h"
#include "services/music/mavu_music_player.h"
#include "support/test_paths.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_snack_bar.h"
#include "widgets/common/mavu_text_field.h"

namespace {

// The upper limit in milliseconds for a wait. qWaitFor returns as soon as its condition holds, so
// only a failing test spends all of it.
constexpr int kWait = 20000;
// Used both to count the searches that reached the gateway and to replace the route's answer in
// the test of late replies.
const QString kSearch = QStringLiteral("/v3.0/tracks/");

// Stands for another player holding the playback focus.
class FocusHolder : public MavuPausable {
 public:
  // Only counts the request and finishes at once, so pauses tells whether something took the focus
  // from this holder.
  QCoro::Task<void> pause() override {
    ++pauses;
    co_return;
  }
  int pauses = 0;
};

}  // namespace

class JamendoCatalog : public OperationsFixture {
 protected:
  void SetUp() override {
    // Done before any player exists. The gateway's CA certificate goes in here because the
    // previews are streamed from the gateway.
    mavu::test::useNullMediaOutputs(gateway.caPem());
    signInDemo();
    player = std::make_unique<MavuMusicPlayer>(api(), std::make_unique<FakeMusicBackend>(),
                                               fakePlayerOptions(library.path()));
    mavuWait(player->library().load());
    const QString tone = QDir(mavu::test::scratchDir()).filePath("jamendo-preview.mp3");
    // The clip is short, so the preview test can play it to its end well inside kWait.
    ASSERT_TRUE(mavu::test::makeTestTone(tone, 1.0, 523)) << "sox could not make a tone";
    QFile file(tone);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    gateway.serveMedia("/jamendo/preview.mp3", file.readAll(), "audio/mpeg");
    const QString picture = QDir(mavu::test::scratchDir()).filePath("jamendo-cover.jpg");
    ASSERT_TRUE(mavu::test::makeTestPhoto(picture, 120, 120, 1));
    QFile cover(picture);
    ASSERT_TRUE(cover.open(QIODevice::ReadOnly));
    gateway.serveMedia("/jamendo/cover.jpg", cover.readAll(), "image/jpeg");
    // Each track stands for a case: 501 has an album and a slash in its artist, 502 has no album,
    // and 503 may not be imported.
    gateway.state("jamendo").insert(
        "tracks", QJsonArray{
                      result("501", "Северное сияние", "Lumen / Drift", "Polar", 5001, true),
                      result("502", "Morning Tram", "Kavka", "", 5002, true),
                      result("503", "Тёплый ветер", "Nadia", "Roads", 5003, false),
                  });
  }
  void TearDown() override {
    // The page's state was built on *player, so the page goes before the player is disposed of. A
    // test that has already closed the page does no harm here, as resetting an empty pointer does
    // nothing.
    screen.reset();
    player->dispose();
  }

  QJsonObject result(const QString& id, const QString& name, const QString& artist,
                     const QString& album, int size, bool allowed) {
    const QString host = "https://" + mavuJamendoHost(gateway);
    QJsonObject item{
        {"id", id},
        {"name", name},
        {"artist_name", artist},
        {"image", host + "/jamendo/cover.jpg"},
        {"audio", gateway.baseUrl() + "/jamendo/preview.mp3"},
        {"audiodownload", host + QStringLiteral("/jamendo/hop?left=1&size=%1").arg(size)},
        {"audiodownload_allowed", allowed}};
    // An empty album leaves the key out altogether, so track 502 tests a missing field and not an
    // empty one.
    if (!album.isEmpty()) item.insert("album_name", album);
    return item;
  }

  // A track with just an id and an address, handed straight to preview() to try streams that the
  // catalogue itself does not list.
  static JamendoTrack stream(const QString& id, const QString& audio) {
    JamendoTrack track;
    track.id = id;
    track.audio = audio;
    return track;
  }
  JamendoMusicApiOptions options(const QString& clientId = QStringLiteral("mavu-test")) {
    // An empty client id is what leaves the catalogue unconnected. The artwork folder is left
    // empty too, and the opening test finds the covers in the music library's artwork folder.
    return {.clientId = clientId, .host = mavuJamendoHost(gateway), .artworkFolder = {}};
  }
  void open(const QString& clientId = QStringLiteral("mavu-test")) {
    screen = std::make_unique<JamendoCatalogScreen>(
        new JamendoCatalogScreenState(*player, options(clientId)));
    screen->resize(720, 800);
    // Many checks ask isVisible(), which is false for every child of a window that has not been
    // shown.
    screen->show();
  }
  JamendoCatalogScreenState& state() { return screen->state(); }
  // The reply is shown, and so are its rows: rows added to a shown list are
  // shown by the event loop's next turn, and until then a click or a Tab
  // finds nothing of them.
  bool settled() {
    // Counts every request still running on the shared client, not just the search, so a download
    // that outlasts the reply also holds this back. A result with no rows can still settle.
    if (state().loading() || api().httpClient().runningCount() != 0) return false;
    for (QWidget* row : screen->rows()) {
      if (!row->isVisible()) return false;
    }
    return true;
  }
  void waitSettled() {
    // A failed ASSERT leaves only this helper, not the test that called it, so a timeout here may
    // be followed by further failures in the test.
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(); }, kWait));
  }
  template <typename T>
  T* child(const QString& name) {
    // The widget is looked up by name at every call, so tests need not keep pointers to rows that
    // a new search may replace. An unknown name gives null.
    return screen->findChild<T*>(name);
  }
  MavuIconButton* preview(const QString& id) {
    return child<MavuIconButton>("jamendoPreview_" + id);
  }
  MavuIconButton* importer(const QString& id) {
    return child<MavuIconButton>("jamendoImport_" + id);
  }
  // The search texts in the order in which the gateway lists its calls. A request without the
  // parameter reads as an empty text, just like the search for the whole catalogue.
  QStringList searches() const {
    QStringList out;
    for (const MavuGatewayCall& call : gateway.callsTo(kSearch)) {
      out.append(call.query.value("search").toString());
    }
    return out;
  }

  // Members are destroyed in reverse order, so the page goes first, then the player, and the
  // folder they use last.
  QTemporaryDir library;
  std::unique_ptr<MavuMusicPlayer> player;
  std::unique_ptr<JamendoCatalogScreen> screen;
};

TEST_F(JamendoCatalog, WithoutAClientIdTheHintShowsAndTypingAsksNothing) {
  open(QString());
  EXPECT_TRUE(screen->hint()->isVisible());
  EXPECT_EQ(screen->hint()->text(),
            "Для подключения каталога добавьте Jamendo client_id при сборке: "
            "-DJAMENDO_CLIENT_ID=ваш_id");
  EXPECT_FALSE(screen->progress()->isVisible());
  QTest::keyClicks(screen->searchField()->lineEdit(), "les");
  // The debounce starts even without a client id. Waiting for its end gives a wrong request the
  // chance to be sent before the count is checked.
  EXPECT_TRUE(state().searchPending());
  // The debounce ends and still nothing is asked or shown.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !state().searchPending(); }, kWait));
  EXPECT_EQ(callCount(kSearch), 0);
  EXPECT_TRUE(screen->rows().isEmpty());
  EXPECT_FALSE(screen->progress()->isVisible());
}

TEST_F(JamendoCatalog, OpensWithTheWholeCatalogueAndItsRows) {
  open();
  EXPECT_FALSE(screen->hint()->isVisible());
  // No event loop has run since open(), so the reply cannot have been handled yet and the bar must
  // still be there.
  EXPECT_TRUE(screen->progress()->isVisible());
  waitSettled();
  EXPECT_FALSE(screen->progress()->isVisible());
  // One search with an empty text, which asks for the whole catalogue.
  EXPECT_EQ(searches(), QStringList{""});
  ASSERT_EQ(screen->rows().size(), 3);
  const QList<QLabel*> first = screen->rows().at(0)->findChildren<QLabel*>();
  QStringList texts;
  // The texts are collected without regard to order, so the row's layout may change without
  // breaking the test.
  for (QLabel* label : first) texts.append(label->text());
  EXPECT_TRUE(texts.contains("Северное сияние"));
  EXPECT_TRUE(texts.contains("Lumen / Drift · Polar"));
  EXPECT_TRUE(texts.contains("Можно импортировать в MAVU"));
  EXPECT_EQ(preview("501")->toolTip(), "Слушать");
  EXPECT_EQ(importer("501")->toolTip(), "Импортировать в папку музыки MAVU");
  EXPECT_TRUE(importer("501")->isEnabled());
  EXPECT_EQ(importer("503")->toolTip(), "Импорт недоступен по разрешениям трека");
  // A track that may not be imported keeps its button, disabled and with the reason as its
  // tooltip.
  EXPECT_FALSE(importer("503")->isEnabled());
  // The covers of the first results are kept and shown.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !state().cover("503").isNull(); }, kWait));
  // The file name is built from the track id. Track 503 cannot be imported, yet its cover is kept
  // all the same.
  EXPECT_EQ(state().coverPath("503"), QDir(library.path()).filePath("artwork/jamendo_503.jpg"));
}

TEST_F(JamendoCatalog, TypingQuicklySendsOneSearchAndOnlyTheNewestReplyCounts) {
  open();
  waitSettled();
  QTest::keyClicks(screen->searchField()->lineEdit(), "mor");
  ASSERT_TRUE(QTest::qWaitFor([&] { return searches().size() == 2; }, kWait));
  waitSettled();
  // One search from opening and one for the finished word. Without the debounce "m" and "mo" would
  // stand between them.
  EXPECT_EQ(searches(), (QStringList{"", "mor"}));
  ASSERT_EQ(screen->rows().size(), 1);

  // An older search answering after a newer one changes nothing.
  gateway.routeBytes(kSearch, [this](const MavuGatewayCall& call) {
    // The older search gets the first track, 501, after 1.5 seconds; the newer one gets the third,
    // 503, at once. The replies therefore arrive in the opposite order to the requests.
    const bool older = call.query.value("search") == "Северное";
    const QJsonArray tracks = gateway.state("jamendo").value("tracks").toArray();
    MavuBytesReply reply;
    reply.body = QJsonDocument(QJsonObject{{"headers", QJsonObject{{"status", "success"}}},
                                           {"results", QJsonArray{tracks.at(older ? 0 : 2)}}})
                     .toJson(QJsonDocument::Compact);
    if (older) reply.holdHeaders = std::chrono::milliseconds(1500);
    return reply;
  });
  // load() is called directly to get round the debounce, which would otherwise merge the two
  // searches into one.
  state().load("Северное");
  state().load("ветер");
  // Four searches: the opening one, "mor" and these two. Loading ends with the newer reply, while
  // the older may still be on its way.
  ASSERT_TRUE(QTest::qWaitFor([&] { return searches().size() == 4 && !state().loading(); }, kWait));
  ASSERT_EQ(state().results().size(), 1);
  EXPECT_EQ(state().results().first().id, "503");
  ASSERT_TRUE(QTest::qWaitFor([&] { return api().httpClient().runningCount() == 0; }, kWait));
  // Lets anything still queued by the older request run before the results are checked a second
  // time.
  QCoreApplication::processEvents();
  ASSERT_EQ(state().results().size(), 1);
  EXPECT_EQ(state().results().first().id, "503");
}

TEST_F(JamendoCatalog, ThePreviewPlaysOnItsOwnPlayerWithoutTakingTheFocus) {
  FocusHolder other;
  // With the focus already held by another, a preview that took it would show up as a pause or as
  // a different active list.
  mavuWait(MavuPlaybackFocus::activate(&other));
  open();
  waitSettled();
  MavuMediaPlayer* own = state().previewPlayer();
  ASSERT_TRUE(own->isReady()) << own->errorText().toStdString();

  preview("502")->click();
  EXPECT_EQ(state().previewingId(), "502");
  EXPECT_EQ(preview("502")->toolTip(), "Пауза");
  // The row is marked at the click, before any sound. The focus is checked only once the position
  // moves, when the preview is really playing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return own->position() > 0.1; }, kWait));
  EXPECT_EQ(MavuPlaybackFocus::active(), QList<MavuPausable*>{&other});
  EXPECT_EQ(other.pauses, 0);

  // Pressed again while it plays: paused, no row previewed.
  preview("502")->click();
  // The row's mark goes at once, but the player reports its pause later, so only the pause is
  // waited for.
  EXPECT_TRUE(QTest::qWaitFor([&] { return own->isPaused(); }, kWait));
  EXPECT_EQ(state().previewingId(), std::nullopt);
  EXPECT_EQ(preview("502")->toolTip(), "Слушать");

  // Played to its end, the same button starts it again from the start.
  preview("502")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return own->atEnd(); }, kWait));
  preview("502")->click();
  EXPECT_EQ(state().previewingId(), "502");
  // Both conditions are needed: a player taken back from its end but left paused would satisfy the
  // first alone.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !own->atEnd() && !own->isPaused(); }, kWait));
  // The focus keeps a pointer to this local object, so it must be released before the object goes
  // out of scope.
  MavuPlaybackFocus::release(&other);
}

TEST_F(JamendoCatalog, APreviewThatCannotPlayShowsWhyAndMarksNoRow) {
  open();
  waitSettled();
  state().preview(stream("9", "http://s.example/9.mp3"));
  // An address without HTTPS is turned down before anything is requested, so the error is there
  // without waiting.
  EXPECT_EQ(state().error(), "Jamendo не вернул HTTPS-поток");
  EXPECT_EQ(state().previewingId(), std::nullopt);
  EXPECT_TRUE(screen->errorLine()->isVisible());
  EXPECT_EQ(screen->errorLine()->text(), "Jamendo не вернул HTTPS-поток");

  state().preview(stream("8", gateway.baseUrl() + "/jamendo/missing.mp3"));
  // A new attempt first clears the old error. This address has the right form, so the failure
  // comes later, from the playback itself.
  EXPECT_EQ(state().error(), std::nullopt);
  ASSERT_TRUE(QTest::qWaitFor([&] { return state().error().has_value(); }, kWait));
  // Only the beginning is fixed; what follows is the reason given for the failure.
  EXPECT_TRUE(state().error()->startsWith("Не удалось воспроизвести: "));
  EXPECT_EQ(state().previewingId(), std::nullopt);
}

TEST_F(JamendoCatalog, AnImportUploadsDescribesAndReportsTheTrack) {
  open();
  waitSettled();
  importer("501")->click();
  EXPECT_EQ(state().importingId(), "501");
  // Its row shows a spinner; no other row may start an import meanwhile.
  EXPECT_FALSE(importer("501")->isVisible());
  EXPECT_TRUE(screen->rows().at(0)->findChild<MavuCircularProgress*>()->isVisible());
  // Track 502 may be imported, so its button is disabled only because another import is running.
  // It is enabled again below.
  EXPECT_FALSE(importer("502")->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !state().importingId(); }, kWait));
  EXPECT_EQ(state().error(), std::nullopt);
  EXPECT_TRUE(importer("502")->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->findChild<MavuSnackBar*>(); }, kWait));
  EXPECT_EQ(screen->findChild<MavuSnackBar*>()->text(),
            "Трек импортирован в музыку MAVU и сохранён на устройстве");

  const MavuGatewayCall upload = lastCall("mavu/storage/start");
  // The slash in "Lumen / Drift" becomes an underscore, then come " - ", the title and the
  // extension.
  EXPECT_EQ(upload.body.value("name"), "Lumen _ Drift - Северное сияние.mp3");
  EXPECT_EQ(upload.body.value("kind"), "music");
  const QString id = lastCall("mavu/storage/finish").body.value("id").toString();
  // This id ties the steps together: the same one must appear in the metadata call and in the
  // player's track list.
  ASSERT_EQ(id.size(), 32);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (const MavuGatewayCall& call : gateway.callsTo("mavu/music/action")) {
          // The path serves more than one action, so the call is picked out by its action and by
          // the id of the uploaded file.
          if (call.body.value("action") == "metadata" && call.body.value("id") == id) return true;
        }
        return false;
      },
      kWait));
  bool listed = false;
  for (const QJsonObject& track : player->tracks()) {
    // Stays false both when the track is missing and when it is listed under another title.
    if (track.value("id") == id) listed = track.value("title") == "Северное сияние";
  }
  EXPECT_TRUE(listed);
  EXPECT_TRUE(state().coverPath("501").has_value());
}

TEST_F(JamendoCatalog, AnImportGoesOnAfterThePageHasClosed) {
  open();
  waitSettled();
  importer("502")->click();
  // Closed right after the click, before the event loop has turned, so the download and the upload
  // must go on without the page.
  screen.reset();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (const MavuGatewayCall& call : gateway.callsTo("mavu/music/action")) {
          // The track came without an album. The metadata must still carry the key with an empty
          // text, as a missing key would not compare equal and the wait would run out.
          if (call.body.value("action") == "metadata" && call.body.value("title") == "Morning Tram")
            return call.body.value("album") == "";
        }
        return false;
      },
      kWait));
}

TEST_F(JamendoCatalog, AFailedImportShowsItsMessageAndFreesTheRow) {
  // Set before open(), because the page searches as soon as it opens. The track also lacks an
  // artist, an album and a picture.
  gateway.state("jamendo").insert(
      "tracks", QJsonArray{QJsonObject{{"id", "600"},
                                       {"name", "Пусто"},
                                       {"audio", gateway.baseUrl() + "/jamendo/preview.mp3"},
                                       {"audiodownload", "https://" + mavuJamendoHost(gateway) +
                                                             "/jamendo/bytes?size=10&status=410"},
                                       {"audiodownload_allowed", true}}});
  open();
  waitSettled();
  importer("600")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !state().importingId(); }, kWait));
  EXPECT_EQ(screen->errorLine()->text(), "Не удалось скачать трек (HTTP 410)");
  EXPECT_TRUE(importer("600")->isVisible());
  // The track is downloaded first and uploaded after that, so a failed download must not even
  // begin an upload.
  EXPECT_EQ(callCount("mavu/storage/start"), 0);
}

TEST_F(JamendoCatalog, FileNamesAreSafeAndAtMost170Units) {
  const QString emoji = QStringLiteral("\U0001F3B5");  // two UTF-16 units
  // The tab is replaced by an underscore before runs of spaces shrink to one, hence "много _
  // пробелов". The limit of 170 counts the name without ".mp3": 300 letters of artist use it up,
  // and neither the separator nor the title is left. In the emoji cases 169 + 2 is 171, so the
  // pair is dropped, while 168 + 2 is exactly 170 and stays.
  const struct {
    QString title, artist, name;
  } cases[] = {
      {"Ночь: где ты?", "AC/DC", "AC_DC - Ночь_ где ты_.mp3"},
      {"a<b>c\"d|e*f\\g", "x", "x - a_b_c_d_e_f_g.mp3"},
      {"  много \t  пробелов  ", "  Группа  ", "Группа - много _ пробелов.mp3"},
      {QString(300, 'T'), QString(300, 'A'), QString(170, 'A') + ".mp3"},
      // Unit 170 would be the first half of a pair: the pair goes whole.
      {"t", QString(169, 'a') + emoji, QString(169, 'a') + ".mp3"},
      {"t", QString(168, 'a') + emoji, QString(168, 'a') + emoji + ".mp3"},
  };
  for (const auto& one : cases) {
    EXPECT_EQ(JamendoCatalogScreenState::safeFilename(one.title, one.artist), one.name)
        << one.name.toStdString();
  }
}

TEST_F(JamendoCatalog, TabWalksTheRowsInReadingOrderAndEscapeLeaves) {
  open();
  waitSettled();
  screen->activateWindow();
  // Only an active window has a focus widget, and the key presses below are sent to that widget.
  ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
  screen->searchField()->lineEdit()->setFocus();
  QStringList walked;
  for (int i = 0; i < 5; ++i) {
    // The receiver is asked for anew at each step, since every Tab moves the focus. Five steps
    // cover two buttons each for the first two rows and one for the third.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    walked.append(QApplication::focusWidget()->objectName());
  }
  // The last row's import is locked, so the walk goes on past it.
  EXPECT_EQ(walked, (QStringList{"jamendoPreview_501", "jamendoImport_501", "jamendoPreview_502",
                                 "jamendoImport_502", "jamendoPreview_503"}));
  QSignalSpy back(screen.get(), &JamendoCatalogScreen::backRequested);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_EQ(back.size(), 1);
  // Escape has to work from the search field as well as from a row, so the text field must not
  // swallow the key. The spy's count adds up to two.
  QTest::keyClick(screen->searchField()->lineEdit(), Qt::Key_Escape);
  EXPECT_EQ(back.size(), 2);
}
