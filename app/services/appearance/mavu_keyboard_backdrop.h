// The backdrop of the in-app keyboard: the style's panel colour or, for the
// photo style, the photo cover-scaled at its position under the shade layer.
// The settings preview and the keyboard itself paint it the same way.
#pragma once

#include <QtCore/QRectF>

class QPainter;
class MavuKeyboardPreferences;

void mavuPaintKeyboardBackdrop(QPainter& painter, const QRectF& rect,
                               const MavuKeyboardPreferences& preferences);
