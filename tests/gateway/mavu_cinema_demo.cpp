// The cinema of the demo account: a paged catalogue with posters, a series
// with two seasons of episodes and their stills, a cast with portraits, a
// series whose second season's stills are still pending, and a discussion
// with replies. The pictures are served by the gateway itself as small
// pixmaps over https.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <tuple>

#include "mavu_service_model.h"
#include "mavu_test_gateway.h"
#include "media_player/mavu_test_clip.h"
#include "routes.h"
#include "routes_cinema.h"

namespace {

using Model = MavuServiceModel;

// A binary PPM: a vertical gradient between two colours, a band across it.
QByteArray pixmap(int width, int height, quint32 top, quint32 bottom) {
  // Text header first, then width * height * 3 raw bytes, which is what the reserve below allows
  // for.
  QByteArray bytes =
      "P6\n" + QByteArray::number(width) + ' ' + QByteArray::number(height) + "\n255\n";
  bytes.reserve(bytes.size() + width * height * 3);
  for (int y = 0; y < height; ++y) {
    // Runs from 0 on the top row to 1 on the bottom row. The max() keeps a picture of one row from
    // dividing by zero.
    const double f = double(y) / std::max(1, height - 1);
    // Both bounds are exclusive and in whole rows: at height 300 the band covers rows 181 to 209.
    const bool band = y > height * 6 / 10 && y < height * 7 / 10;
    // Blends one colour channel. The difference may be negative, which the int arithmetic handles,
    // and the brightened band is capped at 255 because a larger value would wrap when cut to a
    // byte. The top eight bits of the colours are not used.
    const auto mix = [&](int shift) {
      const int a = (top >> shift) & 0xFF;
      const int b = (bottom >> shift) & 0xFF;
      const int v = int(a + (b - a) * f);
      return char(band ? std::min(255, v + 60) : v);
    };
    const char r = mix(16), g = mix(8), b = mix(0);
    // The colour depends on the row alone, so it is worked out once and repeated across the width.
    for (int x = 0; x < width; ++x) bytes.append(r).append(g).append(b);
  }
  return bytes;
}

// The route itself answers a bare success. The picture comes from the raw 200 reply set as a fault
// on the same path, which carries the bytes and their content type.
void servePicture(MavuTestGateway& gateway, const QString& path, const QByteArray& bytes) {
  gateway.routeGet(path, [](const MavuGatewayCall&) { return MavuGatewayReply::success(); });
  gateway.setFault(path, MavuGatewayFault::raw(200, bytes, "image/x-portable-pixmap"));
}

// Gives the same id the same tone each time, e.g. 505 % 8 = 1 picks the second. The id must not be
// negative, as the remainder would then index before the table.
quint32 hue(qint64 id) {
  static constexpr quint32 kTones[] = {0xFF5B34BB, 0xFF983E00, 0xFF1E6B5C, 0xFF7A1F3D,
                                       0xFF2B4C9B, 0xFF6B5B1E, 0xFF3E2A6E, 0xFF135E7A};
  return kTones[id % 8];
}

// The birthday is passed on exactly as written, with no parsing or padding, and an empty portrait
// or biography stays an empty string in the object.
QJsonObject actor(const char16_t* name, const QString& portrait, const char* birthday,
                  const char16_t* place, const char16_t* biography) {
  return QJsonObject{{QStringLiteral("name"), QString::fromUtf16(name)},
                     {QStringLiteral("profile_url"), portrait},
                     {QStringLiteral("birthday"), QString::fromLatin1(birthday)},
                     {QStringLiteral("place_of_birth"), QString::fromUtf16(place)},
                     {QStringLiteral("biography"), QString::fromUtf16(biography)}};
}

}  // namespace

namespace {

// A minute of test pattern with a Russian and an English sound track (two
// tones), made with GStreamer once per process; empty when it cannot be made
// (the player then shows its error view).
const QByteArray& demoFilm() {
  // The initialiser runs on the first call, and its result is kept even when it is empty: a failed
  // attempt is not repeated in this process. Later calls return the same bytes without spawning
  // anything.
  static const QByteArray bytes = [] {
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("demo.mp4"));
    if (!mavu::test::makeTestDubbedFilm(path, 60, 320, 180)) return QByteArray();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }();
  return bytes;
}

// "Орбита" as the Vidora host serves it: a master playlist over a 240p and a
// 480p variant and Russian subtitles, on the gateway's 127.0.0.1 address (the
// demo program takes 127.0.0.1 and the gateway's port as the Vidora host, apart
// from its site, localhost).
// Made with GStreamer once; false when it cannot be made.
bool serveDemoVidoraTitle(MavuTestGateway& gateway) {
  // Works in two stages: the variants are written to disk and served file by file, then the
  // subtitles and the master playlist that names them are added. A failure returns early, so files
  // of the first variant may already be served while the master playlist is not.
  static QTemporaryDir folder;
  for (const auto& [name, width, height] : {std::tuple{"v240", 320, 240}, {"v480", 640, 480}}) {
    const QString variant = folder.filePath(QLatin1String(name));
    QDir().mkpath(variant);
    if (!mavu::test::makeTestHlsStream(variant, 30, width, height)) return false;
    // Serves whatever the stream maker wrote, playlist and segments alike, under the variant's
    // name. Keeping the file names unchanged lets the relative entries inside a variant's playlist
    // resolve. Anything not ending in ".ts" is sent as a playlist.
    for (const QString& file : QDir(variant).entryList(QDir::Files)) {
      QFile bytes(QDir(variant).filePath(file));
      if (!bytes.open(QIODevice::ReadOnly)) return false;
      gateway.serveMedia(
          QStringLiteral("/orbita/%1/%2").arg(QLatin1String(name), file), bytes.readAll(),
          file.endsWith(QLatin1String(".ts")) ? "video/mp2t" : "application/vnd.apple.mpegurl");
    }
  }
  gateway.serveMedia(QStringLiteral("/orbita/subs/ru.vtt"),
                     QStringLiteral("WEBVTT\n\n00:00.000 --> 00:10.000\nЭкипаж на связи.\n\n"
                                    "00:12.000 --> 00:24.000\nКурс на Землю.\n")
                         .toUtf8(),
                     "text/vtt");
  // The addresses in the playlist are relative to /orbita/, so "v240/index.m3u8" is fetched as
  // /orbita/v240/index.m3u8. The directory names here must match the variant names in the loop
  // above.
  gateway.serveMedia(QStringLiteral("/orbita/master.m3u8"),
                     "#EXTM3U\n"
                     "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"s\",NAME=\"Русские\",LANGUAGE=\"ru\","
                     "URI=\"subs/ru.vtt\"\n"
                     "#EXT-X-STREAM-INF:BANDWIDTH=400000,RESOLUTION=320x240\n"
                     "v240/index.m3u8\n"
                     "#EXT-X-STREAM-INF:BANDWIDTH=900000,RESOLUTION=640x480\n"
                     "v480/index.m3u8\n",
                     "application/vnd.apple.mpegurl");
  return true;
}

}  // namespace

// The demo program's playable films. Not part of the suites' seed: making the
// clip spawns GStreamer for a few seconds, and no suite plays these.
void seedCinemaDemoFilms(MavuTestGateway& gateway) {
  // All seven addresses carry the same clip, so switching quality, dub or source changes the
  // address but not the picture. If the clip could not be made, they are served with an empty
  // body.
  for (const char* name : {"main", "main-720", "main-480", "backup", "voice", "voice-480", "ad"}) {
    gateway.serveMedia(QStringLiteral("/media/demo/%1.mp4").arg(QLatin1String(name)), demoFilm());
  }
  // Film 503 gets its embed address after the whole title has been served. When GStreamer fails,
  // the entry is absent, and the film does not point at a playlist that is not there.
  if (serveDemoVidoraTitle(gateway)) {
    gateway.state(QStringLiteral("cinema"))
        .insert(QStringLiteral("vidora"),
                QJsonObject{
                    {QStringLiteral("503"), gateway.baseUrl() + QStringLiteral("/embed/orbita")}});
  }
  // Every film's default dub, a second one from an address of its own, and
  // the descriptions of the default dub's two sound tracks.
  // On the demo program's site, localhost (127.0.0.1 is its Vidora host).
  const QString media = gateway.localhostUrl() + QStringLiteral("/media/demo/");
  // A reference to the gateway's own state, so the inserts below take effect at once and need no
  // writing back.
  QJsonObject& cinema = gateway.state(QStringLiteral("cinema"));
  cinema.insert(QStringLiteral("translation"), QStringLiteral("Дубляж MAVU"));
  cinema.insert(
      QStringLiteral("voices"),
      QJsonArray{QJsonObject{
          {QStringLiteral("label"), QStringLiteral("Закадровый перевод")},
          {QStringLiteral("url"), media + QStringLiteral("voice.mp4")},
          {QStringLiteral("variants"),
           QJsonArray{
               QJsonObject{{QStringLiteral("label"), QStringLiteral("720p")},
                           {QStringLiteral("url"), media + QStringLiteral("voice.mp4")}},
               QJsonObject{{QStringLiteral("label"), QStringLiteral("480p")},
                           {QStringLiteral("url"), media + QStringLiteral("voice-480.mp4")}}}}}});
  // Listed in the order of the clip's sound tracks, Russian first and English second. The labels
  // describe those tracks and would be wrong if the order changed on one side.
  cinema.insert(QStringLiteral("audio_tracks"),
                QJsonArray{QJsonObject{{QStringLiteral("label"), QStringLiteral("Русский")},
                                       {QStringLiteral("language"), QStringLiteral("ru")}},
                           QJsonObject{{QStringLiteral("label"), QStringLiteral("Оригинал")},
                                       {QStringLiteral("language"), QStringLiteral("en")}}});
  // «Лето в Коломне»: its main source is gone, so it plays from the backup.
  cinema.insert(QStringLiteral("failing_main"), QJsonArray{502});
  gateway.state(QStringLiteral("cinema"))
      .insert(QStringLiteral("ad"),
              QJsonObject{{QStringLiteral("title"), QStringLiteral("Кинотеатр MAVU")},
                          {QStringLiteral("video_url"), media + QStringLiteral("ad.mp4")}});
}

// Extends the film list already in the model in three steps: catalogue films are appended, then
// hidden episode titles, then a pass over the whole list adds posters and the details of films
// 501, 505 and 506. That pass has to come last, since it gives the newly appended films their
// posters. Details for an id that is not in the list are not added.
void seedCinemaDemoData(MavuTestGateway& gateway) {
  Model& model = Model::of(gateway);
  const QString site = gateway.baseUrl();
  const qint64 now = Model::now();
  // Registers the picture and returns its full address, so calling it is what makes the poster
  // available. The path holds the id, which keeps posters of different ids apart.
  const auto poster = [&](qint64 id) {
    const QString path = QStringLiteral("/media/cinema/poster_%1.ppm").arg(id);
    servePicture(gateway, path, pixmap(200, 300, hue(id), 0xFF101018));
    return site + path;
  };

  // More films, so that the catalogue pages.
  const char16_t* names[] = {u"Тихая гавань",   u"Последний рейс", u"Высота",        u"Дом у реки",
                             u"Зимняя сказка",  u"Сигнал",         u"Путь на север", u"Белая степь",
                             u"Часовщик",       u"Ледокол",        u"Полночь",       u"Второй шанс",
                             u"Морская звезда", u"Горный перевал", u"Тайга",         u"Мастерская",
                             u"Лунный свет",    u"Станция Восток", u"Гроза",         u"Острова",
                             u"Фонарщик",       u"Дальний берег",  u"Снежный барс",  u"Пятый угол"};
  // The 24 names take ids 511 to 534, and the other fields are derived from the id so that they
  // vary but stay the same on each run. For 515 that gives year 2015, genre 4, type "series",
  // rating 8.5 and 95 minutes.
  qint64 id = 511;
  for (const char16_t* name : names) {
    model.movies.append(QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("title"), QString::fromUtf16(name)},
        {QStringLiteral("year"), 2000 + int(id % 25)},
        {QStringLiteral("genre_id"), 1 + id % 4},
        {QStringLiteral("type"), id % 5 == 0 ? QStringLiteral("series") : QStringLiteral("movie")},
        {QStringLiteral("description"), QStringLiteral("Фильм из демонстрационного каталога.")},
        {QStringLiteral("rating"), 6.5 + double(id % 7) / 2.0},
        {QStringLiteral("duration"), 80 + int(id % 50)}});
    ++id;
  }

  // Series episodes: titles of their own, not listed in the catalogue. An
  // episode without a still is one the image service has not sent yet.
  const auto episodes = [&](qint64 firstId, const QString& series, int season, int count,
                            const char16_t* odd, const char16_t* even, bool withStills) {
    QJsonArray out;
    for (int number = 1; number <= count; ++number) {
      // Season 1, episode 1 of series 5050 is 5061, and season 2, episode 4 is 5074. A season can
      // hold at most nine episodes: an eleventh in season 1 would get 5071, the id of season 2's
      // first, and a tenth would sit just below it.
      const qint64 episodeId = firstId + season * 10 + number;
      QJsonObject episode{{QStringLiteral("id"), episodeId},
                          {QStringLiteral("number"), number},
                          {QStringLiteral("duration"), 42 + number}};
      // Each episode exists twice under one id: a short entry in its season's list, and this
      // fuller title in the model's films. The hidden flag also makes the poster pass at the end
      // skip it.
      QJsonObject title{{QStringLiteral("id"), episodeId},
                        {QStringLiteral("type"), QStringLiteral("episode")},
                        {QStringLiteral("catalogue_hidden"), true},
                        {QStringLiteral("series_title"), series},
                        {QStringLiteral("season_number"), season},
                        {QStringLiteral("episode_number"), number},
                        {QStringLiteral("duration"), 42 + number},
                        {QStringLiteral("genre_id"), 2}};
      // The same picture is served under three size directories, while the stored address names
      // the w780 one. A client that swaps the size part of the path for w300 or original therefore
      // still gets an image. Without stills, both the "still" and the "poster" keys are left out,
      // not set to empty.
      if (withStills) {
        const QString still = QStringLiteral("/t/p/w780/still_%1.ppm").arg(episodeId);
        const QByteArray picture = pixmap(320, 180, hue(episodeId), 0xFF202030);
        servePicture(gateway, still, picture);
        servePicture(gateway,
                     QString(still).replace(QLatin1String("/w780/"), QLatin1String("/w300/")),
                     picture);
        servePicture(gateway,
                     QString(still).replace(QLatin1String("/w780/"), QLatin1String("/original/")),
                     picture);
        episode.insert(QStringLiteral("still"), site + still);
        title.insert(QStringLiteral("poster"), site + still);
      }
      // Odd numbers take the first name and even ones the second: "Серия 1: Новые жильцы", "Серия
      // 2: Лифт", "Серия 3: Новые жильцы".
      const QString name = QStringLiteral("Серия %1: %2")
                               .arg(number)
                               .arg(QString::fromUtf16(number % 2 ? odd : even));
      episode.insert(QStringLiteral("title"), name);
      title.insert(QStringLiteral("title"), name);
      out.append(episode);
      model.movies.append(title);
    }
    // The season's poster uses firstId + season, e.g. 5051 and 5052. Episode ids begin at firstId
    // + 11, so the numbers do not meet.
    return QJsonObject{{QStringLiteral("number"), season},
                       {QStringLiteral("poster"), poster(firstId + season)},
                       {QStringLiteral("episodes"), out}};
  };
  const QString neighbours = QStringLiteral("Соседи");
  const QJsonArray seasons{episodes(5050, neighbours, 1, 4, u"Новые жильцы", u"Лифт", true),
                           episodes(5050, neighbours, 2, 4, u"Новые жильцы", u"Лифт", true)};
  // «Город огней»: the first season's stills are in, the second's are pending.
  const QString lights = QStringLiteral("Город огней");
  // The base 5150 gives ids 5161 to 5163 and 5171 to 5173, clear of the 5061 to 5074 used by the
  // other series. A further series needs a base that leaves the same room.
  const QJsonArray lightsSeasons{episodes(5150, lights, 1, 3, u"Огни", u"Мосты", true),
                                 episodes(5150, lights, 2, 3, u"Огни", u"Мосты", false)};

  // Shifts the tone by three, so portrait 1 starts from the fifth tone in the table.
  const auto portrait = [&](int n) {
    const QString path = QStringLiteral("/media/cinema/actor_%1.ppm").arg(n);
    servePicture(gateway, path, pixmap(160, 200, hue(n + 3), 0xFF2A2238));
    return site + path;
  };
  // The third person is sparse on purpose of the data: no portrait, an empty biography, and a
  // birthday without leading zeros.
  const QJsonArray cast{actor(u"Анна Лебедева", portrait(1), "1988-04-12", u"Санкт-Петербург",
                              u"Актриса театра и кино, выпускница Щукинского училища."),
                        actor(u"Пётр Соколов", portrait(2), "1979-11-03", u"Казань",
                              u"Снимается в комедиях и драмах с 2003 года."),
                        actor(u"Ирина Белова", QString(), "1990-2-7", u"Омск", u"")};
  // Fourteen frames, each with one address for both the full picture and its preview. Film 505
  // gets all of them, film 501 the first two.
  QJsonArray frames;
  for (int n = 1; n <= 14; ++n) {
    const QString path = QStringLiteral("/media/cinema/frame_505_%1.ppm").arg(n);
    servePicture(gateway, path, pixmap(320, 180, hue(n), 0xFF121212));
    frames.append(QJsonObject{{QStringLiteral("url"), site + path},
                              {QStringLiteral("preview"), site + path}});
  }

  // `film` is a copy of the list's entry, so changes reach the model through the assignment at the
  // end of the loop body. Going by index makes that assignment possible.
  for (qsizetype i = 0; i < model.movies.size(); ++i) {
    QJsonObject film = model.movies.at(i).toObject();
    const qint64 filmId = film.value(QLatin1String("id")).toInteger();
    // Episodes leave here untouched and keep their still as poster. A pending episode therefore
    // stays without any picture, where a generated poster would have hidden that state.
    if (film.value(QLatin1String("catalogue_hidden")).toBool()) continue;
    film.insert(QStringLiteral("poster"), poster(filmId));
    if (filmId == 501) {
      film.insert(QStringLiteral("actors"), cast);
      // Names two of the cast above, but one in lower case with a double space. A plain string
      // comparison with "Анна Лебедева" does not match it; matching needs case and spacing evened
      // out.
      film.insert(QStringLiteral("stars"), QStringLiteral("Пётр Соколов, анна  лебедева"));
      film.insert(QStringLiteral("related"),
                  QJsonArray{mavuCinemaMovie(model, 503), mavuCinemaMovie(model, 504)});
      film.insert(QStringLiteral("artwork"),
                  QJsonObject{{QStringLiteral("status"), QStringLiteral("ready")},
                              {QStringLiteral("frames"), QJsonArray{frames.at(0), frames.at(1)}}});
      film.insert(QStringLiteral("views"), 1842);
    } else if (filmId == 505) {
      film.insert(QStringLiteral("seasons"), seasons);
      film.insert(QStringLiteral("actors"), QJsonArray{cast.at(1), cast.at(2)});
      film.insert(QStringLiteral("artwork"),
                  QJsonObject{{QStringLiteral("status"), QStringLiteral("ready")},
                              {QStringLiteral("frames"), frames}});
    } else if (filmId == 506) {
      // The pending state has no "frames" key at all, unlike the ready ones, so a reader must not
      // count on the key being present.
      film.insert(QStringLiteral("seasons"), lightsSeasons);
      film.insert(QStringLiteral("artwork"),
                  QJsonObject{{QStringLiteral("status"), QStringLiteral("pending")}});
    }
    model.movies[i] = film;
  }

  // A discussion with replies.
  QJsonArray& talk = model.movieComments[505];
  // Kept in a variable because the reply below names it as its parent. The other two comments take
  // their ids inline, as nothing refers to them.
  const qint64 first = model.nextId();
  talk.append(QJsonObject{{QStringLiteral("id"), first},
                          {QStringLiteral("user_id"), QStringLiteral("1002")},
                          {QStringLiteral("text"), QStringLiteral("Смотрим всей семьёй!")},
                          {QStringLiteral("time"), now - 86400}});
  // Times run from oldest to newest: a day ago, about 22 hours ago, then one hour ago. This one is
  // a reply because it has parent_comment_id; the first and the last lack that key and stand at
  // the top level.
  talk.append(QJsonObject{{QStringLiteral("id"), model.nextId()},
                          {QStringLiteral("user_id"), QStringLiteral("1003")},
                          {QStringLiteral("text"), QStringLiteral("И мы, особенно вторую серию.")},
                          {QStringLiteral("parent_comment_id"), first},
                          {QStringLiteral("time"), now - 80000}});
  talk.append(QJsonObject{{QStringLiteral("id"), model.nextId()},
                          {QStringLiteral("user_id"), QStringLiteral("1001")},
                          {QStringLiteral("text"), QStringLiteral("Ждём третий сезон.")},
                          {QStringLiteral("time"), now - 3600}});
}
