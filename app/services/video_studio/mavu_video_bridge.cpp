/*
 * Holds one seam, built at the first call and returned by reference, so makers set by one caller
 * are seen by the next.
 */
#include "services/video_studio/mavu_video_bridge.h"

MavuVideoBridgeSeam& mavuVideoBridgeSeam() {
  static MavuVideoBridgeSeam seam;
  return seam;
}
