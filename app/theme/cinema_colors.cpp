/*
 * Shortens animation lengths to zero under reduced motion, asked afresh on each call.
 */
#include "theme/cinema_colors.h"

#include "theme/mavu_reduced_motion.h"

std::chrono::milliseconds cinemaDuration(int milliseconds) {
  return mavuReducedMotion() ? std::chrono::milliseconds(0)
                             : std::chrono::milliseconds(milliseconds);
}
