// Downloads into the cache from the local gateway: the transfer, its checks
// in order, redirects, joined calls, cache hits, progress and cancelling.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <QCoro/QCoroSignal>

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

// Builds test bodies whose bytes give away a shift. The pattern i * 7 % 251 starts 0, 7, 14, wraps
// from 245 at i = 35 to 1 at i = 36, and repeats only every 251 bytes. A piece lost or moved by
// 4096 bytes lands 80 places off in that cycle, so a comparison with a fresh film() of the same
// size fails.
QByteArray film(qsizetype size) {
  QByteArray bytes(size, '\0');
  for (qsizetype i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  return bytes;
}

// Heads of hand-made answers: one closed after its body, one with a length.
const QByteArray kOpenEnded =
    "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nConnection: close\r\n\r\n";
// The length is stated freely and never checked against what follows, so a case can promise 300000
// bytes and send 100000.
QByteArray withLength(qint64 length) {
  return "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: " +
         QByteArray::number(length) + "\r\n\r\n";
}

// Limits short enough that a silent server fails a case quickly.
MavuCacheTimings shortLimits() {
  // Only the two limits set here are shortened; the rest keep the defaults of MavuCacheTimings.
  MavuCacheTimings timings;
  timings.head = 400ms;
  timings.chunk = 400ms;
  return timings;
}

// Gives each case its own folders, local gateway, client and cache. Members are destroyed in
// reverse order, so the declaration order matters: _cache goes first, while the _account and
// _space its callbacks read still exist, and _dir goes last, once nothing else uses the folder.
class CacheDownloadTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(_dir.isValid());
    // Preferences are redirected before the cache is built, so no case reads or changes the real
    // settings of the person running the suite.
    MavuPreferences::useFileForTesting(_dir.filePath(QStringLiteral("prefs.ini")));
    MavuMediaCache::Options options{_dir.filePath(QStringLiteral("support")),
                                    _dir.filePath(QStringLiteral("cache")),
                                    [this]() -> QCoro::Task<std::optional<QString>> {
                                      // The member is read at each call, not at setup, so a case
                                      // may sign out or switch accounts later just by assigning
                                      // _account.
                                      co_return std::optional<QString>(_account);
                                    },
                                    [this](QString) -> QCoro::Task<std::optional<MavuDeviceSpace>> {
                                      // Empty unless a case fills _space, so by default the cache
                                      // is told nothing about free space.
                                      co_return std::optional<MavuDeviceSpace>(_space);
                                    }};
    _cache = std::make_unique<MavuMediaCache>(std::move(options));
    MavuCacheTimings timings;
    // Longer than a local answer needs, yet finite, so a hang ends in a failure. Cases about
    // silence swap in shortLimits().
    timings.chunk = 5s;
    timings.head = 5s;
    _cache->setTimings(timings);
    _gateway.serveMedia(QStringLiteral("/media/film.mp4"), film(300000));
  }

  QString url(const QString& path) const { return _gateway.baseUrl() + path; }

  // Starts a download with harmless defaults, so a case spells out only what it is about. The
  // default limit is 2^40 bytes, far above any body here. The returned task is already running up
  // to its first wait, since QCoro tasks start at once; mavuWait then carries it to the end.
  QCoro::Task<QString> fetch(const QString& path, MavuDownloadOptions options = {},
                             QString kind = QStringLiteral("movie"),
                             QString mediaId = QStringLiteral("movie:7"),
                             qint64 maxBytes = qint64(1) << 40) {
    return _cache->download(_api, QStringLiteral("mp4"), kind, maxBytes, mediaId, url(path),
                            QStringLiteral("Фильм"), std::move(options));
  }

  // Dereferences the answer unchecked, so it may be called only while an account is set.
  QString folder() { return *mavuWait(_cache->accountFolder()); }

  // Returns the raw index, so that a comparison catches any rewrite and not just a changed entry.
  // A missing index also reads as empty, which is why cases that compare it save a small file
  // first.
  QByteArray indexBytes() {
    QFile file(QDir(folder()).filePath(QString::fromLatin1(kMavuIndexName)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // Searches the whole tree under the root, so a leftover is found whichever subfolder it was
  // written to.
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
  // The spy must exist before the download starts, or the first signals would be missed.
  QSignalSpy changes(_cache.get(), &MavuMediaCache::changed);
  MavuDownloadOptions options;
  options.onProgress = [&reports](double fraction) { reports << fraction; };
  options.subtitle = QStringLiteral("2024");
  const QString path = mavuWait(fetch(QStringLiteral("/media/film.mp4"), options));

  // The path is computed apart from the download, from account folder, media id and extension,
  // which pins down where a file must land.
  EXPECT_EQ(path, cache::targetIn(folder(), QStringLiteral("movie:7"), QStringLiteral("mp4")));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), film(300000));
  // The stored file must not be readable by the group or by others.
  EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
  EXPECT_TRUE(partialFiles().isEmpty());
  ASSERT_FALSE(reports.isEmpty());
  // The last report has to be exactly 1.0, and the sorted check lets a fraction repeat but never
  // go back.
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
  // This call passes no options, and the earlier copy must still satisfy it: the same path comes
  // back and the cleared call list stays empty.
  EXPECT_EQ(mavuWait(fetch(QStringLiteral("/media/film.mp4"))), path);
  EXPECT_TRUE(_gateway.calls().isEmpty());
}

TEST_F(CacheDownloadTest, WithoutALengthOnlyTheFinalOneIsReported) {
  // With no Content-Length, the closing of the connection is the only mark of the end of the body,
  // so no fraction can be known before it.
  _gateway.serveRaw(QStringLiteral("/media/open.mp4"), [](const MavuGatewayCall&) {
    return MavuRawAnswer{kOpenEnded + film(300000), true};
  });
  QList<double> reports;
  QList<std::optional<double>> shown;
  QObject watching;
  // Samples the active downloads at each change signal, as a view would. The object watching is
  // the context of the connection: it is declared after the list, so it is destroyed first and
  // cuts the connection before the list goes.
  QObject::connect(_cache.get(), &MavuMediaCache::changed, &watching, [&] {
    for (const MavuDownloadProgress& active : _cache->activeDownloads()) shown << active.progress;
  });
  MavuDownloadOptions options;
  options.onProgress = [&reports](double fraction) { reports << fraction; };
  const QString path = mavuWait(fetch(QStringLiteral("/media/open.mp4"), options));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll() == film(300000));
  // Exactly one report is allowed. A guessed fraction on the way would make the list longer.
  EXPECT_EQ(reports, QList<double>{1.0});
  for (const std::optional<double>& fraction : shown) {
    // While the transfer runs, its progress must be absent or complete, never an invented value
    // between.
    EXPECT_TRUE(!fraction || *fraction == 1.0);
  }
}

TEST_F(CacheDownloadTest, AWriterBehindTheNetworkPausesReadingAndLosesNothing) {
  // Any byte not yet written pauses the reading: every piece stops and
  // restarts the transfer.
  MavuCacheTimings timings;
  timings.chunk = 5s;
  // A backlog of zero is the strictest setting. The body of 3 << 20, or 3145728, bytes is large
  // enough to arrive in many pieces, so the stop and restart is repeated rather than met once.
  timings.writerBacklog = 0;
  _cache->setTimings(timings);
  const QByteArray bytes = film(3 << 20);
  _gateway.serveMedia(QStringLiteral("/media/big.mp4"), bytes);
  const QString path = mavuWait(fetch(QStringLiteral("/media/big.mp4")));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.size(), bytes.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of bytes. The size
  // check before it tells a cut file from a garbled one.
  EXPECT_TRUE(file.readAll() == bytes);
  EXPECT_TRUE(partialFiles().isEmpty());
}

// The partial file is synced again and again while pieces are still being
// written to it, and the last sync meets the close: nothing is lost or
// reordered, and the file is whole.
TEST_F(CacheDownloadTest, SyncsBesideTheWritingLoseNothing) {
  MavuCacheTimings timings;
  timings.chunk = 5s;
  // 64 << 10 is 65536, and the body of 3145728 bytes is 48 times that, so the mark is passed again
  // and again within one transfer.
  timings.syncEvery = 64 << 10;
  _cache->setTimings(timings);
  const QByteArray bytes = film(3 << 20);
  _gateway.serveMedia(QStringLiteral("/media/synced.mp4"), bytes);
  // The media id is part of the target path, so the two rounds write two separate files from one
  // source.
  for (const QString& id : {QStringLiteral("movie:1"), QStringLiteral("movie:2")}) {
    const QString path =
        mavuWait(fetch(QStringLiteral("/media/synced.mp4"), {}, QStringLiteral("movie"), id));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == bytes) << id.toStdString();
  }
  EXPECT_TRUE(partialFiles().isEmpty());
}

TEST_F(CacheDownloadTest, AFullDiskEndsTheDownloadWithTheDeviceText) {
  // A real full disk: a private 1 MiB tmpfs under the suite's own folder.
  const QString disk = _dir.filePath(QStringLiteral("small"));
  ASSERT_TRUE(QDir().mkpath(disk));
  // Mounting needs rights that an ordinary user or container often lacks, so a refusal skips the
  // case instead of failing it.
  if (::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
              "size=1m,mode=0700") != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
  }
  // The guard is made only after the mount succeeded and runs on every way out, failed assertions
  // included. MNT_DETACH lets the unmount go through even if a file there is still open; the mount
  // has to be gone before the fixture removes its temporary folder.
  const auto unmount =
      qScopeGuard([&] { ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH); });
  // The cache is rebuilt with its support folder on the small disk. It also starts with default
  // timings, as those set in SetUp belonged to the replaced object.
  MavuMediaCache::Options options{disk,
                                  _dir.filePath(QStringLiteral("cache")),
                                  [this]() -> QCoro::Task<std::optional<QString>> {
                                    co_return std::optional<QString>(_account);
                                  },
                                  {}};
  _cache = std::make_unique<MavuMediaCache>(std::move(options));
  _gateway.serveMedia(QStringLiteral("/media/kept.mp4"), film(4096));
  // A save of 4096 bytes fits into the 1 MiB disk and creates the index that the failed download
  // must leave alone.
  mavuWait(fetch(QStringLiteral("/media/kept.mp4"), {}, QStringLiteral("media"),
                 QStringLiteral("kept")));
  const QByteArray before = indexBytes();
  // 3 MiB can never fit on a 1 MiB disk, so the failure does not depend on how much the first save
  // used.
  _gateway.serveMedia(QStringLiteral("/media/huge.mp4"), film(3 << 20));

  const std::exception_ptr failure = mavuFailureOf(fetch(QStringLiteral("/media/huge.mp4")));
  ASSERT_TRUE(failure);
  // The failure arrives as an exception pointer and is rethrown to read its text. Another
  // exception type is reported with its own message, which says more than a bare type mismatch.
  try {
    std::rethrow_exception(failure);
  } catch (const MavuCacheError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Недостаточно свободной памяти устройства"));
  } catch (const std::exception& other) {
    ADD_FAILURE() << other.what();
  }
  EXPECT_TRUE(partialFiles().isEmpty());
  EXPECT_EQ(indexBytes(), before);
  EXPECT_EQ(mavuWait(_cache->listDownloads()).size(), 1);
  // The cache is dropped while the disk is still mounted, because the guard unmounts when the test
  // body ends, before the fixture's members are destroyed.
  _cache.reset();
}

// Both tasks are started before either is waited for, so the second call meets the first one still
// in flight. Waiting for the first before starting the second would test a cache hit instead.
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
  // Builds the chain /hop1 to /hop5 and then the film, five redirects in all. Odd hops answer 302
  // and even ones 307, so both codes are covered.
  for (int i = 1; i <= 5; ++i) {
    const QString path = QStringLiteral("/hop%1").arg(i);
    _gateway.routeGet(path, [](const MavuGatewayCall&) { return MavuGatewayReply::success(); });
    MavuGatewayFault hop = MavuGatewayFault::redirect(i % 2 ? 302 : 307);
    // Hops one to four give only a path and the last one a full address, so both forms of Location
    // must be resolved.
    hop.location = i < 5 ? QStringLiteral("/hop%1").arg(i + 1) : url("/media/film.mp4");
    _gateway.setFault(path, hop);
  }
  EXPECT_NO_THROW(mavuWait(fetch(QStringLiteral("/hop1"))));
  EXPECT_EQ(_gateway.callsTo(QStringLiteral("/media/film.mp4")).size(), 1);
}

// One row of the table: how to provoke a refusal and what the caller must then see.
struct Refusal {
  const char* name;
  // Gets the fixture as well as the gateway, since some refusals come from the account, the free
  // space or the timings. May be null when the limit alone provokes the refusal.
  std::function<void(CacheDownloadTest&, MavuTestGateway&)> setUp;
  QString path;
  QString text;
  // Whether a request must have reached the gateway. It is checked both ways: false proves that
  // the refusal came first, true that it came only after asking.
  bool traffic = true;
  // The caller's own limit for this download. OverTheCallersLimit lowers it to 4096 against the
  // film of 300000 bytes.
  qint64 maxBytes = qint64(1) << 40;
};

class CacheDownloadRefusals : public CacheDownloadTest,
                              public ::testing::WithParamInterface<Refusal> {};

// Runs one row: saves a small file, records the index, applies the row's setup, then demands the
// right text, no partial file, an untouched index and no download still listed as active.
TEST_P(CacheDownloadRefusals, FailWithTheirTextAndLeaveNothingBehind) {
  const Refusal& refusal = GetParam();
  // An earlier save, to show the index stays as it was.
  _gateway.serveMedia(QStringLiteral("/media/kept.mp4"), film(4096));
  // This save has to come before the setup, which may sign out, break the connection or shorten
  // the limits. Its limit of 1 << 20 leaves ample room for 4096 bytes.
  mavuWait(_cache->download(_api, QStringLiteral("mp4"), QStringLiteral("media"), 1 << 20,
                            QStringLiteral("kept"), url("/media/kept.mp4"), QStringLiteral("K")));
  const QByteArray before = indexBytes();
  // Kept now because the SignedOut row empties the account, after which folder() has nothing to
  // dereference.
  const QString account = folder();
  // Forgets the request of the earlier save, so that the traffic check below counts only the
  // refused download.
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
  // Opened through the folder kept earlier and not through indexBytes(), which would ask for the
  // account again. The assertion also makes a vanished index a failure rather than an empty match.
  QFile index(QDir(account).filePath(QString::fromLatin1(kMavuIndexName)));
  ASSERT_TRUE(index.open(QIODevice::ReadOnly));
  EXPECT_EQ(index.readAll(), before);
  EXPECT_EQ(!_gateway.calls().isEmpty(), refusal.traffic);
  EXPECT_TRUE(_cache->activeDownloads().isEmpty());
}

// Rows give name, setup, path and expected text, then traffic and limit where the defaults do not
// fit. The last argument turns the name into the test's suffix, so names must be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, CacheDownloadRefusals,
    ::testing::Values(
        Refusal{"NotFound",
                [](CacheDownloadTest&, MavuTestGateway& g) {
                  g.routeGet(QStringLiteral("/media/gone.mp4"),
                             [](const MavuGatewayCall&) { return MavuGatewayReply::success(); });
                  // The body is a web page too, yet the expected text names the status, so the
                  // status has to be judged before the content.
                  g.setFault(QStringLiteral("/media/gone.mp4"),
                             MavuGatewayFault::raw(404, "<html>404</html>"));
                },
                "/media/gone.mp4", "Сервер вернул HTTP 404"},
        Refusal{"Page",
                [](CacheDownloadTest&, MavuTestGateway& g) {
                  // Mixed case and a charset parameter: the type must be recognised without regard
                  // to either. At 4096 bytes the body is as long as the one saved above, so its
                  // size cannot be the reason.
                  g.serveMedia(QStringLiteral("/media/page.mp4"), film(4096),
                               "Text/HTML; charset=utf-8");
                },
                "/media/page.mp4", "Сервер вернул страницу вместо медиафайла"},
        Refusal{"Short",
                [](CacheDownloadTest&, MavuTestGateway& g) {
                  // The answer is complete and correctly typed; 1000 bytes are simply too few to
                  // be taken for a media file, while 4096 are accepted elsewhere.
                  g.serveMedia(QStringLiteral("/media/short.mp4"), film(1000));
                },
                "/media/short.mp4", "Сервер прислал пустой или неполный файл"},
        Refusal{"OverTheCallersLimit", nullptr, "/media/film.mp4",
                "Файл превышает лимит кэша категории", true, 4096},
        Refusal{"OffHostRedirect",
                [](CacheDownloadTest&, MavuTestGateway& g) {
                  g.routeGet(QStringLiteral("/away"),
                             [](const MavuGatewayCall&) { return MavuGatewayReply::success(); });
                  // No location is set, so the fault's default one is used, and the expected text
                  // requires that it lead outside the site.
                  g.setFault(QStringLiteral("/away"), MavuGatewayFault::redirect(302));
                },
                "/away", "Ссылка для скачивания перенаправлена за пределы MAVU"},
        Refusal{"RedirectLoop",
                [](CacheDownloadTest&, MavuTestGateway& g) {
                  g.routeGet(QStringLiteral("/loop"),
                             [](const MavuGatewayCall&) { return MavuGatewayReply::success(); });
                  MavuGatewayFault loop = MavuGatewayFault::redirect(301);
                  // The address points at itself, so only a count of hops can end it. That count
                  // must still let through the five hops of the redirect test.
                  loop.location = QStringLiteral("/loop");
                  g.setFault(QStringLiteral("/loop"), loop);
                },
                "/loop", "Слишком много перенаправлений"},
        Refusal{"EmptyLocation",
                [](CacheDownloadTest&, MavuTestGateway& g) {
                  g.routeGet(QStringLiteral("/blank"),
                             [](const MavuGatewayCall&) { return MavuGatewayReply::success(); });
                  MavuGatewayFault blank = MavuGatewayFault::redirect(302);
                  // A redirect that names no target cannot be followed and has to end with the
                  // same text as a loop.
                  blank.location = QString();
                  g.setFault(QStringLiteral("/blank"), blank);
                },
                "/blank", "Слишком много перенаправлений"},
        Refusal{"TwoLocations",
                [](CacheDownloadTest& t, MavuTestGateway& g) {
                  // The target is the good film, so a single Location header would succeed; the
                  // doubled header alone causes the refusal, even though both values agree. The
                  // answer's lambda holds a copy, as it runs after this setup has returned.
                  const QByteArray target = t.url(QStringLiteral("/media/film.mp4")).toUtf8();
                  g.serveRaw(QStringLiteral("/twice"), [target](const MavuGatewayCall&) {
                    MavuRawAnswer answer;
                    answer.bytes = "HTTP/1.1 302 Found\r\nLocation: " + target +
                                   "\r\nLocation: " + target + "\r\nContent-Length: 0\r\n\r\n";
                    return answer;
                  });
                },
                "/twice", "Слишком много перенаправлений"},
        Refusal{"CategorySwitchedOff",
                [](CacheDownloadTest&, MavuTestGateway&) {
                  // A limit of 0 switches the category off. It is set for movie only, the kind
                  // that the refused download uses, and must stop it before any request.
                  MavuPreferences::store().setValue(QStringLiteral("mavu_cache_limit_gb_movie"), 0);
                },
                "/media/film.mp4", "Кэш для этой категории отключён", false},
        Refusal{"DeviceFull",
                [](CacheDownloadTest& t, MavuTestGateway&) {
                  // The callback from SetUp reads this at its next call, so no new cache is
                  // needed. The traffic flag stays true: this refusal comes only after the gateway
                  // was asked.
                  t._space = MavuDeviceSpace{1000, 1 << 30};
                },
                "/media/film.mp4", "Недостаточно свободной памяти устройства"},
        Refusal{"SignedOut", [](CacheDownloadTest& t, MavuTestGateway&) { t._account.reset(); },
                "/media/film.mp4", "Войдите в MAVU, чтобы сохранить файл в кэш", false},
        Refusal{"OverTheLimitWithoutALength",
                [](CacheDownloadTest&, MavuTestGateway& g) {
                  g.serveRaw(QStringLiteral("/media/endless.mp4"), [](const MavuGatewayCall&) {
                    // 8192 bytes against a limit of 4096, with no length stated. Nothing in the
                    // head gives the size away, so the limit has to be enforced on the bytes as
                    // they arrive.
                    return MavuRawAnswer{kOpenEnded + film(8192), true};
                  });
                },
                "/media/endless.mp4", "Файл превышает лимит кэша категории", true, 4096},
        Refusal{"HeadNeverComes",
                [](CacheDownloadTest& t, MavuTestGateway& g) {
                  t._cache->setTimings(shortLimits());
                  g.serveRaw(QStringLiteral("/media/silent.mp4"), [](const MavuGatewayCall&) {
                    // Not one byte is sent and the connection stays open, so only the time limit
                    // on the head can end the wait.
                    return MavuRawAnswer{QByteArray(), false, true};
                  });
                },
                "/media/silent.mp4", "Сервер MAVU не ответил вовремя"},
        Refusal{"BodyStalls",
                [](CacheDownloadTest& t, MavuTestGateway& g) {
                  t._cache->setTimings(shortLimits());
                  g.serveRaw(QStringLiteral("/media/stall.mp4"), [](const MavuGatewayCall&) {
                    // The head arrives in time and 100000 of 300000 bytes follow, then silence. A
                    // limit on the head alone would wait forever here; the one on each piece has
                    // to fire.
                    return MavuRawAnswer{withLength(300000) + film(100000), false, true};
                  });
                },
                "/media/stall.mp4", "Сервер MAVU не ответил вовремя"},
        Refusal{"DroppedMidBody",
                [](CacheDownloadTest&, MavuTestGateway& g) {
                  g.serveRaw(QStringLiteral("/media/cut.mp4"), [](const MavuGatewayCall&) {
                    // The same bytes as in BodyStalls, but the connection is closed. The text must
                    // name the broken connection, neither a timeout nor an incomplete file.
                    return MavuRawAnswer{withLength(300000) + film(100000), true};
                  });
                },
                "/media/cut.mp4", "Соединение с сервером MAVU прервалось"},
        Refusal{"UntrustedServer",
                [](CacheDownloadTest&, MavuTestGateway& g) {
                  // The handshake fails before a request can be sent, hence no traffic. The fault
                  // is set only now because the earlier save needs a working connection.
                  g.setConnectionFault(MavuConnectionFault::UntrustedCertificate);
                },
                "/media/film.mp4", "Ошибка защищённого соединения с MAVU", false}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST_F(CacheDownloadTest, ForeignSourcesAndBadArgumentsSendNothing) {
  // A foreign host, the gateway's host over plain http without its port, and the right host and
  // port with a user name in front. The last looks closest to a good address and must still be
  // refused.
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
  // A valid source, so that each call below has a single fault: an unknown kind, a limit of 1023
  // bytes, or an extension with a dash. These are mistakes of the calling code and throw
  // std::invalid_argument, not the error with a text for the user.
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
  // Covers both groups above: neither a refused source nor a bad argument may reach the gateway.
  EXPECT_TRUE(_gateway.calls().isEmpty());
}

TEST_F(CacheDownloadTest, CancellingAWaitingTransferEndsItSilently) {
  // The gate holds the answer back until it is released, which keeps the transfer waiting for as
  // long as the case needs.
  auto gate = std::make_shared<MavuGatewayGate>();
  _gateway.routeGet(QStringLiteral("/held.mp4"),
                    [](const MavuGatewayCall&) { return MavuGatewayReply::success(); });
  _gateway.setFault(QStringLiteral("/held.mp4"), MavuGatewayFault::held(gate));
  bool done = false;
  std::exception_ptr failure;
  // Wraps the download so that its end is recorded rather than thrown. The coroutine uses the
  // lambda's captures after each wait, so the lambda and the locals it refers to must outlive it.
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
  // Waits until the request has arrived, so that the cancel meets a transfer already under way and
  // not one still preparing.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !_gateway.callsTo(QStringLiteral("/held.mp4")).isEmpty(); }, 20000));
  ASSERT_EQ(_cache->activeDownloads().size(), 1);
  EXPECT_EQ(_cache->activeDownloads()[0].mediaId, QStringLiteral("movie:7"));
  // No head has come yet, so there is no length and the progress must be empty rather than 0.
  EXPECT_FALSE(_cache->activeDownloads()[0].progress);

  // Another id reports false and must not disturb the running transfer; the next line can return
  // true only if it is still there.
  EXPECT_FALSE(mavuWait(_cache->cancel(QStringLiteral("movie:8"))));
  EXPECT_TRUE(mavuWait(_cache->cancel(QStringLiteral("movie:7"))));
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
  ASSERT_TRUE(failure);
  EXPECT_THROW(std::rethrow_exception(failure), MavuDownloadCancelled);
  EXPECT_TRUE(_cache->activeDownloads().isEmpty());
  EXPECT_TRUE(partialFiles().isEmpty());
  EXPECT_TRUE(mavuWait(_cache->listDownloads()).isEmpty());
  // Opened only after the checks, so the cancelled download cannot have ended because its answer
  // came.
  gate->release();
}

// The client that started a download goes while it waits for the account:
// the transfer needs nothing more of it and stores the file.
TEST_F(CacheDownloadTest, AClientGoneBeforeTheTransferIsNotNeededByIt) {
  auto accountGate = std::make_shared<MavuGatewayGate>();
  MavuMediaCache::Options options{_dir.filePath(QStringLiteral("support")),
                                  _dir.filePath(QStringLiteral("cache")),
                                  [accountGate, this]() -> QCoro::Task<std::optional<QString>> {
                                    // The signal is awaited only while the gate is closed. Once
                                    // released it would not come again, and a later account read
                                    // would wait forever.
                                    if (!accountGate->isOpen()) {
                                      auto opened =
                                          qCoro(accountGate.get(), &MavuGatewayGate::released);
                                      co_await std::move(opened);
                                    }
                                    co_return _account;
                                  },
                                  {}};
  _cache = std::make_unique<MavuMediaCache>(std::move(options));
  auto client = std::make_unique<MavuApi>(mavuTestClientOptions(_gateway));
  // Runs up to the closed account gate and stops there, so no request has been sent when the
  // client is destroyed below.
  auto downloading = _cache->download(
      *client, QStringLiteral("mp4"), QStringLiteral("movie"), qint64(1) << 40,
      QStringLiteral("movie:7"), url(QStringLiteral("/media/film.mp4")), QStringLiteral("Фильм"));
  // The order is the point of the case: the client goes first and the gate opens after it, so the
  // whole transfer runs without the client.
  client.reset();
  accountGate->release();
  const QString path = mavuWait(std::move(downloading));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), film(300000));
  EXPECT_TRUE(partialFiles().isEmpty());
}

// The cache going while a download waits: the download ends as cancelled,
// leaves no partial file and touches nothing of the cache.
enum class HeldAt { Account, Body, JoinedBody };

class CacheGoneDuringDownload : public CacheDownloadTest,
                                public ::testing::WithParamInterface<HeldAt> {};

// Destroys the cache at one of three moments, then requires that each waiting call end with
// MavuDownloadCancelled and that neither a partial nor a finished film remain on disk.
TEST_P(CacheGoneDuringDownload, EndsItAsCancelled) {
  const HeldAt at = GetParam();
  auto accountGate = std::make_shared<MavuGatewayGate>();
  if (at == HeldAt::Account) {
    // Rebuilt with an account read that waits for the gate.
    MavuMediaCache::Options options{
        _dir.filePath(QStringLiteral("support")),
        _dir.filePath(QStringLiteral("cache")),
        [accountGate]() -> QCoro::Task<std::optional<QString>> {
          // As above, an open gate must be passed without waiting, since its signal has already
          // gone by.
          if (!accountGate->isOpen()) {
            auto opened = qCoro(accountGate.get(), &MavuGatewayGate::released);
            co_await std::move(opened);
          }
          co_return std::optional<QString>(QStringLiteral("0123456789abcdef"));
        },
        {}};
    _cache = std::make_unique<MavuMediaCache>(std::move(options));
  }
  // Headers and a third of the body, then nothing more on an open connection.
  const QByteArray body = film(300000);
  _gateway.serveRaw(QStringLiteral("/media/stall.mp4"), [body](const MavuGatewayCall&) {
    MavuRawAnswer answer;
    answer.bytes = "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: " +
                   QByteArray::number(body.size()) + "\r\n\r\n" + body.left(100000);
    // Keeps the connection open without sending more, so the download is certain to be still
    // waiting when the cache goes.
    answer.stall = true;
    return answer;
  });
  // Read now, because the cache is gone by the time the folder is searched.
  const QString root = _cache->root();
  double progress = 0;
  MavuDownloadOptions options;
  options.onProgress = [&progress](double fraction) { progress = fraction; };
  int ended = 0;
  QList<std::exception_ptr> failures;
  // The options are taken by value and so live in the coroutine's own frame, independent of the
  // caller's copy.
  const auto watch = [&](MavuDownloadOptions given) -> QCoro::Task<void> {
    try {
      auto task = fetch(QStringLiteral("/media/stall.mp4"), std::move(given));
      co_await std::move(task);
    } catch (...) {
      failures << std::current_exception();
    }
    ++ended;
  };
  auto first = watch(options);
  // Holds the joined call's task until the test ends; it stays empty for the other two moments.
  std::optional<QCoro::Task<void>> second;
  // Either call may be the one that fetches; the other joins it.
  if (at == HeldAt::JoinedBody) second.emplace(watch(options));
  if (at != HeldAt::Account) {
    // Progress above zero proves that body bytes have arrived. With the account held back no
    // request can start, so that case has nothing to wait for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress > 0; }, 20000));
  }
  _cache.reset();
  // Opened only after the cache is gone, so the account read resumes into a download whose cache
  // no longer exists. In the other two cases nothing waits on this gate.
  accountGate->release();
  // A joined call has to be ended as well, not left hanging: two failures for JoinedBody, one
  // otherwise.
  const int expected = at == HeldAt::JoinedBody ? 2 : 1;
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended == expected; }, 20000));
  ASSERT_EQ(failures.size(), expected);
  for (const std::exception_ptr& failure : failures) {
    EXPECT_THROW(std::rethrow_exception(failure), MavuDownloadCancelled);
  }
  // Finished names are searched along with partial ones, so a third of a film moved into place
  // would be caught too.
  QDirIterator it(root, {QStringLiteral("*.part"), QStringLiteral("*.mp4")}, QDir::Files,
                  QDirIterator::Subdirectories);
  // The message is evaluated only on failure, when next() has a file to name.
  EXPECT_FALSE(it.hasNext()) << it.next().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Phases, CacheGoneDuringDownload,
                         ::testing::Values(HeldAt::Account, HeldAt::Body, HeldAt::JoinedBody),
                         [](const ::testing::TestParamInfo<HeldAt>& info) {
                           switch (info.param) {
                             case HeldAt::Account:
                               return std::string("WaitingForTheAccount");
                             case HeldAt::Body:
                               return std::string("MidBody");
                             case HeldAt::JoinedBody:
                               return std::string("MidBodyWithAJoinedCall");
                           }
                           // Reached only by a value outside the three named ones; it gives the
                           // function a result on every path.
                           return std::string();
                         });

// A process killed with SIGKILL in the middle of a body or of a run of index
// saves. The child is this program again, told by the environment what to do
// and reporting each finished step on its standard output.
constexpr char kChildFolder[] = "MAVU_CACHE_CHILD_FOLDER";
constexpr char kChildWork[] = "MAVU_CACHE_CHILD_WORK";
// Parent and child use the same account, so the parent finds the very folder the child was writing
// to.
const QString kChildAccount = QStringLiteral("0123456789abcdef0123456789abcdef");

// Shared by the child and by the parent that inspects the result, so both derive the same paths
// from one folder.
MavuMediaCache::Options childOptions(const QString& folder) {
  return MavuMediaCache::Options{QDir(folder).filePath(QStringLiteral("support")),
                                 QDir(folder).filePath(QStringLiteral("cache")),
                                 []() -> QCoro::Task<std::optional<QString>> {
                                   co_return std::optional<QString>(kChildAccount);
                                 },
                                 {}};
}

void report(const QByteArray& line) {
  std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
  std::fputc('\n', stdout);
  // Output to a pipe is buffered, and SIGKILL would discard what is still held. Flushing each line
  // lets the parent take a reported step as done and not lose it.
  std::fflush(stdout);
}

// The child's side of the kill test, to be run by CacheKilled. An ordinary run of the suite has no
// folder in the environment and skips it; otherwise the work variable picks endless saves or a
// stalled body.
TEST(CacheKilledChild, Works) {
  const QString folder = qEnvironmentVariable(kChildFolder);
  if (folder.isEmpty()) GTEST_SKIP() << "only as the child of CacheKilled";
  MavuPreferences::useFileForTesting(QDir(folder).filePath(QStringLiteral("prefs.ini")));
  MavuMediaCache cache(childOptions(folder));
  const QString account = *mavuWait(cache.accountFolder());
  if (qEnvironmentVariable(kChildWork) == QLatin1String("saves")) {
    // Saves one after another until killed.
    for (int i = 0;; ++i) {
      const QString id = QStringLiteral("photo:%1").arg(i);
      QFile file(cache::targetIn(account, id, QStringLiteral("jpg")));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      ASSERT_EQ(file.write(film(2048)), 2048);
      // Closed before it is registered, so all 2048 bytes have been handed to the system by the
      // time the index can name the file.
      file.close();
      mavuWait(cache.registerCached(QStringLiteral("jpg"), QStringLiteral("media"), id, QString(),
                                    QStringLiteral("Фото %1").arg(i)));
      // Reported only after the registration has finished. The parent relies on this order when it
      // demands every reported id in the index.
      report("saved " + id.toUtf8());
    }
  }
  // A body that stops after a third: killed while it waits for the rest.
  MavuTestGateway gateway;
  MavuApi api{mavuTestClientOptions(gateway)};
  const QByteArray body = film(300000);
  gateway.serveRaw(QStringLiteral("/media/stall.mp4"), [body](const MavuGatewayCall&) {
    MavuRawAnswer answer;
    answer.bytes = "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: " +
                   QByteArray::number(body.size()) + "\r\n\r\n" + body.left(100000);
    answer.stall = true;
    return answer;
  });
  MavuDownloadOptions options;
  // May print the line more than once; the parent needs just the first to know that body bytes
  // have arrived.
  options.onProgress = [](double) { report("body"); };
  mavuWait(cache.download(api, QStringLiteral("mp4"), QStringLiteral("movie"), qint64(1) << 30,
                          QStringLiteral("movie:7"), gateway.baseUrl() + "/media/stall.mp4",
                          QStringLiteral("Фильм"), options));
}

class CacheKilled : public ::testing::TestWithParam<const char*> {};

// Starts the child, waits for proof that it is in the middle of its work, kills it, then opens the
// same folder as a fresh start would and checks index, files and a repeated download.
TEST_P(CacheKilled, LeavesAReadableIndexAndNoPartialFile) {
  const QByteArray work = GetParam();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QProcess child;
  // Starts from the parent's environment, since an empty one could leave the child without the
  // library paths or display settings it needs.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(kChildFolder), dir.path());
  environment.insert(QString::fromLatin1(kChildWork), QString::fromLatin1(work));
  child.setProcessEnvironment(environment);
  // The child's errors show up in this run's output, while its standard output stays readable here
  // for the step reports.
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=CacheKilledChild.Works")});
  ASSERT_TRUE(child.waitForStarted(20000));
  QStringList saved;
  QByteArray pending;
  bool inBody = false;
  // Takes whole lines only and keeps an unfinished tail for the next call. From "saved
  // photo:3\nsav" it records photo:3 and leaves "sav" pending, so a line cut by the kill is never
  // counted. Lines the test framework prints match neither form and are dropped.
  const auto read = [&] {
    pending += child.readAllStandardOutput();
    while (pending.contains('\n')) {
      const qsizetype end = pending.indexOf('\n');
      const QByteArray line = pending.left(end);
      pending.remove(0, end + 1);
      if (line.startsWith("saved ")) saved << QString::fromUtf8(line.mid(6));
      if (line == "body") inBody = true;
    }
  };
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        read();
        // Twenty-five finished saves put the kill amid a long run of index writes; for the body
        // one progress line is enough.
        return work == "saves" ? saved.size() >= 25 : inBody;
      },
      60000));
  ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
  ASSERT_TRUE(child.waitForFinished(20000));
  // Collects what the child wrote between the last poll and its death, so each completed save is
  // held against the index.
  read();

  MavuPreferences::useFileForTesting(dir.filePath(QStringLiteral("prefs.ini")));
  // A new cache over the folder as the kill left it, in place of the process that died.
  MavuMediaCache cache(childOptions(dir.path()));
  const QString account = *mavuWait(cache.accountFolder());
  const cache::IndexRead index = cache::readIndex(account);
  // Any status but Unreadable passes, since a child killed in its first body has not saved
  // anything yet.
  ASSERT_NE(index.status, cache::IndexRead::Status::Unreadable);
  QSet<QString> indexed;
  for (const MavuOrderedObject& item : index.items) {
    indexed.insert(mavuValueText(item.value(QStringLiteral("media_id"))));
  }
  // Checked in one direction only. The kill may fall between a registration and its report, so the
  // index can rightly hold photo:25 when photo:24 was the last one reported.
  for (const QString& id : std::as_const(saved)) {
    EXPECT_TRUE(indexed.contains(id)) << id.toStdString();
  }
  // No indexed file is shorter than it was written. (The child writes each
  // photo itself before registering it; the kill may cut that write.)
  for (const QString& id : std::as_const(indexed)) {
    if (!id.startsWith(QLatin1String("photo:"))) continue;
    const QFileInfo file(cache::targetIn(account, id, QStringLiteral("jpg")));
    // A missing file has size 0 here, so an entry without its file fails as well as a shortened
    // one.
    EXPECT_EQ(file.size(), 2048) << file.fileName().toStdString();
  }
  QDirIterator it(account, QDir::Files);
  while (it.hasNext()) {
    const QFileInfo file(it.next());
    // suffix() takes what follows the last dot, so a name ending in .mp4.part counts as part and
    // passes; only a film under its final name is an error.
    EXPECT_NE(file.suffix(), QLatin1String("mp4")) << "a partial film in place";
  }
  // The next download of the same file succeeds over whatever was left.
  MavuTestGateway gateway;
  MavuApi api{mavuTestClientOptions(gateway)};
  // The address that stalled for the child now serves the whole body, and the id is the same, so
  // the target is the one the killed transfer was heading for.
  gateway.serveMedia(QStringLiteral("/media/stall.mp4"), film(300000));
  const QString path = mavuWait(cache.download(
      api, QStringLiteral("mp4"), QStringLiteral("movie"), qint64(1) << 30,
      QStringLiteral("movie:7"), gateway.baseUrl() + "/media/stall.mp4", QStringLiteral("Фильм")));
  QFile film7(path);
  ASSERT_TRUE(film7.open(QIODevice::ReadOnly));
  EXPECT_TRUE(film7.readAll() == film(300000));
  // The partial file's name is the target plus .part; after a success nothing may be left under
  // it.
  EXPECT_FALSE(QFile::exists(path + QStringLiteral(".part")));
}

INSTANTIATE_TEST_SUITE_P(Moments, CacheKilled, ::testing::Values("body", "saves"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // Compared as std::string because the parameters are plain pointers,
                           // and == on those would compare addresses instead of text.
                           return std::string(info.param) == "body" ? std::string("MidBody")
                                                                    : std::string("AmidIndexSaves");
                         });

}  // namespace
