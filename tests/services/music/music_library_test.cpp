// The per-account music library: its file, the queue of server actions
// across restarts and failures, and the sync with the local gateway.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "operations_fixture.h"
#include "services/music/mavu_music_library.h"
#include "services/session/mavu_account_storage.h"

namespace {

// Runs the music library over a temporary folder and the local gateway, and checks what it keeps
// on disk, what it queues and what it sends. A library is made, loaded and then changed; changes
// land in memory and in a queue of pending actions, which synchronize() sends in order. A second
// library over the same folder plays the part of a restart. Tests that write a file by hand first
// learn its path while signed in, then go offline, so that the queue stays put and can be
// inspected.
QString hexId(char c) { return QString(32, QLatin1Char(c)); }

// Keeps the order of the actions, so one comparison covers both which were sent and in what
// sequence.
QJsonArray actionNames(const QList<QJsonObject>& actions) {
  QJsonArray out;
  for (const QJsonObject& action : actions) out.append(action.value("action"));
  return out;
}

}  // namespace

class MusicLibrary : public OperationsFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    signInDemo();
  }

  // Returns before the load, for tests that change the library while its file is still unread or
  // that must attach a spy first.
  std::unique_ptr<MavuMusicLibrary> make() {
    auto library = std::make_unique<MavuMusicLibrary>(
        api(), MavuMusicLibraryOptions{.folder = folder.path(), .productionHost = {}});
    return library;
  }
  std::unique_ptr<MavuMusicLibrary> loaded() {
    auto library = make();
    wait(library->load());
    return library;
  }
  // The account file's path, learnt by a library that is then closed.
  QString accountFile() {
    // The path is known only after a load, since it depends on the account. Nothing is changed
    // here, so the tests can write their own file to that path afterwards.
    auto library = loaded();
    return library->libraryFile();
  }
  // Keeps the account (the stored token names it) but sends nothing.
  void goOffline() { api().setSessionToken(std::nullopt); }

  // The file is closed when the function returns, so a library loaded next reads the whole text. A
  // failed open ends only this helper, not the test.
  void writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  QTemporaryDir folder;
};

TEST_F(MusicLibrary, SyncMergesOnceSendsTheQueueInOrderAndAdoptsTheServer) {
  const QString first =
      MavuServiceModel::of(gateway).tracks.at(0).toObject().value("id").toString();
  const QString second =
      MavuServiceModel::of(gateway).tracks.at(1).toObject().value("id").toString();
  auto library = loaded();
  EXPECT_TRUE(library->libraryFile().contains("account_"));
  library->toggleFavorite(first);
  // The name is trimmed, so the playlist is found as "Вечер" below.
  ASSERT_TRUE(library->createPlaylist(QStringLiteral("  Вечер ")));
  library->setPlaylistTrack(QStringLiteral("Вечер"), second, true);
  library->setPlaylistTrack(QStringLiteral("Вечер"), second, true);  // already there: nothing
  wait(library->synchronize());

  // The merge goes first, then the three queued actions. The repeated setPlaylistTrack adds no
  // fourth.
  EXPECT_EQ(actionNames(model().musicActions),
            QJsonArray({"merge", "favorite", "playlist_create", "playlist_track"}));
  // The merge carries the whole local state at the time of the sync, so it already holds the
  // favourite and the playlist that the queued actions then repeat.
  EXPECT_EQ(model().musicActions.first(),
            QJsonObject({{"action", "merge"},
                         {"favorites", QJsonArray{first}},
                         {"recent", QJsonArray()},
                         {"playlists", QJsonObject{{"Вечер", QJsonArray{second}}}}}));
  EXPECT_TRUE(library->pending().isEmpty());
  EXPECT_TRUE(library->serverMigrated());
  EXPECT_FALSE(library->syncError().has_value());
  EXPECT_EQ(library->favorites(), QStringList{first});
  EXPECT_TRUE(library->containsTrack(QStringLiteral("Вечер"), second));
  EXPECT_TRUE(library->hasCatalog());
  EXPECT_EQ(library->tracks()->size(), model().tracks.size());

  // A second sync has nothing to merge and nothing to send.
  model().musicActions.clear();
  // With the migrated mark set and the queue empty, this sync has no action to send. The list was
  // cleared first so that the earlier four do not count.
  wait(library->synchronize());
  EXPECT_TRUE(model().musicActions.isEmpty());
}

TEST_F(MusicLibrary, AFailedActionStaysFirstAcrossARestartAndIsSentBeforeNewerOnes) {
  {
    auto library = loaded();
    wait(library->synchronize());  // empty: marked migrated without a merge
    EXPECT_TRUE(model().musicActions.isEmpty());
    // Set after the empty sync, so it counts the toggles: a is accepted, b fails, and c waits
    // behind it. The queue is then b, c.
    model().musicFailingAction = 2;
    for (const char c : {'a', 'b', 'c'}) library->toggleFavorite(hexId(c));
    wait(library->synchronize());
    ASSERT_EQ(library->pending().size(), 2);
    EXPECT_EQ(library->pending().first().value("id").toString(), hexId('b'));
    EXPECT_EQ(library->syncError(),
              QStringLiteral("Синхронизация недоступна. Изменения сохраняются на устройстве."));
  }
  // The block above has closed the first library, so this one sees only what reached the disk.
  auto library = make();
  library->toggleFavorite(hexId('d'));  // before the load: comes after the file's actions
  wait(library->load());
  ASSERT_EQ(library->pending().size(), 3);
  wait(library->synchronize());
  // The model's list spans both libraries and holds b once: the failed attempt is not in it, only
  // the later one that was accepted.
  QStringList sent;
  for (const QJsonObject& action : model().musicActions) sent.append(action.value("id").toString());
  EXPECT_EQ(sent, QStringList({hexId('a'), hexId('b'), hexId('c'), hexId('d')}));
  EXPECT_TRUE(library->pending().isEmpty());
  EXPECT_FALSE(library->syncError().has_value());
}

TEST_F(MusicLibrary, ChangesAskedForDuringTheLoadApplyAfterTheFileInCallOrder) {
  const QString path = accountFile();
  goOffline();
  const QString id = hexId('f');
  // The id is both a favourite and the subject of a queued action, so the result shows whether the
  // toggle worked on the loaded state or on an empty library. On an empty one it would have
  // switched the favourite on.
  writeFile(path, QStringLiteral(R"({"version":2,"server_migrated":true,"favorites":["%1"],)"
                                 R"("pending":[{"id":"%1","action":"favorite","enabled":true}]})")
                      .arg(id)
                      .toUtf8());
  auto library = make();
  library->toggleFavorite(id);  // the file makes it a favourite; this toggle undoes that
  library->markPlayed(hexId('1'));
  EXPECT_FALSE(library->createPlaylist(QStringLiteral("Рано")));  // refused until loaded
  wait(library->load());
  EXPECT_FALSE(library->isFavorite(id));
  ASSERT_EQ(library->pending().size(), 3);
  // The file's action keeps its own key order.
  EXPECT_EQ(library->pending().at(0).toJson(),
            QStringLiteral(R"({"id":"%1","action":"favorite","enabled":true})").arg(id).toUtf8());
  // An action the library makes itself puts "action" before "id", unlike the one from the file, so
  // comparing bytes tells the two apart. It says enabled false because the loaded favourite was
  // switched off.
  EXPECT_EQ(library->pending().at(1).toJson(),
            QStringLiteral(R"({"action":"favorite","id":"%1","enabled":false})").arg(id).toUtf8());
  EXPECT_EQ(library->pending().at(2).value("action").toString(), QStringLiteral("played"));
}

TEST_F(MusicLibrary, TheFileKeepsItsLimitsAndItsOrder) {
  const QString path = accountFile();
  goOffline();
  // Neither of the first two is a 32-digit lower-case hex id, so they are dropped. Of the 40 valid
  // ones after them the first 30 stay, starting with number 0.
  QJsonArray recent{"UPPER", QString(31, QLatin1Char('a'))};
  for (int i = 0; i < 40; ++i) recent.append(QStringLiteral("%1").arg(i, 32, 10, QLatin1Char('0')));
  QByteArray finished = "{";
  // The object is built as text because QJsonObject sorts its keys, and the order is what is
  // tested. Keys run down from f699, so f100 is the 600th and f99 the 601st.
  for (int i = 699; i >= 0; --i) {
    if (i != 699) finished.append(',');
    // Counts are held between 0 and 50: the 75 of f699 becomes 50 and the -3 of f698 becomes 0.
    finished.append(
        QStringLiteral(R"("f%1":%2)").arg(i).arg(i == 699 ? 75 : (i == 698 ? -3 : 1)).toUtf8());
  }
  finished.append('}');
  writeFile(path, "{\"recent\":" + QJsonDocument(recent).toJson(QJsonDocument::Compact) +
                      ",\"finished\":" + finished +
                      ",\"playlists\":{\"Яблоко\":[],\"Арбуз\":7,\"\":[]}}");
  auto library = loaded();
  EXPECT_EQ(library->recent().size(), 30);
  EXPECT_EQ(library->recent().first(), QStringLiteral("%1").arg(0, 32, 10, QLatin1Char('0')));
  EXPECT_EQ(library->finishedCount("f699"), 50);
  EXPECT_EQ(library->finishedCount("f698"), 0);
  EXPECT_TRUE(library->finishedCount("f100") == 1);
  EXPECT_EQ(library->finishedCount("f99"), 0);  // past the first 600
  // The playlist with an empty name is dropped, while "Арбуз" stays although its value is a number
  // and not a list. "Яблоко" comes first as in the file; sorting would put it last.
  ASSERT_EQ(library->playlists().size(), 2);
  EXPECT_EQ(library->playlists().at(0).first, QStringLiteral("Яблоко"));

  // The 600 entries start as f699, f698, f697. Recording f699 moves it to the back, which leaves
  // f698 in front. The new key would be the 601st, so the front one goes, and f697 leads.
  library->recordListening("f699", true);  // stays at 50, moves to the end
  for (int i = 0; i < 1; ++i) library->recordListening(QStringLiteral("new"), true);
  // A change is saved after the call that made it, so the file may be read only once the writes
  // are done.
  ASSERT_TRUE(library->waitForWrites(5000));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  // Read through the ordered object, since QJsonDocument would lose the order of the members that
  // the checks below compare.
  const auto read = MavuOrderedObject::fromJson(text);
  ASSERT_TRUE(read.has_value());
  QStringList keys;
  for (const auto& member : read->members()) keys.append(member.first);
  EXPECT_EQ(keys,
            QStringList({"version", "server_migrated", "favorites", "recent", "finished", "skipped",
                         "auto_cache_scope", "auto_cached", "playlists", "pending"}));
  const auto counts = read->object("finished").members();
  ASSERT_EQ(counts.size(), 600);  // "f698" went out when "new" came in
  EXPECT_EQ(counts.at(0).first, QStringLiteral("f697"));
  EXPECT_EQ(counts.at(598).first, QStringLiteral("f699"));
  EXPECT_EQ(counts.at(598).second.toInt(), 50);
  EXPECT_EQ(counts.at(599).first, QStringLiteral("new"));
  EXPECT_EQ(read->object("playlists").members().at(1).first, QStringLiteral("Арбуз"));
}

TEST_F(MusicLibrary, AnOddKeyInTheFileLosesNothingElse) {
  const QString path = accountFile();
  goOffline();
  // A byte that is not UTF-8 after a backslash: the parser takes the text.
  writeFile(path, "{\"favorites\":[\"" + hexId('a').toUtf8() +
                      "\"],\"finished\":{\"x\\\xff\":2,\"" + hexId('b').toUtf8() +
                      "\":3},\"pending\":[{\"media\\\xff"
                      "id\":\"1\",\"action\":\"played\"}],"
                      "\"playlists\":{\"\\\xff\":[\"" +
                      hexId('c').toUtf8() + "\"]}}");
  // An odd key stands in the counts, in a queued action and as a playlist name. The good entries
  // beside it must survive, and so must the tracks of the oddly named playlist, whose name itself
  // is not compared.
  auto library = loaded();
  EXPECT_TRUE(library->isFavorite(hexId('a')));
  EXPECT_EQ(library->finishedCount(hexId('b')), 3);
  ASSERT_EQ(library->pending().size(), 1);
  EXPECT_EQ(library->pending().first().value("action").toString(), QStringLiteral("played"));
  ASSERT_EQ(library->playlists().size(), 1);
  EXPECT_EQ(library->playlists().first().second, QStringList{hexId('c')});
}

// Hashes the UTF-8 bytes and gives lower-case hex, the form used in the file names.
QString sha256Hex(const QString& text) {
  return QString::fromLatin1(
      QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The names earlier versions gave the library: after the session token until
// the account was known, after the host and the user id once it was.
QStringList olderNames(MavuApi& api, const QString& folder) {
  // Both values are dereferenced unchecked, so the caller must be signed in with a token that
  // names a user. That is why the tests call this before goOffline().
  const QString token = *api.sessionToken();
  const QString userId = *MavuSessionOperations::userIdFromToken(token);
  // The order matters to callers: index 0 is the name made from the token, index 1 the one made
  // from the user id.
  return {folder + "/library_" + sha256Hex(api.siteName() + "|" + token) + ".json",
          folder + "/account_" + sha256Hex(api.siteName() + "|" + userId) + ".json"};
}

void removeAll(const QString& folder) {
  // Empties the folder between rounds, so the account file left by the first older name cannot
  // answer for the second.
  for (const QString& name : QDir(folder).entryList(QDir::Files))
    QFile::remove(folder + "/" + name);
}

TEST_F(MusicLibrary, AFileOfAnOlderNameMovesIntoTheAccountsOnce) {
  const QStringList older = olderNames(api(), folder.path());
  const QString path = accountFile();
  const QString storageName = *wait(MavuAccountStorage::accountName(api()));
  // The current name hashes the account's storage name, so it differs from both older ones.
  EXPECT_EQ(QFileInfo(path).fileName(), "account_" + sha256Hex(storageName) + ".json");
  EXPECT_FALSE(older.contains(path));
  goOffline();
  for (const QString& old : older) {
    // The first 8 characters, "library_" or "account_", tell which round failed.
    SCOPED_TRACE(QFileInfo(old).fileName().left(8).toStdString());
    removeAll(folder.path());
    writeFile(old, "{\"favorites\":[\"" + hexId('a').toUtf8() + "\"],\"pending\":[{\"action\":" +
                       "\"played\",\"id\":\"" + hexId('a').toUtf8() + "\"}]}");
    // The older library file had companions with the same stem; they must go along with it.
    writeFile(old + ".account", "7");
    writeFile(old + ".catalog.json", "[{\"id\":\"" + hexId('a').toUtf8() + "\"}]");
    {
      auto library = make();
      // Attached before the load, because the load itself sets off the save.
      QSignalSpy saved(library.get(), &MavuMusicLibrary::saveWritten);
      wait(library->load());
      EXPECT_EQ(library->libraryFile(), path);
      EXPECT_EQ(library->favorites(), QStringList{hexId('a')});
      EXPECT_EQ(library->pending().size(), 1);
      EXPECT_TRUE(library->hasCatalog());
      // wait() answers only to a new signal, so a save that was already reported has to be looked
      // for first.
      ASSERT_TRUE(!saved.isEmpty() || saved.wait(10000));
    }
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_FALSE(QFile::exists(old + ".account"));
    EXPECT_FALSE(QFile::exists(old + ".catalog.json"));
    // Read once: the account's file holds it now, nothing twice.
    auto again = loaded();
    EXPECT_EQ(again->favorites(), QStringList{hexId('a')});
    EXPECT_EQ(again->pending().size(), 1);
    EXPECT_EQ(again->tracks()->size(), 1);
    // The exact list also shows that no temporary or older file is left: just the library and its
    // catalogue.
    EXPECT_EQ(
        QDir(folder.path()).entryList(QDir::Files),
        QStringList({QFileInfo(path).fileName(), QFileInfo(path).fileName() + ".catalog.json"}));
  }
}

// The catalogue lands before the library's first save (a first sync): a
// program stopped between the two finds its catalogue at the next start.
TEST_F(MusicLibrary, ACatalogueIsReadBeforeTheLibraryFileWasEverWritten) {
  goOffline();
  QString path;
  {
    auto library = loaded();
    path = library->libraryFile();
    library->cacheCatalog({QJsonObject{{"id", hexId('c')}}});
    // Without this the library could close before the catalogue is on disk.
    ASSERT_TRUE(library->waitForWrites(10000));
  }
  // This is the state under test: caching a catalogue does not write the library file, so the next
  // load must look for the catalogue even when the library file is absent.
  ASSERT_FALSE(QFile::exists(path));
  ASSERT_TRUE(QFile::exists(path + ".catalog.json"));
  auto library = loaded();
  EXPECT_TRUE(library->hasCatalog());
  ASSERT_EQ(library->tracks()->size(), 1);
  EXPECT_EQ(library->tracks()->first().value("id").toString(), hexId('c'));
}

TEST_F(MusicLibrary, FilesOfOlderNamesBesideTheAccountsLoseNothing) {
  const QStringList older = olderNames(api(), folder.path());
  const QString path = accountFile();
  goOffline();
  // Builds a library with one favourite, the shared playlist "Дом" holding the same track, and a
  // finish count. With 'b', nullptr and 2 there is only "Дом"; a given name adds an empty second
  // playlist.
  const auto file = [](char id, const char* playlist, int finished) {
    return "{\"favorites\":[\"" + hexId(id).toUtf8() + "\"],\"playlists\":{\"Дом\":[\"" +
           hexId(id).toUtf8() + "\"]" + (playlist ? QByteArray(",\"") + playlist + "\":[]" : "") +
           "},\"finished\":{\"" + hexId(id).toUtf8() + "\":" + QByteArray::number(finished) + "}}";
  };
  writeFile(path, file('b', nullptr, 2));
  writeFile(older.at(0), file('a', "Путь", 3));
  writeFile(older.at(1), file('c', "Сад", 4));
  {
    auto library = make();
    QSignalSpy saved(library.get(), &MavuMusicLibrary::saveWritten);
    wait(library->load());
    ASSERT_TRUE(!saved.isEmpty() || saved.wait(10000));
  }
  for (const QString& old : older) EXPECT_FALSE(QFile::exists(old));
  auto library = loaded();
  // The account's own file comes first (b), then the one named after the user id (c), then the one
  // named after the token (a). Playlists join in that same order.
  EXPECT_EQ(library->favorites(), QStringList({hexId('b'), hexId('c'), hexId('a')}));
  ASSERT_EQ(library->playlists().size(), 3);
  // A playlist present in several files becomes one with the tracks of all three, not three of the
  // same name.
  EXPECT_EQ(library->playlists().at(0).second, QStringList({hexId('b'), hexId('c'), hexId('a')}));
  EXPECT_EQ(library->playlists().at(1).first, QStringLiteral("Сад"));
  EXPECT_EQ(library->playlists().at(2).first, QStringLiteral("Путь"));
  EXPECT_EQ(library->finishedCount(hexId('a')), 3);
  EXPECT_EQ(library->finishedCount(hexId('b')), 2);
  EXPECT_EQ(library->finishedCount(hexId('c')), 4);
}

TEST_F(MusicLibrary, WithoutAKnownAccountNothingIsNamedAfterTheToken) {
  // A token that names no account, and a server that cannot say whose it is.
  api().setSessionToken(QStringLiteral("opaque-session"));
  // The library would otherwise learn the account from this answer. With the error it has no
  // account, so it gets no path.
  answerOnce("mavu/profile/summary", QJsonObject{{"status", "error"}}, 500);
  auto library = loaded();
  EXPECT_TRUE(library->libraryFile().isEmpty());
  // The library still works in memory; only the saving is left out.
  library->toggleFavorite(hexId('a'));
  EXPECT_TRUE(library->isFavorite(hexId('a')));
  ASSERT_TRUE(library->waitForWrites(5000));
  EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(MusicLibrary, PlaylistRulesAndAFullQueue) {
  goOffline();
  auto library = loaded();
  EXPECT_TRUE(library->createPlaylist(QStringLiteral(" Дорога ")));
  // Names are compared without regard to case, so this one is taken.
  EXPECT_FALSE(library->createPlaylist(QStringLiteral("дорога")));
  EXPECT_FALSE(library->createPlaylist(QString(46, QLatin1Char('x'))));
  // A playlist does not clash with itself, so changing only the case of its name is allowed.
  EXPECT_TRUE(library->renamePlaylist(QStringLiteral("Дорога"), QStringLiteral("ДОРОГА")));
  // Refused although "ДОРОГА" is the only playlist so far: this name is reserved in any case.
  EXPECT_FALSE(library->renamePlaylist(QStringLiteral("ДОРОГА"), QStringLiteral("моя МУЗЫКА")));
  // Saving a track creates the library's own playlist when it is absent and puts it last.
  EXPECT_TRUE(library->toggleSaved(hexId('a')));
  EXPECT_TRUE(library->isSaved(hexId('a')));
  EXPECT_EQ(library->playlists().last().first, MavuMusicLibrary::kMyMusic);
  // Starts at the present size, 2, so the playlist made by toggleSaved counts towards the limit
  // too.
  for (int i = library->playlists().size(); i < MavuMusicLibrary::kPlaylistLimit; ++i) {
    ASSERT_TRUE(library->createPlaylist(QStringLiteral("p%1").arg(i)));
  }
  EXPECT_FALSE(library->createPlaylist(QStringLiteral("ещё один")));

  // Repeated plays of one track must stay separate actions; if they were merged, this loop would
  // not end.
  while (library->pending().size() < MavuMusicLibrary::kPendingLimit)
    library->markPlayed(hexId('b'));
  // With the queue full the change still applies on the device, but no action is added and no
  // older one is pushed out. syncError() is what tells the user.
  library->toggleFavorite(hexId('c'));
  EXPECT_TRUE(library->isFavorite(hexId('c')));
  EXPECT_EQ(library->pending().size(), MavuMusicLibrary::kPendingLimit);
  EXPECT_EQ(library->syncError(), QStringLiteral("Очередь синхронизации заполнена"));
}

TEST_F(MusicLibrary, SmartScoresAreMemoisedUntilTheNextChange) {
  goOffline();
  auto library = loaded();
  // The same shared list is passed each time, so only a change in the library can alter the
  // result.
  const MavuTrackList tracks = std::make_shared<const QList<QJsonObject>>(
      QList<QJsonObject>{{{"id", hexId('a')}, {"artist", "X"}}, {{"id", hexId('b')}}});
  const MavuSmartScores* first = &library->smartScores(tracks);
  // Equal addresses show that the stored result came back, not an equal copy worked out again.
  EXPECT_EQ(first, &library->smartScores(tracks));
  EXPECT_DOUBLE_EQ(first->of(hexId('a')), 0.0);
  library->toggleFavorite(hexId('a'));
  // The toggle makes the stored scores stale; the new ones give a favourite 3 points.
  EXPECT_DOUBLE_EQ(library->smartScores(tracks).of(hexId('a')), 3.0);
}
