// `curl -o` of one file from a local gateway, the reference a download's
// speed is measured against: its wall time and the CPU its process took.
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <sys/resource.h>

// CPU time of every thread of this process (or of its ended children) in ms:
// beside the wall time, which a loaded machine stretches with waits for a
// core, what the work itself took.
inline double benchCpuMs(int who = RUSAGE_SELF) {
  rusage usage{};
  getrusage(who, &usage);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

class BenchCurl {
 public:
  // `ca` is a PEM file the gateway's certificate is trusted from.
  BenchCurl(QString ca, QString target, QStringList headers = {})
      : _program(QStandardPaths::findExecutable(QStringLiteral("curl"))),
        _ca(std::move(ca)),
        _target(std::move(target)),
        _headers(std::move(headers)) {}

  bool found() const { return !_program.isEmpty(); }

  // Seconds for `url` into the target, or -1 when curl failed or the file
  // is not `size` bytes long; the target is removed again.
  double fetch(const QString& url, qint64 size) {
    QFile::remove(_target);
    QStringList arguments{QStringLiteral("-sS"), QStringLiteral("--cacert"), _ca};
    for (const QString& header : _headers) arguments << QStringLiteral("-H") << header;
    arguments << QStringLiteral("-o") << _target << url;
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    const double cpu = benchCpuMs(RUSAGE_CHILDREN);
    process.start(_program, arguments);
    const bool ended = process.waitForFinished(600000) && process.exitCode() == 0;
    const double seconds = timer.nsecsElapsed() / 1e9;
    _cpuMs += benchCpuMs(RUSAGE_CHILDREN) - cpu;
    const bool whole = QFileInfo(_target).size() == size;
    QFile::remove(_target);
    return ended && whole ? seconds : -1;
  }

  // The CPU of every fetch since the last reset.
  double cpuMs() const { return _cpuMs; }
  void resetCpu() { _cpuMs = 0; }

 private:
  QString _program;
  QString _ca;
  QString _target;
  QStringList _headers;
  double _cpuMs = 0;
};
