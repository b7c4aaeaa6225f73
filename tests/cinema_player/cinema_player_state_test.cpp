// The player session over the local gateway's playback routes and media:
// resume, the refusal texts, fail-over, quality switches at the same place,
// the ad and its countdown, the request header rule, and progress writes.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QtWidgets/QGraphicsEffect>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>

#include "gateway/mavu_test_client.h"
#include "gateway/mavu_test_gateway.h"
#include "gateway/mavu_test_wait.h"
#include "media_player/mavu_null_outputs.h"
#include "media_player/mavu_test_clip.h"
#include "screens/cinema/cinema_player_loading_view.h"
#include "screens/cinema/cinema_player_page.h"
#include "screens/cinema/cinema_player_screen.h"
#include "screens/cinema/cinema_player_state.h"
#include "screens/cinema/cinema_player_views.h"
#include "screens/cinema/mavu_cinema_controls.h"
#include "screens/cinema/mavu_watch_stage.h"
#include "services/appearance/mavu_appearance.h"
#include "services/cinema/mavu_cinema_progress_tracker.h"
#include "services/cinema/mavu_cinema_track_labels.h"
#include "services/cinema/mavu_vidora.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_secure_store.h"
#include "services/media_cache/mavu_media_cache.h"
#include "services/media_player/mavu_media_tracks.h"
#include "services/media_player/mavu_video_view.h"
#include "services/preferences/mavu_preferences.h"
#include "services/session/mavu_services.h"
#include "support/test_paths.h"
#include "theme/cinema_colors.h"
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_app_bar.h"
#include "widgets/common/mavu_badge.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_icon_button.h"

using namespace std::chrono_literals;

namespace {

constexpr int kCinemaPlayerStateWait = 20000;

class MemoryStorage : public MavuCinemaStorage {
 public:
  std::optional<QString> read(const QString& key) override {
    const auto it = texts.find(key);
    if (it == texts.end()) return std::nullopt;
    return it->second;
  }
  bool write(const QString& key, const QString& text) override {
    ++writes;
    if (refuse) return false;
    texts[key] = text;
    return true;
  }
  std::map<QString, QString> texts;
  bool refuse = false;
  int writes = 0;
};

// Ten seconds of test pattern, made once.
const QByteArray& film() {
  static const QByteArray bytes = [] {
    const QString path = QDir(mavu::test::scratchDir()).filePath(QStringLiteral("film.mp4"));
    if (!mavu::test::makeTestFilm(path, 10)) return QByteArray();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }();
  return bytes;
}

MavuTestGateway& gateway() {
  static MavuTestGateway* made = [] {
    auto* g = new MavuTestGateway;
    for (const char* name : {"/media/film.mp4", "/media/film-480.mp4", "/media/film-720.mp4",
                             "/media/backup.mp4", "/media/ad.mp4"})
      g->serveMedia(QString::fromLatin1(name), film());
    return g;
  }();
  return *made;
}

QString media(const char* name) { return gateway().baseUrl() + QStringLiteral("/media/") + name; }

QJsonObject reply(const QString& url, const QString& kind = QStringLiteral("video")) {
  return QJsonObject{{QStringLiteral("url"), url},
                     {QStringLiteral("kind"), kind},
                     {QStringLiteral("title"), QStringLiteral("Тестовый фильм")}};
}

class CinemaPlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { mavu::test::useNullMediaOutputs(gateway().caPem()); }

  void SetUp() override {
    ASSERT_FALSE(film().isEmpty()) << "gst-launch-1.0 could not make a clip";
    gateway().clearCalls();
    gateway().route(QStringLiteral("mavu/movie/ad"), [](const MavuGatewayCall&) {
      return MavuGatewayReply::success(QJsonObject{});
    });
    api = std::make_unique<MavuApi>(mavuTestClientOptions(gateway()));
    storage = std::make_shared<MemoryStorage>();
    history = std::make_shared<MavuCinemaHistory>(QStringLiteral("history"), storage);
  }

  void servePlayback(std::function<QJsonObject(const MavuGatewayCall&)> answer) {
    gateway().route(QStringLiteral("mavu/movie/playback"), [answer](const MavuGatewayCall& call) {
      return MavuGatewayReply::success(answer(call));
    });
  }

  std::unique_ptr<CinemaPlayerState> open(CinemaPlayerRequest request = {},
                                          CinemaPlayerTimings timings = {}) {
    if (request.movieId == 0) request.movieId = 42;
    if (request.title.isEmpty()) request.title = QStringLiteral("Фильм");
    auto state =
        std::make_unique<CinemaPlayerState>(MavuCinemaOperations(*api), history, request, timings);
    mavuWait(state->load({}));
    return state;
  }

  // Whether `now` is another player than `before`. The old one is followed by
  // a QPointer: once it is deleted, the new one may be made at its address.
  static bool replaced(MavuMediaPlayer* now, const QPointer<MavuMediaPlayer>& before) {
    return now && (!before || now != before.data());
  }

  // Waits until the state's player has opened its file.
  static bool playing(CinemaPlayerState& state) {
    return QTest::qWaitFor(
        [&] {
          return state.player() && !state.player()->isIdle() && state.player()->duration() > 0;
        },
        kCinemaPlayerStateWait);
  }

  // The player screen for film 42, laid out but never put on a screen: no
  // picture is drawn.
  std::unique_ptr<CinemaPlayerScreen> showScreen(QSize size) {
    services = MavuServices::make(mavuTestClientOptions(gateway(), {}, &store));
    CinemaPlayerRequest request;
    request.movieId = 42;
    request.title = QStringLiteral("Фильм");
    auto screen = std::make_unique<CinemaPlayerScreen>(services, request, [] {});
    screen->setAttribute(Qt::WA_DontShowOnScreen);
    screen->resize(size);
    screen->show();
    return screen;
  }

  // The player's own requests of a file: the decode probe before it sends
  // no agent at all.
  QList<MavuGatewayCall> mediaCalls(const QString& path) const {
    QList<MavuGatewayCall> found;
    for (const MavuGatewayCall& call : gateway().calls())
      if (call.path == path && call.method == QLatin1String("GET") &&
          call.headers.contains("user-agent"))
        found.append(call);
    return found;
  }
  // The decode probe's requests of a file: a HEAD, then a ranged GET.
  QList<QByteArray> probeCalls(const QString& path) const {
    QList<QByteArray> found;
    for (const MavuGatewayCall& call : gateway().calls())
      if (call.path == path && !call.headers.contains("user-agent"))
        found.append(call.httpMethod + ' ' + call.headers.value("range"));
    return found;
  }

  std::unique_ptr<MavuApi> api;
  MavuMemorySecureStore store;
  std::shared_ptr<MavuServices> services;
  std::shared_ptr<MemoryStorage> storage;
  std::shared_ptr<MavuCinemaHistory> history;
};

// Episode 5 of the second season of «Соседи», after the one playing.
QJsonObject nextEpisode() {
  return QJsonObject{{"id", 43},
                     {"season", 2},
                     {"number", 5},
                     {"title", QString::fromUtf8("Переезд")},
                     {"series_title", QString::fromUtf8("Соседи")}};
}

CinemaPlayerRequest asked(bool resume, bool together = false) {
  CinemaPlayerRequest request;
  request.resumeFromHistory = resume;
  request.watchTogether = together;
  return request;
}

MavuCinemaProgress stored(qint64 id, qint64 positionMs) {
  return {id,
          QStringLiteral("Фильм"),
          QString(),
          QString(),
          std::chrono::milliseconds(positionMs),
          std::chrono::milliseconds(10000)};
}

TEST_F(CinemaPlayerTest, ResumesAtTheStoredPositionOrStartsOverAndForgetsIt) {
  servePlayback([](const MavuGatewayCall&) { return reply(media("film.mp4")); });
  mavuWait(history->write(42, stored(42, 6000)));

  auto resumed = open(asked(true));
  ASSERT_TRUE(playing(*resumed)) << resumed->error().value_or("").toStdString();
  EXPECT_FALSE(resumed->loading());
  EXPECT_FALSE(resumed->error());
  EXPECT_EQ(resumed->title(), QStringLiteral("Тестовый фильм"));
  EXPECT_GE(resumed->player()->position(), 5.9);
  resumed.reset();

  auto fresh = open(asked(false));
  ASSERT_TRUE(playing(*fresh));
  EXPECT_LT(fresh->player()->position(), 3.0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !history->item(42); }, kCinemaPlayerStateWait));
}

TEST_F(CinemaPlayerTest, RepliesThatCannotPlayShowTheirTexts) {
  struct Case {
    const char* name;
    QJsonObject answer;
    CinemaPlayerRequest request;
    const char* text;
  };
  const QList<Case> cases = {
      {"http address",
       reply(QStringLiteral("http://127.0.0.1/film.mp4")),
       {},
       "Источник видео недоступен"},
      {"address with a fragment",
       reply(media("film.mp4") + QStringLiteral("#x")),
       {},
       "Источник видео недоступен"},
      {"audio kind",
       reply(media("film.mp4"), QStringLiteral("audio")),
       {},
       "Этот формат видео пока не поддерживается"},
      {"embed together",
       reply(QStringLiteral("https://www.youtube.com/embed/abcdefghijk"), QStringLiteral("embed")),
       asked(true, true), "Это видео пока недоступно для совместного просмотра"},
      {"official embed",
       reply(QStringLiteral("https://www.youtube.com/embed/abcdefghijk"), QStringLiteral("embed")),
       {},
       "Встроенный веб-плеер доступен на Android и iOS"},
      {"other embed",
       reply(QStringLiteral("https://embed.example/video/1"), QStringLiteral("embed")),
       {},
       "Источник встроенного плеера не поддерживается"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    servePlayback([answer = c.answer](const MavuGatewayCall&) { return answer; });
    auto state = open(c.request);
    EXPECT_FALSE(state->loading());
    EXPECT_EQ(state->error().value_or(QString()), QString::fromUtf8(c.text));
    EXPECT_EQ(state->player(), nullptr);
  }

  gateway().route(QStringLiteral("mavu/movie/playback"), [](const MavuGatewayCall&) {
    return MavuGatewayReply::error(404, QStringLiteral("Фильм не найден"));
  });
  auto missing = open();
  EXPECT_EQ(missing->error().value_or(QString()), QStringLiteral("Фильм не найден"));
}

TEST_F(CinemaPlayerTest, AFailingSourceFallsOverToTheNextThenShowsTheError) {
  const QJsonArray sources{QJsonObject{{QStringLiteral("id"), QStringLiteral("main")},
                                       {QStringLiteral("label"), QStringLiteral("Основной")}},
                           QJsonObject{{QStringLiteral("id"), QStringLiteral("backup")},
                                       {QStringLiteral("label"), QStringLiteral("Запасной")}}};
  bool backupWorks = true;
  servePlayback([&](const MavuGatewayCall& call) {
    const QString source = call.query.value(QLatin1String("source_id")).toString();
    QJsonObject answer =
        reply(source == QLatin1String("backup") && backupWorks ? media("backup.mp4")
                                                               : media("missing.mp4"));
    answer.insert(QStringLiteral("active_source"),
                  source.isEmpty() ? QStringLiteral("main") : source);
    answer.insert(QStringLiteral("sources"), sources);
    return answer;
  });

  auto state = open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return state->activeSource() == QLatin1String("backup"); },
                              kCinemaPlayerStateWait));
  ASSERT_TRUE(playing(*state));
  EXPECT_FALSE(state->error());
  EXPECT_TRUE(state->triedSources().contains(QStringLiteral("main")));
  // The backup source is not main: its stream carries the browser agent.
  ASSERT_FALSE(mediaCalls(QStringLiteral("/media/backup.mp4")).isEmpty());
  EXPECT_EQ(mediaCalls(QStringLiteral("/media/backup.mp4")).first().headers.value("user-agent"),
            QByteArray("Mozilla/5.0"));

  backupWorks = false;
  auto failing = open();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return failing->error().has_value(); }, kCinemaPlayerStateWait));
  EXPECT_EQ(
      *failing->error(),
      QStringLiteral("Не удалось воспроизвести видео. Проверьте подключение и повторите попытку."));
  EXPECT_FALSE(failing->loading());
}

// A source that never opened falls over at the place it was to start at:
// the stored progress on the first load, the film's place on a chosen switch.
TEST_F(CinemaPlayerTest, AFallOverResumesWhereTheFailedSourceWasToStart) {
  const QJsonArray sources{QJsonObject{{QStringLiteral("id"), QStringLiteral("main")},
                                       {QStringLiteral("label"), QStringLiteral("Основной")}},
                           QJsonObject{{QStringLiteral("id"), QStringLiteral("backup")},
                                       {QStringLiteral("label"), QStringLiteral("Запасной")}}};
  servePlayback([&](const MavuGatewayCall& call) {
    const QString source = call.query.value(QLatin1String("source_id")).toString();
    QJsonObject answer =
        reply(source == QLatin1String("backup") ? media("backup.mp4") : media("missing.mp4"));
    answer.insert(QStringLiteral("active_source"),
                  source.isEmpty() ? QStringLiteral("main") : source);
    answer.insert(QStringLiteral("sources"), sources);
    return answer;
  });
  mavuWait(history->write(42, stored(42, 6000)));

  auto state = open(asked(true));
  ASSERT_TRUE(QTest::qWaitFor([&] { return state->activeSource() == QLatin1String("backup"); },
                              kCinemaPlayerStateWait));
  ASSERT_TRUE(playing(*state));
  EXPECT_GE(state->player()->position(), 5.9);

  // Back to the failing main one by choice: it falls over again, at the same place.
  const double at = state->player()->position();
  mavuWait(state->selectPlayer(QStringLiteral("main")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return state->activeSource() == QLatin1String("backup"); },
                              kCinemaPlayerStateWait));
  ASSERT_TRUE(playing(*state));
  EXPECT_GE(state->player()->position(), at - 0.1);
  EXPECT_FALSE(state->error());
}

// The app bar's source menu: shown with two sources or more, each label
// once in the reply's order with the playing one marked; a choice switches.
TEST_F(CinemaPlayerTest, TheSourceMenuListsTheSourcesAndSwitchesToTheChosenOne) {
  QJsonArray sources{QJsonObject{{QStringLiteral("id"), QStringLiteral("main")},
                                 {QStringLiteral("label"), QStringLiteral("Основной")}},
                     QJsonObject{{QStringLiteral("id"), QStringLiteral("backup")},
                                 {QStringLiteral("label"), QStringLiteral("Запасной")}}};
  servePlayback([&sources](const MavuGatewayCall& call) {
    const QString source = call.query.value(QLatin1String("source_id")).toString();
    QJsonObject answer =
        reply(source == QLatin1String("backup") ? media("backup.mp4") : media("film.mp4"));
    answer.insert(QStringLiteral("active_source"),
                  source.isEmpty() ? QStringLiteral("main") : source);
    answer.insert(QStringLiteral("sources"), sources);
    return answer;
  });
  auto shown = showScreen(QSize(640, 400));
  CinemaPlayerScreen& screen = *shown;
  ASSERT_TRUE(playing(screen.state()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.state().loading(); }, kCinemaPlayerStateWait));
  const auto entries = [&] {
    QStringList found;
    for (const QAction* action : screen.sourceMenu()->actions())
      found << action->text() + (action->isChecked() ? QStringLiteral(" ✓") : QString());
    return found;
  };
  EXPECT_TRUE(screen.sourceButton()->isVisible());
  EXPECT_TRUE(screen.sourceButton()->isEnabled());
  EXPECT_EQ(screen.sourceButton()->toolTip(), QStringLiteral("Источник видео"));
  EXPECT_EQ(entries(), (QStringList{QStringLiteral("Основной ✓"), QStringLiteral("Запасной")}));
  // It opens under its button and stays over the screen, whose right end
  // the button is near.
  screen.sourceButton()->click();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return screen.sourceMenu()->isVisible(); }, kCinemaPlayerStateWait));
  const QRect menu = screen.sourceMenu()->geometry();
  const QRect button(screen.sourceButton()->mapToGlobal(QPoint(0, 0)),
                     screen.sourceButton()->size());
  EXPECT_LE(menu.right(), screen.mapToGlobal(QPoint(screen.width() - 1, 0)).x());
  EXPECT_EQ(menu.right(), button.right());
  EXPECT_GE(menu.top(), button.bottom());
  screen.sourceMenu()->close();

  screen.sourceMenu()->actions().at(1)->trigger();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return screen.state().activeSource() == QLatin1String("backup"); },
                      kCinemaPlayerStateWait));
  ASSERT_TRUE(playing(screen.state()));
  EXPECT_EQ(entries(), (QStringList{QStringLiteral("Основной"), QStringLiteral("Запасной ✓")}));
  EXPECT_FALSE(mediaCalls(QStringLiteral("/media/backup.mp4")).isEmpty());

  // One source: no menu.
  sources = QJsonArray{sources.at(0)};
  auto single = showScreen(QSize(640, 400));
  ASSERT_TRUE(playing(single->state()));
  EXPECT_FALSE(single->sourceButton()->isVisible());
}

TEST_F(CinemaPlayerTest, AQualitySwitchKeepsThePositionAndTheMainStreamHasNoAgent) {
  servePlayback([](const MavuGatewayCall&) {
    QJsonObject answer = reply(media("film.mp4"));
    answer.insert(
        QStringLiteral("source_status"),
        QJsonObject{{QStringLiteral("variants"),
                     QJsonArray{QJsonObject{{QStringLiteral("label"), QStringLiteral("720p")},
                                            {QStringLiteral("url"), media("film-720.mp4")}},
                                QJsonObject{{QStringLiteral("label"), QStringLiteral("480p")},
                                            {QStringLiteral("url"), media("film-480.mp4")}}}}});
    return answer;
  });
  auto state = open(asked(false));
  ASSERT_TRUE(playing(*state));
  ASSERT_EQ(state->renditions().size(), 2);
  EXPECT_NE(mediaCalls(QStringLiteral("/media/film.mp4")).first().headers.value("user-agent"),
            QByteArray("Mozilla/5.0"));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return state->player()->position() >= 2.0; }, kCinemaPlayerStateWait));
  const QPointer<MavuMediaPlayer> before = state->player();
  const double at = before->position();

  mavuWait(state->changeSourceQuality(media("film-480.mp4")));
  EXPECT_TRUE(replaced(state->player(), before));
  EXPECT_EQ(state->streamUrl(), media("film-480.mp4"));
  ASSERT_TRUE(playing(*state));
  EXPECT_GE(state->player()->position(), at - 0.1);
  EXPECT_FALSE(mediaCalls(QStringLiteral("/media/film-480.mp4")).isEmpty());
  EXPECT_FALSE(state->loading());
}

TEST_F(CinemaPlayerTest, TheAdCountsDownThenGivesWayToTheFilm) {
  servePlayback([](const MavuGatewayCall&) { return reply(media("film.mp4")); });
  gateway().route(QStringLiteral("mavu/movie/ad"), [](const MavuGatewayCall&) {
    return MavuGatewayReply::success(QJsonObject{
        {QStringLiteral("skip_after_seconds"), QStringLiteral("2")},
        {QStringLiteral("ad"), QJsonObject{{QStringLiteral("video_url"), media("ad.mp4")},
                                           {QStringLiteral("title"), QStringLiteral("Реклама")}}}});
  });
  CinemaPlayerTimings quick;
  quick.adTick = 50ms;
  auto state = open({}, quick);
  EXPECT_TRUE(state->adPlaying());
  EXPECT_FALSE(state->loading());
  EXPECT_EQ(state->adSecondsLeft(), 2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return state->adSecondsLeft() == 0; }, kCinemaPlayerStateWait));
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return !mediaCalls(QStringLiteral("/media/ad.mp4")).isEmpty(); },
                      kCinemaPlayerStateWait));

  mavuWait(state->finishAd(state->generation()));
  EXPECT_FALSE(state->adPlaying());
  EXPECT_FALSE(state->ad());
  ASSERT_TRUE(playing(*state));
  EXPECT_FALSE(mediaCalls(QStringLiteral("/media/film.mp4")).isEmpty());

  // An ad on http is no ad.
  gateway().route(QStringLiteral("mavu/movie/ad"), [](const MavuGatewayCall&) {
    return MavuGatewayReply::success(QJsonObject{
        {QStringLiteral("ad"),
         QJsonObject{{QStringLiteral("video_url"), QStringLiteral("http://127.0.0.1/ad.mp4")}}}});
  });
  auto plain = open();
  EXPECT_FALSE(plain->adPlaying());
  EXPECT_TRUE(playing(*plain));
}

TEST_F(CinemaPlayerTest, ProgressIsWrittenEveryTenSecondsAtPausesAndLeavesAtTheEnd) {
  using std::chrono::milliseconds;
  MavuCinemaProgressTracker tracker(history, 7, QStringLiteral("Фильм"), {}, {});
  QSignalSpy writes(&tracker, &MavuCinemaProgressTracker::writeFinished);
  const auto sample = [&](qint64 ms) { tracker.sample(milliseconds(ms), milliseconds(200000)); };
  sample(4900);
  sample(200000);
  EXPECT_FALSE(tracker.written());
  sample(100000);
  sample(105000);
  EXPECT_EQ(tracker.written(), milliseconds(100000));
  sample(111000);
  EXPECT_EQ(tracker.written(), milliseconds(111000));
  sample(105000);
  tracker.flush();
  EXPECT_EQ(tracker.written(), milliseconds(105000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return writes.size() == 3; }, kCinemaPlayerStateWait));
  EXPECT_EQ(history->item(7)->position, milliseconds(105000));

  // A refused write is written again by the next flush at the same place.
  storage->refuse = true;
  sample(130000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return writes.size() == 4; }, kCinemaPlayerStateWait));
  EXPECT_FALSE(tracker.written());
  storage->refuse = false;
  tracker.flush();
  ASSERT_TRUE(QTest::qWaitFor([&] { return writes.size() == 5; }, kCinemaPlayerStateWait));
  EXPECT_EQ(history->item(7)->position, milliseconds(130000));

  tracker.complete();
  ASSERT_TRUE(QTest::qWaitFor([&] { return writes.size() == 6; }, kCinemaPlayerStateWait));
  EXPECT_FALSE(history->item(7));
  sample(150000);
  EXPECT_EQ(writes.size(), 6);
}

}  // namespace

// The film saved into a real cache plays from the file: no ad, no stream, and
// it stands in when the service is out of reach.
TEST_F(CinemaPlayerTest, ASavedFilmPlaysFromTheCacheWithoutAdOrService) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  MavuPreferences::useFileForTesting(dir.filePath(QStringLiteral("prefs.ini")));
  MavuMediaCache cache(MavuMediaCache::Options{
      dir.filePath(QStringLiteral("support")),
      dir.filePath(QStringLiteral("cache")),
      []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("viewer"); },
      {}});
  servePlayback([](const MavuGatewayCall&) { return reply(media("film.mp4")); });
  gateway().route(QStringLiteral("mavu/movie/ad"), [](const MavuGatewayCall&) {
    return MavuGatewayReply::success(QJsonObject{
        {QStringLiteral("ad"), QJsonObject{{QStringLiteral("video_url"), media("ad.mp4")}}}});
  });
  CinemaPlayerRequest request;
  request.movieId = 42;
  request.title = QStringLiteral("Фильм");

  QStringList notices;
  {
    auto first = std::make_unique<CinemaPlayerState>(MavuCinemaOperations(*api), history, request);
    first->setMediaCache(&cache);
    QObject::connect(first.get(), &CinemaPlayerState::notice,
                     [&notices](const QString& text) { notices << text; });
    mavuWait(first->load({}));
    ASSERT_TRUE(first->cacheableSource());
    EXPECT_FALSE(first->savedOffline());
    mavuWait(first->downloadMovie());
    EXPECT_TRUE(first->savedOffline());
    EXPECT_FALSE(first->downloading());
    ASSERT_FALSE(notices.isEmpty());
    EXPECT_EQ(notices.last(), QStringLiteral("Фильм сохранён в кэш для офлайн-просмотра"));
  }
  const QList<MavuCachedDownload> saved = mavuWait(cache.listDownloads());
  ASSERT_EQ(saved.size(), 1);
  EXPECT_EQ(saved[0].mediaId, QStringLiteral("movie:42"));
  EXPECT_EQ(saved[0].subtitle, QStringLiteral("Фильм · MAVU"));

  gateway().clearCalls();
  {
    auto again = std::make_unique<CinemaPlayerState>(MavuCinemaOperations(*api), history, request);
    again->setMediaCache(&cache);
    mavuWait(again->load({}));
    ASSERT_TRUE(playing(*again)) << again->error().value_or("").toStdString();
    EXPECT_TRUE(again->savedOffline());
    EXPECT_FALSE(again->adPlaying());
    EXPECT_TRUE(gateway().callsTo(QStringLiteral("mavu/movie/ad")).isEmpty());
    EXPECT_TRUE(mediaCalls(QStringLiteral("/media/film.mp4")).isEmpty());
  }

  gateway().setFault(QStringLiteral("mavu/movie/playback"), MavuGatewayFault::dropAfterRequest());
  {
    auto offline =
        std::make_unique<CinemaPlayerState>(MavuCinemaOperations(*api), history, request);
    offline->setMediaCache(&cache);
    mavuWait(offline->load({}));
    EXPECT_FALSE(offline->error()) << offline->error().value_or("").toStdString();
    ASSERT_TRUE(playing(*offline));
    EXPECT_TRUE(offline->savedOffline());
    EXPECT_FALSE(offline->cacheableSource());
  }
  gateway().clearFaults();
}

// The ad's row stays on the picture however long its title: the pill is cut
// and the buttons keep 12 pixels from the right edge.
TEST_F(CinemaPlayerTest, TheAdRowKeepsItsButtonsOnThePicture) {
  servePlayback([](const MavuGatewayCall&) { return reply(media("film.mp4")); });
  const QString title = QString::fromUtf8("Очень длинное название рекламного ролика ").repeated(6);
  gateway().route(QStringLiteral("mavu/movie/ad"), [title](const MavuGatewayCall&) {
    return MavuGatewayReply::success(QJsonObject{
        {QStringLiteral("skip_after_seconds"), 30},
        {QStringLiteral("ad"),
         QJsonObject{{QStringLiteral("video_url"), media("ad.mp4")},
                     {QStringLiteral("click_url"), QStringLiteral("https://ads.example/landing")},
                     {QStringLiteral("title"), title}}}});
  });
  auto shown = showScreen(QSize(640, 400));
  CinemaPlayerScreen& screen = *shown;
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen.adRow()->isVisible(); }, kCinemaPlayerStateWait));
  QApplication::processEvents();
  const QWidget* surface = screen.adRow()->parentWidget();
  EXPECT_EQ(screen.adRow()->width(), surface->width());
  for (const QWidget* button :
       {static_cast<QWidget*>(screen.skipButton()), static_cast<QWidget*>(screen.adLinkButton())}) {
    ASSERT_TRUE(button->isVisible());
    EXPECT_LE(button->mapTo(surface, QPoint(button->width(), 0)).x(), surface->width() - 12);
  }
  EXPECT_EQ(screen.skipButton()->text(), QString::fromUtf8("Пропустить через 30"));
  EXPECT_FALSE(screen.skipButton()->isEnabled());
  EXPECT_TRUE(screen.adLabel()->text().endsWith(QChar(0x2026)));
  EXPECT_EQ(screen.adLabel()->fullText(), QString::fromUtf8("РЕКЛАМА  ·  ") + title);

  // On the picture the buttons are tonal in every design: the cinema's
  // control colour behind the accent's text, never the page's outline look.
  const auto restore = qScopeGuard([] { MavuAppearance::instance().resetForTesting(); });
  for (const MavuDesign design : {MavuDesign::Classic, MavuDesign::SocialLight,
                                  MavuDesign::SocialDark, MavuDesign::Brisola}) {
    MavuAppearance::instance().showForTesting(design);
    Q_EMIT MavuThemeController::instance().changed();
    QApplication::processEvents();
    QPushButton* link = screen.adLinkButton();
    const QImage shot = link->grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    const QColor fill = shot.pixelColor(QPoint(8, link->height() / 2) * ratio);
    EXPECT_EQ(fill.rgb(), CinemaColors::control(design).rgb()) << int(design);
    const QColor accent = CinemaColors::accent(design);
    bool accentText = false;
    for (int x = 0; x < shot.width() && !accentText; ++x) {
      const QColor at = shot.pixelColor(x, shot.height() / 2);
      accentText = std::abs(at.red() - accent.red()) <= 24 &&
                   std::abs(at.green() - accent.green()) <= 24 &&
                   std::abs(at.blue() - accent.blue()) <= 24;
    }
    EXPECT_TRUE(accentText) << int(design);
  }
}

TEST(CinemaNextEpisodeRecord, OnlyAWholeLaterEpisodeOfThisSeries) {
  const auto next = [](QJsonObject value) { return MavuNextEpisode::from(value, 42); };
  const QJsonObject whole{{"id", 43},
                          {"season", 1},
                          {"number", 3},
                          {"title", "  "},
                          {"series_title", " Соседи "},
                          {"still", "https://img.example/s.jpg"}};
  const std::optional<MavuNextEpisode> read = next(whole);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->title, QString::fromUtf8("Серия 3"));
  EXPECT_EQ(read->positionLabel(), QString::fromUtf8("Сезон 1 · Серия 3"));
  EXPECT_EQ(read->episodeLabel(), QString::fromUtf8("Соседи · Сезон 1 · Серия 3"));
  EXPECT_EQ(read->still, QStringLiteral("https://img.example/s.jpg"));
  QJsonObject text = whole;
  text.insert("id", "44");
  text.insert("series_title", "");
  text.insert("still", "http://img.example/s.jpg");
  ASSERT_TRUE(next(text).has_value());
  EXPECT_EQ(next(text)->id, 44);
  EXPECT_EQ(next(text)->episodeLabel(), next(text)->positionLabel());
  EXPECT_TRUE(next(text)->still.isEmpty()) << "https only";
  for (const auto& [key, value] : std::initializer_list<std::pair<const char*, QJsonValue>>{
           {"id", 42}, {"id", 0}, {"season", 0}, {"number", 0}, {"number", "x"}}) {
    QJsonObject wrong = whole;
    wrong.insert(QString::fromLatin1(key), value);
    EXPECT_FALSE(next(wrong).has_value()) << key;
  }
  EXPECT_FALSE(MavuNextEpisode::from(QJsonValue(QStringLiteral("43")), 42).has_value());
}

TEST(CinemaPlaybackRecords, PlaybackAnswerReadOnce) {
  const QJsonObject answer{
      {"url", "https://cdn.example/film.mp4"},
      {"kind", "video"},
      {"title", 2020},
      {"poster", "p.jpg"},
      {"start_seconds", 90},
      {"next_episode", QJsonObject{{"id", 43}, {"season", 1}, {"number", 2}}},
      {"source_status",
       QJsonObject{{"audio_tracks", QJsonArray{QJsonObject{{"name", "Dub"},
                                                           {"label", QString::fromUtf8("Дубляж")},
                                                           {"language", "rus"}},
                                               QJsonObject{{"name", 5}, {"language", true}},
                                               QStringLiteral("not a record")}}}}};
  const MavuMoviePlaybackReply read = mavuMoviePlaybackReply(answer, 42);
  EXPECT_EQ(read.playback.url, QStringLiteral("https://cdn.example/film.mp4"));
  EXPECT_EQ(read.title, std::optional(QStringLiteral("2020")));
  EXPECT_EQ(read.poster, QStringLiteral("p.jpg"));
  EXPECT_EQ(read.startSeconds, QStringLiteral("90"));
  EXPECT_TRUE(read.answeredSource.isEmpty()) << "absent, unlike the playback's \"main\"";
  EXPECT_EQ(read.playback.activeSource, QStringLiteral("main"));
  ASSERT_TRUE(read.nextEpisode.has_value());
  EXPECT_EQ(read.nextEpisode->id, 43);
  const QList<MavuCinemaAudioDescription> descriptions{
      {QStringLiteral("Dub"), QString::fromUtf8("Дубляж"), QStringLiteral("rus")}, {}};
  EXPECT_EQ(read.audioDescriptions, descriptions) << "fields that are not texts read empty";
  // No title at all falls back to the request's; the episode playing is no next one.
  QJsonObject bare = answer;
  bare.remove("title");
  EXPECT_FALSE(mavuMoviePlaybackReply(bare, 42).title.has_value());
  EXPECT_FALSE(mavuMoviePlaybackReply(answer, 43).nextEpisode.has_value());
}

TEST(CinemaPlaybackRecords, AdAnswer) {
  const struct {
    QJsonObject answer;
    std::optional<MavuPlayerAd> ad;
    int skipAfter;
  } cases[] = {
      {{}, std::nullopt, 5},
      {{{"skip_after_seconds", 90}, {"ad", "https://cdn.example/ad.mp4"}}, std::nullopt, 30},
      {{{"skip_after_seconds", -3}, {"ad", QJsonObject{}}}, MavuPlayerAd{}, 0},
      {{{"skip_after_seconds", "x"},
        {"ad", QJsonObject{{"title", 7},
                           {"video_url", "https://cdn.example/ad.mp4"},
                           {"click_url", "https://shop.example/"}}}},
       MavuPlayerAd{QStringLiteral("7"), QStringLiteral("https://cdn.example/ad.mp4"),
                    QStringLiteral("https://shop.example/")},
       5},
  };
  for (const auto& c : cases) {
    const MavuPlayerAdReply read = mavuPlayerAdReply(c.answer);
    EXPECT_EQ(read.ad, c.ad) << QJsonDocument(c.answer).toJson().toStdString();
    EXPECT_EQ(read.skipAfterSeconds, c.skipAfter);
  }
}

// At the end of an episode the offer opens the next one in the screen's
// place, once, paused behind it.
TEST_F(CinemaPlayerTest, TheEndOfAnEpisodeOffersTheNextInTheScreensPlace) {
  servePlayback([](const MavuGatewayCall&) {
    QJsonObject answer = reply(media("film.mp4"));
    answer.insert(QStringLiteral("next_episode"), nextEpisode());
    return answer;
  });
  MavuMemorySecureStore store;
  auto services = MavuServices::make(mavuTestClientOptions(gateway(), {}, &store));
  CinemaPlayerRequest request;
  request.movieId = 42;
  request.title = QStringLiteral("Серия 4");
  CinemaPlayerScreen screen(services, request, [] {});
  QList<CinemaPlayerRequest> replaced;
  screen.setReplace([&](const CinemaPlayerRequest& next) { replaced.append(next); });
  screen.setAttribute(Qt::WA_DontShowOnScreen);
  screen.resize(640, 400);
  screen.show();
  ASSERT_TRUE(playing(screen.state()));
  ASSERT_TRUE(screen.state().availableNext().has_value());
  EXPECT_FALSE(screen.controls()->nextEpisodeButton()->isVisibleTo(&screen))
      << "offered only at the end";
  screen.state().player()->seek(9.8);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return screen.controls()->nextEpisodeButton()->isVisibleTo(&screen); },
                      kCinemaPlayerStateWait));
  EXPECT_EQ(screen.controls()->nextEpisodeButton()->toolTip(),
            QString::fromUtf8("Сезон 2 · Серия 5"));
  screen.controls()->nextEpisodeButton()->click();
  screen.openNextEpisode();
  ASSERT_EQ(replaced.size(), 1) << "opened once";
  EXPECT_EQ(replaced.first().movieId, 43);
  EXPECT_EQ(replaced.first().title, QString::fromUtf8("Переезд"));
  EXPECT_EQ(replaced.first().episode, QString::fromUtf8("Соседи · Сезон 2 · Серия 5"));
  EXPECT_TRUE(replaced.first().resumeFromHistory);
  EXPECT_FALSE(replaced.first().watchTogether);
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return screen.state().player()->isPaused(); }, kCinemaPlayerStateWait))
      << "paused behind the next one";
}

// A dub switch opens a new player for the same episode: its end offers the
// next episode just the same.
TEST_F(CinemaPlayerTest, AfterADubSwitchTheEndStillOffersTheNextEpisode) {
  servePlayback([](const MavuGatewayCall&) {
    QJsonObject answer = reply(media("film.mp4"));
    answer.insert(QStringLiteral("next_episode"), nextEpisode());
    answer.insert(QStringLiteral("source_status"),
                  QJsonObject{{QStringLiteral("voices"),
                               QJsonArray{QJsonObject{
                                   {QStringLiteral("label"), QString::fromUtf8("Многоголосый")},
                                   {QStringLiteral("url"), media("film-480.mp4")}}}}});
    return answer;
  });
  auto shown = showScreen(QSize(640, 400));
  CinemaPlayerScreen& screen = *shown;
  ASSERT_TRUE(playing(screen.state()));
  ASSERT_EQ(screen.state().dubs().size(), 2);
  ASSERT_TRUE(screen.controls()->onDub);
  // The dub chosen in the sheet, until its new player stands ready.
  const auto switchTo = [&](int dub) {
    const QPointer<MavuMediaPlayer> before = screen.state().player();
    screen.controls()->onDub(screen.state().dubs().at(dub));
    return QTest::qWaitFor(
        [&] { return replaced(screen.state().player(), before) && !screen.state().loading(); },
        kCinemaPlayerStateWait);
  };
  ASSERT_TRUE(switchTo(1));
  ASSERT_TRUE(playing(screen.state()));
  EXPECT_EQ(screen.state().dubLabel(), QString::fromUtf8("Многоголосый"));
  ASSERT_TRUE(screen.state().availableNext().has_value());
  screen.state().player()->seek(9.8);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return screen.controls()->nextEpisodeButton()->isVisibleTo(&screen); },
                      kCinemaPlayerStateWait))
      << "the new player's end offers the next episode";

  // A switch at the very end keeps the place: the offer comes back.
  ASSERT_TRUE(switchTo(0));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return screen.controls()->nextEpisodeButton()->isVisibleTo(&screen); },
                      kCinemaPlayerStateWait))
      << "switched at the end: " << screen.state().player()->position() << " of "
      << screen.state().player()->duration();
}

namespace {

// A Vidora title as HLS: a 240p and a 480p variant, a WebVTT subtitle
// rendition named twice, under a master written here.
bool serveVidoraTitle() {
  static const bool made = [] {
    const QDir scratch(mavu::test::scratchDir());
    for (const auto& [name, width, height] : {std::tuple{"v240", 320, 240}, {"v480", 640, 480}}) {
      const QString folder = scratch.filePath(QStringLiteral("hls-") + QLatin1String(name));
      QDir().mkpath(folder);
      if (!mavu::test::makeTestHlsStream(folder, 6, width, height)) return false;
      for (const QString& file : QDir(folder).entryList(QDir::Files)) {
        QFile bytes(QDir(folder).filePath(file));
        if (!bytes.open(QIODevice::ReadOnly)) return false;
        gateway().serveMedia(
            QStringLiteral("/abc/%1/%2").arg(QLatin1String(name), file), bytes.readAll(),
            file.endsWith(QLatin1String(".ts")) ? "video/mp2t" : "application/vnd.apple.mpegurl");
      }
    }
    gateway().serveMedia(QStringLiteral("/abc/subs/ru.vtt"),
                         "WEBVTT\n\n00:00.000 --> 00:06.000\n\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2"
                         "\xd0\xb5\xd1\x82\n",
                         "text/vtt");
    gateway().serveMedia(
        QStringLiteral("/abc/master.m3u8"),
        "#EXTM3U\n"
        "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"s\",NAME=\"Русские\",LANGUAGE=\"ru\","
        "URI=\"subs/ru.vtt\"\n"
        "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"s\",NAME=\"Снова\",URI=\"subs/ru.vtt\"\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=400000,RESOLUTION=320x240\n"
        "v240/index.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=900000,RESOLUTION=640x480\n"
        "v480/index.m3u8\n",
        "application/vnd.apple.mpegurl");
    return true;
  }();
  return made;
}

int countTracks(MavuMediaPlayer* player, MavuMediaTrack::Kind kind, int height = -1) {
  if (!player) return 0;
  const QList<MavuMediaTrack> tracks = mavuMediaTracks(*player);
  return static_cast<int>(std::count_if(tracks.begin(), tracks.end(), [&](const auto& track) {
    return track.kind == kind && (height < 0 || track.height == height);
  }));
}

}  // namespace

TEST_F(CinemaPlayerTest, AVidoraLinkPlaysItsMasterWith480pAndItsSubtitleOnce) {
  ASSERT_TRUE(serveVidoraTitle()) << "gst-launch-1.0 could not make the HLS stream";
  const MavuVidoraHost saved = MavuVidoraHost::current();
  MavuVidoraHost::configure({QStringLiteral("localhost"), gateway().port()});
  const auto restore = qScopeGuard([saved] { MavuVidoraHost::configure(saved); });
  const QString link = gateway().localhostUrl() + QStringLiteral("/embed/abc?t=2");
  servePlayback([link](const MavuGatewayCall&) {
    QJsonObject answer = reply(link);
    answer.insert(QStringLiteral("provider"), QStringLiteral("vidora"));
    return answer;
  });
  gateway().clearCalls();
  auto state = open(asked(false));
  const auto fetched = [] {
    QStringList seen;
    for (const MavuGatewayCall& call : gateway().calls())
      seen << QString::fromLatin1(call.httpMethod) + QLatin1Char(' ') + call.path;
    return seen.join(QStringLiteral(", ")).toStdString();
  };
  ASSERT_TRUE(playing(*state)) << state->error().value_or("").toStdString() << "; " << fetched();
  EXPECT_TRUE(state->vidora());
  EXPECT_FALSE(state->ad());
  EXPECT_FALSE(state->cacheableSource());
  EXPECT_GE(state->player()->position(), 1.9);
  MavuMediaPlayer* player = state->player();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return countTracks(player, MavuMediaTrack::Kind::Video, 480) == 1 &&
               countTracks(player, MavuMediaTrack::Kind::Subtitle) >= 1;
      },
      kCinemaPlayerStateWait))
      << countTracks(player, MavuMediaTrack::Kind::Video) << " video, "
      << countTracks(player, MavuMediaTrack::Kind::Subtitle) << " subtitle tracks";
  // The quality choices name the 480 pixel stream as 480p.
  QList<MavuMediaTrack> videos;
  for (const MavuMediaTrack& track : mavuMediaTracks(*player))
    if (track.kind == MavuMediaTrack::Kind::Video) videos.append(track);
  QStringList tiers;
  for (const MavuCinemaVideoTier& tier : mavuCinemaVideoTiers(videos))
    tiers << mavuCinemaTierTitle(tier);
  EXPECT_TRUE(tiers.contains(QStringLiteral("480p"))) << tiers.join(u',').toStdString();
  // The player's requests carry the browser agent; the renditions' own read
  // of the master has neither it nor the session token.
  const auto masterAgents = [] {
    QList<QByteArray> agents;
    for (const MavuGatewayCall& call : gateway().calls())
      if (call.path == QLatin1String("/abc/master.m3u8"))
        agents << call.headers.value("user-agent");
    return agents;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return masterAgents().size() >= 2; }, kCinemaPlayerStateWait));
  EXPECT_TRUE(masterAgents().contains("Mozilla/5.0"));
  EXPECT_TRUE(masterAgents().contains(QByteArray()));
  for (const MavuGatewayCall& call : gateway().calls()) {
    if (call.path.startsWith(QLatin1String("/abc/"))) {
      EXPECT_FALSE(call.authToken);
    }
  }
  // The one subtitle address is added once, whatever names it carries.
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return countTracks(player, MavuMediaTrack::Kind::Subtitle) == 1; },
                      kCinemaPlayerStateWait));
}

TEST_F(CinemaPlayerTest, AVidoraLinkWithoutAPlaylistIsRefused) {
  const MavuVidoraHost saved = MavuVidoraHost::current();
  MavuVidoraHost::configure({QStringLiteral("localhost"), gateway().port()});
  const auto restore = qScopeGuard([saved] { MavuVidoraHost::configure(saved); });
  const QString link = gateway().localhostUrl() + QStringLiteral("/a/b/c");
  servePlayback([link](const MavuGatewayCall&) { return reply(link); });
  auto state = open(asked(false));
  EXPECT_EQ(state->error(), QString::fromUtf8("Некорректная ссылка на поток Vidora"));
}

TEST_F(CinemaPlayerTest, TheRoomPanelSlidesInBesideThePictureUnlessMotionIsReduced) {
  servePlayback([](const MavuGatewayCall&) { return reply(media("film.mp4")); });
  auto shown = showScreen(QSize(900, 500));
  CinemaPlayerScreen& screen = *shown;
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen.state().player() && !screen.state().loading(); },
                              kCinemaPlayerStateWait));
  const auto restore = qScopeGuard([] { mavuSetReducedMotionForTesting(false); });
  for (const bool reduced : {true, false}) {
    mavuSetReducedMotionForTesting(reduced);
    screen.showParty();
    const QPointer<MavuWatchPanel> panel = screen.watchPanel();
    ASSERT_TRUE(panel);
    const QRect place(900 - 360, 0, 360, 500);
    // The picture, 775 wide from 62, has its right side under the panel:
    // the room's call tile keeps clear of it.
    EXPECT_EQ(screen.stage()->coveredRight(), 62 + 775 - place.left());
    if (reduced) {
      EXPECT_EQ(panel->geometry(), place);
      EXPECT_FALSE(panel->graphicsEffect());
    } else {
      // 8 % of its width to the right, 4 % of its height down, transparent.
      EXPECT_EQ(panel->pos(), place.topLeft() + QPoint(29, 20));
      EXPECT_TRUE(panel->graphicsEffect());
      EXPECT_TRUE(
          QTest::qWaitFor([&] { return panel->geometry() == place && !panel->graphicsEffect(); },
                          kCinemaPlayerStateWait));
    }
    QTest::keyClick(panel, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel; }, kCinemaPlayerStateWait));
    EXPECT_EQ(screen.stage()->coveredRight(), 0);
  }
}

namespace {

// The buttons Tab reaches from `start` around the screen, in order.
QList<QWidget*> tabChain(QWidget* screen, QWidget* start) {
  QList<QWidget*> chain;
  for (QWidget* at = start->nextInFocusChain(); at != start && chain.size() < 200;
       at = at->nextInFocusChain()) {
    if ((at->focusPolicy() & Qt::TabFocus) && at->isEnabled() && at->isVisibleTo(screen))
      chain.append(at);
  }
  return chain;
}

}  // namespace

// A window taller than wide shows the page under the picture; turned
// wider, the picture alone, the same view playing on. The page's buttons
// open the next episode, the room panel, fullscreen and the way back.
TEST_F(CinemaPlayerTest, APortraitWindowShowsThePageUnderThePictureAndTurningKeepsIt) {
  servePlayback([](const MavuGatewayCall&) {
    QJsonObject answer = reply(media("film.mp4"));
    // An empty title: the page names the film as the screen was opened.
    answer.insert(QStringLiteral("title"), QString());
    answer.insert(QStringLiteral("next_episode"), nextEpisode());
    return answer;
  });
  services = MavuServices::make(mavuTestClientOptions(gateway(), {}, &store));
  CinemaPlayerRequest request;
  request.movieId = 42;
  request.title = QStringLiteral("Фильм");
  int closed = 0;
  CinemaPlayerScreen screen(services, request, [&] { ++closed; });
  QList<CinemaPlayerRequest> replaced;
  screen.setReplace([&](const CinemaPlayerRequest& next) { replaced.append(next); });
  screen.setAttribute(Qt::WA_DontShowOnScreen);
  screen.resize(420, 860);
  screen.show();
  ASSERT_TRUE(playing(screen.state()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.state().loading(); }, kCinemaPlayerStateWait));
  CinemaPlayerPage* page = screen.page();
  QWidget* surface = screen.surface();
  ASSERT_TRUE(page->portrait());
  ASSERT_TRUE(page->list()->isVisibleTo(&screen));
  EXPECT_TRUE(page->isAncestorOf(surface));
  EXPECT_LT(surface->mapTo(page, QPoint(0, surface->height())).y(),
            page->list()->mapTo(page, QPoint()).y());
  EXPECT_EQ(surface->height(), surface->width() * 9 / 16);
  ASSERT_TRUE(page->nextTile()->isVisibleTo(&screen));
  EXPECT_EQ(page->nextTile()->subtitle(), QString::fromUtf8("Сезон 2 · Серия 5 · Переезд"));
  EXPECT_EQ(page->infoCard()->title(), QStringLiteral("Фильм"));
  EXPECT_EQ(screen.controls()->title(), QString()) << "the controls show the reply's own title";
  EXPECT_EQ(page->statusRow()->pill()->shownText(), QStringLiteral("MAVU PLAY"));
  EXPECT_TRUE(page->banner()->isVisibleTo(&screen));
  EXPECT_EQ(page->banner()->heading(), QString::fromUtf8("Смотреть вместе"));
  // The member badge waits, hidden outside a room, in the action's corner.
  EXPECT_FALSE(screen.membersBadge()->isVisibleTo(&screen));
  EXPECT_TRUE(screen.watchTogetherButton()->rect().contains(screen.membersBadge()->geometry()))
      << screen.membersBadge()->x() << " in " << screen.watchTogetherButton()->width();
  EXPECT_FALSE(screen.spinner()->isVisible());
  const QPointer<MavuVideoView> view = screen.videoView();

  // Wider than tall: the picture alone, 16:9, centred in the body.
  screen.resize(900, 500);
  QApplication::processEvents();
  EXPECT_FALSE(page->portrait());
  EXPECT_FALSE(page->list()->isVisibleTo(&screen));
  EXPECT_EQ(surface->size(), QSize(775, 435)) << surface->width() << "x" << surface->height();
  EXPECT_EQ(surface->geometry().center().x(), page->rect().center().x());
  EXPECT_EQ(screen.videoView(), view.data()) << "the view keeps playing";
  screen.resize(420, 860);
  QApplication::processEvents();
  ASSERT_TRUE(page->portrait());

  // "На весь экран": the picture covers the screen, the list is left out;
  // Esc brings both back, and Tab goes on from the controls to the page.
  page->fullscreenButton()->click();
  ASSERT_TRUE(screen.fullscreen());
  EXPECT_FALSE(page->isAncestorOf(surface));
  EXPECT_EQ(surface->geometry(), screen.rect());
  EXPECT_FALSE(page->list()->isVisibleTo(&screen));
  QTest::keyClick(screen.fullscreenControls(), Qt::Key_Escape);
  ASSERT_FALSE(screen.fullscreen());
  EXPECT_TRUE(page->isAncestorOf(surface));
  EXPECT_TRUE(page->list()->isVisibleTo(&screen));
  EXPECT_EQ(screen.videoView(), view.data());
  const QList<QWidget*> chain = tabChain(&screen, screen.controls()->fullscreenButton());
  const QList<QWidget*> expected{page->nextTile(), page->banner(), page->fullscreenButton(),
                                 page->descriptionLink()};
  const auto names = [](const QList<QWidget*>& widgets) {
    QStringList named;
    for (const QWidget* widget : widgets) named << widget->objectName();
    return named.join(u' ').toStdString();
  };
  EXPECT_EQ(names(chain.mid(0, expected.size())), names(expected));

  // The banner opens the room panel over the lower page.
  {
    const auto restore = qScopeGuard([] { mavuSetReducedMotionForTesting(false); });
    mavuSetReducedMotionForTesting(true);
    page->banner()->click();
    const QPointer<MavuWatchPanel> panel = screen.watchPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->geometry(), QRect(0, 860 - 756, 420, 756));
    QTest::keyClick(panel, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel; }, kCinemaPlayerStateWait));
  }
  // The tile opens the next episode in the screen's place, once.
  page->nextTile()->click();
  ASSERT_EQ(replaced.size(), 1);
  EXPECT_EQ(replaced.first().movieId, 43);
  EXPECT_FALSE(page->nextTile()->isEnabled()) << "opening";
  page->nextTile()->click();
  EXPECT_EQ(replaced.size(), 1);
  page->descriptionLink()->click();
  EXPECT_EQ(closed, 1);
}

// While the film opens the body is the loading view over the title's
// artwork; the app bar has the cinema's back button and wordmark, and Tab
// walks from the back button to the bar's actions.
TEST_F(CinemaPlayerTest, TheLoadingViewShowsTheArtworkUnderTheBarsWordmark) {
  servePlayback([](const MavuGatewayCall&) { return reply(media("film.mp4")); });
  services = MavuServices::make(mavuTestClientOptions(gateway(), {}, &store));
  CinemaPlayerRequest request;
  request.movieId = 42;
  request.title = QStringLiteral("Фильм");
  request.poster = QStringLiteral("https://img.example/poster.jpg");
  int closed = 0;
  CinemaPlayerScreen screen(services, request, [&] { ++closed; });
  screen.setAttribute(Qt::WA_DontShowOnScreen);
  screen.resize(900, 500);
  screen.show();
  CinemaPlayerLoadingView* loading = screen.loadingView();
  ASSERT_TRUE(loading->isVisibleTo(&screen)) << "nothing plays yet";
  EXPECT_EQ(loading->heading()->text(), QString::fromUtf8("Готовим кино…"));
  EXPECT_EQ(loading->note()->text(), QString::fromUtf8("Загружаем видео"));
  EXPECT_EQ(loading->artwork()->link(), request.poster);
  EXPECT_EQ(loading->artwork()->geometry(), loading->rect()) << "the artwork fills the body";
  EXPECT_EQ(screen.backButton()->toolTip(), QString::fromUtf8("Назад к фильму"));
  EXPECT_EQ(screen.appBar()->accessibleName(), QStringLiteral("Фильм"));
  const auto* wordmark = screen.appBar()->findChild<CinemaPlayerWordmark*>();
  ASSERT_TRUE(wordmark);
  EXPECT_TRUE(wordmark->isVisibleTo(&screen));
  EXPECT_GT(wordmark->x() + wordmark->parentWidget()->x(), screen.backButton()->x());

  ASSERT_TRUE(playing(screen.state()));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !loading->isVisibleTo(&screen); }, kCinemaPlayerStateWait));
  const QList<QWidget*> chain = tabChain(&screen, screen.backButton());
  ASSERT_FALSE(chain.isEmpty());
  EXPECT_TRUE(screen.appBar()->isAncestorOf(chain.first()))
      << "the bar's actions follow it: " << chain.first()->objectName().toStdString();
  EXPECT_TRUE(chain.contains(screen.watchTogetherButton()));
  QTest::keyClick(screen.backButton(), Qt::Key_Return);
  EXPECT_EQ(closed, 1);
}

// Fullscreen is a second controls instance over the same player, with its
// own lock and visibility; both follow the player, and leaving it brings the
// inline instance back as it was.
TEST_F(CinemaPlayerTest, FullscreenHasItsOwnControlsOverTheSamePlayer) {
  servePlayback([](const MavuGatewayCall&) { return reply(media("film.mp4")); });
  auto shown = showScreen(QSize(900, 500));
  CinemaPlayerScreen& screen = *shown;
  ASSERT_TRUE(playing(screen.state()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.state().loading(); }, kCinemaPlayerStateWait));
  MavuCinemaControls* inline_ = screen.controls();
  MavuMediaPlayer* player = screen.state().player();
  player->setPaused(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return player->isPaused(); }, kCinemaPlayerStateWait));
  EXPECT_FALSE(screen.fullscreenControls());

  for (const Qt::Key enter : {Qt::Key_F, Qt::Key_unknown}) {
    // F on the inline controls, then their button.
    if (enter == Qt::Key_F)
      QTest::keyClick(inline_, Qt::Key_F);
    else
      inline_->fullscreenButton()->click();
    ASSERT_TRUE(screen.fullscreen());
    const QPointer<MavuCinemaControls> full = screen.fullscreenControls();
    ASSERT_TRUE(full);
    EXPECT_NE(full.data(), inline_);
    EXPECT_TRUE(full->isVisibleTo(&screen));
    EXPECT_FALSE(inline_->isVisibleTo(&screen));
    EXPECT_EQ(full->geometry(), inline_->geometry());
    EXPECT_EQ(screen.focusWidget(), full.data());
    EXPECT_TRUE(full->topBar()->isVisibleTo(full));
    EXPECT_EQ(full->fullscreenButton()->toolTip(), QString::fromUtf8("Свернуть"));
    EXPECT_EQ(inline_->fullscreenButton()->toolTip(), QString::fromUtf8("На весь экран"));

    // Tab reaches the fullscreen instance's buttons in reading order, and
    // nothing of the hidden inline one.
    const QList<QWidget*> chain = tabChain(&screen, full);
    for (QWidget* button : chain) EXPECT_FALSE(inline_->isAncestorOf(button));
    const QList<QWidget*> expected{
        full->collapseButton(), full->topLockButton(),  full->playButton(),      full->seekBar(),
        full->volumeButton(),   full->settingsButton(), full->fullscreenButton()};
    qsizetype from = 0;
    for (QWidget* want : expected) {
      from = chain.indexOf(want, from);
      ASSERT_GE(from, 0) << want->objectName().toStdString();
    }

    // Both instances follow the player and the picture fit. The film stays
    // paused but for a moment, so its end never comes into it.
    const auto bothShow = [&](const char* tip) {
      return QTest::qWaitFor(
          [&] {
            return full->playButton()->toolTip() == QString::fromUtf8(tip) &&
                   inline_->playButton()->toolTip() == QString::fromUtf8(tip);
          },
          kCinemaPlayerStateWait);
    };
    QTest::keyClick(full, Qt::Key_Space);
    ASSERT_TRUE(bothShow("Пауза"));
    EXPECT_FALSE(player->isPaused());
    QTest::keyClick(full, Qt::Key_Space);
    ASSERT_TRUE(bothShow("Воспроизвести"));
    EXPECT_TRUE(player->isPaused());
    full->onFitChanged(MavuCinemaFit::Cover);
    EXPECT_EQ(full->fit(), MavuCinemaFit::Cover);
    EXPECT_EQ(inline_->fit(), MavuCinemaFit::Cover);
    full->onFitChanged(MavuCinemaFit::Contain);

    // Its lock is its own; Esc still leaves while locked.
    full->lock();
    EXPECT_TRUE(full->locked());
    EXPECT_FALSE(inline_->locked());
    QTest::keyClick(full, Qt::Key_Escape);
    EXPECT_FALSE(screen.fullscreen());
    EXPECT_FALSE(screen.fullscreenControls());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !full; }, kCinemaPlayerStateWait))
        << "the instance goes";
    EXPECT_TRUE(inline_->isVisibleTo(&screen));
    EXPECT_FALSE(inline_->locked());
    EXPECT_EQ(screen.focusWidget(), inline_);
    EXPECT_FALSE(inline_->topBar()->isVisibleTo(inline_));
  }

  // The collapse button leaves too, and each entrance is a fresh instance.
  // The room panel opens over the fullscreen view and gives its focus back.
  QTest::keyClick(inline_, Qt::Key_F);
  ASSERT_TRUE(screen.fullscreenControls());
  EXPECT_FALSE(screen.fullscreenControls()->locked());
  {
    const auto restore = qScopeGuard([] { mavuSetReducedMotionForTesting(false); });
    mavuSetReducedMotionForTesting(true);
    screen.fullscreenControls()->watchButton()->click();
    const QPointer<MavuWatchPanel> panel = screen.watchPanel();
    ASSERT_TRUE(panel);
    QWidget* top = screen.childAt(panel->geometry().center());
    EXPECT_TRUE(top == panel || panel->isAncestorOf(top));
    QTest::keyClick(panel, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel; }, kCinemaPlayerStateWait));
    EXPECT_EQ(screen.focusWidget(), screen.fullscreenControls());
  }
  screen.fullscreenControls()->collapseButton()->click();
  EXPECT_FALSE(screen.fullscreen());
  EXPECT_TRUE(inline_->isVisibleTo(&screen));
}

// In a window with more around the player (the home's header and bar),
// fullscreen puts the picture over the whole window, following its size, and
// back into the page again; the view stays the same one, and the room panel
// stays over the picture.
TEST_F(CinemaPlayerTest, FullscreenCoversTheWindowWithTheSamePicture) {
  servePlayback([](const MavuGatewayCall&) { return reply(media("film.mp4")); });
  services = MavuServices::make(mavuTestClientOptions(gateway(), {}, &store));
  QWidget window;
  window.setAttribute(Qt::WA_DontShowOnScreen);
  auto* column = new QVBoxLayout(&window);
  column->setContentsMargins(0, 0, 0, 0);
  auto* header = new QLabel(QStringLiteral("Шапка"), &window);
  header->setFixedHeight(60);
  column->addWidget(header);
  CinemaPlayerRequest request;
  request.movieId = 42;
  request.title = QStringLiteral("Фильм");
  auto* screen = new CinemaPlayerScreen(
      services, request, [] {}, &window);
  column->addWidget(screen, 1);
  auto* footer = new QLabel(QStringLiteral("Меню"), &window);
  footer->setFixedHeight(56);
  column->addWidget(footer);
  window.resize(900, 560);
  window.show();
  ASSERT_TRUE(playing(screen->state()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->state().loading(); }, kCinemaPlayerStateWait));
  QWidget* surface = screen->surface();
  const QPointer<MavuVideoView> view = screen->videoView();
  ASSERT_TRUE(screen->isAncestorOf(surface));
  const auto onSurface = [&](QPoint at) {
    QWidget* top = window.childAt(at);
    return top == surface || surface->isAncestorOf(top);
  };
  EXPECT_FALSE(onSurface(QPoint(10, 10))) << "the header is above the page";

  screen->controls()->fullscreenButton()->click();
  ASSERT_TRUE(screen->fullscreen());
  EXPECT_EQ(surface->parentWidget(), &window);
  EXPECT_TRUE(surface->isVisibleTo(&window));
  ASSERT_TRUE(QTest::qWaitFor([&] { return surface->geometry() == window.rect(); },
                              kCinemaPlayerStateWait));
  for (const QPoint at :
       {QPoint(10, 10), window.rect().center(), QPoint(window.width() - 10, window.height() - 10)})
    EXPECT_TRUE(onSurface(at)) << at.x() << "," << at.y();
  EXPECT_EQ(screen->fullscreenControls()->geometry(), surface->rect());
  EXPECT_EQ(screen->videoView(), view.data()) << "one view, one render context";
  EXPECT_TRUE(!view || surface->isAncestorOf(view));
  window.resize(window.width() - 100, window.height() - 40);
  ASSERT_TRUE(QTest::qWaitFor([&] { return surface->geometry() == window.rect(); },
                              kCinemaPlayerStateWait));

  // The room panel opens over the covering picture.
  {
    const auto restore = qScopeGuard([] { mavuSetReducedMotionForTesting(false); });
    mavuSetReducedMotionForTesting(true);
    screen->fullscreenControls()->watchButton()->click();
    const QPointer<MavuWatchPanel> panel = screen->watchPanel();
    ASSERT_TRUE(panel);
    QWidget* top = window.childAt(panel->geometry().center());
    EXPECT_TRUE(top == panel || panel->isAncestorOf(top));

    // Esc on the picture leaves: the surface and the panel are the page's again.
    QTest::keyClick(screen->fullscreenControls(), Qt::Key_Escape);
    EXPECT_FALSE(screen->fullscreen());
    EXPECT_TRUE(screen->isAncestorOf(surface));
    ASSERT_TRUE(panel);
    EXPECT_TRUE(screen->isAncestorOf(panel));
    QTest::keyClick(panel, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel; }, kCinemaPlayerStateWait));
  }
  EXPECT_TRUE(QTest::qWaitFor([&] { return !onSurface(QPoint(10, 10)); }, kCinemaPlayerStateWait));
  EXPECT_EQ(screen->videoView(), view.data());
}

TEST_F(CinemaPlayerTest, EachLoadDecodesInHardwareUnlessItsFilmIsAv1) {
  const QString av1Path = QDir(mavu::test::scratchDir()).filePath(QStringLiteral("player-av1.mp4"));
  ASSERT_TRUE(mavu::test::makeTestAv1Film(av1Path, 2));
  QFile av1(av1Path);
  ASSERT_TRUE(av1.open(QIODevice::ReadOnly));
  gateway().serveMedia(QStringLiteral("/media/av1.mp4"), av1.readAll());
  const struct {
    const char* file;
    bool software;
    const char* mode;
  } cases[] = {{"film.mp4", false, "auto-safe"}, {"av1.mp4", true, "no"}};
  for (const auto& c : cases) {
    const QString path = QStringLiteral("/media/") + QLatin1String(c.file);
    servePlayback([&](const MavuGatewayCall&) { return reply(media(c.file)); });
    gateway().clearCalls();
    auto state = open(asked(false));
    ASSERT_TRUE(playing(*state)) << c.file << ": " << state->error().value_or("").toStdString();
    EXPECT_EQ(state->softwareDecoding(), c.software) << c.file;
    EXPECT_EQ(state->player()->decodingMode(), QLatin1String(c.mode)) << c.file;
    // One HEAD for the size, one ranged GET of the tail, before the player's own.
    const QList<QByteArray> probe = probeCalls(path);
    ASSERT_EQ(probe.size(), 2) << c.file;
    EXPECT_EQ(probe[0], "HEAD ");
    EXPECT_TRUE(probe[1].startsWith("GET bytes=0-")) << probe[1].toStdString();
  }
}

namespace {

QCoro::Task<> addSubtitleInto(MavuMediaPlayer* player, QString url, bool* done, bool* added) {
  *added = co_await mavuAddSubtitle(*player, url, QStringLiteral("Русские"), QStringLiteral("ru"));
  *done = true;
}

}  // namespace

TEST_F(CinemaPlayerTest, AnAddedTrackWhoseSourceStallsHoldsNothingUp) {
  gateway().serveRaw(QStringLiteral("/media/stalled.vtt"), [](const MavuGatewayCall&) {
    MavuRawAnswer answer;
    answer.stall = true;
    return answer;
  });
  const QString path = QDir(mavu::test::scratchDir()).filePath(QStringLiteral("stall-film.mp4"));
  ASSERT_TRUE(mavu::test::makeTestFilm(path, 4));
  MavuMediaPlayer player(MavuMediaPlayer::Output::Video);
  QSignalSpy loaded(&player, &MavuMediaPlayer::entryLoaded);
  player.load(path);
  ASSERT_TRUE(loaded.wait(kCinemaPlayerStateWait));
  gateway().clearCalls();
  bool done = false;
  bool added = true;
  QCoro::Task<> adding = addSubtitleInto(&player, media("stalled.vtt"), &done, &added);
  // The engine waits for the source; this thread goes on meanwhile.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return std::any_of(gateway().calls().begin(), gateway().calls().end(),
                           [](const MavuGatewayCall& call) {
                             return call.path == QLatin1String("/media/stalled.vtt");
                           });
      },
      kCinemaPlayerStateWait));
  EXPECT_FALSE(done);
  gateway().closeConnections();
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 60000));
  EXPECT_FALSE(added);
}
