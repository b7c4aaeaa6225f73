// Haptic feedback of the conversation's controls. Desktops have no haptic
// engine, so every kind does nothing here; the calls mark where a device
// with one would answer the touch.
#pragma once

enum class MavuHaptic { selection, light, medium };

inline void mavuHaptic(MavuHaptic) {}
