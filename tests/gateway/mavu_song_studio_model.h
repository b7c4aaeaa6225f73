// The music studio's side of the stand-in: song jobs per account, each
// following a script of (phase, seconds, fields) on the model's own clock to
// its ending, the worker's state, the studio settings and fault switches.
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class MavuSongStudioModel {
 public:
  // One stretch of a job: "queued" keeps the status queued (cancellable),
  // any other phase is the working job's `phase`. `fields` join the record
  // while the stretch lasts (queue_position, variant_index, part_index, ...);
  // during "uploading" with a `total_bytes` the sent bytes grow with time.
  struct Step {
    QString phase;
    int seconds = 1;
    QJsonObject fields;
  };
  enum class Ending { ready, failed, failedAfterOne, lyrics };

  struct Job {
    qint64 userId = 0;
    QJsonObject order;  // the record's fixed keys
    QList<Step> script;
    Ending ending = Ending::ready;
    qint64 startedMs = 0;
    bool cancelled = false;
    bool tracksAdded = false;
  };

  MavuSongStudioModel();

  // The clock: real time plus what tests advanced; a stopped clock moves
  // only by `advance`.
  qint64 nowMs() const;
  void advance(int seconds) { _offsetMs += qint64(seconds) * 1000; }
  void stopClock();

  // Worker state as sent; none leaves the key out (then `online` when set).
  std::optional<QString> workerState = QStringLiteral("ready");
  std::optional<bool> online;
  QJsonObject settings;
  // What a finished lyrics job wrote.
  QString scriptedLyrics = QStringLiteral("[Куплет]\nОгни над рекой\n[Припев]\nМы дома");
  QString failureMessage = QStringLiteral("Модель не смогла собрать песню");
  // The script and ending the next order gets; none: the default script.
  std::optional<QList<Step>> nextScript;
  std::optional<Ending> nextEnding;
  // Faults: the next N snapshots or orders answer 503 (orders store nothing);
  // every order stored and then answered with 503.
  int failingSnapshots = 0;
  int failingOrders = 0;
  bool failOrderAfterStoring = false;
  // Orders received, bodies as sent.
  QList<QJsonObject> orders;
  // Told of each finished track as it joins the library.
  std::function<void(const QJsonObject& track)> trackAdded;

  // Jobs of one account, newest first.
  QHash<qint64, QList<Job>> jobs;

  static QList<Step> defaultScript(bool lyrics, int variants, int duration);
  // A job placed directly (seeds): started `agoSeconds` before now.
  Job& place(qint64 userId, QJsonObject order, QList<Step> script, Ending ending,
             int agoSeconds = 0);
  Job* find(qint64 userId, const QString& id);
  bool hasPending(qint64 userId, QJsonArray& library);
  // The record as now; a job past its script ends, its tracks joining
  // `library` once.
  QJsonObject record(Job& job, QJsonArray& library);

 private:
  QElapsedTimer _timer;
  qint64 _offsetMs = 0;
  bool _running = true;
  qint64 _stoppedAtMs = 0;
};
