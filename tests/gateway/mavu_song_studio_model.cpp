/*
 * Simulates song jobs whose progress is worked out from the clock each time it is asked for, with
 * no timer events or background work. A job is placed with a start time and a script, and its
 * record is found by walking the script until the elapsed time falls inside a step. Once the
 * script is used up, the ending decides the result. Reading a record is therefore also what
 * finishes a job: the first read past a script that yields tracks appends them to the caller's
 * library and calls the listener.
 */
#include "mavu_song_studio_model.h"

#include <QCryptographicHash>
#include <QDateTime>

#include <algorithm>

namespace {

// The id depends only on the job id and variant, so later reads of a finished job name the same
// tracks that joined the library.
QString versionTrackId(const QString& jobId, int variant) {
  return QString::fromLatin1(
      QCryptographicHash::hash((jobId + QLatin1Char(':') + QString::number(variant)).toUtf8(),
                               QCryptographicHash::Md5)
          .toHex());
}

}  // namespace

MavuSongStudioModel::MavuSongStudioModel() { _timer.start(); }

// The offset is added in both states, so advancing works whether the clock runs or is stopped.
qint64 MavuSongStudioModel::nowMs() const {
  return (_running ? _timer.elapsed() : _stoppedAtMs) + _offsetMs;
}

void MavuSongStudioModel::stopClock() {
  // A second stop must not take a new reading, or the frozen time would jump forward.
  if (!_running) return;
  _stoppedAtMs = _timer.elapsed();
  _running = false;
}

// Two variants of 30 seconds take 2 + 1 + 2 * (3 + 1 + 2) + 1 = 16 seconds, and a lyrics job takes
// 4. A duration of exactly 240 still gets the shorter phase name.
QList<MavuSongStudioModel::Step> MavuSongStudioModel::defaultScript(bool lyrics, int variants,
                                                                    int duration) {
  if (lyrics) return {{QStringLiteral("queued"), 1, {}}, {QStringLiteral("lyrics"), 3, {}}};
  QList<Step> script{{QStringLiteral("queued"), 2, {{QStringLiteral("queue_position"), 1}}},
                     {QStringLiteral("preparing"), 1, {}}};
  const int count = std::clamp(variants, 1, 2);
  for (int variant = 1; variant <= count; ++variant) {
    script.append(
        {duration > 240 ? QStringLiteral("synthesizing_long") : QStringLiteral("synthesizing"),
         3,
         {{QStringLiteral("variant_index"), variant}}});
    script.append(
        {QStringLiteral("checking_audio"), 1, {{QStringLiteral("variant_index"), variant}}});
    script.append(
        {QStringLiteral("uploading"),
         2,
         {{QStringLiteral("variant_index"), variant}, {QStringLiteral("total_bytes"), 2048000}}});
  }
  script.append({QStringLiteral("saving"), 1, {{QStringLiteral("variant_index"), count}}});
  return script;
}

// The returned reference points into the account's list, so use it before another job is placed
// for that account. A "created" value already in the order is kept.
MavuSongStudioModel::Job& MavuSongStudioModel::place(qint64 userId, QJsonObject order,
                                                     QList<Step> script, Ending ending,
                                                     int agoSeconds) {
  Job job;
  job.userId = userId;
  job.order = std::move(order);
  job.script = std::move(script);
  job.ending = ending;
  job.startedMs = nowMs() - qint64(agoSeconds) * 1000;
  if (!job.order.contains(QLatin1String("created"))) {
    job.order.insert(QStringLiteral("created"), QDateTime::currentSecsSinceEpoch() - agoSeconds);
  }
  QList<Job>& list = jobs[userId];
  list.prepend(std::move(job));
  return list.first();
}

MavuSongStudioModel::Job* MavuSongStudioModel::find(qint64 userId, const QString& id) {
  for (Job& job : jobs[userId]) {
    if (job.order.value(QLatin1String("id")).toString() == id) return &job;
  }
  return nullptr;
}

// This goes through record, so asking can itself finish jobs and add their tracks to the library.
// It stops at the first pending job, leaving older ones unread.
bool MavuSongStudioModel::hasPending(qint64 userId, QJsonArray& library) {
  for (Job& job : jobs[userId]) {
    const QString status = record(job, library).value(QLatin1String("status")).toString();
    if (status == QLatin1String("queued") || status == QLatin1String("working")) return true;
  }
  return false;
}

QJsonObject MavuSongStudioModel::record(Job& job, QJsonArray& library) {
  QJsonObject out = job.order;
  // A start time ahead of the clock counts as no time elapsed.
  const qint64 elapsedMs = std::max<qint64>(0, nowMs() - job.startedMs);
  const int elapsed = int(elapsedMs / 1000);
  // Cancelling is checked before the script, so a cancelled job never reaches its ending and adds
  // no further tracks.
  if (job.cancelled) {
    out.insert(QStringLiteral("status"), QStringLiteral("cancelled"));
    out.insert(QStringLiteral("can_cancel"), false);
    return out;
  }
  qint64 stepStartMs = 0;
  for (const Step& step : job.script) {
    const qint64 stepMs = qint64(step.seconds) * 1000;
    // A step excludes its end: with 2 seconds queued, a job at 2000 ms is already in the next step
    // with phase_seconds 0. A step of zero seconds never matches, which also keeps the upload
    // division below from dividing by zero.
    if (elapsedMs < stepStartMs + stepMs) {
      const bool queued = step.phase == QLatin1String("queued");
      out.insert(QStringLiteral("status"),
                 queued ? QStringLiteral("queued") : QStringLiteral("working"));
      if (!queued && !step.phase.isEmpty()) out.insert(QStringLiteral("phase"), step.phase);
      out.insert(QStringLiteral("can_cancel"), queued);
      out.insert(QStringLiteral("elapsed_seconds"), elapsed);
      out.insert(QStringLiteral("phase_seconds"), int((elapsedMs - stepStartMs) / 1000));
      // The step's own fields go in last, so they override computed keys of the same name.
      for (auto it = step.fields.begin(); it != step.fields.end(); ++it)
        out.insert(it.key(), it.value());
      if (step.phase == QLatin1String("uploading") && step.fields.contains("total_bytes") &&
          !step.fields.contains("uploaded_bytes")) {
        const qint64 total = step.fields.value(QLatin1String("total_bytes")).toInteger();
        // With 2048000 bytes over a 2 second step, 500 ms in gives 2048000 * 500 / 2000 = 512000.
        out.insert(QStringLiteral("uploaded_bytes"), total * (elapsedMs - stepStartMs) / stepMs);
      }
      return out;
    }
    stepStartMs += stepMs;
  }
  // Past the script: the ending.
  out.insert(QStringLiteral("can_cancel"), false);
  // The time stays at the script's total and no longer grows with the clock.
  out.insert(QStringLiteral("elapsed_seconds"), int(stepStartMs / 1000));
  const QString id = out.value(QLatin1String("id")).toString();
  const int variants = std::clamp(out.value(QLatin1String("variant_count")).toInt(1), 1, 2);
  const int duration = out.value(QLatin1String("duration")).toInt(30);
  // The track list is rebuilt on each read, but the library and the listener are served only while
  // tracksAdded is false. For a duration of 30 the versions last 29.6 and 29.2 seconds.
  const auto versions = [&](int count) {
    QJsonArray tracks;
    for (int variant = 1; variant <= count; ++variant) {
      const QString trackId = versionTrackId(id, variant);
      // Each version comes out a little shorter than ordered, as real ones do.
      const double seconds = duration - 0.4 * variant;
      tracks.append(QJsonObject{{QStringLiteral("id"), trackId},
                                {QStringLiteral("variant"), variant},
                                {QStringLiteral("duration"), seconds}});
      if (job.tracksAdded) continue;
      QString title = out.value(QLatin1String("title")).toString();
      if (title.isEmpty()) title = QStringLiteral("Песня Mavu");
      if (count > 1) title += QStringLiteral(" · Вариант %1").arg(variant);
      const QJsonObject track{{QStringLiteral("id"), trackId},
                              {QStringLiteral("mime"), QStringLiteral("audio/mpeg")},
                              {QStringLiteral("title"), title},
                              {QStringLiteral("artist"), QStringLiteral("MAVU AI")},
                              {QStringLiteral("album"), QStringLiteral("ИИ-студия")},
                              {QStringLiteral("studio"), true},
                              {QStringLiteral("is_owner"), true},
                              {QStringLiteral("published"), false},
                              {QStringLiteral("duration"), seconds}};
      library.append(track);
      if (trackAdded) trackAdded(track);
    }
    // Set after the loop, since setting it inside would keep the second version out of the
    // library.
    job.tracksAdded = true;
    return tracks;
  };
  switch (job.ending) {
    case Ending::ready:
      out.insert(QStringLiteral("status"), QStringLiteral("ready"));
      out.insert(QStringLiteral("tracks"), versions(variants));
      break;
    case Ending::failed:
      out.insert(QStringLiteral("status"), QStringLiteral("failed"));
      out.insert(QStringLiteral("message"), failureMessage);
      break;
    // One version still joins the library although the job fails; with a count of 1 its title gets
    // no variant suffix.
    case Ending::failedAfterOne:
      out.insert(QStringLiteral("status"), QStringLiteral("failed"));
      out.insert(QStringLiteral("message"), failureMessage);
      out.insert(QStringLiteral("tracks"), versions(1));
      break;
    case Ending::lyrics:
      out.insert(QStringLiteral("status"), QStringLiteral("ready"));
      out.insert(QStringLiteral("generated_lyrics"), scriptedLyrics);
      break;
  }
  return out;
}
