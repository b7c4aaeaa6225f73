/*
 * Reads and changes the track selection and picture fit of a player's open file, straight through
 * the libmpv handle the player lends. Property reads and writes finish within the call and fall
 * back to a plain value when there is no handle. Adding a stream goes out as an asynchronous
 * engine command instead, and the coroutine resumes on the player's commandEnded signal. Nothing
 * is cached here, so each call sees the engine's present state.
 */
#include "services/media_player/mavu_media_tracks.h"

#include <QByteArray>
#include <QPointer>

#include <algorithm>

#include "base/mavu_signal_wait.h"
#include "services/media_player/mavu_media_player.h"
#include "services/media_player/mavu_mpv_library.h"

namespace {

const char* trackProperty(MavuMediaTrack::Kind kind) {
  switch (kind) {
    case MavuMediaTrack::Kind::Video:
      return "vid";
    case MavuMediaTrack::Kind::Audio:
      return "aid";
    case MavuMediaTrack::Kind::Subtitle:
      return "sid";
  }
  return "vid";
}

// Keys and values are parallel arrays searched in order. The returned pointer lies inside the map,
// so it is good only until the root node's contents are freed.
const mpv_node* field(const mpv_node& map, const char* key) {
  if (map.format != MPV_FORMAT_NODE_MAP) return nullptr;
  for (int i = 0; i < map.u.list->num; ++i) {
    if (qstrcmp(map.u.list->keys[i], key) == 0) return &map.u.list->values[i];
  }
  return nullptr;
}

QString textField(const mpv_node& map, const char* key) {
  const mpv_node* node = field(map, key);
  return node && node->format == MPV_FORMAT_STRING ? QString::fromUtf8(node->u.string) : QString();
}

// mpv may hand a number over in either form; a double loses its fraction (2.9 gives 2), and a
// missing or otherwise typed field gives 0.
qint64 integerField(const mpv_node& map, const char* key) {
  const mpv_node* node = field(map, key);
  if (!node) return 0;
  if (node->format == MPV_FORMAT_INT64) return node->u.int64;
  if (node->format == MPV_FORMAT_DOUBLE) return static_cast<qint64>(node->u.double_);
  return 0;
}

bool flagField(const mpv_node& map, const char* key) {
  const mpv_node* node = field(map, key);
  return node && node->format == MPV_FORMAT_FLAG && node->u.flag != 0;
}

}  // namespace

QList<MavuMediaTrack> mavuMediaTracks(const MavuMediaPlayer& player) {
  QList<MavuMediaTrack> out;
  mpv_handle* mpv = player.handle();
  const MavuMpvLibrary* lib = player.library();
  // The library pointer can be null too when libmpv could not be opened, so the handle is tested
  // before lib is used.
  if (!mpv) return out;
  mpv_node list{};
  if (lib->getProperty(mpv, "track-list", MPV_FORMAT_NODE, &list) < 0) return out;
  if (list.format == MPV_FORMAT_NODE_ARRAY) {
    for (int i = 0; i < list.u.list->num; ++i) {
      const mpv_node& entry = list.u.list->values[i];
      const QString type = textField(entry, "type");
      MavuMediaTrack track;
      if (type == QLatin1String("video")) {
        track.kind = MavuMediaTrack::Kind::Video;
      } else if (type == QLatin1String("audio")) {
        track.kind = MavuMediaTrack::Kind::Audio;
      } else if (type == QLatin1String("sub")) {
        track.kind = MavuMediaTrack::Kind::Subtitle;
      } else {
        // Entries of another type are skipped, so an index in the result need not match the index
        // in mpv's own list.
        continue;
      }
      // mpv numbers each type separately: a video and an audio track can both be "1", so an id
      // names a track only together with its kind.
      track.id = QString::number(integerField(entry, "id"));
      track.title = textField(entry, "title");
      track.language = textField(entry, "lang");
      track.width = static_cast<int>(integerField(entry, "demux-w"));
      track.height = static_cast<int>(integerField(entry, "demux-h"));
      track.image = flagField(entry, "image");
      track.albumArt = flagField(entry, "albumart");
      track.selected = flagField(entry, "selected");
      track.external = flagField(entry, "external");
      out.append(track);
    }
  }
  // Frees the whole tree at once; the tracks hold copies of their strings and stay valid.
  lib->freeNodeContents(&list);
  return out;
}

QString mavuSelectedTrack(const MavuMediaPlayer& player, MavuMediaTrack::Kind kind) {
  mpv_handle* mpv = player.handle();
  const MavuMpvLibrary* lib = player.library();
  if (!mpv) return QStringLiteral("auto");
  char* value = nullptr;
  if (lib->getProperty(mpv, trackProperty(kind), MPV_FORMAT_STRING, &value) < 0 || !value)
    return QStringLiteral("auto");
  const QString text = QString::fromUtf8(value);
  // The string was allocated by libmpv and must go back through its own free, once the text is
  // copied.
  lib->free(value);
  // A chosen track reads as its id, none as "no".
  return text;
}

bool mavuSelectTrack(MavuMediaPlayer& player, MavuMediaTrack::Kind kind, const QString& id) {
  mpv_handle* mpv = player.handle();
  const MavuMpvLibrary* lib = player.library();
  if (!mpv) return false;
  const QByteArray value = id.toUtf8();
  const char* text = value.constData();
  // For the string format mpv takes the address of a char pointer, and value keeps the bytes alive
  // during the call.
  return lib->setProperty(mpv, trackProperty(kind), MPV_FORMAT_STRING, &text) >= 0;
}

namespace {

// The reference is used only before the first suspension; after that the player may be deleted at
// any wait, so only the QPointer is followed.
QCoro::Task<bool> runCommand(MavuMediaPlayer& player, QList<QByteArray> arguments) {
  const quint64 id = player.startCommand(arguments);
  if (id == 0) co_return false;
  QPointer<MavuMediaPlayer> alive(&player);
  // Replies come only from the event loop, so a result looked at before each
  // wait cannot slip between two waits.
  while (alive) {
    // commandEnded fires for other commands too: when 6 ends while this waits for 7, no result is
    // found for 7 and the loop waits again.
    if (const std::optional<bool> result = alive->takeCommandResult(id)) co_return *result;
    auto ended = mavuSignalOrGone(alive.data(), &MavuMediaPlayer::commandEnded);
    const std::optional<quint64> reply = co_await ended;
    if (!reply) co_return false;
  }
  co_return false;
}

}  // namespace

QCoro::Task<bool> mavuRunPlayerCommand(MavuMediaPlayer& player, QList<QByteArray> arguments) {
  auto running = runCommand(player, std::move(arguments));
  co_return co_await std::move(running);
}

QCoro::Task<bool> mavuAddVideo(MavuMediaPlayer& player, QString url, QString title) {
  // The title is positional after the flag, so the flag has to be spelled out for the title to
  // land in its place.
  auto running = runCommand(player, {"video-add", url.toUtf8(), "auto", title.toUtf8()});
  co_return co_await std::move(running);
}

QCoro::Task<bool> mavuAddSubtitle(MavuMediaPlayer& player, QString url, QString title,
                                  QString language) {
  auto running =
      runCommand(player, {"sub-add", url.toUtf8(), "auto", title.toUtf8(), language.toUtf8()});
  co_return co_await std::move(running);
}

bool mavuSetPanscan(MavuMediaPlayer& player, double amount) {
  mpv_handle* mpv = player.handle();
  if (!mpv) return false;
  // Out-of-range amounts are pulled in rather than refused: 1.7 becomes 1 and -0.2 becomes 0.
  double value = std::clamp(amount, 0.0, 1.0);
  return player.library()->setProperty(mpv, "panscan", MPV_FORMAT_DOUBLE, &value) >= 0;
}

// A failed read also gives 0, the same answer as a picture fitted whole.
double mavuPanscan(const MavuMediaPlayer& player) {
  mpv_handle* mpv = player.handle();
  double value = 0;
  if (!mpv || player.library()->getProperty(mpv, "panscan", MPV_FORMAT_DOUBLE, &value) < 0)
    return 0;
  return value;
}
