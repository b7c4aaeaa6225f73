// Every limit and period of a call in one table; suites shorten it.
#pragma once

#include <chrono>

struct MavuCallTimings {
  using ms = std::chrono::milliseconds;
  ms assistantMic{5000};
  ms iceConfiguration{12000};
  ms capture{20000};
  ms gatheringWait{1500};
  ms startCall{20000};
  ms firstState{15000};
  ms respond{15000};
  ms poll{2000};
  ms pollLimit{12000};
  ms sendIce{7000};
  ms endSignal{5000};
  ms answerWait{95000};
  ms connection{30000};
  ms reconnection{12000};
  ms afterFailed{8000};
  ms elapsedTick{1000};
  ms retryRelease{6000};
  // No sound or picture from the other side this long while connected: the
  // connection counts as interrupted (ICE alone may not notice a peer that went).
  ms mediaSilence{8000};
  // The incoming-call dialog's status check.
  ms ringCheck{3000};

  MavuCallTimings scaled(double factor) const {
    MavuCallTimings copy = *this;
    for (ms* limit : {&copy.assistantMic, &copy.iceConfiguration, &copy.capture,
                      &copy.gatheringWait, &copy.startCall, &copy.firstState, &copy.respond,
                      &copy.poll, &copy.pollLimit, &copy.sendIce, &copy.endSignal, &copy.answerWait,
                      &copy.connection, &copy.reconnection, &copy.afterFailed, &copy.elapsedTick,
                      &copy.retryRelease, &copy.mediaSilence, &copy.ringCheck})
      *limit = ms(static_cast<long long>(static_cast<double>(limit->count()) * factor));
    return copy;
  }
};

// The table calls use in this process; suites shorten it.
MavuCallTimings& mavuCallTimings();
