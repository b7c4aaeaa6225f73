// Downloads into the cache from the local gateway: the transfer, its checks
// in order, redirects, joined calls, cache hits, progress and cancelling.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "gateway/mavu_test_client.h"
#include "gateway/mavu_test_failure.h"
#include "gateway/mavu_test_gateway.h"
#include "gateway/mavu_test_wait.h"
#include "services/media_cache/mavu_cache_errors.h"
#include "services/media_cache/mavu_media_cache.h"
#include "services/preferences/mavu_preferences.h"

namespace cache = mavu::cache;

namespace {

using namespace std::chrono_literals;

QByteArray film(qsizetype size) {
  QByteArray bytes(size, '\0');
  for (qsizetype i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  return bytes;
}

class CacheDownloadTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(_dir.isValid());
    MavuPreferences::useFileForTesting(_dir.filePath(QStringLiteral("prefs.ini")));
    MavuMediaCache::Options options{_dir.filePath(QStringLiteral("support")),
                                    _dir.filePath(QStringLiteral("cache")),
                                    [this]() -> QCoro::Task<std::optional<QString>> {
                                      co_return std::optional<QString>(_account);
                                    },
                                    [this](QString) -> QCoro::Task<std::optional<MavuDeviceSpace>> {
                                      co_return std::optional<MavuDeviceSpace>(_space);
                                    }};
    _cache = std::make_unique<MavuMediaCache>(std::move(options));
    MavuCacheTimings timings;
    timings.chunk = 5s;
    timings.head = 5s;
    _cache->setTimings(timings);
    _gateway.serveMedia(QStringLiteral("/media/film.mp4"), film(300000));
  }

  QString url(const QString& path) const { return _gateway.baseUrl() + path; }

  QCoro::Task<QString> fetch(const QString& path, MavuDownloadOptions options = {},
                             QString kind = QStringLiteral("movie"),
                             QString mediaId = QStringLiteral("movie:7"),
                             qint64 maxBytes = qint64(1) << 40) {
    return _cache->download(_api, QStringLiteral("mp4"), kind, maxBytes, mediaId, url(path),
                            QStringLiteral("Фильм"), std::move(options));
  }

  QString folder() { return *mavuWait(_cache->accountFolder()); }

  QByteArray indexBytes() {
    QFile file(QDir(folder()).filePath(QString::fromLatin1(kMavuIndexName)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  QStringList partialFiles() {
    QStringList found;
    QDirIterator it(_cache->root(), {QStringLiteral("*.part")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) found << it.next();
    return found;
  }

  QTemporaryDir _dir;
  MavuTestGateway _gateway;
  MavuApi _api{mavuTestClientOptions(_gateway)};
  std::optional<QString> _account = QStringLiteral("0123456789abcdef0123456789abcdef");
  std::optional<MavuDeviceSpace> _space;
  std::unique_ptr<MavuMediaCache> _cache;
};

TEST_F(CacheDownloadTest, StoresTheBytesAsSentWithItsEntryAndReportsProgress) {
  QList<double> reports;
  QSignalSpy changes(_cache.get(), &MavuMediaCache::changed);
  MavuDownloadOptions options;
  options.onProgress = [&reports](double fraction) { reports << fraction; };
  options.subtitle = QStringLiteral("2024");
  const QString path = mavuWait(fetch(QStringLiteral("/media/film.mp4"), options));

  EXPECT_EQ(path, cache::targetIn(folder(), QStringLiteral("movie:7"), QStringLiteral("mp4")));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), film(300000));
  EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
  EXPECT_TRUE(partialFiles().isEmpty());
  ASSERT_FALSE(reports.isEmpty());
  EXPECT_DOUBLE_EQ(reports.last(), 1.0);
  EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
  EXPECT_GE(changes.count(), 2);
  EXPECT_TRUE(_cache->activeDownloads().isEmpty());

  const QList<MavuCachedDownload> listed = mavuWait(_cache->listDownloads());
  ASSERT_EQ(listed.size(), 1);
  EXPECT_EQ(listed[0].title, QStringLiteral("Фильм"));
  EXPECT_EQ(listed[0].subtitle, QStringLiteral("2024"));
  EXPECT_EQ(listed[0].kind, QStringLiteral("movie"));

  // No token, no compression: the bytes counted are the bytes stored.
  const QList<MavuGatewayCall> calls = _gateway.callsTo(QStringLiteral("/media/film.mp4"));
  ASSERT_EQ(calls.size(), 1);
  EXPECT_FALSE(calls[0].headers.contains("x-auth-token"));
  EXPECT_FALSE(calls[0].headers.contains("accept-encoding"));

  // A usable copy is answered without traffic.
  _gateway.clearCalls();
  EXPECT_EQ(mavuWait(fetch(QStringLiteral("/media/film.mp4"))), path);
  EXPECT_TRUE(_gateway.calls().isEmpty());
}

TEST_F(CacheDownloadTest, TwoCallsForOneFileShareOneTransfer) {
  auto first = fetch(QStringLiteral("/media/film.mp4"));
  MavuDownloadOptions automatic;
  automatic.automatic = true;
  auto second = fetch(QStringLiteral("/media/film.mp4"), automatic);
  const QString a = mavuWait(std::move(first));
  const QString b = mavuWait(std::move(second));
  EXPECT_EQ(a, b);
  EXPECT_EQ(_gateway.callsTo(QStringLiteral("/media/film.mp4")).size(), 1);
  // The user's save stays; the automatic one does not replace it.
  const QList<MavuCachedDownload> listed = mavuWait(_cache->listDownloads());
  ASSERT_EQ(listed.size(), 1);
  EXPECT_FALSE(listed[0].automatic);
}

TEST_F(CacheDownloadTest, RedirectsWithinTheSiteAreFollowed) {
  for (int i = 1; i <= 5; ++i) {
    const QString path = QStringLiteral("/hop%1").arg(i);
    _gateway.routeGet(path, [](const MavuGatewayCall&) { return MavuGatewayReply::success(); });
    MavuGatewayFault hop = MavuGatewayFault::redirect(i % 2 ? 302 : 307);
    hop.location = i < 5 ? QStringLiteral("/hop%1").arg(i + 1) : url("/media/film.mp4");
    _gateway.setFault(path, hop);
  }
  EXPECT_NO_THROW(mavuWait(fetch(QStringLiteral("/hop1"))));
  EXPECT_EQ(_gateway.callsTo(QStringLiteral("/media/film.mp4")).size(), 1);
}

struct Refusal {
  const char* name;
  std::function<void(CacheDownloadTest&, MavuTestGateway&)> setUp;
  QString path;
  QString text;
  bool traffic = true;
  qint64 maxBytes = qint64(1) << 40;
};

class CacheDownloadRefusals : public CacheDownloadTest,
                              public ::testing::WithParamInterface<Refusal> {};

TEST_P(CacheDownloadRefusals, FailWithTheirTextAndLeaveNothingBehind) {
  const Refusal& refusal = GetParam();
  // An earlier save, to show the index stays as it was.
  _gateway.serveMedia(QStringLiteral("/media/kept.mp4"), film(4096));
  mavuWait(_cache->download(_api, QStringLiteral("mp4"), QStringLiteral("media"), 1 << 20,
                            QStringLiteral("kept"), url("/media/kept.mp4"), QStringLiteral("K")));
  const QByteArray before = indexBytes();
  const QString account = folder();
  _gateway.clearCalls();
  if (refusal.setUp) refusal.setUp(*this, _gateway);

  const std::exception_ptr failure = mavuFailureOf(fetch(
      refusal.path, {}, QStringLiteral("movie"), QStringLiteral("movie:7"), refusal.maxBytes));
  ASSERT_TRUE(failure);
  try {
    std::rethrow_exception(failure);
  } catch (const MavuCacheError& error) {
    EXPECT_EQ(error.message(), refusal.text);
  } catch (const std::exception& other) {
    ADD_FAILURE() << other.what();
  }
  EXPECT_TRUE(partialFiles().isEmpty());
  QFile index(QDir(account).filePath(QString::fromLatin1(kMavuIndexName)));
  ASSERT_TRUE(index.open(QIODevice::ReadOnly));
  EXPECT_EQ(index.readAll(), before);
  EXPECT_EQ(!_gateway.calls().isEmpty(), refusal.traffic);
  EXPECT_TRUE(_cache->activeDownloads().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, CacheDownloadRefusals,
    ::testing::Values(
        Refusal{"NotFound",
                [](CacheDownloadTest&, MavuTestGateway& g) {
                  g.routeGet(QStringLiteral("/media/gone.mp4"),
                             [](const MavuGatewayCall&) { return MavuGatewayReply::success(); });
                  g.setFault(QStringLiteral("/media/gone.mp4"),
                             MavuGatewayFault::raw(404, "<html>404</html>"));
                },
                "/media/gone.mp4", "Сервер вернул HTTP 404"},
        Refusal{"Page",
                [](CacheDownloadTest&, MavuTestGateway& g) {
                  g.serveMedia(QStringLiteral("/media/page.mp4"), film(4096),
                               "Text/HTML; charset=utf-8");
                },
                "/media/page.mp4", "Сервер вернул страницу вместо медиафайла"},
        Refusal{"Short",
                [](CacheDownloadTest&, MavuTestGateway& g) {
                  g.serveMedia(QStringLiteral("/media/short.mp4"), film(1000));
                },
                "/media/short.mp4", "Сервер прислал пустой или неполный файл"},
        Refusal{"OverTheCallersLimit", nullptr, "/media/film.mp4",
                "Файл превышает лимит кэша категории", true, 4096},
        Refusal{"OffHostRedirect",
                [](CacheDownloadTest&, MavuTestGateway& g) {
                  g.routeGet(QStringLiteral("/away"),
                             [](const MavuGatewayCall&) { return MavuGatewayReply::success(); });
                  g.setFault(QStringLiteral("/away"), MavuGatewayFault::redirect(302));
                },
                "/away", "Ссылка для скачивания перенаправлена за пределы MAVU"},
        Refusal{"RedirectLoop",
                [](CacheDownloadTest&, MavuTestGateway& g) {
                  g.routeGet(QStringLiteral("/loop"),
                             [](const MavuGatewayCall&) { return MavuGatewayReply::success(); });
                  MavuGatewayFault loop = MavuGatewayFault::redirect(301);
                  loop.location = QStringLiteral("/loop");
                  g.setFault(QStringLiteral("/loop"), loop);
                },
                "/loop", "Слишком много перенаправлений"},
        Refusal{"EmptyLocation",
                [](CacheDownloadTest&, MavuTestGateway& g) {
                  g.routeGet(QStringLiteral("/blank"),
                             [](const MavuGatewayCall&) { return MavuGatewayReply::success(); });
                  MavuGatewayFault blank = MavuGatewayFault::redirect(302);
                  blank.location = QString();
                  g.setFault(QStringLiteral("/blank"), blank);
                },
                "/blank", "Слишком много перенаправлений"},
        Refusal{"CategorySwitchedOff",
                [](CacheDownloadTest&, MavuTestGateway&) {
                  MavuPreferences::store().setValue(QStringLiteral("mavu_cache_limit_gb_movie"), 0);
                },
                "/media/film.mp4", "Кэш для этой категории отключён", false},
        Refusal{"DeviceFull",
                [](CacheDownloadTest& t, MavuTestGateway&) {
                  t._space = MavuDeviceSpace{1000, 1 << 30};
                },
                "/media/film.mp4", "Недостаточно свободной памяти устройства"},
        Refusal{"SignedOut", [](CacheDownloadTest& t, MavuTestGateway&) { t._account.reset(); },
                "/media/film.mp4", "Войдите в MAVU, чтобы сохранить файл в кэш", false}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST_F(CacheDownloadTest, ForeignSourcesAndBadArgumentsSendNothing) {
  for (const QString& source :
       {QStringLiteral("https://example.com/a.mp4"), QStringLiteral("http://127.0.0.1/a.mp4"),
        QStringLiteral("https://user@127.0.0.1:%1/a.mp4").arg(_gateway.port())}) {
    try {
      mavuWait(_cache->download(_api, QStringLiteral("mp4"), QStringLiteral("media"), 1 << 20,
                                QStringLiteral("x"), source, QStringLiteral("X")));
      ADD_FAILURE() << source.toStdString();
    } catch (const MavuCacheError& error) {
      EXPECT_EQ(error.message(), QStringLiteral("Скачивание разрешено только с сервера MAVU"));
    }
  }
  const QString good = url("/media/film.mp4");
  EXPECT_THROW(mavuWait(_cache->download(_api, QStringLiteral("mp4"), QStringLiteral("films"),
                                         1 << 20, QStringLiteral("x"), good, QStringLiteral("X"))),
               std::invalid_argument);
  EXPECT_THROW(mavuWait(_cache->download(_api, QStringLiteral("mp4"), QStringLiteral("movie"), 1023,
                                         QStringLiteral("x"), good, QStringLiteral("X"))),
               std::invalid_argument);
  EXPECT_THROW(mavuWait(_cache->download(_api, QStringLiteral("m-p4"), QStringLiteral("movie"),
                                         1 << 20, QStringLiteral("x"), good, QStringLiteral("X"))),
               std::invalid_argument);
  EXPECT_TRUE(_gateway.calls().isEmpty());
}

TEST_F(CacheDownloadTest, CancellingAWaitingTransferEndsItSilently) {
  auto gate = std::make_shared<MavuGatewayGate>();
  _gateway.routeGet(QStringLiteral("/held.mp4"),
                    [](const MavuGatewayCall&) { return MavuGatewayReply::success(); });
  _gateway.setFault(QStringLiteral("/held.mp4"), MavuGatewayFault::held(gate));
  bool done = false;
  std::exception_ptr failure;
  const auto watch = [&]() -> QCoro::Task<void> {
    try {
      auto task = fetch(QStringLiteral("/held.mp4"));
      co_await std::move(task);
    } catch (...) {
      failure = std::current_exception();
    }
    done = true;
  };
  auto running = watch();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !_gateway.callsTo(QStringLiteral("/held.mp4")).isEmpty(); }, 20000));
  ASSERT_EQ(_cache->activeDownloads().size(), 1);
  EXPECT_EQ(_cache->activeDownloads()[0].mediaId, QStringLiteral("movie:7"));
  EXPECT_FALSE(_cache->activeDownloads()[0].progress);

  EXPECT_FALSE(mavuWait(_cache->cancel(QStringLiteral("movie:8"))));
  EXPECT_TRUE(mavuWait(_cache->cancel(QStringLiteral("movie:7"))));
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
  ASSERT_TRUE(failure);
  EXPECT_THROW(std::rethrow_exception(failure), MavuDownloadCancelled);
  EXPECT_TRUE(_cache->activeDownloads().isEmpty());
  EXPECT_TRUE(partialFiles().isEmpty());
  EXPECT_TRUE(mavuWait(_cache->listDownloads()).isEmpty());
  gate->release();
}

}  // namespace
