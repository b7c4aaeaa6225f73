// The desktop's text scaling (GNOME's "text-scaling-factor", read through the
// settings portal with the motion setting): how much larger than designed the
// user wants text. Layouts that must switch when text grows (a picture that no
// longer fits beside a title) ask it; 1 until known.
#pragma once

#include <QtCore/QtGlobal>

qreal mavuTextScale();

// Tests force the value.
void mavuSetTextScaleForTesting(qreal scale);
