// Per-request cost of MavuApi::request against a bare QNetworkAccessManager
// POST of the same envelope to the same gateway.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>

#include <benchmark/benchmark.h>

#include "bench_gateway_process.h"
#include "mavu_test_wait.h"

namespace {

BenchGatewayProcess& gateway() {
  static BenchGatewayProcess process;
  return process;
}

void BM_MavuApiRequest(benchmark::State& state) {
  MavuApi api(gateway().options());
  mavuWait(api.ping());  // connection and TLS session set up outside the timing
  for (auto _ : state) {
    QJsonObject answer = mavuWait(api.ping());
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_MavuApiRequest)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

// A bare QNetworkAccessManager POST of the ping envelope, for comparison.
class BarePost {
 public:
  BarePost() {
    const MavuApiOptions options = gateway().options();
    _request = QNetworkRequest(QUrl(options.baseUrl + "/mavu_gateway/index.php"));
    _request.setRawHeader("content-type", "application/json; charset=utf-8");
    _request.setRawHeader("accept", "application/json");
    _request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(options.extraCaCertificates);
    _request.setSslConfiguration(tls);
  }
  QJsonObject operator()() {
    QNetworkReply* reply = _manager.post(_request, _envelope);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return answer;
  }

 private:
  QNetworkAccessManager _manager;
  QNetworkRequest _request;
  const QByteArray _envelope = "{\"method\":\"GET\",\"path\":\"ping\",\"query\":{},\"body\":{}}";
};

void BM_BareNetworkAccessManagerPost(benchmark::State& state) {
  BarePost post;
  post();
  for (auto _ : state) {
    QJsonObject answer = post();
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_BareNetworkAccessManagerPost)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

// Both kinds of call taken in turn, so that load on the machine hits both
// alike; the counters give each one's mean and their ratio.
void BM_InterleavedOverhead(benchmark::State& state) {
  MavuApi api(gateway().options());
  BarePost post;
  mavuWait(api.ping());
  post();
  qint64 mavuNs = 0;
  qint64 bareNs = 0;
  QElapsedTimer clock;
  for (auto _ : state) {
    clock.start();
    QJsonObject a = mavuWait(api.ping());
    mavuNs += clock.nsecsElapsed();
    clock.start();
    QJsonObject b = post();
    bareNs += clock.nsecsElapsed();
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["mavu_us"] = mavuNs / n / 1000.0;
  state.counters["bare_us"] = bareNs / n / 1000.0;
  state.counters["overhead_pct"] = 100.0 * (double(mavuNs) / double(bareNs) - 1.0);
}
BENCHMARK(BM_InterleavedOverhead)->Unit(benchmark::kMicrosecond)->MinTime(5.0);

}  // namespace
