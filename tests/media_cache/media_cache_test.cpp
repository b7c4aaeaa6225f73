// The cache service on real folders: the account folder, saves through the
// chains, listing with pruning, removal, clearing, limits and eviction.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "gateway/mavu_test_wait.h"
#include "services/media_cache/mavu_cache_errors.h"
#include "services/media_cache/mavu_cache_usage.h"
#include "services/media_cache/mavu_media_cache.h"
#include "services/preferences/mavu_preferences.h"

namespace cache = mavu::cache;

namespace {

// Each test gets a fresh cache over its own temporary folder and preferences file. `put` writes
// files behind the cache's back and `indexBytes` reads the index raw, so tests can compare what
// the cache reports with what is on disk.
class MediaCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(_dir.isValid());
    MavuPreferences::useFileForTesting(_dir.filePath(QStringLiteral("prefs.ini")));
    _cache = std::make_unique<MavuMediaCache>(MavuMediaCache::Options{
        _dir.filePath(QStringLiteral("support")), _dir.filePath(QStringLiteral("cache")),
        [this]() -> QCoro::Task<std::optional<QString>> {
          // The account and the device space are read from the fixture at each call, not copied at
          // construction. A test can therefore switch account or space by assigning the member
          // while the same cache stays in use.
          co_return std::optional<QString>(_account);
        },
        [this](QString) -> QCoro::Task<std::optional<MavuDeviceSpace>> {
          co_return std::optional<MavuDeviceSpace>(_space);
        }});
  }

  // Dereferences the answer without a check, so it may be called only while `_account` has a
  // value.
  QString folder() { return *mavuWait(_cache->accountFolder()); }

  // Writes a file at the path the cache would use for this id and extension, but adds no index
  // entry. The file is closed, and so flushed, when the function returns.
  QString put(const QString& mediaId, const QString& extension, qint64 size) {
    const QString path = cache::targetIn(folder(), mediaId, extension);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
    return path;
  }

  // A missing or unreadable index gives an empty array. An index that exists with no entries gives
  // `{"items":[]}` instead, so tests can tell the two apart.
  QByteArray indexBytes() {
    QFile file(QDir(folder()).filePath(QString::fromLatin1(kMavuIndexName)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  QTemporaryDir _dir;
  std::optional<QString> _account = QStringLiteral("0123456789abcdef0123456789abcdef");
  std::optional<MavuDeviceSpace> _space;
  // Declared last so that it is destroyed first, while the folder and the values its callbacks
  // read still exist.
  std::unique_ptr<MavuMediaCache> _cache;
};

TEST_F(MediaCacheTest, TheAccountFolderIsAPrivateHashOfTheAccountName) {
  const QString path = folder();
  // The folder name is the SHA-256 of the account name in hex, so the name itself does not appear
  // on disk.
  EXPECT_EQ(QFileInfo(path).fileName(), cache::sha256Hex(*_account));
  // Both the account folder and the root above it must deny reading and entering to the group and
  // to others.
  for (const QString& dir : {path, _cache->root()}) {
    EXPECT_EQ(QFileInfo(dir).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup |
                                              QFileDevice::ExeOther | QFileDevice::ExeGroup),
              0)
        << dir.toStdString();
  }
  // Without an account the calls answer with nothing found instead of throwing.
  _account.reset();
  EXPECT_FALSE(mavuWait(_cache->accountFolder()));
  EXPECT_TRUE(mavuWait(_cache->listDownloads()).isEmpty());
  EXPECT_FALSE(mavuWait(_cache->cachedFile(QStringLiteral("music:1"), QStringLiteral("mp3"))));
}

TEST_F(MediaCacheTest, LookupsDropUndersizedFilesAndRefreshHits) {
  // 1023 bytes is too little for an mp3, and the lookup deletes the file as well as reporting a
  // miss. The one-byte png below is a hit, so the minimum depends on what the file is.
  const QString small = put(QStringLiteral("music:1"), QStringLiteral("mp3"), 1023);
  EXPECT_FALSE(mavuWait(_cache->cachedFile(QStringLiteral("music:1"), QStringLiteral("mp3"))));
  EXPECT_FALSE(QFile::exists(small));
  const QString photo = put(QStringLiteral("feed:p"), QStringLiteral("png"), 1);
  {
    // The inner block closes the file before the lookup, so that no later flush can change the
    // time set here.
    QFile file(photo);
    file.open(QIODevice::ReadWrite);
    file.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime);
  }
  // The file was stored as `png` and is asked for as `.PNG`: the leading dot and the case of an
  // extension do not matter to a lookup.
  EXPECT_EQ(mavuWait(_cache->cachedFile(QStringLiteral("feed:p"), QStringLiteral(".PNG"))), photo);
  // The file was dated three days back, so a time within the last minute can only come from the
  // hit. Eviction goes by this time, which is how a used file moves to the back of the queue.
  EXPECT_GT(QFileInfo(photo).lastModified(), QDateTime::currentDateTime().addSecs(-60));
  EXPECT_FALSE(mavuWait(_cache->cachedFile(QStringLiteral("   "), QStringLiteral("mp3"))));
}

TEST_F(MediaCacheTest, RegistersListsAndRemoves) {
  put(QStringLiteral("music:7"), QStringLiteral("mp3"), 2048);
  // The spy is attached after the file is written, so the counts below cover just the registration
  // (1) and then the removal (2).
  QSignalSpy music(_cache.get(), &MavuMediaCache::musicLibraryChanged);
  mavuWait(_cache->registerCached(QStringLiteral("mp3"), QStringLiteral("music"),
                                  QStringLiteral("music:7"), QStringLiteral(" Artist "),
                                  QStringLiteral(" Song "), true));
  EXPECT_EQ(music.size(), 1);
  const QJsonDocument index = QJsonDocument::fromJson(indexBytes());
  EXPECT_TRUE(index.isObject());
  // The bytes are compared instead of parsed values to fix the order of the keys. The saving time
  // lies between the checked prefix and suffix, since it differs on each run. The spaces around
  // the title and the artist are trimmed before they are stored.
  EXPECT_TRUE(indexBytes().startsWith(
      R"({"items":[{"media_id":"music:7","kind":"music","title":"Song","subtitle":"Artist","extension":"mp3","saved_at":")"));
  EXPECT_TRUE(indexBytes().endsWith(R"(","studio":true}]})"));
  const QList<MavuCachedDownload> list = mavuWait(_cache->listDownloads());
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list[0].title, QStringLiteral("Song"));
  EXPECT_EQ(list[0].studio, std::optional<bool>(true));
  // Removal takes the extension in another case than the one stored and still finds both the file
  // and its entry.
  mavuWait(_cache->remove(QStringLiteral("music:7"), QStringLiteral("MP3")));
  EXPECT_EQ(music.size(), 2);
  // Removing the last entry leaves an index with an empty list, not a missing file.
  EXPECT_EQ(indexBytes(), QByteArray(R"({"items":[]})"));
  EXPECT_TRUE(mavuWait(_cache->listDownloads()).isEmpty());
}

TEST_F(MediaCacheTest, ListingPrunesTheIndexButNeverOnAnUnreadableOne) {
  // `movie:1` has no file and must go. `movie:2` has one and must come through byte for byte,
  // including `later`, a field the cache does not know.
  const QByteArray written =
      R"({"items":[{"media_id":"movie:1","kind":"movie","title":"Gone","extension":"mp4","x":1},{"media_id":"movie:2","kind":"movie","title":"Here","extension":"mp4","later":"kept"}]})";
  put(QStringLiteral("movie:2"), QStringLiteral("mp4"), 4096);
  {
    QFile file(QDir(folder()).filePath(QString::fromLatin1(kMavuIndexName)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(written);
  }
  const QList<MavuCachedDownload> list = mavuWait(_cache->listDownloads());
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list[0].title, QStringLiteral("Here"));
  EXPECT_EQ(
      indexBytes(),
      QByteArray(
          R"({"items":[{"media_id":"movie:2","kind":"movie","title":"Here","extension":"mp4","later":"kept"}]})"));

  // An index in place that cannot be read: listing fails, saves refuse to
  // replace it, and nothing is lost.
  const QString index = QDir(folder()).filePath(QString::fromLatin1(kMavuIndexName));
  ASSERT_TRUE(QFile::remove(index));
  // A directory under the index's name makes opening it fail while something is plainly in place.
  // That differs from a missing index, which counts as empty.
  ASSERT_TRUE(QDir().mkdir(index));
  EXPECT_THROW(mavuWait(_cache->listDownloads()), MavuCacheError);
  EXPECT_THROW(
      mavuWait(_cache->registerCached(QStringLiteral("mp4"), QStringLiteral("movie"),
                                      QStringLiteral("movie:2"), QString(), QStringLiteral("x"))),
      MavuCacheError);
  // The directory is still there, so neither the listing nor the refused save replaced what it
  // could not read.
  EXPECT_TRUE(QFileInfo(index).isDir());
}

TEST_F(MediaCacheTest, ASaveRacingThePruneOfAListingSurvives) {
  // Ten entries whose files are gone, pruned by a listing while saves of new
  // files run beside it; whichever goes first, every save stays indexed.
  QList<MavuOrderedObject> items;
  for (int i = 0; i < 10; ++i) {
    items << cache::metadataEntry(QStringLiteral("movie:%1").arg(i), MavuCacheCategory::movie,
                                  QStringLiteral("Gone"), QString(), QStringLiteral("mp4"),
                                  QStringLiteral("2025-01-01T00:00:00.000"), std::nullopt);
  }
  // `writeIndex` returns the error text, and an empty string means success.
  ASSERT_TRUE(cache::writeIndex(folder(), items).isEmpty());
  for (int round = 0; round < 5; ++round) {
    const QString id = QStringLiteral("photo:%1").arg(round);
    // The file is on disk before either call starts, so a listing that already sees the new entry
    // has no reason to prune it.
    put(id, QStringLiteral("jpg"), 2048);
    // Both tasks are started before either is awaited, which lets their index updates overlap.
    // Awaiting the listing first would put them in sequence and hide a lost update.
    auto listing = _cache->listDownloads();
    auto saving = _cache->registerCached(QStringLiteral("jpg"), QStringLiteral("media"), id,
                                         QString(), QStringLiteral("Фото"));
    mavuWait(std::move(listing));
    mavuWait(std::move(saving));
  }
  const QList<MavuCachedDownload> listed = mavuWait(_cache->listDownloads());
  QStringList ids;
  for (const MavuCachedDownload& download : listed) ids << download.mediaId;
  ids.sort();
  EXPECT_EQ(ids, (QStringList{"photo:0", "photo:1", "photo:2", "photo:3", "photo:4"}));
  // The index is read directly as well, because the listing alone would not show entries whose
  // files are gone. Ten stale entries and five saves must leave exactly five.
  const cache::IndexRead index = cache::readIndex(folder());
  EXPECT_EQ(index.items.size(), 5);
}

TEST_F(MediaCacheTest, ALegacyFileInUpperCaseCanBeRemoved) {
  // A hash name in upper case with no index entry is what the listing recognises as a legacy file.
  const QString name = cache::sha256Hex(QStringLiteral("old")).toUpper() + QStringLiteral(".MP3");
  {
    QFile file(QDir(folder()).filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(2048, 'x'));
  }
  const QList<MavuCachedDownload> list = mavuWait(_cache->listDownloads());
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list[0].subtitle, QStringLiteral("Старая загрузка · можно удалить"));
  // The id and extension come from the listing, since a legacy file has no id of its own. Removal
  // has to find the upper-case name from them on a case-sensitive file system too.
  mavuWait(_cache->remove(list[0].mediaId, list[0].extension));
  EXPECT_TRUE(mavuWait(_cache->listDownloads()).isEmpty());
  EXPECT_TRUE(indexBytes().isEmpty());  // the index is left alone
}

TEST_F(MediaCacheTest, ClearRemovesOnlyThisAccount) {
  put(QStringLiteral("feed:a"), QStringLiteral("jpg"), 10);
  const QString mine = folder();
  // From here `folder()` and `put` work in the other account's folder, until the name is set back
  // before the clearing.
  _account = QStringLiteral("another");
  const QString theirs = put(QStringLiteral("feed:b"), QStringLiteral("jpg"), 10);
  _account = QStringLiteral("0123456789abcdef0123456789abcdef");
  mavuWait(_cache->clear());
  // The path is built from the folder remembered earlier, so the check does not depend on which
  // account is current.
  EXPECT_FALSE(
      QFile::exists(cache::targetIn(mine, QStringLiteral("feed:a"), QStringLiteral("jpg"))));
  EXPECT_TRUE(QFile::exists(theirs));
}

TEST_F(MediaCacheTest, LimitsReadDefaultsAndClamps) {
  const MavuCacheStorage fresh = mavuWait(_cache->storage());
  EXPECT_EQ(fresh.limitsGb.value(MavuCacheCategory::music), 10);
  EXPECT_EQ(fresh.limitsGb.value(MavuCacheCategory::movie), 15);
  EXPECT_EQ(fresh.limitsGb.value(MavuCacheCategory::media), 40);
  // The values are written straight to the preferences, past the check in `setLimit`. Reading
  // brings them into 0 to 1024: 5000 becomes 1024 and -3 becomes 0.
  MavuPreferences::setValue(QStringLiteral("mavu_cache_limit_gb_music"), 5000);
  MavuPreferences::setValue(QStringLiteral("mavu_cache_limit_gb_movie"), -3);
  EXPECT_EQ(MavuMediaCache::readLimitGb(MavuCacheCategory::music), 1024);
  EXPECT_EQ(MavuMediaCache::readLimitGb(MavuCacheCategory::movie), 0);
  // Setting is stricter than reading: 1025 is refused with an exception, not lowered to 1024.
  EXPECT_THROW(mavuWait(_cache->setLimit(MavuCacheCategory::media, 1025)), std::out_of_range);
}

TEST_F(MediaCacheTest, DeviceSpaceAnswersAreChecked) {
  struct Case {
    std::optional<MavuDeviceSpace> answer;
    // The pairs are free space, then total. Free space above the total is cut to it (50 of 10
    // gives 10), while a zero total or a negative free figure makes the whole answer unknown.
    std::optional<qint64> free;
  } cases[] = {{MavuDeviceSpace{5, 10}, 5},
               {MavuDeviceSpace{50, 10}, 10},
               {MavuDeviceSpace{5, 0}, std::nullopt},
               {MavuDeviceSpace{-1, 10}, std::nullopt},
               {std::nullopt, std::nullopt}};
  for (const Case& c : cases) {
    _space = c.answer;
    const auto got = mavuWait(_cache->deviceSpace());
    EXPECT_EQ(got ? std::optional<qint64>(got->free) : std::nullopt, c.free);
  }
}

TEST_F(MediaCacheTest, LoweringALimitEvictsAutomaticFilesFirstOldestFirst) {
  // Media: a legacy chat video, an automatic chat video and two of the user's.
  const QString legacyFolder = _cache->legacyChatDirectory();
  QDir().mkpath(legacyFolder);
  // The legacy file lies outside the account folder and gets no index entry. Its place alone makes
  // it count as automatic media.
  const QString legacy =
      QDir(legacyFolder).filePath(cache::sha256Hex(QStringLiteral("l")) + ".mp4");
  {
    QFile file(legacy);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(2048, 'x'));
  }
  const QString autoChat = put(QStringLiteral("chat:1"), QStringLiteral("mp4"), 2048);
  const QString userOld = put(QStringLiteral("feed:old"), QStringLiteral("mp4"), 2048);
  const QString userNew = put(QStringLiteral("feed:new"), QStringLiteral("mp4"), 2048);
  {
    QList<MavuOrderedObject> items;
    // The last argument is the automatic mark: true for the chat video here, false for the two
    // feed files below.
    cache::applySave(
        items,
        cache::metadataEntry(QStringLiteral("chat:1"), MavuCacheCategory::media,
                             QStringLiteral("c"), {}, QStringLiteral("mp4"), {}, std::nullopt),
        true);
    for (const char* id : {"feed:old", "feed:new"}) {
      cache::applySave(
          items,
          cache::metadataEntry(QString::fromLatin1(id), MavuCacheCategory::media,
                               QStringLiteral("f"), {}, QStringLiteral("mp4"), {}, std::nullopt),
          false);
    }
    ASSERT_EQ(cache::writeIndex(folder(), items), QString());
  }
  // Sets the modification time back by whole days, which is what decides the order of eviction
  // within each group.
  const auto age = [](const QString& path, int days) {
    QFile file(path);
    file.open(QIODevice::ReadWrite);
    file.setFileTime(QDateTime::currentDateTime().addDays(-days),
                     QFileDevice::FileModificationTime);
  };
  age(userOld, 9);  // the oldest of all, yet the user's
  age(userNew, 1);
  age(autoChat, 2);
  age(legacy, 3);
  // Automatic requests may delete only automatic media and fail before deleting.
  EXPECT_THROW(cache::makeRoom(_cache->root(), legacyFolder, MavuCacheCategory::media, 8192,
                               4096 + 1, true, {}),
               MavuCacheError);
  // Four files of 2048 bytes fill the limit of 8192, so 4097 more would need 4097 freed, and the
  // two automatic files give just 4096. The shortfall must be found before the first deletion, so
  // the legacy file is still there.
  EXPECT_TRUE(QFile::exists(legacy));
  // Room for 3 KiB more within 8 KiB: both automatic files go, the user's stay.
  cache::makeRoom(_cache->root(), legacyFolder, MavuCacheCategory::media, 8192, 4096, false, {});
  // Now 4096 bytes are wanted and 4096 have to be freed, which the legacy file and the automatic
  // chat video cover exactly. `userOld` stays although it is nine days old, because the mark is
  // weighed before the age.
  EXPECT_FALSE(QFile::exists(legacy));
  EXPECT_FALSE(QFile::exists(autoChat));
  EXPECT_TRUE(QFile::exists(userOld));
  // A limit of 0 deletes the rest, except what is being downloaded.
  QSignalSpy changes(_cache.get(), &MavuMediaCache::changed);
  // Lowering the limit evicts as part of the same call, so the files are already gone when the
  // wait returns.
  mavuWait(_cache->setLimit(MavuCacheCategory::media, 0));
  // One signal for the whole change, although two files were deleted.
  EXPECT_EQ(changes.size(), 1);
  EXPECT_FALSE(QFile::exists(userOld));
  EXPECT_FALSE(QFile::exists(userNew));
  const MavuCacheStorage after = mavuWait(_cache->storage());
  EXPECT_EQ(after.usedBytes.value(MavuCacheCategory::media), 0);
  EXPECT_EQ(after.limitsGb.value(MavuCacheCategory::media), 0);
}

TEST_F(MediaCacheTest, ALimitTheStoreCannotKeepFailsWithItsText) {
  // A preferences file under a path that is a file: nothing can be written.
  const QString blocker = _dir.filePath(QStringLiteral("blocker"));
  // Opening for writing creates the empty file, and the temporary closes it at once. The file then
  // stands where the path below needs a directory.
  QFile(blocker).open(QIODevice::WriteOnly);
  MavuPreferences::useFileForTesting(blocker + QStringLiteral("/prefs.ini"));
  try {
    mavuWait(_cache->setLimit(MavuCacheCategory::music, 3));
    // Reached when nothing was thrown. Without it a limit that silently failed to save would pass
    // the test.
    FAIL() << "the limit was reported as saved";
  } catch (const MavuCacheError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Не удалось сохранить лимит кэша"));
  }
}

// The cache going while its worker still runs a step of a call: the call ends
// as cancelled and touches nothing of the cache after it went.
template <typename T>
QCoro::Task<void> awaited(QCoro::Task<T> task) {
  // Drops the result, so that calls with different result types can share one signature in
  // `GoneCase`. The task is taken by value and therefore lives in this coroutine's frame until it
  // ends.
  co_await std::move(task);
}

// One call to interrupt. `name` becomes part of the test's name, so it may hold only letters,
// digits and underscores, and must differ between cases.
struct GoneCase {
  const char* name;
  std::function<QCoro::Task<void>(MavuMediaCache&)> start;
};

class CacheGoneDuringWork : public MediaCacheTest,
                            public ::testing::WithParamInterface<GoneCase> {};

TEST_P(CacheGoneDuringWork, EndsTheCallAsCancelled) {
  // Each call waits for the worker before it would touch the cache again.
  put(QStringLiteral("music:1"), QStringLiteral("mp3"), 2048);
  bool ended = false;
  std::exception_ptr failure;
  // The coroutine uses the closure and the locals it captures by reference. Both must stay alive
  // until `ended` is set, which is why `watch` is a named variable and the test waits before it
  // returns.
  const auto watch = [&](QCoro::Task<void> call) -> QCoro::Task<void> {
    try {
      co_await std::move(call);
    } catch (...) {
      failure = std::current_exception();
    }
    ended = true;
  };
  // Optional so that each attempt can replace the finished task of the one before.
  std::optional<QCoro::Task<void>> running;
  for (int attempt = 0; attempt < 50; ++attempt) {
    running.emplace(watch(GetParam().start(*_cache)));
    if (!ended) break;
    // The worker was quicker than the call's first wait: it ended whole.
    ended = false;
    failure = nullptr;
  }
  // If all 50 attempts finished at once, there is no suspended call to interrupt and the rest of
  // the test would prove nothing.
  ASSERT_FALSE(ended);
  // Destroys the cache while the call is suspended. This is the moment under test.
  _cache.reset();
  // The call is resumed through the event loop, so the loop has to run before the outcome can be
  // read.
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 20000));
  ASSERT_TRUE(failure);
  // Ending is not enough: a call that returned normally leaves `failure` empty, and another kind
  // of exception fails here.
  EXPECT_THROW(std::rethrow_exception(failure), MavuDownloadCancelled);
}

// Every entry starts a different public call on the same fixture. The last lambda turns the case's
// name into the suffix of the test's name, so a failure says which call it was.
INSTANTIATE_TEST_SUITE_P(
    Calls, CacheGoneDuringWork,
    ::testing::Values(
        GoneCase{"Listing", [](MavuMediaCache& c) { return awaited(c.listDownloads()); }},
        GoneCase{"Lookup",
                 [](MavuMediaCache& c) {
                   return awaited(c.cachedFile(QStringLiteral("music:1"), QStringLiteral("mp3")));
                 }},
        GoneCase{"Register",
                 [](MavuMediaCache& c) {
                   return awaited(c.registerCached(QStringLiteral("mp3"), QStringLiteral("music"),
                                                   QStringLiteral("music:1"), QString(),
                                                   QStringLiteral("Трек")));
                 }},
        GoneCase{"Storage", [](MavuMediaCache& c) { return awaited(c.storage()); }},
        GoneCase{"Remove",
                 [](MavuMediaCache& c) {
                   return awaited(c.remove(QStringLiteral("music:1"), QStringLiteral("mp3")));
                 }},
        GoneCase{"Clear", [](MavuMediaCache& c) { return awaited(c.clear()); }},
        GoneCase{
            "Limit",
            [](MavuMediaCache& c) { return awaited(c.setLimit(MavuCacheCategory::music, 3)); }}),
    [](const ::testing::TestParamInfo<GoneCase>& info) { return std::string(info.param.name); });

}  // namespace
