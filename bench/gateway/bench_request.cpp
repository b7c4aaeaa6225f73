// Per-request cost of MavuApi::request against a bare libcurl POST of the
// same envelope to the same gateway, and 64 calls at once.
#include <QElapsedTimer>
#include <QJsonDocument>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <ctime>
#include <vector>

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
BENCHMARK(BM_MavuApiRequest)->Unit(benchmark::kMicrosecond);

// A bare blocking libcurl POST of the ping envelope on one kept-alive
// connection, for comparison: the least any client over libcurl can cost.
class BarePost {
 public:
  BarePost() : _easy(curl_easy_init()) {
    const MavuApiOptions options = gateway().options();
    _url = (options.baseUrl + "/mavu_gateway/index.php").toUtf8();
    for (const QSslCertificate& certificate : options.extraCaCertificates) {
      _ca += certificate.toPem();
    }
    _headers = curl_slist_append(_headers, "content-type: application/json; charset=utf-8");
    _headers = curl_slist_append(_headers, "accept: application/json");
    _headers = curl_slist_append(_headers, "Expect:");
    curl_easy_setopt(_easy, CURLOPT_URL, _url.constData());
    curl_easy_setopt(_easy, CURLOPT_HTTPHEADER, _headers);
    curl_easy_setopt(_easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(_easy, CURLOPT_PROXY, "");
    curl_blob blob{_ca.data(), static_cast<size_t>(_ca.size()), CURL_BLOB_NOCOPY};
    curl_easy_setopt(_easy, CURLOPT_CAINFO_BLOB, &blob);
    curl_easy_setopt(_easy, CURLOPT_POSTFIELDS, _envelope.constData());
    curl_easy_setopt(_easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(_envelope.size()));
    curl_easy_setopt(_easy, CURLOPT_WRITEFUNCTION, &BarePost::onBody);
    curl_easy_setopt(_easy, CURLOPT_WRITEDATA, &_body);
  }
  ~BarePost() {
    curl_easy_cleanup(_easy);
    curl_slist_free_all(_headers);
  }
  QJsonObject operator()() {
    _body.clear();
    if (curl_easy_perform(_easy) != CURLE_OK) throw std::runtime_error("bare POST failed");
    return QJsonDocument::fromJson(_body).object();
  }

 private:
  static size_t onBody(char* data, size_t size, size_t count, void* body) {
    static_cast<QByteArray*>(body)->append(data, static_cast<qsizetype>(size * count));
    return size * count;
  }

  CURL* _easy;
  curl_slist* _headers = nullptr;
  QByteArray _url;
  QByteArray _ca;
  QByteArray _body;
  const QByteArray _envelope = "{\"method\":\"GET\",\"path\":\"ping\",\"query\":{},\"body\":{}}";
};

void BM_BareCurlPost(benchmark::State& state) {
  BarePost post;
  post();
  for (auto _ : state) {
    QJsonObject answer = post();
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_BareCurlPost)->Unit(benchmark::kMicrosecond);

// CPU time of the calling thread; the gateway runs in a process of its own.
qint64 threadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Both kinds of call taken in turn, so that load on the machine hits both
// alike; the counters give each one's mean and their ratio. The calls are
// awaited as the product awaits them: one coroutine on the running event
// loop, no nested loop per call.
void BM_InterleavedOverhead(benchmark::State& state) {
  MavuApi api(gateway().options());
  BarePost post;
  mavuWait(api.ping());
  post();
  qint64 mavuNs = 0;
  qint64 bareNs = 0;
  qint64 mavuCpuNs = 0;
  qint64 bareCpuNs = 0;
  auto run = [&]() -> QCoro::Task<> {
    QElapsedTimer clock;
    for (auto _ : state) {
      clock.start();
      qint64 cpu = threadCpuNs();
      auto calling = api.ping();
      QJsonObject a = co_await std::move(calling);
      mavuCpuNs += threadCpuNs() - cpu;
      mavuNs += clock.nsecsElapsed();
      clock.start();
      cpu = threadCpuNs();
      QJsonObject b = post();
      bareCpuNs += threadCpuNs() - cpu;
      bareNs += clock.nsecsElapsed();
      benchmark::DoNotOptimize(a);
      benchmark::DoNotOptimize(b);
    }
  };
  mavuWait(run());
  const double n = static_cast<double>(state.iterations());
  state.counters["mavu_us"] = mavuNs / n / 1000.0;
  state.counters["bare_us"] = bareNs / n / 1000.0;
  state.counters["overhead_pct"] = 100.0 * (double(mavuNs) / double(bareNs) - 1.0);
  // The client's own work, which a loaded machine's scheduling does not blur.
  state.counters["mavu_cpu_us"] = mavuCpuNs / n / 1000.0;
  state.counters["bare_cpu_us"] = bareCpuNs / n / 1000.0;
}
BENCHMARK(BM_InterleavedOverhead)->Unit(benchmark::kMicrosecond);

// 64 calls started at once on a pool warmed by an earlier round, against a
// single call's latency measured in the same run.
void BM_SixtyFourCallsAtOnce(benchmark::State& state) {
  constexpr int kCalls = 64;
  MavuApi api(gateway().options());
  const auto round = [&api] {
    std::vector<QCoro::Task<QJsonObject>> calls;
    calls.reserve(kCalls);
    for (int i = 0; i < kCalls; ++i) calls.push_back(api.ping());
    for (auto& call : calls) benchmark::DoNotOptimize(mavuWait(std::move(call)));
  };
  BarePost post;
  post();
  round();  // connections and TLS sessions set up outside the timing
  qint64 singleNs = 0;
  qint64 bareNs = 0;
  qint64 roundNs = 0;
  QElapsedTimer clock;
  for (auto _ : state) {
    clock.start();
    benchmark::DoNotOptimize(mavuWait(api.ping()));
    singleNs += clock.nsecsElapsed();
    clock.start();
    benchmark::DoNotOptimize(post());
    bareNs += clock.nsecsElapsed();
    clock.start();
    round();
    roundNs += clock.nsecsElapsed();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["single_us"] = singleNs / n / 1000.0;
  state.counters["round_of_64_us"] = roundNs / n / 1000.0;
  // Goal: a round within twice a single call plus 64 times the client's own overhead.
  const double overheadUs = std::max(0.0, (singleNs - bareNs) / n / 1000.0);
  state.counters["goal_us"] = 2 * singleNs / n / 1000.0 + kCalls * overheadUs;
}
BENCHMARK(BM_SixtyFourCallsAtOnce)->Unit(benchmark::kMillisecond);

}  // namespace
