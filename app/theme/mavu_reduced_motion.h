// Whether animations should be left out. Qt has no setting for it; the
// desktop's "enable-animations" (read once through the settings portal, in the
// background) and the variable MAVU_REDUCED_MOTION=1 decide. False until known.
#pragma once

bool mavuReducedMotion();

// Starts the one background read of the desktop setting (cheap; no waiting).
void mavuWatchReducedMotion();

// Tests force the value.
void mavuSetReducedMotionForTesting(bool reduced);
