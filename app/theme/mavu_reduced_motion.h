// Whether animations should be left out. Qt has no setting for it; the
// desktop's "enable-animations" (read through the settings portal in the
// background, then followed through its change signal) and the variable
// MAVU_REDUCED_MOTION=1 decide. False until known.
#pragma once

#include <functional>

class QObject;

bool mavuReducedMotion();

// Calls `changed` whenever mavuReducedMotion() turns, for as long as `context`
// lives: running animations stop or start again without a rebuild.
void mavuOnReducedMotionChange(QObject* context, std::function<void()> changed);

// Starts the one background read of the desktop setting and follows its
// changes (cheap; no waiting). The start of the social client calls it.
void mavuWatchReducedMotion();

// Tests force the value.
void mavuSetReducedMotionForTesting(bool reduced);
