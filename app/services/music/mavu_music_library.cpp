/*
 * Keeps one account's music library (favourites, recent tracks, listening counts, playlists and
 * the cached catalogue) in memory, in files and on the server. load() finds the account's file,
 * merges older files into it and then runs the edits that waited in _deferred. An edit the server
 * must learn of changes the fields and goes to queue(), which appends an action to _pending, saves
 * and starts synchronize(). A sync sends the pending actions in order, reads the server's library
 * again and takes its lists in place of the local ones. Counts and the auto-cached list are never
 * sent.
 */
#include "services/music/mavu_music_library.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>

#include <openssl/evp.h>

#include "base/mavu_launch.h"
#include "base/mavu_once_load.h"
#include "base/mavu_private_files.h"
#include "base/mavu_signal_wait.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_patterns.h"
#include "services/music/mavu_music_file_writer.h"
#include "services/music/mavu_music_operations.h"
#include "services/music/mavu_track_record.h"
#include "services/profile/mavu_profile_operations.h"
#include "services/session/mavu_account_storage.h"
#include "services/session/mavu_session_operations.h"

// Name of the built-in playlist. Lookups of it ignore letter case, and renamePlaylist() refuses it
// both as the old and as the new name.
const QString MavuMusicLibrary::kMyMusic = QStringLiteral("Моя музыка");

namespace {

const QString kSyncUnavailable =
    QStringLiteral("Синхронизация недоступна. Изменения сохраняются на устройстве.");

// Gives 64 lower-case hex digits. File names and the auto-cache scope are made from it, which
// keeps the token itself out of both. A failed digest throws instead of giving an empty name.
QString sha256Hex(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &length, EVP_sha256(), nullptr) !=
      1) {
    throw std::runtime_error("SHA-256 failed");
  }
  return QString::fromLatin1(
      QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

bool isUserId(const QString& text) {
  static const QRegularExpression pattern = mavuWholePattern(QStringLiteral("[0-9]+"));
  return pattern.match(text).hasMatch();
}

// Keeps the first of each id and drops non-strings and ids that isServiceId() refuses; anything
// but an array gives an empty list. Only accepted ids count towards `limit`, and -1 means no
// limit. With valid ids a, b and c and a limit of 2, [a, a, 7, b, c] gives [a, b].
QStringList validIds(const QJsonValue& value, qsizetype limit = -1) {
  QStringList out;
  QSet<QString> seen;
  for (const QJsonValue& item : value.toArray()) {
    if (limit >= 0 && out.size() >= limit) break;
    const QString id = item.toString();
    if (!item.isString() || !MavuTrackRecord::isServiceId(id) || seen.contains(id)) continue;
    seen.insert(id);
    out.append(id);
  }
  return out;
}

QJsonArray idArray(const QStringList& ids) {
  QJsonArray out;
  for (const QString& id : ids) out.append(id);
  return out;
}

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// A JSON text value; ids and names rarely need escapes, so most skip the
// general encoder.
void appendJsonText(QByteArray& out, const QString& text) {
  bool plain = true;
  for (const QChar c : text) {
    if (c.unicode() < 0x20 || c == QLatin1Char('"') || c == QLatin1Char('\\')) {
      plain = false;
      break;
    }
  }
  if (!plain) {
    out.append(mavuEncodeJsonValue(QJsonValue(text)));
    return;
  }
  out.append('"');
  out.append(text.toUtf8());
  out.append('"');
}

QByteArray idListJson(const QStringList& ids) {
  QByteArray out = "[";
  for (const QString& id : ids) {
    if (out.size() > 1) out.append(',');
    appendJsonText(out, id);
  }
  out.append(']');
  return out;
}

// A count map written in its order.
void insertCounts(MavuOrderedObject& out, const QString& key, const QStringList& order,
                  const QHash<QString, int>& counts) {
  // Written as text because the counts live in a hash, which has no order. The order must survive
  // in the file, since raiseCount() drops entries from its front.
  QByteArray wire = "{";
  for (const QString& id : order) {
    if (wire.size() > 1) wire.append(',');
    appendJsonText(wire, id);
    wire.append(':');
    wire.append(QByteArray::number(counts.value(id)));
  }
  wire.append('}');
  out.insertWire(key, wire);
}

// Adds to the counts already read: a key known from an earlier file keeps its count. Non-numbers
// and fractions are skipped and the rest clamped to 0..kCountMax, so -3 becomes 0 and 2.5 is
// passed over. `value` only tells whether the field is an object; the members come from `ordered`,
// in its order.
void readCounts(const QJsonValue& value, const MavuOrderedObject& ordered, QStringList& order,
                QHash<QString, int>& counts) {
  if (!value.isObject()) return;
  int taken = 0;
  for (const auto& [key, count] : ordered.members()) {
    if (taken >= MavuMusicLibrary::kCountLimit) break;
    if (!count.isDouble()) continue;
    const double number = count.toDouble();
    if (number != std::trunc(number)) continue;
    ++taken;
    if (counts.contains(key)) continue;
    order.append(key);
    counts.insert(key, int(std::clamp(number, 0.0, double(MavuMusicLibrary::kCountMax))));
  }
}

// Moves the id to the end, so `order` runs from the least to the most recently raised, and the
// counts dropped past the limit are those untouched longest. With [a, b, c], raising a gives [b,
// c, a], and b is the first to go.
void raiseCount(QStringList& order, QHash<QString, int>& counts, const QString& id) {
  const int now = std::min(counts.value(id) + 1, MavuMusicLibrary::kCountMax);
  order.removeOne(id);
  order.append(id);
  counts.insert(id, now);
  while (order.size() > MavuMusicLibrary::kCountLimit) counts.remove(order.takeFirst());
}

QByteArray readAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

}  // namespace

MavuMusicLibrary::MavuMusicLibrary(MavuApi& api, MavuMusicLibraryOptions options, QObject* parent)
    : QObject(parent), _api(api), _options(std::move(options)), _load(new MavuOnceLoad(this)) {}

MavuMusicLibrary::~MavuMusicLibrary() = default;

QString MavuMusicLibrary::folder() const {
  if (!_options.folder.isEmpty()) return _options.folder;
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
         QStringLiteral("/mavu_music");
}

// Callers come through here and do not start runLoad() themselves: it creates the writers and adds
// to the lists, so it must not run twice.
QCoro::Task<> MavuMusicLibrary::load() {
  auto running = _load->run([this]() { return runLoad(); });
  co_await std::move(running);
}

// After each wait `self` is tested before a field is touched, since the library may be destroyed
// meanwhile. A failed session read, profile request or naming key only leaves the token, user id
// or account empty, and loading goes on with what is known.
QCoro::Task<> MavuMusicLibrary::runLoad() {
  QPointer<MavuMusicLibrary> self(this);
  const QString dir = folder();
  // Private, with what earlier runs wrote in the default modes tightened.
  QFuture<void> preparing = QtConcurrent::run([dir]() {
    mavuMakePrivateFolder(dir);
    mavuTightenPrivateTreeOnce(dir);
  });
  co_await preparing;
  if (!self) co_return;
  std::optional<QString> token;
  try {
    MavuSessionOperations session(_api);
    auto reading = session.nativeBackgroundSession();
    token = co_await std::move(reading);
  } catch (...) {
  }
  if (!self) co_return;
  const QString host = _api.siteName();
  std::optional<QString> scope;
  if (token && !token->isEmpty()) scope = sha256Hex(host + QLatin1Char('|') + *token);
  // Marks whose auto-cached list this is; readFile() takes that list only from a file with the
  // same scope.
  _autoCacheScope = scope;
  // Earlier versions named the library after a hash of the session token
  // until the account was known, and after the host and user id once it was.
  // Such files are read into the account's file once and go when that has
  // landed.
  const QString sessionFile =
      scope ? dir + QStringLiteral("/library_") + *scope + QStringLiteral(".json") : QString();

  // The account comes from the token itself first; an earlier version's note
  // and the server are asked only while it is still unknown.
  QString userId;
  if (token) userId = MavuSessionOperations::userIdFromToken(*token).value_or(QString());
  if (!isUserId(userId) && scope) {
    userId = QString::fromUtf8(readAll(sessionFile + QStringLiteral(".account"))).trimmed();
  }
  if (!isUserId(userId) && scope) {
    try {
      MavuProfileOperations profile(_api);
      auto asking = profile.profileSummary();
      const QJsonObject summary = co_await std::move(asking);
      if (!self) co_return;
      userId = mavuValueText(summary.value(QLatin1String("data"))
                                 .toObject()
                                 .value(QLatin1String("user"))
                                 .toObject()
                                 .value(QLatin1String("user_id")))
                   .trimmed();
    } catch (...) {
      if (!self) co_return;
    }
  }

  // The file is named after the account's storage name, as every store of the
  // account's data is; without one the library lives in memory only.
  std::optional<QString> account;
  if (isUserId(userId) && _api.secureStore()) {
    try {
      auto naming = MavuAccountStorage::namingKey(_api);
      const QByteArray key = co_await std::move(naming);
      if (!self) co_return;
      account = MavuAccountStorage::nameFor(key, host, userId);
    } catch (...) {
      if (!self) co_return;
    }
  }
  if (account) {
    _file = dir + QStringLiteral("/account_") + sha256Hex(*account) + QStringLiteral(".json");
  }
  if (!_file.isEmpty()) {
    // Each file has a writer of its own, so a large catalogue does not hold up the library file.
    // With no account there is no writer, and save() does no more than notify.
    _writer = new MavuMusicFileWriter(_file, this);
    _catalogWriter = new MavuMusicFileWriter(_file + QStringLiteral(".catalog.json"), this);
    connect(_writer, &MavuMusicFileWriter::written, this, [this](quint64 number, bool ok) {
      // Only the latest save counts, as save() renews _movedAfterSave while old files wait. After
      // a failed write the old files stay, and the next save gets its own chance to remove them.
      if (ok && number == _movedAfterSave && !_movedFiles.isEmpty()) {
        for (const QString& moved : std::as_const(_movedFiles)) {
          for (const char* suffix : {"", ".catalog.json", ".account"})
            QFile::remove(moved + QLatin1String(suffix));
        }
        _movedFiles.clear();
      }
      if (!ok) notify();
      Q_EMIT saveWritten(number, ok);
    });
  }

  // The account's file first; an older one adds what it holds. Without an
  // account they are read all the same, so nothing of them is lost, but
  // moved only into an account's file.
  QStringList sources;
  // The order matters: readFile() adds to what is there, so the first source decides the counts
  // and the head of each list.
  if (!_file.isEmpty() && QFile::exists(_file)) sources.append(_file);
  QStringList older;
  if (isUserId(userId)) {
    older.append(dir + QStringLiteral("/account_") + sha256Hex(host + QLatin1Char('|') + userId) +
                 QStringLiteral(".json"));
  }
  if (!sessionFile.isEmpty()) older.append(sessionFile);
  for (const QString& file : std::as_const(older)) {
    if (file == _file || !QFile::exists(file)) continue;
    sources.append(file);
    if (!_file.isEmpty()) _movedFiles.append(file);
  }
  // Names without the host in them are tried only for the production host, and only when nothing
  // else was found.
  if (sources.isEmpty() && host == _options.productionHost && !host.isEmpty()) {
    const QString byUser = dir + QStringLiteral("/library_") + userId + QStringLiteral(".json");
    if (isUserId(userId) && QFile::exists(byUser)) {
      sources.append(byUser);
    } else if (token && !token->isEmpty()) {
      const QString byToken =
          dir + QStringLiteral("/library_") + sha256Hex(*token).left(24) + QStringLiteral(".json");
      if (QFile::exists(byToken)) {
        sources.append(byToken);
        if (!_file.isEmpty()) _movedFiles.append(byToken);
      }
    }
  }
  for (const QString& source : std::as_const(sources)) {
    const auto read = MavuOrderedObject::fromJson(readAll(source));
    if (read) readFile(*read);
  }

  // The account's catalogue, else the first older one. The account's counts
  // without its library file: the catalogue may land before the first save.
  QStringList owners;
  if (!_file.isEmpty()) owners.append(_file);
  for (const QString& source : std::as_const(sources)) {
    if (_movedFiles.contains(source)) owners.append(source);
  }
  std::optional<QString> catalog;
  for (const QString& owner : std::as_const(owners)) {
    const QString candidate = owner + QStringLiteral(".catalog.json");
    if (QFile::exists(candidate)) {
      catalog = candidate;
      break;
    }
  }
  if (catalog) {
    try {
      auto decoding = decodeMavuJson(QString::fromUtf8(readAll(*catalog)));
      const QJsonValue list = co_await std::move(decoding);
      if (!self) co_return;
      if (list.isArray()) {
        _tracks = std::make_shared<const QList<QJsonObject>>(asRecords(list));
        _hasCatalog = true;
        // A catalogue read from an older name is written under the new one.
        if (catalog != _file + QStringLiteral(".catalog.json")) {
          // _catalogWriter is set here: without an account's file `owners` is empty, so no
          // catalogue would have been found.
          _catalogWriter->write(QJsonDocument(list.toArray()).toJson(QJsonDocument::Compact));
        }
      }
    } catch (...) {
      if (!self) co_return;
    }
  }

  // Raised before the waiting edits run, and the list is emptied first, so an edit made by a
  // listener during them applies at once instead of joining a list that is being walked.
  _loaded = true;
  const QList<std::function<void()>> deferred = std::exchange(_deferred, {});
  for (const auto& apply : deferred) apply();
  // Files of older names read into the account's file go once the account's
  // file holding their data has landed.
  if (!_movedFiles.isEmpty()) save();
  notify();
}

// Adds a file to what earlier files gave: favourites [a, b] followed by a file with [b, c] become
// [a, b, c]. It runs once per source, before _loaded is set.
void MavuMusicLibrary::readFile(const MavuOrderedObject& file) {
  for (const QString& id : validIds(file.value(QStringLiteral("favorites")))) {
    if (_favoriteSet.contains(id)) continue;
    _favoriteSet.insert(id);
    _favorites.append(id);
  }
  for (const QString& id : validIds(file.value(QStringLiteral("recent")), kRecentLimit)) {
    if (!_recent.contains(id) && _recent.size() < kRecentLimit) _recent.append(id);
  }
  readCounts(file.value(QStringLiteral("finished")), file.object(QStringLiteral("finished")),
             _finishedOrder, _finished);
  readCounts(file.value(QStringLiteral("skipped")), file.object(QStringLiteral("skipped")),
             _skippedOrder, _skipped);
  const QJsonValue scope = file.value(QStringLiteral("auto_cache_scope"));
  // Without a session scope only a file whose scope is null or missing matches, so a list kept
  // under one session is not taken over by another.
  const bool sameScope = _autoCacheScope ? scope.toString() == *_autoCacheScope && scope.isString()
                                         : (scope.isNull() || scope.isUndefined());
  if (sameScope) {
    for (const QString& id :
         validIds(file.value(QStringLiteral("auto_cached")), kAutoCachedLimit)) {
      if (_autoCachedSet.contains(id) || _autoCached.size() >= kAutoCachedLimit) continue;
      _autoCachedSet.insert(id);
      _autoCached.append(id);
    }
  }
  if (file.value(QStringLiteral("playlists")).isObject()) {
    const MavuOrderedObject playlists = file.object(QStringLiteral("playlists"));
    for (const auto& [name, ids] : playlists.members()) {
      if (name.isEmpty()) continue;
      const QStringList read = ids.isArray() ? validIds(ids) : QStringList();
      const qsizetype at = playlistIndex(name);
      if (at < 0) {
        _playlists.append({name, read});
        continue;
      }
      for (const QString& id : read) {
        if (!_playlists[at].second.contains(id)) _playlists[at].second.append(id);
      }
    }
  }
  for (const MavuOrderedObject& action : file.objects(QStringLiteral("pending"))) {
    if (_pending.size() < kPendingLimit) _pending.append(action);
  }
  // One file already merged into the server's library is enough to skip the merge in runSync().
  _serverMigrated =
      _serverMigrated || file.value(QStringLiteral("server_migrated")) == QJsonValue(true);
}

namespace {

// What the library file holds, copied off the library for its writer.
struct LibraryFileState {
  bool serverMigrated = false;
  QStringList favorites;
  QStringList recent;
  QStringList finishedOrder;
  QHash<QString, int> finished;
  QStringList skippedOrder;
  QHash<QString, int> skipped;
  std::optional<QString> autoCacheScope;
  QStringList autoCached;
  QList<QPair<QString, QStringList>> playlists;
  QList<MavuOrderedObject> pending;
};

// Runs on the writer's worker, so it may use nothing but `state`. Lists, counts and playlists go
// in as ready JSON text, which keeps their order and avoids building a value for every id.
QByteArray encodeLibraryFile(const LibraryFileState& state) {
  MavuOrderedObject out;
  out.insert(QStringLiteral("version"), 2);
  out.insert(QStringLiteral("server_migrated"), state.serverMigrated);
  out.insertWire(QStringLiteral("favorites"), idListJson(state.favorites));
  out.insertWire(QStringLiteral("recent"), idListJson(state.recent));
  insertCounts(out, QStringLiteral("finished"), state.finishedOrder, state.finished);
  insertCounts(out, QStringLiteral("skipped"), state.skippedOrder, state.skipped);
  out.insert(QStringLiteral("auto_cache_scope"), state.autoCacheScope
                                                     ? QJsonValue(*state.autoCacheScope)
                                                     : QJsonValue(QJsonValue::Null));
  out.insertWire(QStringLiteral("auto_cached"), idListJson(state.autoCached));
  QByteArray playlists = "{";
  for (const auto& [name, ids] : state.playlists) {
    if (playlists.size() > 1) playlists.append(',');
    appendJsonText(playlists, name);
    playlists.append(':');
    playlists.append(idListJson(ids));
  }
  playlists.append('}');
  out.insertWire(QStringLiteral("playlists"), playlists);
  QByteArray pending = "[";
  for (const MavuOrderedObject& action : state.pending) {
    if (pending.size() > 1) pending.append(',');
    pending.append(action.toJson());
  }
  pending.append(']');
  out.insertWire(QStringLiteral("pending"), pending);
  return out.toJson();
}

}  // namespace

// Takes a snapshot on the calling thread. Qt's containers share their data until one side changes,
// so the copy is cheap and later edits do not reach the worker.
std::function<QByteArray()> MavuMusicLibrary::encoder() const {
  // The values must follow the field order of LibraryFileState; several fields have the same type,
  // so a swap would still compile.
  LibraryFileState state{_serverMigrated, _favorites,    _recent,  _finishedOrder,
                         _finished,       _skippedOrder, _skipped, _autoCacheScope,
                         _autoCached,     _playlists,    _pending};
  return [state = std::move(state)] { return encodeLibraryFile(state); };
}

bool MavuMusicLibrary::waitForWrites(int ms) {
  bool done = true;
  // The wait stands left of the &&, so both writers are waited for even if the first runs out of
  // time. Each gets the full `ms`: with 1000 the call may take 2000.
  if (_writer) done = _writer->waitForDone(ms) && done;
  if (_catalogWriter) done = _catalogWriter->waitForDone(ms) && done;
  return done;
}

void MavuMusicLibrary::notify() {
  if (!_disposed) Q_EMIT changed();
}

// Drops the remembered scores, since favourites and counts feed them, then tells the listeners and
// queues the whole file, not a difference. Without a writer the change lives in memory only.
void MavuMusicLibrary::save() {
  _memo.reset();
  _memoList.reset();
  notify();
  if (!_writer) return;
  const quint64 number = _writer->write(encoder());
  if (!_movedFiles.isEmpty()) _movedAfterSave = number;
}

// Edits made before loading ends wait in order and run on the loaded data. A toggle made early has
// to see the loaded favourites to know which way to turn; on the empty list it would switch on
// what was already on.
void MavuMusicLibrary::change(std::function<void()> apply) {
  if (_disposed) return;
  if (!_loaded) {
    _deferred.append(std::move(apply));
    return;
  }
  apply();
}

// Called after the local change is made. The action is saved before it is sent, so one that could
// not be sent is still in the file after a restart and goes out with a later sync.
void MavuMusicLibrary::queue(MavuOrderedObject action) {
  if (_pending.size() < kPendingLimit) {
    _pending.append(std::move(action));
    save();
    mavuLaunch(this, synchronize(), "music library sync");
    return;
  }
  _syncError = QStringLiteral("Очередь синхронизации заполнена");
  save();
}

qsizetype MavuMusicLibrary::playlistIndex(const QString& name) const {
  for (qsizetype i = 0; i < _playlists.size(); ++i) {
    if (_playlists.at(i).first == name) return i;
  }
  return -1;
}

// Ignores letter case, unlike playlistIndex(), so a built-in playlist stored with other capitals
// is still found.
qsizetype MavuMusicLibrary::builtInIndex() const {
  for (qsizetype i = 0; i < _playlists.size(); ++i) {
    if (sameName(_playlists.at(i).first, kMyMusic)) return i;
  }
  return -1;
}

bool MavuMusicLibrary::containsTrack(const QString& name, const QString& id) const {
  const qsizetype at = playlistIndex(name);
  return at >= 0 && _playlists.at(at).second.contains(id);
}

bool MavuMusicLibrary::isSaved(const QString& id) const {
  const qsizetype at = builtInIndex();
  return at >= 0 && _playlists.at(at).second.contains(id);
}

QSet<QString> MavuMusicLibrary::savedTrackIds() const {
  const qsizetype at = builtInIndex();
  if (at < 0) return {};
  const QStringList& ids = _playlists.at(at).second;
  return QSet<QString>(ids.begin(), ids.end());
}

QSet<QString> MavuMusicLibrary::savedTrackIdsFromPlaylists(const QJsonValue& playlists) {
  QSet<QString> out;
  const QJsonObject object = playlists.toObject();
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (!sameName(it.key(), kMyMusic)) continue;
    for (const QJsonValue& item : it.value().toArray()) {
      if (item.isString()) out.insert(item.toString());
    }
    break;
  }
  return out;
}

bool MavuMusicLibrary::belongsToMyMusic(const QJsonObject& track, const QSet<QString>& savedIds) {
  const MavuTrackRecord record(track);
  return record.isOwner() || savedIds.contains(record.id());
}

// The scores are kept with the list they were made from, and made again for another list or after
// save() or a new catalogue. The returned reference ends with them, so a caller must not hold it
// across a change.
const MavuSmartScores& MavuMusicLibrary::smartScores(const MavuTrackList& tracks) {
  if (_memo && _memoList == tracks) return *_memo;
  static const QList<QJsonObject> none;
  _memo = mavuSmartScores(tracks ? *tracks : none, [this](const QString& id) {
    return MavuListeningWeights{isFavorite(id), _finished.value(id), _skipped.value(id)};
  });
  _memoList = tracks;
  return *_memo;
}

void MavuMusicLibrary::markPlayed(const QString& id) {
  change([this, id]() {
    // Removed before being put in front, so an id stands once: playing c in [a, b, c] gives [c, a,
    // b].
    _recent.removeAll(id);
    _recent.prepend(id);
    while (_recent.size() > kRecentLimit) _recent.removeLast();
    queue(MavuOrderedObject{{QStringLiteral("action"), QStringLiteral("played")},
                            {QStringLiteral("id"), id}});
  });
}

void MavuMusicLibrary::recordListening(const QString& id, bool completed) {
  change([this, id, completed]() {
    if (completed) {
      raiseCount(_finishedOrder, _finished, id);
    } else {
      raiseCount(_skippedOrder, _skipped, id);
    }
    save();
  });
}

void MavuMusicLibrary::toggleFavorite(const QString& id) {
  change([this, id]() {
    const bool enabled = !_favoriteSet.contains(id);
    if (enabled) {
      _favoriteSet.insert(id);
      _favorites.append(id);
    } else {
      _favoriteSet.remove(id);
      _favorites.removeOne(id);
    }
    // The action carries the resulting state and not a flip, because runSync() sends it again if
    // the reply was lost after the server had acted.
    queue(MavuOrderedObject{{QStringLiteral("action"), QStringLiteral("favorite")},
                            {QStringLiteral("id"), id},
                            {QStringLiteral("enabled"), enabled}});
  });
}

void MavuMusicLibrary::setPlaylistTrackNow(const QString& name, const QString& id, bool enabled) {
  const qsizetype at = playlistIndex(name);
  // An unknown playlist, or a track already in the wanted state, ends here, so no needless action
  // is queued.
  if (at < 0 || _playlists.at(at).second.contains(id) == enabled) return;
  if (enabled) {
    _playlists[at].second.append(id);
  } else {
    _playlists[at].second.removeOne(id);
  }
  queue(MavuOrderedObject{{QStringLiteral("action"), QStringLiteral("playlist_track")},
                          {QStringLiteral("name"), name},
                          {QStringLiteral("id"), id},
                          {QStringLiteral("enabled"), enabled}});
}

void MavuMusicLibrary::setPlaylistTrack(const QString& name, const QString& id, bool enabled) {
  change([this, name, id, enabled]() { setPlaylistTrackNow(name, id, enabled); });
}

void MavuMusicLibrary::togglePlaylistTrack(const QString& name, const QString& id) {
  change([this, name, id]() { setPlaylistTrackNow(name, id, !containsTrack(name, id)); });
}

// The length limit applies to the trimmed name, in UTF-16 units. A name taken in another letter
// case is refused too, so Rock blocks rock.
bool MavuMusicLibrary::createPlaylistNow(const QString& raw) {
  const QString name = raw.trimmed();
  if (name.isEmpty() || name.size() > kPlaylistNameLimit || _playlists.size() >= kPlaylistLimit) {
    return false;
  }
  for (const auto& playlist : std::as_const(_playlists)) {
    if (sameName(playlist.first, name)) return false;
  }
  _playlists.append({name, {}});
  queue(MavuOrderedObject{{QStringLiteral("action"), QStringLiteral("playlist_create")},
                          {QStringLiteral("name"), name}});
  return true;
}

bool MavuMusicLibrary::createPlaylist(const QString& name) {
  // The caller needs the answer at once, so before loading the call is refused instead of put off
  // as change() would do.
  if (!_loaded || _disposed) return false;
  return createPlaylistNow(name);
}

bool MavuMusicLibrary::toggleSaved(const QString& id) {
  if (!_loaded || _disposed) return false;
  qsizetype at = builtInIndex();
  if (at < 0) {
    if (!createPlaylistNow(kMyMusic)) return false;
    at = builtInIndex();
  }
  // The stored spelling is needed, since setPlaylistTrackNow() matches the name exactly.
  const QString name = _playlists.at(at).first;
  setPlaylistTrackNow(name, id, !_playlists.at(at).second.contains(id));
  return true;
}

// A rename reaches the server as a new playlist, one action per track and a delete of the old one,
// in that order, so the old list stays there until its copy is complete. Locally the playlist
// moves to the end.
bool MavuMusicLibrary::renamePlaylist(const QString& oldName, const QString& raw) {
  if (!_loaded || _disposed) return false;
  const QString name = raw.trimmed();
  const qsizetype at = playlistIndex(oldName);
  if (at < 0 || sameName(oldName, kMyMusic) || name.isEmpty() || name.size() > kPlaylistNameLimit ||
      sameName(name, kMyMusic)) {
    return false;
  }
  for (qsizetype i = 0; i < _playlists.size(); ++i) {
    if (i != at && sameName(_playlists.at(i).first, name)) return false;
  }
  const QStringList ids = _playlists.at(at).second;
  // Checked before anything changes, so that half a rename is not queued: 3 tracks need 5 actions,
  // a create, three additions and a delete.
  if (_pending.size() + ids.size() + 2 > kPendingLimit) return false;
  if (name == oldName) return true;
  _playlists.removeAt(at);
  _playlists.append({name, ids});
  queue(MavuOrderedObject{{QStringLiteral("action"), QStringLiteral("playlist_create")},
                          {QStringLiteral("name"), name}});
  for (const QString& id : ids) {
    queue(MavuOrderedObject{{QStringLiteral("action"), QStringLiteral("playlist_track")},
                            {QStringLiteral("name"), name},
                            {QStringLiteral("id"), id},
                            {QStringLiteral("enabled"), true}});
  }
  queue(MavuOrderedObject{{QStringLiteral("action"), QStringLiteral("playlist_delete")},
                          {QStringLiteral("name"), oldName}});
  return true;
}

void MavuMusicLibrary::deletePlaylist(const QString& name) {
  change([this, name]() {
    const qsizetype at = playlistIndex(name);
    if (at < 0) return;
    _playlists.removeAt(at);
    queue(MavuOrderedObject{{QStringLiteral("action"), QStringLiteral("playlist_delete")},
                            {QStringLiteral("name"), name}});
  });
}

void MavuMusicLibrary::markAutoCached(const QString& id) {
  change([this, id]() {
    if (_autoCachedSet.contains(id)) return;
    // The set answers lookups and the list keeps the order. Both must hold the same ids, so an id
    // dropped from the front of the list leaves the set too.
    _autoCachedSet.insert(id);
    _autoCached.append(id);
    while (_autoCached.size() > kAutoCachedLimit) _autoCachedSet.remove(_autoCached.takeFirst());
    save();
  });
}

// Goes straight to the server and not through _pending, so nothing is kept for later if it fails.
// True means that the server took the new texts; a failure of the sync that follows shows only in
// _syncError.
QCoro::Task<bool> MavuMusicLibrary::updateMetadata(QString id, QString title, QString artist,
                                                   QString album) {
  for (const QString* text : {&title, &artist, &album}) {
    // Counts code points, so an emoji that takes two UTF-16 units is 1 here. The texts are
    // measured before they are trimmed.
    if (text->toUcs4().size() > kMetadataLimit) co_return false;
  }
  QPointer<MavuMusicLibrary> self(this);
  try {
    MavuMusicOperations music(_api);
    const MavuOrderedObject body{{QStringLiteral("action"), QStringLiteral("metadata")},
                                 {QStringLiteral("id"), id},
                                 {QStringLiteral("title"), title.trimmed()},
                                 {QStringLiteral("artist"), artist.trimmed()},
                                 {QStringLiteral("album"), album.trimmed()}};
    auto sending = music.musicAction(body);
    co_await std::move(sending);
    if (!self) co_return false;
    auto syncing = synchronize();
    co_await std::move(syncing);
    co_return true;
  } catch (...) {
    if (!self) co_return false;
    _syncError = QStringLiteral("Не удалось сохранить описание трека на сервере");
    notify();
    co_return false;
  }
}

void MavuMusicLibrary::cacheCatalog(QList<QJsonObject> tracks) {
  change([this, tracks = std::move(tracks)]() {
    if (_hasCatalog && *_tracks == tracks) return;
    _tracks = std::make_shared<const QList<QJsonObject>>(tracks);
    _hasCatalog = true;
    _memo.reset();
    _memoList.reset();
    // The snapshot is made on the writer's worker: a large catalogue costs
    // the UI thread nothing but a reference.
    if (_catalogWriter) {
      _catalogWriter->write([snapshot = _tracks] {
        QJsonArray list;
        for (const QJsonObject& track : *snapshot) list.append(track);
        return QJsonDocument(list).toJson(QJsonDocument::Compact);
      });
    }
    notify();
  });
}

QCoro::Task<QJsonObject> MavuMusicLibrary::readServerLibrary() {
  MavuMusicOperations music(_api);
  auto reading = music.musicLibrary();
  QJsonObject data = co_await std::move(reading);
  // Without this test a malformed reply would reach adoptServer() and empty the favourites and
  // playlists.
  if (!data.value(QLatin1String("tracks")).isArray()) {
    throw std::runtime_error("music library without tracks");
  }
  co_return data;
}

// Replaces the lists outright, so it may run only when _pending is empty; otherwise edits the
// server has not seen would vanish. Counts and the auto-cached list are left alone.
void MavuMusicLibrary::adoptServer(const QJsonObject& data) {
  _favorites = validIds(data.value(QLatin1String("favorites")));
  _favoriteSet = QSet<QString>(_favorites.begin(), _favorites.end());
  _recent = validIds(data.value(QLatin1String("recent")), kRecentLimit);
  _playlists.clear();
  const QJsonObject playlists = data.value(QLatin1String("playlists")).toObject();
  // QJsonObject iterates by key, so the playlists are sorted by name after a sync.
  for (auto it = playlists.begin(); it != playlists.end(); ++it) {
    _playlists.append({it.key(), it.value().isArray() ? validIds(it.value()) : QStringList()});
  }
}

QCoro::Task<> MavuMusicLibrary::synchronize() {
  QPointer<MavuMusicLibrary> self(this);
  // A second caller waits for the running sync and starts none of its own; that run looks at
  // _pending again before it takes the server's lists.
  if (_syncRunning) {
    auto ending = mavuSignalOrGone(this, &MavuMusicLibrary::syncEnded);
    co_await std::move(ending);
    co_return;
  }
  _syncRunning = true;
  auto running = runSync();
  co_await std::move(running);
  if (!self) co_return;
  // Lowered before the signal, so a listener that calls synchronize() at once starts a new run.
  _syncRunning = false;
  Q_EMIT syncEnded();
}

QCoro::Task<> MavuMusicLibrary::runSync() {
  QPointer<MavuMusicLibrary> self(this);
  // Loading comes first: the server's lists must not be taken before the unsent actions in the
  // file are known.
  auto loading = load();
  co_await std::move(loading);
  if (!self || _disposed || !_api.isAuthenticated()) co_return;
  try {
    auto first = readServerLibrary();
    QJsonObject data = co_await std::move(first);
    if (!self) co_return;
    cacheCatalog(asRecords(data.value(QLatin1String("tracks"))));
    QSet<QString> serverIds;
    for (const QJsonObject& track : *_tracks) {
      const QJsonValue id = track.value(QLatin1String("id"));
      if (id.isString()) serverIds.insert(id.toString());
    }
    bool sent = false;
    // Until the server has been given the local lists, adopting its own would lose them. Ids
    // missing from its catalogue are left out: favourites [a, b, c] with only a and c known are
    // sent as [a, c].
    if (!_serverMigrated) {
      QStringList favorites;
      for (const QString& id : std::as_const(_favorites)) {
        if (serverIds.contains(id)) favorites.append(id);
      }
      QStringList recent;
      for (const QString& id : std::as_const(_recent)) {
        if (serverIds.contains(id)) recent.append(id);
      }
      MavuOrderedObject playlists;
      for (const auto& [name, ids] : std::as_const(_playlists)) {
        QStringList known;
        for (const QString& id : ids) {
          if (serverIds.contains(id)) known.append(id);
        }
        // Added even when none of its tracks is known, so empty playlists are carried over too.
        playlists.insert(name, idArray(known));
      }
      if (!favorites.isEmpty() || !recent.isEmpty() || !playlists.isEmpty()) {
        MavuOrderedObject merge{{QStringLiteral("action"), QStringLiteral("merge")},
                                {QStringLiteral("favorites"), idArray(favorites)},
                                {QStringLiteral("recent"), idArray(recent)}};
        merge.insert(QStringLiteral("playlists"), playlists);
        MavuMusicOperations music(_api);
        auto merging = music.musicAction(merge);
        co_await std::move(merging);
        if (!self) co_return;
        sent = true;
      }
      // Set only after the merge went through; a failure jumps to the catch, and the next sync
      // merges again.
      _serverMigrated = true;
      save();
    }
    // Ends only when the last read of the server came after the last action sent and nothing was
    // queued during that read. An edit made while reading sends the loop round again, so
    // adoptServer() does not overwrite it.
    while (true) {
      while (!_pending.isEmpty()) {
        MavuMusicOperations music(_api);
        auto sending = music.musicAction(_pending.first());
        co_await std::move(sending);
        if (!self) co_return;
        // Removed only after the server has answered. During the wait others could only append,
        // and no second run exists, so the first entry is still the one that was sent.
        _pending.removeFirst();
        save();
        sent = true;
      }
      if (!sent) break;
      auto again = readServerLibrary();
      data = co_await std::move(again);
      if (!self) co_return;
      cacheCatalog(asRecords(data.value(QLatin1String("tracks"))));
      if (_pending.isEmpty()) break;
    }
    adoptServer(data);
    _syncError.reset();
    save();
  } catch (...) {
    if (!self) co_return;
    // An action that failed stays first in _pending and is sent again by the next sync.
    _syncError = kSyncUnavailable;
    notify();
  }
}

// From here change() drops edits and notify() stays silent; writes already queued are not
// cancelled.
void MavuMusicLibrary::dispose() { _disposed = true; }
