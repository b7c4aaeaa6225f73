// "Добавить музыку" against the test gateway: files sent through the
// player's upload, copies skipped, a playlist of a several-file run, and the
// run's refusals (counts, sizes, names) before or between the uploads.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "operations_fixture.h"
#include "screens/music/mavu_music_upload.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/music/fake_music_backend.h"
#include "services/music/mavu_music_player.h"

namespace {

// Gives an empty object for an unknown id, so a check of its title or owner then fails on the
// missing value instead of crashing.
QJsonObject trackOf(const MavuMusicPlayer& player, const QString& id) {
  for (const QJsonObject& track : player.tracks()) {
    if (track.value("id").toString() == id) return track;
  }
  return {};
}

}  // namespace

// Each run() builds a new upload over the one player of the test, so tracks and playlists from an
// earlier run stay and count as copies or taken names in the next. The gateway's recorded calls
// tell what was really sent.
class MusicUpload : public OperationsFixture {
 protected:
  void SetUp() override {
    signInDemo();
    player = std::make_unique<MavuMusicPlayer>(api(), std::make_unique<FakeMusicBackend>(),
                                               fakePlayerOptions(libraryFolder.path()));
    mavuWait(player->library().load());
  }
  void TearDown() override { player->dispose(); }

  // A file of these bytes in the suite's folder.
  QString file(const QString& name, const QByteArray& bytes) {
    const QString path = QDir(folder.path()).filePath(name);
    // The file is closed and flushed when `out` goes out of scope, so the bytes are on disk before
    // an upload reads the path. Opening with WriteOnly replaces an earlier file of the same name.
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    return path;
  }
  // A file of `size` bytes that takes no room: its length is set, not written.
  QString sparse(const QString& name, qint64 size) {
    const QString path = QDir(folder.path()).filePath(name);
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    EXPECT_TRUE(out.resize(size));
    return path;
  }
  // `name` is the answer given when the upload asks for a playlist name; nullopt stands for
  // cancelling. The upload is a local object, which is enough because run() waits for it to
  // finish.
  QString run(QStringList paths, std::optional<QString> name = QStringLiteral("Мой плейлист")) {
    MavuMusicUpload upload(*player, [this, name](QString initial) {
      // Records the name the upload proposes, not the one answered, so `asked` shows both whether
      // and how often it asked.
      asked.append(initial);
      return answer(name);
    });
    return mavuWait(upload.run(std::move(paths)));
  }
  // Takes the name by value so that it is copied into the coroutine's frame and does not depend on
  // the callback that started it.
  static QCoro::Task<std::optional<QString>> answer(std::optional<QString> name) { co_return name; }
  bool hasPlaylist(const QString& name) const {
    for (const auto& playlist : player->library().playlists()) {
      if (playlist.first == name) return true;
    }
    return false;
  }
  // Counts the finish calls since the test began, refused ones too: a copy is recognised only at
  // that step, so it adds to the count.
  qsizetype finishes() const { return gateway.callsTo("mavu/storage/finish").size(); }

  QTemporaryDir folder;
  QTemporaryDir libraryFolder;
  std::unique_ptr<MavuMusicPlayer> player;
  QStringList asked;
};

TEST_F(MusicUpload, OneFileBecomesAnOwnTrackWithoutAPlaylist) {
  const QString message = run({file("Первая.mp3", QByteArray(3000, 'a'))});
  EXPECT_EQ(message, "Трек добавлен в вашу музыку");
  EXPECT_TRUE(asked.isEmpty());
  ASSERT_EQ(finishes(), 1);
  // The id comes from the upload's own request, so the track found in the player is certainly the
  // one just sent. Its title is the file name without the extension.
  const QString id = gateway.callsTo("mavu/storage/finish").first().body.value("id").toString();
  const QJsonObject track = trackOf(*player, id);
  EXPECT_EQ(track.value("title").toString(), "Первая");
  EXPECT_TRUE(track.value("is_owner").toBool());
  EXPECT_FALSE(player->uploading());
  EXPECT_EQ(player->uploadProgress(), 0);
  EXPECT_FALSE(player->error());
}

TEST_F(MusicUpload, ACopyInTheMiddleIsSkippedAndThePlaylistKeepsTheOrder) {
  const QByteArray copy(2000, 'b');
  // The seeded track has the SHA-256 of the second file's bytes, which makes that file a copy
  // although the names and titles differ.
  model().tracks.append(QJsonObject{
      {"id", QString(32, 'c')},
      {"mime", "audio/mpeg"},
      {"title", "Уже есть"},
      {"sha256",
       QString::fromLatin1(QCryptographicHash::hash(copy, QCryptographicHash::Sha256).toHex())}});
  const QString message = run({file("1.mp3", QByteArray(1000, 'x')), file("2.mp3", copy),
                               file("3.mp3", QByteArray(1500, 'z'))});
  EXPECT_EQ(asked, QStringList{"Мой плейлист"});
  EXPECT_EQ(message, "В «Мой плейлист» добавлено 2. Копий пропущено 1.");
  QStringList sent;
  for (const MavuGatewayCall& call : gateway.callsTo("mavu/storage/finish")) {
    sent.append(call.body.value("id").toString());
  }
  ASSERT_EQ(sent.size(), 3);
  const auto& playlists = player->library().playlists();
  const auto found = std::find_if(playlists.cbegin(), playlists.cend(),
                                  [](const auto& p) { return p.first == "Мой плейлист"; });
  ASSERT_NE(found, playlists.cend());
  // Three finish calls were made, but sent.at(1) belongs to the copy. The playlist holds the first
  // and third ids in the order the files were chosen.
  EXPECT_EQ(found->second, (QStringList{sent.at(0), sent.at(2)}));
  // A copy is no failure of the player.
  EXPECT_FALSE(player->error());
}

TEST_F(MusicUpload, OneCopyAloneAndAllCopies) {
  const QByteArray bytes(1200, 'q');
  EXPECT_EQ(run({file("a.mp3", bytes)}), "Трек добавлен в вашу музыку");
  EXPECT_EQ(run({file("b.mp3", bytes)}), "Эта аудиозапись уже есть в MAVU");
  // A name is supplied for this run, yet with both files refused there is nothing to put into a
  // playlist, and none may be left behind empty.
  EXPECT_EQ(run({file("c.mp3", bytes), file("d.mp3", bytes)}, "Копии"),
            "Все выбранные записи уже есть в MAVU");
  EXPECT_FALSE(hasPlaylist("Копии"));
}

TEST_F(MusicUpload, RefusalsBeforeAnythingIsSent) {
  QStringList many;
  for (int i = 0; i < 31; ++i) many.append(file(QString("%1.mp3").arg(i), "abc"));
  while (player->library().playlists().size() < 49) {
    // The ASSERT also guards the loop: a refused playlist would leave the size unchanged and the
    // condition true forever. The names count up with the size to "Список 48", which covers the
    // "Список 30" that a row below finds taken.
    ASSERT_TRUE(player->library().createPlaylist(
        QString("Список %1").arg(player->library().playlists().size())));
  }
  const QString ok = file("ok.mp3", QByteArray(100, 'o'));
  // Passing `ok` twice is enough to make a run of several files and so bring up the name question;
  // the rows with a single file are refused for its size without needing a name.
  const struct {
    const char* label;
    QStringList paths;
    std::optional<QString> name;
    QString message;
  } cases[] = {
      {"31 files", many, "Новый", "В одном плейлисте можно выбрать до 30 треков"},
      {"empty file", {file("empty.mp3", {})}, {}, "Каждый MP3 должен быть до 25 МБ"},
      {"one byte past 25 MiB",
       {sparse("big.mp3", MavuMusicUpload::kFileBytes + 1)},
       {},
       "Каждый MP3 должен быть до 25 МБ"},
      {"cancelled name", {ok, ok}, std::nullopt, ""},
      {"blank name", {ok, ok}, "   ", "Введите новое название плейлиста"},
      {"taken name, other case", {ok, ok}, "список 30", "Введите новое название плейлиста"},
      {"46 characters", {ok, ok}, QString(46, QChar(u'ж')), "Введите новое название плейлиста"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(run(row.paths, row.name), row.message);
    // The count is not reset between rows, so zero here means that no row so far has completed an
    // upload.
    EXPECT_EQ(finishes(), 0);
  }
  // The fiftieth playlist fills the library: no run of several files starts.
  ASSERT_TRUE(player->library().createPlaylist("Последний"));
  // The name is new and valid, so the refusal comes from the count: 49 playlists and this one make
  // 50, and the message is the same as for a bad name.
  EXPECT_EQ(run({ok, ok}, "Ещё один"), "Введите новое название плейлиста");
  EXPECT_EQ(finishes(), 0);
}

TEST_F(MusicUpload, AFailureAfterUploadsKeepsThemAndMakesNoPlaylist) {
  // The size is checked when a file's turn comes, not for the whole list up front: the first is
  // sent, the empty second stops the run, and the third is not tried. Hence one finish call and
  // "Загружено 1".
  const QString message = run(
      {file("1.mp3", QByteArray(900, '1')), file("2.mp3", {}), file("3.mp3", QByteArray(900, '3'))},
      "Сборник");
  EXPECT_EQ(message, "Загружено 1. Остальные треки не добавлены. Каждый MP3 должен быть до 25 МБ");
  EXPECT_EQ(finishes(), 1);
  EXPECT_FALSE(hasPlaylist("Сборник"));
  // A file gone between choosing and sending is no connection failure of the server.
  EXPECT_EQ(run({QDir(folder.path()).filePath("missing.mp3")}),
            "Проверьте подключение и попробуйте ещё раз.");
}

TEST_F(MusicUpload, ReadsAtMostOneBytePastTheLimit) {
  const QString exact = sparse("exact.mp3", MavuMusicUpload::kFileBytes);
  // The limit is inclusive: a file of exactly kFileBytes is read whole, and one byte more gives
  // nullopt rather than a shortened result.
  const std::optional<QByteArray> bytes = MavuMusicUpload::readCapped(exact);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), MavuMusicUpload::kFileBytes);
  EXPECT_FALSE(MavuMusicUpload::readCapped(sparse("over.mp3", MavuMusicUpload::kFileBytes + 1)));
  // A sparse file of 4 GiB is refused by its size before anything is read.
  EXPECT_FALSE(MavuMusicUpload::readCapped(sparse("huge.mp3", qint64(4) << 30)));
}

TEST_F(MusicUpload, PlayerUploadStates) {
  // A second upload while one runs returns none at once.
  auto first = player->uploadMp3(QByteArray(500, 'u'), "u.mp3");
  EXPECT_TRUE(player->uploading());
  EXPECT_FALSE(mavuWait(player->uploadMp3(QByteArray(500, 'v'), "v.mp3")));
  EXPECT_TRUE(mavuWait(std::move(first)));
  EXPECT_FALSE(player->uploading());
  // A server refusal other than a copy is the player's error too.
  answerOnce(
      "mavu/storage/start",
      QJsonObject{{"status", "error"}, {"message", "Хранилище заполнено"}, {"error_code", "FULL"}},
      400);
  // Such a failure is reported twice over: the exception reaches the caller, and the player keeps
  // a message of its own with a fixed prefix. The uploading state must be cleared on this path as
  // well.
  EXPECT_THROW(mavuWait(player->uploadMp3(QByteArray(500, 'w'), "w.mp3")), MavuApiException);
  ASSERT_TRUE(player->error());
  EXPECT_TRUE(player->error()->startsWith("Не удалось загрузить MP3: "))
      << player->error()->toStdString();
  EXPECT_FALSE(player->uploading());
}
