/*
 * Holds one mutable table, built on first use and shared by callers.
 */
#include "services/share/mavu_share_timings.h"

MavuShareTimings& mavuShareTimings() {
  static MavuShareTimings timings;
  return timings;
}
