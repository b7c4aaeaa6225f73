/*
 * Holds the one timings table, built with its defaults on first call.
 */
#include "services/video_studio/mavu_video_timings.h"

MavuVideoTimings& mavuVideoTimings() {
  static MavuVideoTimings timings;
  return timings;
}
