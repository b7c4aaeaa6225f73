// Per-request cost of MavuApi::request against a bare QNetworkAccessManager
// POST of the same envelope to the same gateway.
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

void BM_BareNetworkAccessManagerPost(benchmark::State& state) {
  const MavuApiOptions options = gateway().options();
  QNetworkAccessManager manager;
  QNetworkRequest request(QUrl(options.baseUrl + "/mavu_gateway/index.php"));
  request.setRawHeader("content-type", "application/json; charset=utf-8");
  request.setRawHeader("accept", "application/json");
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.addCaCertificates(options.extraCaCertificates);
  request.setSslConfiguration(tls);
  const QByteArray envelope = "{\"method\":\"GET\",\"path\":\"ping\",\"query\":{},\"body\":{}}";
  const auto post = [&] {
    QNetworkReply* reply = manager.post(request, envelope);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return answer;
  };
  post();
  for (auto _ : state) {
    QJsonObject answer = post();
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_BareNetworkAccessManagerPost)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

}  // namespace
