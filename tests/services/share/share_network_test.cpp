// The temporary network over a scripted program channel: the start waits
// for an address of its own (added here to the suite's namespace), gives up
// on a stopped, aborted or silent network, and stops what it started.
#include <gtest/gtest.h>

#include <QObject>
#include <QProcess>

#include <deque>

#include "engine/method_channel.h"
#include "engine/queued_binary_messenger.h"
#include "gateway/mavu_test_wait.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/share/mavu_share_network.h"
#include "services/share/mavu_share_timings.h"

namespace {

using namespace std::chrono_literals;
using namespace mavu::engine;

// The one message for the failures below, whether the start was refused, the answer was empty or
// the address did not appear. It is compared whole.
const QString kGaveUp = QStringLiteral(
    "Не удалось создать временную сеть. Проверьте Wi-Fi на ПК или подключите оба устройства к "
    "одной сети.");

// The hotspot's own address, as the system would give it once the network is up.
void addHotspotAddress(bool add) {
  // The exit code is ignored, so removing an address that was not added does no harm. The call
  // needs a device named mavu0 in the namespace the suite runs in.
  QProcess::execute(
      QStringLiteral("ip"),
      {QStringLiteral("addr"), add ? QStringLiteral("add") : QStringLiteral("del"),
       QStringLiteral("192.168.137.1/24"), QStringLiteral("dev"), QStringLiteral("mavu0")});
}

// Plays the program's side of the channel. A test sets the fields that script the answers, then
// reads the recorded calls to see what the code under test asked for.
class ShareNetworkTest : public ::testing::Test {
 public:
  void SetUp() override {
    // The timings are shared by the whole process. They are kept here and put back in TearDown, so
    // the 1 ms interval does not leak into other tests.
    _saved = mavuShareTimings();
    mavuShareTimings().hotspotCheckEvery = 1ms;
    _program = std::make_unique<MethodChannel>(&_messenger, "mavu/share_network");
    _program->setMethodCallHandler(
        [this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
          // Recorded before the answer is chosen, so a call that is answered with an error is
          // counted too.
          _calls.push_back(call.method);
          if (call.method == "hotspot") {
            if (_hotspotError) return result->error("SHARE_HOTSPOT");
            EncodableMap answer;
            // An empty map is still a success on the channel, so the caller itself has to notice
            // that the credentials are absent.
            if (!_emptyAnswer) {
              answer[EncodableValue("password")] = EncodableValue("s3cret-pass");
              answer[EncodableValue("ssid")] = EncodableValue("DIRECT-mavu");
            }
            return result->success(EncodableValue(answer));
          }
          if (call.method == "hotspotStatus") {
            ++_statusCalls;
            // The counter has already been raised, so _addressAt = 4 adds the address during the
            // fourth check, before that check gets its answer. The default -1 matches no check.
            if (_statusCalls == _addressAt) addHotspotAddress(true);
            // Scripted statuses are used up first, then _lastStatus repeats for as long as the
            // caller keeps asking.
            const int status = _statuses.empty() ? _lastStatus : _statuses.front();
            if (!_statuses.empty()) _statuses.pop_front();
            return result->success(EncodableValue(int32_t(status)));
          }
          if (call.method == "stopHotspot") {
            if (_stopError) return result->error("SHARE_HOTSPOT");
            return result->success();
          }
          result->notImplemented();
        });
    _owner = std::make_unique<QObject>();
    MavuShareNetwork::install(&_messenger, _owner.get());
  }
  void TearDown() override {
    // The address belongs to the system and not to this process's memory, so it would outlast the
    // test and make the next one see a network that is already up.
    addHotspotAddress(false);
    _owner.reset();
    mavuShareTimings() = _saved;
  }

  // Turns the outcome into text: the error's message, or a marker that differs from it if the
  // start went through. An exception of another type is not caught and fails the test.
  QString failure() {
    try {
      mavuWait(mavuShareStartWindowsHotspot());
    } catch (const MavuStateError& error) {
      return error.message();
    }
    return QStringLiteral("<started>");
  }
  int stops() const { return int(std::count(_calls.begin(), _calls.end(), "stopHotspot")); }

  MavuShareTimings _saved;
  // Declared ahead of the channel and the owner, so it is destroyed after both.
  QueuedBinaryMessenger _messenger;
  std::unique_ptr<MethodChannel> _program;
  std::unique_ptr<QObject> _owner;
  std::vector<std::string> _calls;
  std::deque<int> _statuses;
  int _lastStatus = 0;
  int _statusCalls = 0;
  int _addressAt = -1;
  bool _hotspotError = false;
  bool _emptyAnswer = false;
  bool _stopError = false;
};

TEST_F(ShareNetworkTest, ReturnsTheCredentialsOnceTheNetworkCarriesAnAddress) {
  _statuses = {0, 1, 1};
  _lastStatus = 1;
  _addressAt = 4;
  const MavuSharePair::Wifi wifi = mavuWait(mavuShareStartWindowsHotspot());
  // The handler fills in the password first, while the expected credentials list the ssid first.
  EXPECT_EQ(wifi,
            (MavuSharePair::Wifi{{QStringLiteral("ssid"), QStringLiteral("DIRECT-mavu")},
                                 {QStringLiteral("password"), QStringLiteral("s3cret-pass")}}));
  // Up without an address twice, then the first check that sees one returns.
  EXPECT_EQ(_statusCalls, 4);
  // A network that came up must be left running for the caller to use.
  EXPECT_EQ(stops(), 0);
  EXPECT_EQ(_calls.front(), "hotspot");
}

// Status 0, or 1 with no address, keeps the wait going until 32 checks are spent. Statuses 2 and 3
// end it at the check that returns them: {0, 0, 2} takes three checks. A refused start or an empty
// answer ends before the first check, hence 0.
TEST_F(ShareNetworkTest, GivesUpAndStopsWhatItStarted) {
  struct Case {
    const char* name;
    std::deque<int> statuses;
    int last;
    bool hotspotError;
    bool emptyAnswer;
    int statusCalls;
  };
  const Case cases[] = {
      {"NeverStarts", {}, 0, false, false, 32},   {"UpWithoutAnAddress", {}, 1, false, false, 32},
      {"AbortedAtOnce", {3}, 0, false, false, 1}, {"StoppedLater", {0, 0, 2}, 0, false, false, 3},
      {"RefusedStart", {}, 1, true, false, 0},    {"EmptyAnswer", {}, 1, false, true, 0},
  };
  for (const Case& c : cases) {
    // One fixture serves the whole table, so the record and the script are reset for each row.
    // _addressAt keeps its -1, so no address appears in these cases.
    _calls.clear();
    _statusCalls = 0;
    _statuses = c.statuses;
    _lastStatus = c.last;
    _hotspotError = c.hotspotError;
    _emptyAnswer = c.emptyAnswer;
    EXPECT_EQ(failure(), kGaveUp) << c.name;
    EXPECT_EQ(_statusCalls, c.statusCalls) << c.name;
    // The stop goes out once and as the last call, even when the start itself was answered with an
    // error.
    EXPECT_EQ(stops(), 1) << c.name;
    EXPECT_EQ(_calls.back(), "stopHotspot") << c.name;
  }
}

TEST_F(ShareNetworkTest, StoppingIsQuietAndWithoutAChannelStartsFail) {
  // The stop request is answered with an error, yet waiting for it must not throw.
  _stopError = true;
  mavuWait(mavuShareNetworkStop());
  EXPECT_EQ(stops(), 1);
  // Destroying the owner undoes the installation. From here a stop does nothing, the general start
  // throws a platform error, and the Windows start reports its usual message. The stop count stays
  // at 1 because nothing reaches the channel any more.
  _owner.reset();
  EXPECT_FALSE(MavuShareNetwork::installed());
  mavuWait(mavuShareNetworkStop());
  EXPECT_THROW(mavuWait(mavuShareStartHotspot()), MavuPlatformError);
  EXPECT_EQ(failure(), kGaveUp);
  EXPECT_EQ(stops(), 1);
}

}  // namespace
