// The demo run's feed: thirty posts over both sources (one, five and eleven
// photos, a video with its poster in two qualities, a repost, a playlist of
// the music library's tracks, the account's own pinned post) and the story
// strip (a seen story, an own story, twelve stories of one friend); its first
// publication fails once. Its pictures are painted once at start and served
// by the gateway itself over https. Only the demo program seeds this; the
// suites keep the smaller demo account.
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>

#include "mavu_feed_demo.h"
#include "mavu_service_model.h"
#include "mavu_test_gateway.h"
#include "routes.h"

namespace {

using Model = MavuServiceModel;

// A binary PPM of diagonal stripes in two tones.
QByteArray stripes(int width, int height, quint32 tone, quint32 other) {
  QByteArray bytes =
      "P6\n" + QByteArray::number(width) + ' ' + QByteArray::number(height) + "\n255\n";
  bytes.reserve(bytes.size() + width * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const quint32 c = ((x + y) / 24) % 2 ? tone : other;
      bytes.append(char((c >> 16) & 0xFF)).append(char((c >> 8) & 0xFF)).append(char(c & 0xFF));
    }
  }
  return bytes;
}

constexpr quint32 kTones[] = {0x3F51B5, 0xE91E63, 0x009688, 0xFF9800, 0x795548, 0x607D8B};

// Eight seconds of test pattern at a given size, made with GStreamer; empty
// when it cannot be made (the tile then shows its error cover).
QByteArray demoClip(int width, int height) {
  static QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("feed-%1.mp4").arg(height));
  QProcess process;
  process.start(
      QStringLiteral("gst-launch-1.0"),
      {QStringLiteral("-q"), QStringLiteral("videotestsrc"), QStringLiteral("num-buffers=120"),
       QStringLiteral("pattern=ball"), QStringLiteral("!"),
       QStringLiteral("video/x-raw,width=%1,height=%2,framerate=15/1").arg(width).arg(height),
       QStringLiteral("!"), QStringLiteral("openh264enc"), QStringLiteral("!"),
       QStringLiteral("h264parse"), QStringLiteral("!"), QStringLiteral("mp4mux"),
       QStringLiteral("!"), QStringLiteral("filesink"), QStringLiteral("location=") + path});
  if (!process.waitForFinished(60000) || process.exitCode() != 0) return {};
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

void seedFeedShowcase(MavuTestGateway& gateway) {
  Model& model = Model::of(gateway);
  const QString site = gateway.baseUrl();
  const qint64 now = Model::now();
  int painted = 0;
  const auto picture = [&](const QString& name) {
    const QString path = QStringLiteral("/media/feed/%1.ppm").arg(name);
    const quint32 tone = kTones[painted++ % 6];
    gateway.routeGet(path, [](const MavuGatewayCall&) { return MavuGatewayReply::success(); });
    gateway.setFault(path, MavuGatewayFault::raw(200, stripes(480, 360, tone, 0xF5F5F5),
                                                 "image/x-portable-pixmap"));
    return site + path;
  };
  const auto photos = [&](const QString& key, int count) {
    QJsonArray links;
    for (int i = 0; i < count; ++i) links.append(picture(QStringLiteral("%1_%2").arg(key).arg(i)));
    return links;
  };

  const char16_t* lines[] = {
      u"Новая неделя в MAVU: комнаты просмотра стали быстрее.",
      u"Как мы выбираем фильмы для подборки выходного дня.",
      u"Сегодня в 19:00 — прямой эфир с создателями сервиса.",
      u"Осень в Карелии: озёра, сосны и туман по утрам.",
      u"Пять советов, как собрать плейлист для дороги.",
      u"Музыкальные новинки недели: джаз, инди и немного электроники.",
      u"Итоги конкурса фотографий: спасибо всем, кто участвовал!",
      u"Обновили приложение: истории теперь можно отвечать опросом.",
  };
  struct Showcase {
    qint64 author;
    bool official;
    int photos;
    const char* kind;  // "", "video", "repost", "playlist", "pinned"
  };
  QList<Showcase> showcase;
  for (int i = 0; i < 30; ++i) showcase.append({i % 3 == 2 ? 1003 : 1, i % 3 != 2, 0, ""});
  showcase[1].photos = 1;
  showcase[4].photos = 5;
  showcase[7].photos = 11;
  showcase[3].kind = "video";
  showcase[5] = {1004, false, 0, "repost"};
  showcase[6].kind = "playlist";
  showcase[8] = {1001, false, 1, "pinned"};
  for (int i = 0; i < showcase.size(); ++i) {
    const Showcase& entry = showcase[i];
    const QString id = QString::number(model.nextId());
    QJsonObject post{{QStringLiteral("post_id"), id},
                     {QStringLiteral("author_id"), QString::number(entry.author)},
                     {QStringLiteral("author"), model.userRecord(entry.author)},
                     {QStringLiteral("text"), QString::fromUtf16(lines[i % 8])},
                     {QStringLiteral("time"), now - 120 - qint64(29 - i) * 3000},
                     {QStringLiteral("official"), entry.official},
                     {QStringLiteral("liked_by"), QJsonArray()},
                     {QStringLiteral("reposted_by"), QJsonArray()},
                     {QStringLiteral("saved_by"), QJsonArray()},
                     {QStringLiteral("hidden_for"), QJsonArray()},
                     {QStringLiteral("views_count"), 40 + i * 137},
                     {QStringLiteral("pinned"), false},
                     {QStringLiteral("comments_disabled"), false}};
    if (entry.photos > 0) {
      post.insert(QStringLiteral("post_type"), QStringLiteral("photos"));
      post.insert(QStringLiteral("photos"), photos(QStringLiteral("post%1").arg(id), entry.photos));
    }
    const QString kind = QString::fromLatin1(entry.kind);
    if (kind == QLatin1String("video")) {
      post.insert(QStringLiteral("post_type"), QStringLiteral("video"));
      post.insert(QStringLiteral("video_thumbnail"), picture(QStringLiteral("video%1").arg(id)));
      // Two qualities, so that the tile offers its quality menu.
      QJsonObject sources;
      struct Quality {
        const char* label;
        int width;
        int height;
      };
      for (const Quality& q : {Quality{"720p", 1280, 720}, Quality{"480p", 854, 480}}) {
        const QString label = QString::fromLatin1(q.label);
        const QString path = QStringLiteral("/media/feed/video%1_%2.mp4").arg(id, label);
        gateway.serveMedia(path, demoClip(q.width, q.height));
        sources.insert(label, site + path);
      }
      post.insert(QStringLiteral("video_sources"), sources);
    } else if (kind == QLatin1String("repost")) {
      post.insert(QStringLiteral("is_repost"), true);
      post.insert(QStringLiteral("original_author_name"), QStringLiteral("MAVU"));
      post.insert(QStringLiteral("repost_message"), QStringLiteral("Обязательно посмотрите!"));
    } else if (kind == QLatin1String("playlist")) {
      // The music library's tracks, by their ids, so that the post plays them.
      QJsonArray tracks;
      for (const QJsonValue& value : std::as_const(model.tracks)) {
        const QJsonObject track = value.toObject();
        QJsonObject entry;
        for (const char* key : {"id", "title", "artist", "duration", "cover"}) {
          if (track.contains(QLatin1String(key)))
            entry.insert(QLatin1String(key), track.value(QLatin1String(key)));
        }
        tracks.append(entry);
      }
      post.insert(QStringLiteral("music_playlist"), tracks);
      post.insert(QStringLiteral("music_title"), QStringLiteral("В дорогу"));
    } else if (kind == QLatin1String("pinned")) {
      post.insert(QStringLiteral("pinned"), true);
      // What the demo's notifications about its comments open: Иван's comment
      // and Ольга's reply, on the notification's (activity) side.
      QJsonArray& comments = model.postComments[QStringLiteral("activity:") + id];
      const auto comment = [&](qint64 author, const char16_t* text, const QJsonValue& parent) {
        const QString commentId = QString::number(model.nextId());
        comments.append(
            QJsonObject{{QStringLiteral("comment_id"), commentId},
                        {QStringLiteral("user_id"), QString::number(author)},
                        {QStringLiteral("author_name"),
                         model.userRecord(author).value(QLatin1String("user_fullname"))},
                        {QStringLiteral("text"), QString::fromUtf16(text)},
                        {QStringLiteral("time"), now - 600},
                        {QStringLiteral("parent_comment_id"), parent}});
        return commentId;
      };
      const QString first = comment(1003, u"Отличные кадры!", QJsonValue());
      comment(1006, u"Согласна, особенно свет.", first);
    }
    model.posts.append(post);
  }

  // The demo's first publication fails once, so that its retry can be seen:
  // the uploads are kept and only the post is sent again.
  mavuRefuseFeedPublications(gateway, 1,
                             QStringLiteral("Публикации временно недоступны, попробуйте ещё раз"));

  const auto story = [&](qint64 author, const QString& name, const QString& text,
                         QJsonArray viewers) {
    model.stories.append(QJsonObject{{QStringLiteral("id"), QString::number(model.nextId())},
                                     {QStringLiteral("author_id"), QString::number(author)},
                                     {QStringLiteral("name"), name},
                                     {QStringLiteral("picture"), QString()},
                                     {QStringLiteral("text"), text},
                                     {QStringLiteral("background"), QStringLiteral("#5b34bb")},
                                     {QStringLiteral("time"), now - 600},
                                     {QStringLiteral("expires_at"), now + 20 * 3600},
                                     {QStringLiteral("viewers"), viewers}});
  };
  const QString friendName =
      model.userRecord(1004).value(QLatin1String("user_fullname")).toString();
  for (int i = 1; i <= 12; ++i)
    story(1004, friendName, QStringLiteral("Кадр %1").arg(i), QJsonArray());
  story(1001, model.userRecord(1001).value(QLatin1String("user_fullname")).toString(),
        QStringLiteral("Моя история"), QJsonArray());
  // Иван's story from the account's demo data counts as seen.
  for (qsizetype i = 0; i < model.stories.size(); ++i) {
    QJsonObject entry = model.stories.at(i).toObject();
    if (entry.value(QLatin1String("author_id")).toString() != QLatin1String("1003")) continue;
    entry.insert(QStringLiteral("viewers"), QJsonArray{QStringLiteral("1001")});
    model.stories.replace(i, entry);
  }
}
