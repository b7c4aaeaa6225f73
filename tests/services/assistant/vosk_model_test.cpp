// Unpacking the Russian speech model from the user's archive: once, when two
// starts race, over a folder an earlier run left without its marker, and
// never outside its folder or beyond its size for a hostile archive.
#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QFuture>

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <functional>
#include <optional>

#include "appearance/qstring_printer.h"
#include "gateway/mavu_test_wait.h"
#include "services/assistant/mavu_vosk_model.h"
#include "support/test_paths.h"

namespace {

// Runs the model's unpacking against real zip files on disk and then looks at what is left there.
// A list of `Entry` describes an archive, `writeZip` turns it into a file, and `modelEntries`
// gives the well-formed list that the tests start from. The fixture hands each test its own
// support folder and archive path in `places`, which go to `directory` or, for the race, straight
// to `prepare`. An archive has to be written before the call under test, except where its absence
// is the subject.
struct Entry {
  // Two arguments make a regular file; a folder or link has to name its type, and only a link uses
  // `target`.
  Entry(QByteArray name, QByteArray data = {}, mode_t type = AE_IFREG, QByteArray target = {})
      : name(std::move(name)), data(std::move(data)), type(type), target(std::move(target)) {}
  QByteArray name;
  QByteArray data;
  mode_t type;
  QByteArray target;  // of a link
};

// A zip written by libarchive, as hostile as its entries.
void writeZip(const QString& path, const QList<Entry>& entries) {
  archive* out = archive_write_new();
  ASSERT_EQ(archive_write_set_format_zip(out), ARCHIVE_OK);
  ASSERT_EQ(archive_write_open_filename(out, QFile::encodeName(path).constData()), ARCHIVE_OK);
  for (const Entry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.constData());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, e.type == AE_IFDIR ? 0755 : 0644);
    if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.target.constData());
    // The header announces the size ahead of the data, so folders and links, which get no data
    // below, must announce 0.
    archive_entry_set_size(entry, e.type == AE_IFREG ? e.data.size() : 0);
    ASSERT_EQ(archive_write_header(out, entry), ARCHIVE_OK) << e.name.constData();
    if (e.type == AE_IFREG && !e.data.isEmpty()) {
      ASSERT_EQ(archive_write_data(out, e.data.constData(), size_t(e.data.size())), e.data.size());
    }
    archive_entry_free(entry);
  }
  // Closing finishes the zip on disk; until then a reader could find it incomplete.
  ASSERT_EQ(archive_write_close(out), ARCHIVE_OK);
  archive_write_free(out);
}

const QByteArray kTop = "vosk-model-small-ru-0.22/";

// The order matters: the "no marker" case removes `conf/model.conf` by its index, 2. The 4096
// bytes of `am/final.mdl` alone exceed the 4000-byte cap of another case.
QList<Entry> modelEntries() {
  return {{kTop, {}, AE_IFDIR},
          {kTop + "conf/", {}, AE_IFDIR},
          {kTop + "conf/model.conf", "--min-active=200\n"},
          {kTop + "am/final.mdl", QByteArray(4096, 'm')},
          {"README", "outside the top folder\n"}};
}

// A file that cannot be opened reads as empty, so comparing with non-empty content also fails when
// the file is missing.
QByteArray read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the support folder but no archive, which is the state the missing-archive test relies
// on.
class VoskModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = mavu::test::scratchDir() + "/model-" + QString::number(++_count);
    places.support = root + "/support";
    places.archive = root + "/vosk_ru.zip";
    QDir().mkpath(places.support);
  }

  QString model() const { return places.support + "/vosk_ru_022"; }
  QStringList leftovers() const {
    return QDir(places.support)
        .entryList({QStringLiteral("vosk_unpack_*")}, QDir::Dirs | QDir::NoDotAndDotDot);
  }

  // Static because GoogleTest builds a new fixture object for each test; a plain member would give
  // them the same folder.
  static inline int _count = 0;
  QString root;
  MavuVoskModel::Places places;
};

}  // namespace

TEST_F(VoskModelTest, UnpacksOnceIntoTheModelFolder) {
  writeZip(places.archive, modelEntries());
  const QString folder = mavuWait(MavuVoskModel::directory(places));
  // The result is an absolute path ending in a slash, and the archive's own top folder does not
  // appear in it.
  EXPECT_EQ(folder, QDir(model()).absolutePath() + "/");
  EXPECT_EQ(read(model() + "/conf/model.conf"), "--min-active=200\n");
  EXPECT_EQ(read(model() + "/am/final.mdl"), QByteArray(4096, 'm'));
  EXPECT_TRUE(leftovers().isEmpty());
  EXPECT_FALSE(QFileInfo::exists(places.support + "/README"));

  // A second start reads the folder as it is: not even the archive is needed.
  ASSERT_TRUE(QFile::remove(places.archive));
  // A file is taken out while the marker stays. If the folder were filled again the file would be
  // back, so its absence below shows that nothing was unpacked.
  QFile::remove(model() + "/am/final.mdl");
  EXPECT_EQ(mavuWait(MavuVoskModel::directory(places)), folder);
  EXPECT_FALSE(QFileInfo::exists(model() + "/am/final.mdl"));
}

TEST_F(VoskModelTest, TwoStartsAtOnceGiveOneModelFolder) {
  writeZip(places.archive, modelEntries());
  // Both runs go to pool threads and share `places`; `result()` below blocks until its run has
  // ended.
  QFuture<QString> first = QtConcurrent::run([this] { return MavuVoskModel::prepare(places); });
  QFuture<QString> second = QtConcurrent::run([this] { return MavuVoskModel::prepare(places); });
  EXPECT_EQ(first.result(), second.result());
  EXPECT_EQ(read(model() + "/conf/model.conf"), "--min-active=200\n");
  // A top folder in here would mean that one start moved its unpacked tree into the folder the
  // other had already finished.
  EXPECT_FALSE(QFileInfo::exists(model() + "/" + QString::fromLatin1(kTop)));
  EXPECT_TRUE(leftovers().isEmpty());
}

// A folder without its marker made every later rename fail, so the model was
// unpacked again on every start and never used.
TEST_F(VoskModelTest, AFolderWithoutItsMarkerAndStaleUnpacksAreReplaced) {
  writeZip(places.archive, modelEntries());
  QDir().mkpath(model() + "/am");
  // Four bytes instead of 4096 and no `conf/model.conf`: the later size and content checks can
  // pass only if the folder was really replaced.
  QFile half(model() + "/am/final.mdl");
  ASSERT_TRUE(half.open(QIODevice::WriteOnly));
  half.write("half");
  half.close();
  // The name fits the pattern in `leftovers`, so the last check fails if this old folder survives.
  QDir().mkpath(places.support + "/vosk_unpack_AbC123/" + QString::fromLatin1(kTop));
  EXPECT_EQ(mavuWait(MavuVoskModel::directory(places)), QDir(model()).absolutePath() + "/");
  EXPECT_EQ(read(model() + "/conf/model.conf"), "--min-active=200\n");
  EXPECT_EQ(read(model() + "/am/final.mdl"), QByteArray(4096, 'm'));
  EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(VoskModelTest, AMissingArchiveSaysSoAndCreatesNothing) {
  try {
    mavuWait(MavuVoskModel::directory(places));
    FAIL() << "no failure";
  } catch (const MavuSpeechModelMissing& missing) {
    // The text is compared in full, so rewording the message means changing it here too.
    EXPECT_EQ(QString::fromUtf8(missing.what()),
              QStringLiteral("Нет модели распознавания речи: вызов по имени недоступен."));
  }
  EXPECT_FALSE(QFileInfo::exists(model()));
  EXPECT_TRUE(leftovers().isEmpty());
}

// Every refused archive leaves neither a model folder, nor an unpacking
// folder, nor anything outside the support folder.
TEST_F(VoskModelTest, HostileArchivesAreRefusedWithoutATrace) {
  struct Case {
    const char* what;
    QList<Entry> extra;
    qint64 cap = MavuVoskModel::kSizeCap;
    QString escaped;  // a path the archive aims at, relative to root
  };
  const QList<Case> cases = {
      {"dot-dot", {{kTop + "../../escaped.txt", "x"}}, MavuVoskModel::kSizeCap, "escaped.txt"},
      {"leading dot-dot", {{"../../../escaped.txt", "x"}}, MavuVoskModel::kSizeCap, "escaped.txt"},
      {"absolute", {{"/ABSOLUTE/escaped.txt", "x"}}, MavuVoskModel::kSizeCap, {}},
      {"symlink", {{kTop + "link", {}, AE_IFLNK, "/etc"}}, MavuVoskModel::kSizeCap, {}},
      {"symlink then through it",
       {{kTop + "up", {}, AE_IFLNK, "../.."}, {kTop + "up/escaped.txt", "x"}},
       MavuVoskModel::kSizeCap,
       "escaped.txt"},
      {"over the cap", {}, 4000, {}},
      {"no marker", {}, MavuVoskModel::kSizeCap, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one fixture, so each starts from an empty support folder; otherwise the
    // checks below could see what an earlier case left.
    QDir(places.support).removeRecursively();
    QDir().mkpath(places.support);
    QList<Entry> entries = modelEntries();
    // Wrapped in QByteArray to compare the characters; two `const char*` would compare addresses.
    if (QByteArray(c.what) == "no marker") entries.removeAt(2);
    entries.append(c.extra);
    writeZip(places.archive, entries);
    places.sizeCap = c.cap;
    EXPECT_THROW(mavuWait(MavuVoskModel::directory(places)), std::runtime_error);
    EXPECT_FALSE(QFileInfo::exists(model()));
    EXPECT_TRUE(leftovers().isEmpty());
    if (!c.escaped.isEmpty()) {
      // `kTop` with `../../escaped.txt` climbs one folder above the place it is unpacked in, so
      // both the root and the support folder are searched.
      EXPECT_FALSE(QFileInfo::exists(root + "/" + c.escaped));
      EXPECT_FALSE(QFileInfo::exists(places.support + "/" + c.escaped));
    }
    EXPECT_FALSE(QFileInfo::exists("/ABSOLUTE"));
  }
}
