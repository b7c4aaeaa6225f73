/*
 * Plays the karaoke part of a music service for tests: repeated requests for a track walk it from
 * "queued" through "processing" to "ready", with no clock involved. Progress lives in step
 * counters inside the gateway's "karaoke" state, keyed by track id, so each reply function reads
 * its counter, moves it on and derives the status from it. A status seeded by a test overrides the
 * counter. The ready lyrics fall back to the demo song, whose line times also shape the generated
 * stems, so words and melody match. The stems must be served before a client follows the mix
 * address.
 */
#include "routes_music_karaoke.h"

#include <QJsonArray>
#include <QTemporaryFile>

#include <sndfile.h>

#include <cmath>
#include <vector>

namespace {

// Hands out the live object, not a copy: counters inserted through this reference are what the
// next request finds.
QJsonObject& state(MavuTestGateway& gateway) { return gateway.state(QStringLiteral("karaoke")); }

// Seeded values of another type, or missing ones, give the fallback. A number with a fraction
// gives 0, since toInt() accepts whole numbers only.
int number(const QJsonObject& object, const QString& key, int fallback) {
  const QJsonValue value = object.value(key);
  return value.isDouble() ? value.toInt() : fallback;
}

// A line with its words spread evenly over it.
QJsonObject timedLine(const QString& text, int start, int end, const QString& section) {
  const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  QJsonArray timed;
  // Four words over 2000 to 5200 get a step of 800: the first runs 2000 to 2720, the second starts
  // at 2800, and the last tenth of each slot is a pause. The maximum with 1 avoids dividing by
  // zero on an empty text, which gets no words.
  const double step = static_cast<double>(end - start) / std::max<qsizetype>(1, words.size());
  for (qsizetype i = 0; i < words.size(); ++i) {
    // Only trailing punctuation goes, so "ночи," becomes "ночи". A lone dash becomes an empty text
    // but keeps its time slot.
    QString word = words.at(i);
    while (!word.isEmpty() && word.back().isPunct()) word.chop(1);
    timed.append(QJsonObject{{QStringLiteral("text"), word},
                             {QStringLiteral("start"), start + step * i},
                             {QStringLiteral("end"), start + step * (i + 0.9)}});
  }
  return {{QStringLiteral("text"), text},
          {QStringLiteral("start"), start},
          {QStringLiteral("end"), end},
          {QStringLiteral("words"), timed},
          {QStringLiteral("section"), section}};
}

}  // namespace

QJsonArray mavuKaraokeDemoLines() {
  return {timedLine(QStringLiteral("Над Невой белые ночи,"), 2000, 5200, "verse"),
          timedLine(QStringLiteral("город не спит до утра."), 5400, 8600, "verse"),
          timedLine(QStringLiteral("Пой со мной, пока не поздно,"), 9000, 12200, "chorus"),
          timedLine(QStringLiteral("эта песня — для тебя!"), 12400, 15600, "chorus"),
          timedLine(QStringLiteral("Мосты разводят над рекою,"), 18200, 21400, "verse"),
          timedLine(QStringLiteral("и гаснут окна до зари."), 21600, 24800, "verse"),
          timedLine(QStringLiteral("Пой со мной, пока не поздно,"), 25200, 28400, "chorus"),
          timedLine(QStringLiteral("эта песня — для тебя!"), 28600, 31800, "chorus")};
}

MavuGatewayReply mavuKaraokeLyricsReply(MavuTestGateway& gateway, const QJsonObject& body) {
  QJsonObject& karaoke = state(gateway);
  const QString id = body.value(QLatin1String("id")).toString();
  const bool generate = body.value(QLatin1String("generate")).toBool();
  const bool retry = body.value(QLatin1String("retry")).toBool();
  const QString stepKey = QStringLiteral("lyrics_step:") + id;
  // A poll that names no language reuses the one remembered for this track, and "auto" applies if
  // none was ever given.
  const QString requested = body.value(QLatin1String("language"))
                                .toString(karaoke.value(QStringLiteral("lyrics_requested:") + id)
                                              .toString(QStringLiteral("auto")));
  karaoke.insert(QStringLiteral("lyrics_requested:") + id, requested);
  // A repeated generate leaves a running job where it is; only retry sends it back to step 0.
  if ((generate && !karaoke.contains(stepKey)) || retry) karaoke.insert(stepKey, 0);
  QJsonObject data{{QStringLiteral("languages"), QJsonArray{"ru", "en", "uk", "de"}},
                   {QStringLiteral("requested_language"), requested},
                   {QStringLiteral("language"),
                    requested == QLatin1String("auto") ? QStringLiteral("ru") : requested},
                   {QStringLiteral("language_uncertain"), false}};
  // Tested before the counter moves, so once the forced status is removed the job goes on from the
  // step it had. Without a seeded message the key is left out, because inserting an undefined
  // value adds nothing.
  const QString forced = karaoke.value(QStringLiteral("lyrics_status:") + id).toString();
  if (!forced.isEmpty()) {
    data.insert(QStringLiteral("status"), forced);
    data.insert(QStringLiteral("message"), karaoke.value(QStringLiteral("lyrics_message:") + id));
    return MavuGatewayReply::success(data);
  }
  if (!karaoke.contains(stepKey)) {
    data.insert(QStringLiteral("status"), QStringLiteral("empty"));
    data.insert(QStringLiteral("lines"), QJsonArray());
    return MavuGatewayReply::success(data);
  }
  const int step = karaoke.value(stepKey).toInt();
  const int polls = number(karaoke, QStringLiteral("lyrics_polls"), 2);
  // A plain generate reports the step without using it up. With 2 polls, generate answers
  // "queued", and the polls after it "queued", "processing" at 1/3, then "ready".
  if (!generate || retry) karaoke.insert(stepKey, step + 1);
  if (step < polls) {
    data.insert(QStringLiteral("status"),
                step == 0 ? QStringLiteral("queued") : QStringLiteral("processing"));
    data.insert(QStringLiteral("progress"), static_cast<double>(step) / (polls + 1));
    return MavuGatewayReply::success(data);
  }
  data.insert(QStringLiteral("status"), QStringLiteral("ready"));
  // A seeded empty array still counts, giving a ready track without lines.
  const QJsonValue seeded = karaoke.value(QStringLiteral("lines:") + id);
  data.insert(QStringLiteral("lines"),
              seeded.isArray() ? seeded : QJsonValue(mavuKaraokeDemoLines()));
  return MavuGatewayReply::success(data);
}

MavuGatewayReply mavuKaraokeMixReply(MavuTestGateway& gateway, const QJsonObject& body,
                                     const QString& site) {
  QJsonObject& karaoke = state(gateway);
  const QString id = body.value(QLatin1String("id")).toString();
  const bool generate = body.value(QLatin1String("generate")).toBool();
  const QString stepKey = QStringLiteral("mix_step:") + id;
  // Unlike the lyrics, a forced status here returns before generate can start a counter.
  const QString forced = karaoke.value(QStringLiteral("mix_status:") + id).toString();
  if (!forced.isEmpty()) {
    return MavuGatewayReply::success(QJsonObject{
        {QStringLiteral("status"), forced},
        {QStringLiteral("message"), karaoke.value(QStringLiteral("mix_message:") + id)}});
  }
  if (generate && !karaoke.contains(stepKey)) karaoke.insert(stepKey, 0);
  // A mix nobody generated has no counter; the large default lies past the usual poll counts, so
  // it is reported as ready straight away.
  const int step = karaoke.value(stepKey).toInt(1 << 20);
  const int polls = number(karaoke, QStringLiteral("mix_polls"), 1);
  if (karaoke.contains(stepKey)) karaoke.insert(stepKey, step + 1);
  // Generate itself uses up step 0 here, hence the inclusive test: with 1 poll the answers are
  // "queued", "processing" at 1/2, then "ready".
  if (step <= polls) {
    return MavuGatewayReply::success(
        QJsonObject{{QStringLiteral("status"),
                     step == 0 ? QStringLiteral("queued") : QStringLiteral("processing")},
                    {QStringLiteral("progress"), static_cast<double>(step) / (polls + 1)},
                    {QStringLiteral("message"), QString()}});
  }
  return MavuGatewayReply::success(QJsonObject{
      {QStringLiteral("status"), QStringLiteral("ready")},
      {QStringLiteral("progress"), 1.0},
      {QStringLiteral("message"), QString()},
      {QStringLiteral("url"), site + QStringLiteral("/media/karaoke/") + id + ".flac"}});
}

void mavuServeKaraokeDemoStems(MavuTestGateway& gateway, const QString& id, int seconds) {
  constexpr int kRate = 22050;
  QTemporaryFile file;
  // If the file or the encoder can't be opened, nothing is registered at the stems address.
  if (!file.open()) return;
  SF_INFO info{};
  info.channels = 4;
  info.samplerate = kRate;
  info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  // SF_FALSE leaves the descriptor with QTemporaryFile, which still has to read the file after
  // sf_close.
  SNDFILE* out = sf_open_fd(file.handle(), SFM_WRITE, &info, SF_FALSE);
  if (!out) return;
  // The vocal sings the demo lines' notes; a soft chord sits under it.
  const QJsonArray lines = mavuKaraokeDemoLines();
  const double notes[] = {64, 67, 69, 67, 64, 62, 60, 62};
  std::vector<float> frame(4);
  const qint64 frames = static_cast<qint64>(seconds) * kRate;
  std::vector<float> block;
  block.reserve(4096 * 4);
  for (qint64 i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double ms = t * 1000;
    double vocal = 0;
    for (qsizetype l = 0; l < lines.size(); ++l) {
      const QJsonObject line = lines.at(l).toObject();
      // The end is exclusive and the demo lines don't overlap, so one note sounds at a time and
      // the gaps, such as 5200 to 5400, stay silent.
      if (ms < line.value("start").toDouble() || ms >= line.value("end").toDouble()) continue;
      // Note 69 is 440 Hz and twelve steps double the pitch, so 64 gives about 329.6 Hz.
      const double hz = 440 * std::pow(2.0, (notes[l % 8] - 69) / 12);
      vocal = 0.35 * std::sin(2 * M_PI * hz * t);
    }
    const double chord = 0.08 * (std::sin(2 * M_PI * 130.81 * t) + std::sin(2 * M_PI * 196.0 * t));
    // Chord on the first channel pair, vocal on the second. Peaks of 0.16 and 0.35 stay well
    // inside the ±1 range of float samples.
    block.insert(block.end(), {static_cast<float>(chord), static_cast<float>(chord),
                               static_cast<float>(vocal), static_cast<float>(vocal)});
    // The second condition writes the short last block: 30 seconds are 661500 frames, or 161 full
    // blocks and 2044 frames more.
    if (block.size() == 4096 * 4 || i + 1 == frames) {
      sf_writef_float(out, block.data(), static_cast<sf_count_t>(block.size() / 4));
      block.clear();
    }
  }
  // Closing finishes the FLAC stream, so it must come before the read; the seek then moves the
  // shared descriptor back to the start.
  sf_close(out);
  file.seek(0);
  gateway.serveMedia(QStringLiteral("/media/karaoke/") + id + ".flac", file.readAll(),
                     "audio/flac");
}
