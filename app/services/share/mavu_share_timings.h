// Every limit and period of file sharing in one table; suites shorten it.
#pragma once

#include <chrono>

struct MavuShareTimings {
  using ms = std::chrono::milliseconds;
  // The sharing screen's inbox refresh and its QR countdown tick.
  ms inboxRefresh{5000};
  ms qrTick{1000};
  // How long a nearby receiver listens at most.
  ms receiverLifetime{300000};
  // The receiver's wait for the user's answer to an offer, and the screen's
  // own shorter one, so that an unanswered sender gets 403 rather than 400.
  ms offerAnswer{60000};
  ms approval{55000};
  // Between two pieces of a body (a download's or a request's), and a
  // probe's; an offer's body must also be whole within `offerBody`.
  ms bodyIdle{30000};
  ms probeIdle{2000};
  ms offerBody{30000};
  // The temporary network: status checks until it carries an address.
  int hotspotChecks = 32;
  ms hotspotCheckEvery{250};
  // A download's connection, its wait for the response head and the gap
  // between two pieces of its body.
  ms downloadConnect{12000};
  ms downloadHead{25000};
  ms downloadIdle{30000};
};

// The table file sharing uses in this process; suites shorten it.
MavuShareTimings& mavuShareTimings();
