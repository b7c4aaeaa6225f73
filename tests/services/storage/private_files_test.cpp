// Every store of the user's data keeps its folders 0700 and its files 0600,
// under the usual umask of 022, and tightens what an earlier run left with
// the default modes. The modes found are printed for the record.
#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <cstdio>

#include "base/mavu_private_files.h"
#include "operations_fixture.h"
#include "services/appearance/mavu_keyboard_preferences.h"
#include "services/media_cache/mavu_cache_store.h"
#include "services/media_cache/mavu_media_cache.h"
#include "services/messenger/mavu_local_chat_cache.h"
#include "services/music/mavu_music_library.h"
#include "services/preferences/mavu_preferences.h"

namespace {

// Starts the stores of one run inside a temporary folder and compares the permission bits found on
// disk with the private ones. startEveryStore() drives the stores one after another, and
// expectPrivate() walks what they left through modesUnder() and modeOf(). The two fixture tests
// differ in what is there first: an empty folder that the stores fill, or files and folders
// planted with open modes before the start. The umask, the preferences and the keyboard object are
// shared by the whole process, so the fixture sets them up and puts them aside again. The last
// test calls the tightening functions directly, on a tree with links leading out of it.
int modeOf(const QString& path) {
  // lstat reads a link itself and not its target. A path that can't be read gives -1, which equals
  // no expected mode, so a missing file fails the comparison.
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return -1;
  return int(info.st_mode & 07777);
}

// The chmod comes after the close and sets the mode exactly, whatever the umask left on the new
// file. A failed ASSERT here returns from this helper alone; the calling test goes on.
void writeWithMode(const QString& path, const QByteArray& bytes, int mode) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  file.close();
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
}

// Each folder and file under `root` (the root itself left out) with its mode.
QList<QPair<QString, int>> modesUnder(const QString& root) {
  QList<QPair<QString, int>> out;
  // Hidden and System bring in dot files and broken links, which the default filters would pass
  // over. Without FollowSymlinks the walk doesn't descend into a linked folder.
  QDirIterator walk(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
  while (walk.hasNext()) {
    const QString path = walk.next();
    out.append({QDir(root).relativeFilePath(path), modeOf(path)});
  }
  // The iterator promises no order; sorting by path keeps the printed record comparable between
  // runs.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

class PrivateFiles : public OperationsFixture {
 protected:
  void SetUp() override {
    // umask() returns the value it replaces, which TearDown() puts back, since later tests in the
    // same process would inherit 022.
    _umask = ::umask(022);
    ASSERT_TRUE(root.isValid());
    signInDemo();
  }
  void TearDown() override { ::umask(_umask); }

  QString at(const QString& relative) const { return root.filePath(relative); }

  // One start of every store, each writing what it keeps.
  void startEveryStore(bool write) {
    MavuPreferences::useFileForTesting(at("config/mavu_preferences.ini"));
    if (write) {
      ASSERT_TRUE(MavuPreferences::setValueChecked("mavu_chat_draft_v112_x", "черновик"));
    }

    // A start of the messenger writes the chat list it fetched.
    MavuLocalChatCache chats(api(), at("support/mavu_messages_v1"));
    (void)wait(chats.readMessages("history:1"));
    wait(chats.saveRows("history:1", QList<QJsonObject>{QJsonObject{{"id", "1"}}}));

    auto library = std::make_unique<MavuMusicLibrary>(
        api(), MavuMusicLibraryOptions{.folder = at("support/mavu_music"), .productionHost = {}});
    wait(library->load());
    if (write) {
      library->toggleFavorite(QString(32, QLatin1Char('a')));
      library->cacheCatalog({QJsonObject{{"id", QString(32, QLatin1Char('a'))}}});
    }
    // The library's writes must have ended before modes are read, or a file could still be missing
    // or half made.
    ASSERT_TRUE(library->waitForWrites(10000));
    library.reset();

    // The account callback gives a fixed id, the same one
    // WhatAnEarlierRunLeftOpenIsTightenedAtStart passes to accountFolderName(). The two must stay
    // equal, or the planted old.mp3 would lie in a folder this cache doesn't open.
    MavuMediaCache media(MavuMediaCache::Options{
        at("support"), at("cache"),
        []() -> QCoro::Task<std::optional<QString>> {
          co_return std::optional<QString>(QStringLiteral("0123456789abcdef0123456789abcdef"));
        },
        [](QString) -> QCoro::Task<std::optional<MavuDeviceSpace>> { co_return std::nullopt; }});
    const std::optional<QString> account = wait(media.accountFolder());
    ASSERT_TRUE(account.has_value());
    if (write) {
      // The fetch writes its files 0600 itself; the index is the store's.
      const QString song = mavu::cache::targetIn(*account, "song-1", "mp3");
      writeWithMode(song, QByteArray(2048, 'x'), 0600);
      wait(media.registerCached("mp3", "music", "song-1", {}, "Песня"));
    }
    // The keyboard's photo lives at the top of the support folder.
    MavuKeyboardPreferences& keyboard = MavuKeyboardPreferences::instance();
    // instance() is one object for the process, so it is reset before use and again at the end.
    // The folder has to be set before load(), which would otherwise look elsewhere for the photo.
    keyboard.resetForTesting();
    keyboard.setPhotoDirectoryForTesting(at("support"));
    wait(keyboard.load());
    if (write) {
      QImage picture(64, 48, QImage::Format_RGB32);
      picture.fill(Qt::darkCyan);
      QByteArray png;
      QBuffer buffer(&png);
      buffer.open(QIODevice::WriteOnly);
      picture.save(&buffer, "PNG");
      wait(keyboard.setPhoto(png));
      EXPECT_TRUE(QFile::exists(keyboard.photoPath()));
    }
    keyboard.resetForTesting();
    // Turns the preferences away from the checked file. A test that wants to write there again
    // must select it first, as the fresh start test does for its later value.
    MavuPreferences::useFileForTesting(at("unused/prefs.ini"));
  }

  void expectPrivate(const QString& under) {
    // An empty list fails, so a store that wrote nothing can't pass for a private one. The folder
    // itself isn't in the list and gets its own check at the end.
    const QList<QPair<QString, int>> modes = modesUnder(at(under));
    EXPECT_FALSE(modes.isEmpty()) << under.toStdString();
    for (const auto& [path, mode] : modes) {
      // Printed in octal because a failed EXPECT_EQ shows the number in decimal: 0600 appears
      // there as 384 and 0644 as 420.
      std::printf("%o %s/%s\n", mode, qPrintable(under), qPrintable(path));
      const bool folder = QFileInfo(at(under + "/" + path)).isDir();
      EXPECT_EQ(mode, folder ? 0700 : 0600) << qPrintable(under + "/" + path);
    }
    EXPECT_EQ(modeOf(at(under)), 0700) << under.toStdString();
  }

  QTemporaryDir root;
  mode_t _umask = 0;
};

TEST_F(PrivateFiles, AFreshStartMakesEveryStoreTheUsersAlone) {
  startEveryStore(true);
  expectPrivate("config");
  expectPrivate("support/mavu_messages_v1");
  expectPrivate("support/mavu_music");
  expectPrivate(QStringLiteral("support/") + QString::fromLatin1(kMavuOfflineRootName));
  // All of the support folder, the keyboard's photo with it.
  expectPrivate("support");
  // A value written later keeps the file's mode.
  MavuPreferences::useFileForTesting(at("config/mavu_preferences.ini"));
  MavuPreferences::setValue("later", 1);
  // The flush puts the value on disk before the mode is read, so the check sees the file after
  // this second write.
  MavuPreferences::flush();
  EXPECT_EQ(modeOf(at("config/mavu_preferences.ini")), 0600);
}

TEST_F(PrivateFiles, WhatAnEarlierRunLeftOpenIsTightenedAtStart) {
  const QString media = QStringLiteral("support/") + QString::fromLatin1(kMavuOfflineRootName);
  const QString account =
      media + "/" + mavu::cache::accountFolderName("0123456789abcdef0123456789abcdef");
  // As an earlier version left them: the default modes.
  writeWithMode(at("config/mavu_preferences.ini"), "[General]\nmavu_x=1\n", 0644);
  writeWithMode(at("support/mavu_messages_v1/old.enc"), "{}", 0644);
  writeWithMode(at("support/mavu_music/old.json"), "{}", 0644);
  writeWithMode(at("support/mavu_music/artwork/jamendo_1.jpg"), "x", 0644);
  writeWithMode(at(account + "/old.mp3"), "x", 0644);
  writeWithMode(at("support/mavu_keyboard_photo.png"), "not a picture", 0644);
  const QStringList stores = {"config", "support/mavu_messages_v1", "support/mavu_music", media};
  const QString photo = at("support/mavu_keyboard_photo.png");
  const QStringList folders = {"config", "support/mavu_music/artwork", account,
                               media,    "support/mavu_messages_v1",   "support/mavu_music"};
  // Pins the folders to 0755 instead of relying on what mkpath() made under the umask, so that
  // each one needs tightening.
  for (const QString& folder : folders) {
    ASSERT_EQ(::chmod(QFile::encodeName(at(folder)).constData(), 0755), 0);
  }
  // All planting must be done by now, since the tightening under test happens while the stores
  // start. With false the optional writes are left out, though the chat list is still saved.
  startEveryStore(false);
  for (const QString& store : stores) expectPrivate(store);
  // The photo lies directly in the support folder, which isn't among the stores walked above, so
  // it is checked by itself.
  EXPECT_EQ(modeOf(photo), 0600);
}

TEST(PrivateTree, TightensFoldersAndFilesButNeverFollowsALink) {
  QTemporaryDir root;
  QTemporaryDir outside;
  const QString store = root.filePath("store");
  writeWithMode(store + "/a/b/file", "x", 0644);
  writeWithMode(outside.filePath("theirs"), "y", 0644);
  // Both links lead to the same outside folder, one straight to the file and one to its parent.
  // chmod follows links, so going through either of them would turn the outside file from 0644
  // into 0600.
  ASSERT_TRUE(QFile::link(outside.filePath("theirs"), store + "/link"));
  ASSERT_TRUE(QFile::link(outside.path(), store + "/a/folder-link"));
  ::chmod(QFile::encodeName(store + "/a").constData(), 0755);
  mavuTightenPrivateTree(store);
  EXPECT_EQ(modeOf(store), 0700);
  EXPECT_EQ(modeOf(store + "/a"), 0700);
  EXPECT_EQ(modeOf(store + "/a/b"), 0700);
  EXPECT_EQ(modeOf(store + "/a/b/file"), 0600);
  EXPECT_EQ(modeOf(outside.filePath("theirs")), 0644);
  EXPECT_EQ(modeOf(outside.path()), 0700);  // QTemporaryDir's own, untouched
  // The helper for a single file gets the link as its own argument here, a case the tree walk
  // above doesn't cover.
  mavuMakePrivateFile(store + "/link");
  EXPECT_EQ(modeOf(outside.filePath("theirs")), 0644);
}
