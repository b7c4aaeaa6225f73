/*
 * Starts and stops a temporary Wi-Fi network over a platform channel. `install` ties one network
 * object to an owner, and the free functions reach it through a weak pointer, failing with
 * NO_CHANNEL once it is gone. The Windows start notes the present addresses, starts the hotspot
 * and polls its status until a new private address appears. If that does not happen, it stops the
 * network and throws.
 */
#include "services/share/mavu_share_network.h"

#include <QObject>
#include <QSet>

#include <QCoro/QCoroTimer>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "engine/method_channel_task.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/share/mavu_share_local.h"
#include "services/share/mavu_share_timings.h"

namespace {

using mavu::engine::EncodableMap;
using mavu::engine::EncodableValue;
using mavu::engine::MethodResponse;

constexpr const char* kChannel = "mavu/share_network";

// Weak, so that this global does not keep the channel alive after its owner.
std::weak_ptr<MavuShareNetwork>& installedNetwork() {
  static std::weak_ptr<MavuShareNetwork> network;
  return network;
}

MavuPlatformError missingChannel() {
  return MavuPlatformError(QStringLiteral("NO_CHANNEL"),
                           QStringLiteral("Временная сеть недоступна в этой программе"));
}

// One call over the installed channel, which is held only while the call
// goes out: it must not outlive the program's messenger.
QCoro::Task<MethodResponse> callInstalled(std::string method) {
  // The optional carries the task out of the block. QCoro tasks start at once, so the request is
  // already out when the strong reference is dropped.
  std::optional<QCoro::Task<MethodResponse>> answer;
  {
    const std::shared_ptr<MavuShareNetwork> network = MavuShareNetwork::installed();
    if (!network) throw missingChannel();
    answer.emplace(network->call(std::move(method)));
  }
  auto task = std::move(*answer);
  co_return co_await std::move(task);
}

const QString kGaveUp = QStringLiteral(
    "Не удалось создать временную сеть. Проверьте Wi-Fi на ПК или подключите оба устройства к "
    "одной сети.");

}  // namespace

MavuShareNetwork::MavuShareNetwork(mavu::engine::BinaryMessenger* messenger)
    : _channel(std::make_shared<mavu::engine::MethodChannel>(messenger, kChannel)) {}

QCoro::Task<MethodResponse> MavuShareNetwork::call(std::string method) {
  // The channel is kept by the call: this object may go while it is open.
  const std::shared_ptr<mavu::engine::MethodChannel> channel = _channel;
  auto asking = mavu::engine::invokeMethodTask(*channel, std::move(method));
  // After this wait the object may be gone, so the code below must not touch its members.
  const MethodResponse response = co_await std::move(asking);
  if (response.isNotImplemented()) throw missingChannel();
  if (response.isError()) {
    throw MavuPlatformError(QString::fromStdString(response.error().code),
                            QString::fromStdString(response.error().message));
  }
  co_return response;
}

void MavuShareNetwork::install(mavu::engine::BinaryMessenger* messenger, QObject* owner) {
  // A null argument leaves an earlier installation in place.
  if (!messenger || !owner) return;
  auto network = std::make_shared<MavuShareNetwork>(messenger);
  // A second call redirects new requests at once, while the earlier object lives on until its own
  // owner goes.
  installedNetwork() = network;
  // The owner keeps the channel; it goes with the owner, before the messenger.
  auto* keeper = new QObject(owner);
  // The lambda's copy is the lasting strong reference; as a child of the owner, the keeper is
  // deleted with it.
  QObject::connect(keeper, &QObject::destroyed, [network]() mutable { network.reset(); });
}

std::shared_ptr<MavuShareNetwork> MavuShareNetwork::installed() {
  return installedNetwork().lock();
}

QCoro::Task<MavuSharePair::Wifi> mavuShareStartHotspot() {
  const MethodResponse response = co_await callInstalled("hotspot");
  // Null when the result is not a map, which ends in the SHARE_HOTSPOT error below.
  const auto* map = response.value().getIf<EncodableMap>();
  MavuSharePair::Wifi wifi;
  if (map) {
    // The name first, then the passphrase, as the code writes them.
    for (const char* key : {"ssid", "password"}) {
      const auto found = map->find(EncodableValue(key));
      // Each entry is optional by itself: a name without a passphrase is still returned.
      if (found == map->end()) continue;
      if (const auto* text = found->second.getIf<std::string>()) {
        wifi.append({QString::fromLatin1(key), QString::fromStdString(*text)});
      }
    }
  }
  if (wifi.isEmpty()) throw MavuPlatformError(QStringLiteral("SHARE_HOTSPOT"), QString());
  co_return wifi;
}

QCoro::Task<MavuSharePair::Wifi> mavuShareStartWindowsHotspot() {
  const MavuShareTimings& timings = mavuShareTimings();
  // Must be listed before the start, or the hotspot's own address would count as known and not be
  // recognised as new.
  const QStringList before = co_await mavuShareLocalHosts();
  const QSet<QString> known(before.begin(), before.end());
  try {
    const MavuSharePair::Wifi wifi = co_await mavuShareStartHotspot();
    // Each undecided check is followed by a pause, the last one included: 10 checks 500 ms apart
    // would give up after 5 s plus the time of the calls.
    for (int attempt = 0; attempt < timings.hotspotChecks; ++attempt) {
      const MethodResponse status = co_await callInstalled("hotspotStatus");
      int64_t value = -1;
      if (!status.value().toInt64(&value)) break;
      // 2 and 3 end the polling at once, 1 leads to the address check, and other integers wait for
      // the next round.
      if (value == 2 || value == 3) break;
      if (value == 1) {
        // Status 1 alone is not enough, since the computer may not have its address on the new
        // network yet; without one the polling goes on.
        const QStringList now = co_await mavuShareLocalHosts();
        for (const QString& host : now) {
          if (!known.contains(host)) co_return wifi;
        }
      }
      co_await QCoro::sleepFor(timings.hotspotCheckEvery);
    }
  } catch (const MavuPlatformError&) {
    // Counts as giving up.
  }
  // Reached when polling breaks off, runs out or hits a platform error, but not on success, which
  // leaves the network running. It stands outside the handler because co_await is not allowed
  // there.
  co_await mavuShareNetworkStop();
  throw MavuStateError(kGaveUp);
}

QCoro::Task<void> mavuShareNetworkStop() {
  try {
    // A missing channel raises the same error type, so stopping with nothing installed simply
    // returns.
    co_await callInstalled("stopHotspot");
  } catch (const MavuPlatformError&) {
    // Stopping never fails towards the caller.
  }
}
