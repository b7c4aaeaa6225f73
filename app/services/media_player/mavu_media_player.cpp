/*
 * Drives one libmpv engine per player object and turns its events into Qt signals. Commands and
 * property writes go straight to the engine from the player's thread, while the observed state
 * (position, pause, size and so on) changes only when drain() reads the engine's event back. The
 * engine's wake-up reaches drain() through the relay, queued to the player's thread. Loads made
 * through startLoad() answer a playlist entry id, and the later signals entryLoaded, firstFrame
 * and entryEnded carry that id. If the engine could not be set up, _mpv stays null and each call
 * that needs it does nothing, answers an empty value, or fails. On shutdown the relay must be cut
 * off first, then the engine ended, and only then the relay and memory source freed.
 */
#include "services/media_player/mavu_media_player.h"

#include <QFile>
#include <QMetaObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryFile>
#include <QThreadPool>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "services/gateway/mavu_api.h"
#include "services/media_player/mavu_mpv_library.h"

namespace {

// Tags given to observeProperty and handed back as reply_userdata, by which drain() tells the
// properties apart. Command ids use the same field but arrive with another event type, so equal
// numbers do not clash.
enum Observed : uint64_t {
  kPosition = 1,
  kDuration,
  kPause,
  kEof,
  kIdle,
  kVolume,
  kSpeed,
  kCoreIdle,
  kTracks,
  kWidth,
  kHeight
};

// One open stream of a memory source, read by one engine thread at a time;
// its share of the bytes keeps them alive until the engine closes it.
struct MemoryReader {
  QByteArray bytes;
  int64_t at = 0;

  // Copies at most what is left and answers the count; 0 tells the engine the stream has ended.
  // With 10 bytes, `at` 8 and a request for 4096, it copies 2 and the next call answers 0.
  static int64_t read(void* cookie, char* buffer, uint64_t size) {
    auto* reader = static_cast<MemoryReader*>(cookie);
    const int64_t left = reader->bytes.size() - reader->at;
    const int64_t count = std::min<int64_t>(left, static_cast<int64_t>(size));
    if (count <= 0) return 0;
    std::memcpy(buffer, reader->bytes.constData() + reader->at, size_t(count));
    reader->at += count;
    return count;
  }
  // An offset equal to the size is allowed: it is the end, where the next read answers 0. A
  // refused offset leaves the position as it was.
  static int64_t seek(void* cookie, int64_t offset) {
    auto* reader = static_cast<MemoryReader*>(cookie);
    if (offset < 0 || offset > reader->bytes.size()) return MPV_ERROR_GENERIC;
    return reader->at = offset;
  }
  static int64_t size(void* cookie) { return static_cast<MemoryReader*>(cookie)->bytes.size(); }
  // Frees the reader that Memory::open made; the engine owns it from open until this call.
  static void close(void* cookie) { delete static_cast<MemoryReader*>(cookie); }
};

// Built on first use with the program's extra certificates as the default. The reference is to the
// one shared value, which configure() overwrites.
MavuMediaPlayerSettings& gSettings() {
  static MavuMediaPlayerSettings settings = [] {
    MavuMediaPlayerSettings made;
    for (const QSslCertificate& certificate : MavuApiOptions::defaultExtraCaCertificates()) {
      made.extraCaPem += certificate.toPem();
    }
    return made;
  }();
  return settings;
}

// mpv reads one CA file: the system store and the extra certificates in one,
// written again only when the extra certificates change (configure).
QString caFile() {
  // Static, because QTemporaryFile deletes its file when destroyed, and the engine is given only
  // the path.
  static std::unique_ptr<QTemporaryFile> file;
  static QString path;
  static QByteArray writtenFor;
  if (file && writtenFor == gSettings().extraCaPem) return path;
  // Noted before the file is written, so a failed attempt also counts for these certificates:
  // later calls answer the empty path until the extra certificates change.
  writtenFor = gSettings().extraCaPem;
  path.clear();
  file = std::make_unique<QTemporaryFile>();
  if (!file->open()) return {};
  QByteArray pem;
  for (const QSslCertificate& certificate : QSslConfiguration::systemCaCertificates()) {
    pem += certificate.toPem();
  }
  pem += gSettings().extraCaPem;
  // The flush matters because the engine opens the file by name and would not see bytes still held
  // in Qt's buffer.
  if (file->write(pem) != pem.size() || !file->flush()) return {};
  path = file->fileName();
  return path;
}

}  // namespace

// The wake-up callback runs on a libmpv thread. It reaches the player only
// through this, under the lock, so a player being destroyed is never posted to.
struct MavuMediaPlayer::Relay {
  std::mutex lock;
  MavuMediaPlayer* player = nullptr;

  // Only posts, and does not read events here: libmpv forbids calling its client functions from
  // inside the wake-up callback.
  static void wake(void* data) {
    auto* relay = static_cast<Relay*>(data);
    std::lock_guard guard(relay->lock);
    if (!relay->player) return;
    // Queued with the player as context: dropped if it is gone by then.
    QMetaObject::invokeMethod(
        relay->player, [player = relay->player] { player->drain(); }, Qt::QueuedConnection);
  }
};

// The bytes of the latest memory source by their address; the engine opens
// them from its own threads.
struct MavuMediaPlayer::Memory {
  std::mutex lock;
  QByteArray uri;
  QByteArray bytes;
  quint64 count = 0;

  // Refuses an address that is no longer the latest. The reader takes a shared reference to the
  // bytes, not a deep copy, so a later loadMemory() can replace them while this stream is still
  // being read.
  static int open(void* data, char* uri, mpv_stream_cb_info* info) {
    auto* memory = static_cast<Memory*>(data);
    std::lock_guard guard(memory->lock);
    if (memory->uri != uri) return MPV_ERROR_LOADING_FAILED;
    info->cookie = new MemoryReader{memory->bytes, 0};
    info->read_fn = &MemoryReader::read;
    info->seek_fn = &MemoryReader::seek;
    info->size_fn = &MemoryReader::size;
    info->close_fn = &MemoryReader::close;
    return 0;
  }
};

// Replaces the settings as a whole, the default extra certificates included; to change one value,
// start from a copy of settings(). Players read them while being constructed, so existing ones
// keep their options.
void MavuMediaPlayer::configure(MavuMediaPlayerSettings settings) {
  gSettings() = std::move(settings);
}

const MavuMediaPlayerSettings& MavuMediaPlayer::settings() { return gSettings(); }

MavuMediaPlayer::MavuMediaPlayer(Output output, QObject* parent)
    : QObject(parent), _output(output) {
  QString reason;
  _lib = MavuMpvLibrary::get(&reason);
  if (!_lib) {
    // Only stored, not signalled: nobody can be connected yet. The first open() or load reports it
    // through fail().
    _error = QStringLiteral("Плеер недоступен: ") + reason;
    return;
  }
  mpv_handle* mpv = _lib->create();
  if (!mpv) {
    _error = QStringLiteral("Плеер недоступен");
    return;
  }
  // Results are ignored, so an option this libmpv does not know does not stop the set-up. These
  // must all be set before initialize().
  const auto option = [&](const char* name, const QByteArray& value) {
    _lib->setOptionString(mpv, name, value.constData());
  };
  // Nothing from the user's mpv set-up, no scripts, no downloader helpers,
  // no keys or mouse: the program drives the player alone.
  option("config", "no");
  // "load-scripts" covers only the user's folder: the engine's own scripts
  // (the console, the statistics overlay, the profile switcher) have their
  // own switches, and each would run a thread, setting up fonts, per player.
  option("load-scripts", "no");
  option("load-osd-console", "no");
  option("load-stats-overlay", "no");
  option("load-auto-profiles", "no");
  option("ytdl", "no");
  option("input-default-bindings", "no");
  option("input-vo-keyboard", "no");
  option("input-cursor", "no");
  option("osc", "no");
  option("terminal", "no");
  // Keeps the engine running with no file loaded, before the first load and after stop().
  option("idle", "yes");
  // At its natural end a file stays open and paused on its last frame, so that end shows as
  // eofChanged, not as entryEnded.
  option("keep-open", "yes");
  option("tls-verify", "yes");
  const QString ca = caFile();
  if (!ca.isEmpty()) option("tls-ca-file", QFile::encodeName(ca));
  const bool null = gSettings().nullOutputs;
  if (null) option("ao", "null");
  // Frames are drawn in memory: they need no device, so suites see them too.
  const bool picture = output == Output::Frames || (output == Output::Video && !null);
  // With nullOutputs set, Output::Video gets "null" but Output::Frames still gets "libmpv";
  // without it both get "libmpv".
  option("vo", picture ? "libmpv" : "null");
  // _mpv is set only after this succeeds, so a half-made engine is never seen by the other
  // methods.
  if (_lib->initialize(mpv) < 0) {
    _lib->terminateDestroy(mpv);
    _error = QStringLiteral("Плеер недоступен");
    return;
  }
  _mpv = mpv;
  _lib->observeProperty(_mpv, kPosition, "time-pos", MPV_FORMAT_DOUBLE);
  _lib->observeProperty(_mpv, kDuration, "duration", MPV_FORMAT_DOUBLE);
  _lib->observeProperty(_mpv, kPause, "pause", MPV_FORMAT_FLAG);
  _lib->observeProperty(_mpv, kEof, "eof-reached", MPV_FORMAT_FLAG);
  _lib->observeProperty(_mpv, kIdle, "idle-active", MPV_FORMAT_FLAG);
  _lib->observeProperty(_mpv, kVolume, "volume", MPV_FORMAT_DOUBLE);
  _lib->observeProperty(_mpv, kSpeed, "speed", MPV_FORMAT_DOUBLE);
  _lib->observeProperty(_mpv, kCoreIdle, "core-idle", MPV_FORMAT_FLAG);
  // Only that it changed: the list itself is read when asked for.
  _lib->observeProperty(_mpv, kTracks, "track-list", MPV_FORMAT_NONE);
  _lib->observeProperty(_mpv, kWidth, "dwidth", MPV_FORMAT_INT64);
  _lib->observeProperty(_mpv, kHeight, "dheight", MPV_FORMAT_INT64);
  _relay = new Relay;
  // Set before the callback is installed, since a wake-up may come as soon as it is.
  _relay->player = this;
  _lib->setWakeupCallback(_mpv, &Relay::wake, _relay);
}

// Blocks until the engine has ended; disposeInBackground() does that wait on a pool thread
// instead. The relay and memory source go last because engine threads may use them until
// terminateDestroy() returns.
MavuMediaPlayer::~MavuMediaPlayer() {
  if (!_mpv) return;
  release();
  // Joins libmpv's threads: no wake-up or stream call runs after it.
  _lib->terminateDestroy(std::exchange(_mpv, nullptr));
  delete _relay;
  delete _memory;
}

// What goes on the UI thread before the engine's shutdown.
void MavuMediaPlayer::release() {
  // A video view frees its render context now, while the core still runs.
  Q_EMIT closing();
  {
    // Waits for a wake-up that is just posting; later ones find null and return. The lock is let
    // go before the callback is removed, so a callback waiting for it can still finish.
    std::lock_guard guard(_relay->lock);
    _relay->player = nullptr;
  }
  _lib->setWakeupCallback(_mpv, nullptr, nullptr);
}

// Takes over the player and deletes it before returning, so the caller must not use the pointer
// again. Call it on the player's own thread, since release() emits closing() directly.
void MavuMediaPlayer::disposeInBackground(MavuMediaPlayer* player) {
  if (!player) return;
  if (player->_mpv) {
    player->release();
    const MavuMpvLibrary* lib = player->_lib;
    // Emptied so that the destructor returns at its first check and does not end the engine a
    // second time. The job captures plain pointers and not the player, which is gone by the time
    // it runs.
    mpv_handle* mpv = std::exchange(player->_mpv, nullptr);
    Relay* relay = std::exchange(player->_relay, nullptr);
    Memory* memory = std::exchange(player->_memory, nullptr);
    QThreadPool::globalInstance()->start([lib, mpv, relay, memory] {
      lib->terminateDestroy(mpv);
      delete relay;
      delete memory;
    });
  }
  delete player;
}

void MavuMediaPlayer::open(const QString& source) {
  if (!_mpv) {
    fail(_error.isEmpty() ? QStringLiteral("Плеер недоступен") : _error);
    return;
  }
  _error.clear();
  const QByteArray path = source.toUtf8();
  const char* args[] = {"loadfile", path.constData(), "replace", nullptr};
  // A code of 0 or more means only that the command was accepted. A source that cannot be opened
  // is reported later, by the end-of-file event in drain().
  const int code = _lib->command(_mpv, args);
  if (code < 0) {
    fail(QString::fromUtf8(_lib->errorString(code)));
    return;
  }
  setPaused(false);
}

qint64 MavuMediaPlayer::load(const QString& source, double startSeconds, const QString& userAgent,
                             Decoding decoding) {
  // Three decimals with a point in any locale; a negative start becomes 0.000.
  QByteArray options = "start=" + QByteArray::number(std::max(0.0, startSeconds), 'f', 3);
  // The per-file option list is split at commas: a value that holds one is
  // quoted with mpv's %length% form, so it stays one value.
  if (!userAgent.isEmpty()) {
    // The length counts UTF-8 bytes, not characters. Start 12.5 with the agent "Foo/1, x" gives
    // "start=12.500,user-agent=%8%Foo/1, x".
    const QByteArray agent = userAgent.toUtf8();
    options += ",user-agent=%" + QByteArray::number(agent.size()) + '%' + agent;
  }
  // Any other Decoding value adds nothing, so the engine's current hwdec setting applies.
  if (decoding == Decoding::Hardware) options += ",hwdec=auto-safe";
  if (decoding == Decoding::Software) options += ",hwdec=no";
  const qint64 entry = startLoad(source.toUtf8(), options);
  if (entry >= 0) setPaused(false);
  return entry;
}

qint64 MavuMediaPlayer::loadMemory(const QByteArray& bytes, bool play) {
  // The protocol is registered once per engine, on the first memory load. The engine then keeps
  // the raw pointer, so _memory has to outlive it; if registration fails, the unique_ptr frees it.
  if (_mpv && !_memory) {
    auto memory = std::make_unique<Memory>();
    if (_lib->streamCbAddRo(_mpv, "mavu-memory", memory.get(), &Memory::open) < 0) {
      fail(QStringLiteral("Плеер не принял источник"));
      return -1;
    }
    _memory = memory.release();
  }
  // Stays empty when there is no engine; startLoad() then reports the failure and answers -1.
  QByteArray uri;
  if (_memory) {
    std::lock_guard guard(_memory->lock);
    _memory->uri = uri = "mavu-memory://" + QByteArray::number(++_memory->count);
    _memory->bytes = bytes;
  }
  // Paused before the load, so that a paused opening never sounds.
  setPaused(!play);
  return startLoad(uri, "start=0");
}

// Sends loadfile as a map of named arguments and answers the playlist entry id from the reply, or
// -1 after fail(). The id is known before the file opens, so a caller can match later signals to
// this load.
qint64 MavuMediaPlayer::startLoad(const QByteArray& url, const QByteArray& options) {
  if (!_mpv) {
    fail(_error.isEmpty() ? QStringLiteral("Плеер недоступен") : _error);
    return -1;
  }
  _error.clear();
  // Named arguments: the positions of loadfile's arguments differ between
  // libmpv releases, the names do not.
  const auto text = [](const char* value) {
    mpv_node node{};
    node.format = MPV_FORMAT_STRING;
    node.u.string = const_cast<char*>(value);
    return node;
  };
  char* keys[] = {const_cast<char*>("name"), const_cast<char*>("url"), const_cast<char*>("flags"),
                  const_cast<char*>("options")};
  mpv_node values[] = {text("loadfile"), text(url.constData()), text("replace"),
                       text(options.constData())};
  // The 4 must match the length of both arrays, which pair up by index. They live on the stack,
  // which is enough because commandNode() is synchronous.
  mpv_node_list list{4, values, keys};
  mpv_node args{};
  args.format = MPV_FORMAT_NODE_MAP;
  args.u.list = &list;
  mpv_node result{};
  const int code = _lib->commandNode(_mpv, &args, &result);
  if (code < 0) {
    fail(QString::fromUtf8(_lib->errorString(code)));
    return -1;
  }
  qint64 entry = -1;
  if (result.format == MPV_FORMAT_NODE_MAP) {
    for (int i = 0; i < result.u.list->num; ++i) {
      if (qstrcmp(result.u.list->keys[i], "playlist_entry_id") == 0 &&
          result.u.list->values[i].format == MPV_FORMAT_INT64) {
        entry = result.u.list->values[i].u.int64;
      }
    }
  }
  // The reply's memory belongs to the library, so it is freed only after the id has been copied
  // out, and before either return below.
  _lib->freeNodeContents(&result);
  if (entry < 0) {
    fail(QStringLiteral("Плеер не принял источник"));
    return -1;
  }
  return entry;
}

// Held to 0 to 100, so 130 becomes 100. _volume changes only when the engine's event arrives.
void MavuMediaPlayer::setVolume(double volume) {
  if (!_mpv) return;
  double value = std::clamp(volume, 0.0, 100.0);
  _lib->setProperty(_mpv, "volume", MPV_FORMAT_DOUBLE, &value);
}

bool MavuMediaPlayer::setSpeed(double speed) {
  if (!_mpv) return false;
  double value = std::clamp(speed, 0.25, 4.0);
  return _lib->setProperty(_mpv, "speed", MPV_FORMAT_DOUBLE, &value) >= 0;
}

void MavuMediaPlayer::setLoopFile(bool loop) {
  if (!_mpv) return;
  // A string property takes the address of the char pointer, not the pointer itself. This property
  // is not observed, so _loopFile is kept here, and only when the engine accepted the value.
  const char* value = loop ? "inf" : "no";
  if (_lib->setProperty(_mpv, "loop-file", MPV_FORMAT_STRING, &value) >= 0) _loopFile = loop;
}

void MavuMediaPlayer::stop() {
  if (!_mpv) return;
  const char* args[] = {"stop", nullptr};
  _lib->command(_mpv, args);
}

void MavuMediaPlayer::setPaused(bool paused) {
  if (!_mpv) return;
  int flag = paused ? 1 : 0;
  _lib->setProperty(_mpv, "pause", MPV_FORMAT_FLAG, &flag);
}

// Unlike setPaused(), tells the caller when pausing failed: being a coroutine, its exceptions are
// kept in the task and thrown where it is awaited.
QCoro::Task<void> MavuMediaPlayer::pause() {
  if (!_mpv) throw std::runtime_error("the player is not ready");
  int flag = 1;
  const int code = _lib->setProperty(_mpv, "pause", MPV_FORMAT_FLAG, &flag);
  if (code < 0) throw std::runtime_error(_lib->errorString(code));
  co_return;
}

void MavuMediaPlayer::seek(double seconds) {
  if (!_mpv) return;
  const QByteArray where = QByteArray::number(seconds, 'f', 3);
  const char* args[] = {"seek", where.constData(), "absolute", nullptr};
  _lib->command(_mpv, args);
}

// Answers the hwdec setting, which is what was asked for and not necessarily the decoder in use.
// The engine allocates the string, so it is copied and then released with the library's own free.
QString MavuMediaPlayer::decodingMode() const {
  if (!_mpv) return {};
  char* value = nullptr;
  if (_lib->getProperty(_mpv, "hwdec", MPV_FORMAT_STRING, &value) < 0 || !value) return {};
  const QString text = QString::fromUtf8(value);
  _lib->free(value);
  return text;
}

// Answers an id to match with commandEnded, or 0 when nothing was sent. The outcome arrives
// through drain() and waits in _commandResults until takeCommandResult() collects it.
quint64 MavuMediaPlayer::startCommand(const QList<QByteArray>& arguments) {
  if (!_mpv || arguments.isEmpty()) return 0;
  QList<const char*> args;
  for (const QByteArray& argument : arguments) args.append(argument.constData());
  // The engine finds the end of the arguments by this null.
  args.append(nullptr);
  const quint64 id = ++_lastCommand;
  return _lib->commandAsync(_mpv, id, args.data()) >= 0 ? id : 0;
}

// A result can be taken once; none means the command is still running, the id is unknown, or it
// was taken already.
std::optional<bool> MavuMediaPlayer::takeCommandResult(quint64 id) {
  const auto found = _commandResults.constFind(id);
  if (found == _commandResults.constEnd()) return std::nullopt;
  const bool ok = *found;
  _commandResults.erase(found);
  return ok;
}

void MavuMediaPlayer::fail(const QString& message) {
  _error = message;
  Q_EMIT errorOccurred(message);
}

void MavuMediaPlayer::drain() {
  // Slots run directly inside the emits below and may delete the player, so `self` is checked
  // before members are touched again after a signal.
  QPointer<MavuMediaPlayer> self(this);
  while (self && _mpv) {
    // A timeout of 0 never waits. The loop empties the whole queue because one wake-up may stand
    // for several events; each event's data is valid only until the next waitEvent().
    mpv_event* event = _lib->waitEvent(_mpv, 0);
    if (!event || event->event_id == MPV_EVENT_NONE) return;
    switch (event->event_id) {
      case MPV_EVENT_PROPERTY_CHANGE: {
        // Taken before the update and compared after the switch, so bufferingChanged is emitted
        // only when this event altered the answer.
        const bool buffering = isBuffering();
        const auto* property = static_cast<mpv_event_property*>(event->data);
        // A property without a value, as when no file is loaded, comes with no data. Position,
        // duration and size then become 0, pause and end become false, and idle becomes true,
        // while volume and speed keep their last value.
        const bool has = property->format != MPV_FORMAT_NONE && property->data;
        switch (event->reply_userdata) {
          case kPosition: {
            const double value = has ? *static_cast<double*>(property->data) : 0;
            if (value != _position) Q_EMIT positionChanged(_position = value);
            break;
          }
          case kDuration: {
            const double value = has ? *static_cast<double*>(property->data) : 0;
            if (value != _duration) Q_EMIT durationChanged(_duration = value);
            break;
          }
          case kPause: {
            const bool value = has && *static_cast<int*>(property->data) != 0;
            if (value != _paused) Q_EMIT pausedChanged(_paused = value);
            break;
          }
          case kEof: {
            const bool value = has && *static_cast<int*>(property->data) != 0;
            if (value != _eof) Q_EMIT eofChanged(_eof = value);
            break;
          }
          case kIdle: {
            const bool value = !has || *static_cast<int*>(property->data) != 0;
            if (value != _idle) Q_EMIT idleChanged(_idle = value);
            break;
          }
          case kVolume: {
            if (!has) break;
            const double value = *static_cast<double*>(property->data);
            if (value != _volume) Q_EMIT volumeChanged(_volume = value);
            break;
          }
          case kSpeed: {
            if (!has) break;
            const double value = *static_cast<double*>(property->data);
            if (value != _speed) Q_EMIT speedChanged(_speed = value);
            break;
          }
          case kCoreIdle:
            _coreIdle = has && *static_cast<int*>(property->data) != 0;
            break;
          case kTracks:
            Q_EMIT tracksChanged();
            break;
          case kWidth:
          case kHeight: {
            const qint64 value = has ? *static_cast<int64_t*>(property->data) : 0;
            // Width and height arrive as separate events, so a change from 1920x1080 to 1280x720
            // can emit 1280x1080 in between.
            QSize size = _videoSize;
            if (event->reply_userdata == kWidth) {
              size.setWidth(int(value));
            } else {
              size.setHeight(int(value));
            }
            if (size != _videoSize) Q_EMIT videoSizeChanged(_videoSize = size);
            break;
          }
          default:
            break;
        }
        if (self && isBuffering() != buffering) Q_EMIT bufferingChanged(!buffering);
        break;
      }
      case MPV_EVENT_START_FILE:
        // The file-loaded event carries no entry id, so it is remembered from here.
        _startedEntry = static_cast<mpv_event_start_file*>(event->data)->playlist_entry_id;
        break;
      case MPV_EVENT_FILE_LOADED:
        _awaitingFrame = _startedEntry;
        Q_EMIT loaded();
        if (self && _startedEntry >= 0) Q_EMIT entryLoaded(_startedEntry);
        break;
      case MPV_EVENT_PLAYBACK_RESTART:
        // The first restart after a load: the decoder has handed out its
        // first frame. Seeks restart playback too; they are not first frames.
        if (_awaitingFrame >= 0) {
          // Cleared before the signal, so later restarts of the same entry, such as seeks, emit
          // nothing.
          const qint64 entry = std::exchange(_awaitingFrame, -1);
          Q_EMIT firstFrame(entry);
        }
        break;
      case MPV_EVENT_END_FILE: {
        const auto* end = static_cast<mpv_event_end_file*>(event->data);
        // Copied into locals because fail() runs slots that may delete the player, and with it the
        // engine that owns the event.
        const qint64 entry = end->playlist_entry_id;
        QString error;
        // The entry ended before its first frame, so a restart of the next file must not be
        // credited to it.
        if (entry == _awaitingFrame) _awaitingFrame = -1;
        if (end->reason == MPV_END_FILE_REASON_ERROR) {
          error = QString::fromUtf8(_lib->errorString(end->error));
          fail(error);
        }
        // The error is empty when the entry was stopped or replaced and did not fail.
        if (self) Q_EMIT entryEnded(entry, error);
        break;
      }
      case MPV_EVENT_COMMAND_REPLY:
        if (event->reply_userdata != 0) {
          // Stored before the signal, so a slot on commandEnded can already call
          // takeCommandResult().
          _commandResults.insert(event->reply_userdata, event->error >= 0);
          Q_EMIT commandEnded(event->reply_userdata);
        }
        break;
      case MPV_EVENT_SHUTDOWN:
        return;
      default:
        break;
    }
  }
}
