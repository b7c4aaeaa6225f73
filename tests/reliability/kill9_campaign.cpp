#include "kill9_campaign.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>

#include <algorithm>
#include <exception>
#include <optional>

#include "gateway/mavu_test_wait.h"
#include "kill9_environment.h"
#include "kill9_store.h"

QString Kill9Tally::summary() const {
  return QStringLiteral(
             "kills %1, whole generations read %2, empty before any generation %3, "
             "damaged %4, newest generation %5")
      .arg(kills)
      .arg(whole)
      .arg(empty)
      .arg(damaged)
      .arg(newest);
}

namespace {

// One writer of the campaign: its progress lines and what it said on exit.
class Writer {
 public:
  Writer(const Kill9Campaign::Options& options, const QByteArray& secrets, int first)
      : _patience(int(options.patience.count())) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MAVU_KILL9_SECRETS"), QString::fromLatin1(secrets));
    _process.setProcessEnvironment(environment);
    _process.start(options.writer, {options.store, options.folder, QString::number(first)});
  }

  // The next line; none when the writer ended or stayed silent too long.
  std::optional<QByteArray> line() {
    while (!_process.canReadLine()) {
      if (!_process.waitForReadyRead(_patience)) return std::nullopt;
    }
    QByteArray text = _process.readLine().trimmed();
    take(text);
    return text;
  }

  // SIGKILL, then every line it had printed before it died.
  bool kill() {
    _process.kill();
    if (!_process.waitForFinished(_patience)) return false;
    for (const QByteArray& text : _process.readAllStandardOutput().split('\n'))
      take(text.trimmed());
    return _process.exitStatus() == QProcess::CrashExit;
  }

  int reported() const { return _reported; }
  QString why() {
    return QStringLiteral("the writer stopped (%1): %2")
        .arg(_process.errorString(), QString::fromUtf8(_process.readAllStandardError()).trimmed());
  }

 private:
  void take(const QByteArray& text) {
    if (text.startsWith("gen ")) _reported = std::max(_reported, text.mid(4).toInt());
  }

  QProcess _process;
  int _patience;
  int _reported = 0;
};

}  // namespace

Kill9Tally Kill9Campaign::run() {
  Kill9Tally tally;
  QRandomGenerator random(_options.seed);
  try {
    const QHash<QString, QString> secrets = Kill9Environment::freshSecrets();
    const QByteArray encoded = Kill9Environment::encodeSecrets(secrets);
    Kill9Environment environment(_options.folder, secrets);
    {
      std::unique_ptr<Kill9Store> store = Kill9Store::make(_options.store, environment);
      if (!store) {
        tally.faults.append(QStringLiteral("no store named ") + _options.store);
        return tally;
      }
      mavuWait(store->prepare());
    }
    // Microseconds between two generations, learnt from the writers' lines.
    double interval = 2000;
    for (int kill = 0; kill < _options.kills; ++kill) {
      Writer writer(_options, encoded, tally.newest + 1);
      // Past "ready", a random number of landed generations (one at least
      // the first time, so every campaign reads a generation)…
      const int lines = kill == 0 ? 1 + int(random.bounded(3)) : int(random.bounded(4));
      int seen = -1;
      QElapsedTimer clock;
      while (seen < lines) {
        const std::optional<QByteArray> line = writer.line();
        if (!line) {
          tally.faults.append(writer.why());
          return tally;
        }
        if (*line == "ready") {
          seen = 0;
          clock.start();
        } else if (line->startsWith("gen ") && seen >= 0) {
          ++seen;
          // One stalled generation must not stretch every later kill.
          const double sample = std::min(double(clock.nsecsElapsed()) / 1000, interval * 4);
          interval = 0.8 * interval + 0.2 * sample;
          clock.restart();
        }
      }
      // …then a random moment of the writing that follows: a placement of
      // the kill, not a wait for anything.
      const qint64 delay = qint64(random.bounded(quint64(interval * 1.5) + 1));
      QElapsedTimer spin;
      spin.start();
      while (spin.nsecsElapsed() / 1000 < delay) {
      }
      if (!writer.kill()) {
        tally.faults.append(writer.why());
        return tally;
      }
      ++tally.kills;

      // The next start, as the program opens the store.
      std::unique_ptr<Kill9Store> store = Kill9Store::make(_options.store, environment);
      const Kill9Reading reading = mavuWait(store->read());
      const int landed = std::max(writer.reported(), tally.newest);
      const int newestPossible = landed + 1;
      QString fault;
      if (!reading.damage.isEmpty()) {
        fault = reading.damage;
      } else if (!reading.generation) {
        if (landed > 0)
          fault = QStringLiteral("nothing read, generation %1 had landed").arg(landed);
      } else if (*reading.generation < landed) {
        fault = QStringLiteral("generation %1 read, %2 had landed")
                    .arg(*reading.generation)
                    .arg(landed);
      } else if (*reading.generation > newestPossible) {
        fault = QStringLiteral("generation %1 read, %2 at most was written")
                    .arg(*reading.generation)
                    .arg(newestPossible);
      }
      if (!fault.isEmpty()) {
        ++tally.damaged;
        tally.faults.append(
            QStringLiteral("kill %1 (seed %2): %3").arg(kill + 1).arg(_options.seed).arg(fault));
        return tally;
      }
      if (reading.generation) {
        ++tally.whole;
        tally.newest = *reading.generation;
      } else {
        ++tally.empty;
      }
    }
  } catch (const std::exception& error) {
    tally.faults.append(QStringLiteral("the campaign failed: ") + QString::fromUtf8(error.what()));
  }
  return tally;
}
