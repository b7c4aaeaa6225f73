// The player session over the local gateway's playback routes and media:
// resume, the refusal texts, fail-over, quality switches at the same place,
// the ad and its countdown, the request header rule, and progress writes.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

#include "gateway/mavu_test_client.h"
#include "gateway/mavu_test_gateway.h"
#include "gateway/mavu_test_wait.h"
#include "media_player/mavu_null_outputs.h"
#include "media_player/mavu_test_clip.h"
#include "screens/cinema/cinema_player_screen.h"
#include "screens/cinema/cinema_player_state.h"
#include "screens/cinema/mavu_cinema_controls.h"
#include "services/cinema/mavu_cinema_progress_tracker.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_secure_store.h"
#include "services/media_cache/mavu_media_cache.h"
#include "services/preferences/mavu_preferences.h"
#include "services/session/mavu_services.h"
#include "support/test_paths.h"

using namespace std::chrono_literals;

namespace {

constexpr int kWait = 20000;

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
    auto state = std::make_unique<CinemaPlayerState>(*api, history, request, timings);
    mavuWait(state->load({}));
    return state;
  }

  // Waits until the state's player has opened its file.
  static bool playing(CinemaPlayerState& state) {
    return QTest::qWaitFor(
        [&] {
          return state.player() && !state.player()->isIdle() && state.player()->duration() > 0;
        },
        kWait);
  }

  QList<MavuGatewayCall> mediaCalls(const QString& path) const {
    QList<MavuGatewayCall> found;
    for (const MavuGatewayCall& call : gateway().calls())
      if (call.path == path && call.method == QLatin1String("GET")) found.append(call);
    return found;
  }

  std::unique_ptr<MavuApi> api;
  std::shared_ptr<MemoryStorage> storage;
  std::shared_ptr<MavuCinemaHistory> history;
};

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
  EXPECT_TRUE(QTest::qWaitFor([&] { return !history->item(42); }, kWait));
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
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return state->activeSource() == QLatin1String("backup"); }, kWait));
  ASSERT_TRUE(playing(*state));
  EXPECT_FALSE(state->error());
  EXPECT_TRUE(state->triedSources().contains(QStringLiteral("main")));
  // The backup source is not main: its stream carries the browser agent.
  ASSERT_FALSE(mediaCalls(QStringLiteral("/media/backup.mp4")).isEmpty());
  EXPECT_EQ(mediaCalls(QStringLiteral("/media/backup.mp4")).first().headers.value("user-agent"),
            QByteArray("Mozilla/5.0"));

  backupWorks = false;
  auto failing = open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return failing->error().has_value(); }, kWait));
  EXPECT_EQ(
      *failing->error(),
      QStringLiteral("Не удалось воспроизвести видео. Проверьте подключение и повторите попытку."));
  EXPECT_FALSE(failing->loading());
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
  ASSERT_TRUE(QTest::qWaitFor([&] { return state->player()->position() >= 2.0; }, kWait));
  MavuMediaPlayer* before = state->player();
  const double at = before->position();

  mavuWait(state->changeSourceQuality(media("film-480.mp4")));
  EXPECT_NE(state->player(), before);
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
  ASSERT_TRUE(QTest::qWaitFor([&] { return state->adSecondsLeft() == 0; }, kWait));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return !mediaCalls(QStringLiteral("/media/ad.mp4")).isEmpty(); }, kWait));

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
  ASSERT_TRUE(QTest::qWaitFor([&] { return writes.size() == 3; }, kWait));
  EXPECT_EQ(history->item(7)->position, milliseconds(105000));

  // A refused write is written again by the next flush at the same place.
  storage->refuse = true;
  sample(130000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return writes.size() == 4; }, kWait));
  EXPECT_FALSE(tracker.written());
  storage->refuse = false;
  tracker.flush();
  ASSERT_TRUE(QTest::qWaitFor([&] { return writes.size() == 5; }, kWait));
  EXPECT_EQ(history->item(7)->position, milliseconds(130000));

  tracker.complete();
  ASSERT_TRUE(QTest::qWaitFor([&] { return writes.size() == 6; }, kWait));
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
    auto first = std::make_unique<CinemaPlayerState>(*api, history, request);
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
    auto again = std::make_unique<CinemaPlayerState>(*api, history, request);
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
    auto offline = std::make_unique<CinemaPlayerState>(*api, history, request);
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
  MavuMemorySecureStore store;
  auto services = MavuServices::make(mavuTestClientOptions(gateway(), {}, &store));
  CinemaPlayerRequest request;
  request.movieId = 42;
  request.title = QStringLiteral("Фильм");
  CinemaPlayerScreen screen(services, request, [] {});
  // Laid out but never put on a screen: the offscreen platform has no GL for
  // the picture.
  screen.setAttribute(Qt::WA_DontShowOnScreen);
  screen.resize(640, 400);
  screen.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen.adRow()->isVisible(); }, kWait));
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

// At the end of an episode the offer opens the next one in the screen's
// place, once, paused behind it.
TEST_F(CinemaPlayerTest, TheEndOfAnEpisodeOffersTheNextInTheScreensPlace) {
  servePlayback([](const MavuGatewayCall&) {
    QJsonObject answer = reply(media("film.mp4"));
    answer.insert(QStringLiteral("next_episode"),
                  QJsonObject{{"id", 43},
                              {"season", 2},
                              {"number", 5},
                              {"title", QString::fromUtf8("Переезд")},
                              {"series_title", QString::fromUtf8("Соседи")}});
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
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return screen.controls()->nextEpisodeButton()->isVisibleTo(&screen); }, kWait));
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
  EXPECT_TRUE(QTest::qWaitFor([&] { return screen.state().player()->isPaused(); }, kWait))
      << "paused behind the next one";
}
