// The stems download (fetchKaraokeAudio over the shared transport, pieces
// written on its writer thread) against `curl -o` of the same file from the
// same local gateway, which runs on a thread of its own. Both write a file;
// bytes_per_second compares them.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <random>

#include "mavu_test_gateway.h"
#include "mavu_test_wait.h"
#include "services/gateway/mavu_api.h"
#include "services/karaoke_engine/mavu_karaoke_stems.h"

namespace {

constexpr const char* kPath = "/media/stems.flac";

// What a smoke run downloads is small; a real run takes 64 MiB, a long
// song's stems.
qint64 stemsBytes() {
  return qEnvironmentVariableIsSet("MAVU_BENCH_SMOKE") ? 4LL << 20 : 64LL << 20;
}

// The gateway on its own thread with its event loop, serving one file.
class GatewayThread : public QThread {
 public:
  GatewayThread() {
    std::future<void> ready = _ready.get_future();
    start();
    ready.get();
  }
  ~GatewayThread() override {
    quit();
    wait();
  }
  QString url() const { return _base + QLatin1String(kPath); }
  QByteArray caPem() const { return _caPem; }

 protected:
  void run() override {
    MavuTestGateway gateway;
    QByteArray bytes(stemsBytes(), Qt::Uninitialized);
    std::mt19937 random(7);
    for (qsizetype i = 0; i < bytes.size(); i += 4) {
      const quint32 word = random();
      std::memcpy(bytes.data() + i, &word, std::min<qsizetype>(4, bytes.size() - i));
    }
    gateway.serveMedia(QString::fromLatin1(kPath), std::move(bytes), "audio/flac");
    _base = gateway.baseUrl();
    _caPem = gateway.caPem();
    _ready.set_value();
    exec();
  }

 private:
  std::promise<void> _ready;
  QString _base;
  QByteArray _caPem;
};

GatewayThread& gateway() {
  static GatewayThread thread;
  return thread;
}

void BM_StemsDownload(benchmark::State& state) {
  MavuApiOptions options;
  options.baseUrl = gateway().url().section(QLatin1Char('/'), 0, 2);
  options.extraCaCertificates = QSslCertificate::fromData(gateway().caPem(), QSsl::Pem);
  MavuApi api(options);
  // Throughput is measured, not the limits: a loaded machine gets time.
  MavuKaraokeDownloadLimits limits;
  limits.headers = std::chrono::minutes(5);
  limits.idle = std::chrono::minutes(5);
  for (auto _ : state) {
    QString file;
    try {
      file = mavuWait(fetchKaraokeAudio(api.httpClient(), QUrl(gateway().url()), limits));
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      break;
    }
    state.PauseTiming();
    if (QFileInfo(file).size() != stemsBytes()) state.SkipWithError("short download");
    deleteKaraokeAudio(file);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * stemsBytes());
}
BENCHMARK(BM_StemsDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same file by `curl -o`, a process of its own writing into a file.
void BM_CurlDownload(benchmark::State& state) {
  const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
  if (curl.isEmpty()) return state.SkipWithError("curl missing");
  QTemporaryDir folder;
  const QString ca = folder.filePath(QStringLiteral("ca.pem"));
  QFile pem(ca);
  if (!pem.open(QIODevice::WriteOnly) || pem.write(gateway().caPem()) < 0) {
    return state.SkipWithError("no CA file");
  }
  pem.close();
  const QString target = folder.filePath(QStringLiteral("stems.flac"));
  for (auto _ : state) {
    QProcess process;
    process.start(curl, {QStringLiteral("-sS"), QStringLiteral("--cacert"), ca,
                         QStringLiteral("-H"), QStringLiteral("accept-encoding: identity"),
                         QStringLiteral("-o"), target, gateway().url()});
    // The gateway's thread answers; this one only waits.
    if (!process.waitForFinished(600000) || process.exitCode() != 0) {
      state.SkipWithError("curl failed");
      break;
    }
    state.PauseTiming();
    if (QFileInfo(target).size() != stemsBytes()) state.SkipWithError("short download");
    QFile::remove(target);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * stemsBytes());
}
BENCHMARK(BM_CurlDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
