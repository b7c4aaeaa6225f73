/*
 * Fills the test gateway's model with demo stories and puts their pictures and clip on its media
 * server. Pictures and the clip are made in a temporary folder, read into memory and handed to the
 * gateway, whose URLs then go into the story records. Two local lambdas carry the work: one
 * publishes bytes and returns their address, the other completes a record with author, id and
 * times and appends it to the model. The author records must exist before seeding starts, and the
 * music track is taken from whatever the model holds at that moment.
 */
#include "mavu_story_demo.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include "mavu_service_model.h"
#include "mavu_test_gateway.h"
#include "media_player/mavu_test_clip.h"

namespace {

using Model = MavuServiceModel;

// Returns an empty array when the file cannot be opened, so a caller cannot tell a missing file
// from an empty one.
QByteArray fileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A portrait test-pattern JPEG; empty when GStreamer cannot make it (the
// story then shows its failed picture).
QByteArray portrait(int pattern) {
  // The folder and the picture in it are deleted on return. That is in time, because the return
  // value has been read into memory before the destructor runs.
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("story.jpg"));
  return mavu::test::makeTestPhoto(path, 720, 1280, pattern) ? fileBytes(path) : QByteArray();
}

// Six seconds of a moving ball in portrait, its index first: the viewer
// streams it while it downloads.
QByteArray portraitClip() {
  // Declared before the process, so it is destroyed after it: a GStreamer run that is still going
  // is ended before its output folder is removed.
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("story.mp4"));
  QProcess process;
  // 90 frames at 15 per second give the six seconds. The faststart option makes mp4mux move the
  // index to the front when it finishes the file.
  process.start(
      QStringLiteral("gst-launch-1.0"),
      {QStringLiteral("-q"), QStringLiteral("videotestsrc"), QStringLiteral("num-buffers=90"),
       QStringLiteral("pattern=ball"), QStringLiteral("!"),
       QStringLiteral("video/x-raw,width=360,height=640,framerate=15/1"), QStringLiteral("!"),
       QStringLiteral("openh264enc"), QStringLiteral("!"), QStringLiteral("h264parse"),
       QStringLiteral("!"), QStringLiteral("mp4mux"), QStringLiteral("faststart=true"),
       QStringLiteral("!"), QStringLiteral("filesink"), QStringLiteral("location=") + path});
  // Blocks the caller for up to a minute. A program that cannot start, a time-out and a non-zero
  // exit code all end in an empty clip instead of an error.
  if (!process.waitForFinished(60000) || process.exitCode() != 0) return {};
  return fileBytes(path);
}

// Adds the fields that the layers here have in common to the type's own keys. They are inserted
// last, so a type, x, y or scale already among the keys would be overwritten.
QJsonObject layer(const QString& type, double x, double y, QJsonObject keys) {
  keys.insert(QStringLiteral("type"), type);
  keys.insert(QStringLiteral("x"), x);
  keys.insert(QStringLiteral("y"), y);
  keys.insert(QStringLiteral("scale"), 1);
  return keys;
}

}  // namespace

// Each call appends a further set with new ids; nothing already in the model is replaced or
// cleared.
void seedStoryShowcase(MavuTestGateway& gateway) {
  Model& model = Model::of(gateway);
  const QString site = gateway.baseUrl();
  // Read once, so that the ages of all stories count back from the same second.
  const qint64 now = Model::now();
  // The name lake.jpg becomes /media/stories/demo-lake.jpg, and the returned address has the
  // gateway's base URL in front. Empty bytes are registered as well, so a picture that could not
  // be made still has an address, answered with an empty body.
  const auto serve = [&](const QString& name, QByteArray bytes, QByteArray type) {
    const QString path = QStringLiteral("/media/stories/demo-%1").arg(name);
    gateway.serveMedia(path, std::move(bytes), std::move(type));
    return site + path;
  };
  // Takes the caller's keys by value and completes them. The id, author, name, picture and time
  // are set here whatever the caller passed, while expires_at and viewers are filled in only when
  // absent.
  const auto story = [&](qint64 author, qint64 age, QJsonObject keys) {
    const QJsonObject user = model.userRecord(author);
    keys.insert(QStringLiteral("id"), QString::number(model.nextId()));
    keys.insert(QStringLiteral("author_id"), QString::number(author));
    keys.insert(QStringLiteral("name"), user.value(QLatin1String("user_fullname")));
    keys.insert(QStringLiteral("picture"), user.value(QLatin1String("user_picture")));
    // The age is in seconds: 3000 puts the story fifty minutes back, and the default expiry of 24
    // hours then leaves it 23 hours and ten minutes to run.
    keys.insert(QStringLiteral("time"), now - age);
    if (!keys.contains(QLatin1String("expires_at")))
      keys.insert(QStringLiteral("expires_at"), now - age + 24 * 3600);
    if (!keys.contains(QLatin1String("viewers")))
      keys.insert(QStringLiteral("viewers"), QJsonArray());
    model.stories.append(keys);
  };

  // Алексей: a warm-filtered photo with four layers, a video with music and
  // its sticker, a poll card.
  const QString lake = serve(QStringLiteral("lake.jpg"), portrait(24), "image/jpeg");
  story(1005, 3000,
        {{QStringLiteral("type"), QStringLiteral("photo")},
         {QStringLiteral("source"), lake},
         {QStringLiteral("preview"), lake},
         {QStringLiteral("filter"), QStringLiteral("warm")},
         {QStringLiteral("text"), QStringLiteral("Выходные на озере")},
         {QStringLiteral("layers"),
          QJsonArray{layer(QStringLiteral("text"), 0.5, 0.18,
                           {{QStringLiteral("text"), QStringLiteral("Лучший рассвет")},
                            {QStringLiteral("color"), QStringLiteral("#FFC107")},
                            {QStringLiteral("background"), QStringLiteral("#1B1B1B")}}),
                     layer(QStringLiteral("emoji"), 0.85, 0.32,
                           {{QStringLiteral("emoji"), QStringLiteral("🌅")}}),
                     layer(QStringLiteral("mention"), 0.2, 0.72,
                           {{QStringLiteral("user_name"), QStringLiteral("maria")}}),
                     layer(QStringLiteral("link"), 0.8, 0.72,
                           {{QStringLiteral("url"), QStringLiteral("https://mavu.example/lake")},
                            {QStringLiteral("label"), QStringLiteral("Маршрут")}})}}});

  const QString clip = serve(QStringLiteral("ball.mp4"), portraitClip(), "video/mp4");
  const QString poster = serve(QStringLiteral("ball.jpg"), portrait(18), "image/jpeg");
  // With no tracks in the model this is an empty object. The story is still added, but its music
  // entry then has no title, artist or cover, and its address has no track id in it.
  const QJsonObject track =
      model.tracks.isEmpty() ? QJsonObject() : model.tracks.first().toObject();
  const QString trackId = track.value(QLatin1String("id")).toString();
  story(1005, 2400,
        {{QStringLiteral("type"), QStringLiteral("video")},
         {QStringLiteral("source"), clip},
         {QStringLiteral("preview"), poster},
         {QStringLiteral("text"), QStringLiteral("Под любимую песню")},
         {QStringLiteral("music"),
          QJsonObject{
              {QStringLiteral("source"), site + QStringLiteral("/media/music/%1.mp3").arg(trackId)},
              {QStringLiteral("title"), track.value(QLatin1String("title"))},
              {QStringLiteral("artist"), track.value(QLatin1String("artist"))},
              {QStringLiteral("cover"), track.value(QLatin1String("cover"))}}},
         {QStringLiteral("layers"),
          QJsonArray{layer(QStringLiteral("music"), 0.5, 0.8,
                           {{QStringLiteral("style"), QStringLiteral("pill")}})}}});

  // The votes are keyed by the voter's id as text. One voter has the value 1 and two have the
  // value 2.
  story(1005, 1800,
        {{QStringLiteral("type"), QStringLiteral("card")},
         {QStringLiteral("background"), QStringLiteral("sunset")},
         {QStringLiteral("text"), QStringLiteral("Куда поедем в следующий раз?")},
         {QStringLiteral("layers"),
          QJsonArray{layer(QStringLiteral("poll"), 0.5, 0.6,
                           {{QStringLiteral("question"), QStringLiteral("Выбирайте!")},
                            {QStringLiteral("options"),
                             QJsonArray{QStringLiteral("Горы"), QStringLiteral("Море")}}})}},
         {QStringLiteral("poll_votes"), QJsonObject{{QStringLiteral("1003"), 1},
                                                    {QStringLiteral("1004"), 2},
                                                    {QStringLiteral("1006"), 2}}}});

  // The account's own current story, seen by four friends (two reacted).
  const QString city = serve(QStringLiteral("city.jpg"), portrait(23), "image/jpeg");
  // The reaction key is written even for a friend who left none, so the entries all have the same
  // shape.
  const auto viewer = [](qint64 id, const QString& reaction) {
    return QJsonObject{{QStringLiteral("user_id"), QString::number(id)},
                       {QStringLiteral("reaction"), reaction}};
  };
  story(1001, 900,
        {{QStringLiteral("type"), QStringLiteral("photo")},
         {QStringLiteral("source"), city},
         {QStringLiteral("preview"), city},
         {QStringLiteral("filter"), QStringLiteral("vivid")},
         {QStringLiteral("text"), QStringLiteral("Вечерний город")},
         {QStringLiteral("viewers"),
          QJsonArray{viewer(1003, QStringLiteral("❤️")), viewer(1004, QString()),
                     viewer(1005, QStringLiteral("🔥")), viewer(1006, QString())}}});

  // Fourteen expired own stories: the archive's first page holds twelve.
  const QString filters[] = {QStringLiteral("mono"),
                             QStringLiteral("noir"),
                             QStringLiteral("fade"),
                             QStringLiteral("vintage"),
                             QStringLiteral("cool"),
                             QStringLiteral("dramatic"),
                             QString()};
  const QString past = serve(QStringLiteral("past.jpg"), portrait(0), "image/jpeg");
  // The fourteen stories share one picture and run through the seven filters twice.
  for (int i = 0; i < 14; ++i) {
    // Ages start at two days and grow by one day a story. The first was posted 172800 seconds ago
    // and expired one day ago; the last, with i at 13, is fifteen days old and expired fourteen
    // days ago.
    const qint64 age = 2 * 86400 + qint64(i) * 86400;
    story(1001, age,
          {{QStringLiteral("type"), QStringLiteral("photo")},
           {QStringLiteral("source"), past},
           {QStringLiteral("preview"), past},
           {QStringLiteral("filter"), filters[i % 7]},
           {QStringLiteral("text"), QStringLiteral("Из архива %1").arg(i + 1)},
           {QStringLiteral("expires_at"), now - age + 24 * 3600},
           {QStringLiteral("viewers"), QJsonArray{viewer(1003, QString())}}});
  }
}
