/*
 * Builds the table on first use and returns a reference, so changed limits reach later readers.
 */
#include "services/realtime/mavu_call_timings.h"

MavuCallTimings& mavuCallTimings() {
  static MavuCallTimings timings;
  return timings;
}
