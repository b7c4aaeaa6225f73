// The state of an AI studio, a connection or a job, with the colour and icon
// its badge shows. Shared by the music, photo and video studios.
#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>

#include <optional>

struct MavuColorScheme;

enum class MavuStudioState { ready, queued, working, failed, cancelled, unavailable, connecting };

// A job's `status`: "ready", "queued", "running"/"working", "failed",
// "cancelled"; anything else, and none, is unavailable.
MavuStudioState mavuStudioStateFromJob(const std::optional<QString>& status);
// The badge's ink: fixed greens and ambers for done and waiting (dark on a
// light scheme, light on a dark one), the scheme's roles for the others.
QColor mavuStudioStateForeground(MavuStudioState state, const MavuColorScheme& scheme);
// The Material icon name of each state.
QString mavuStudioStateIcon(MavuStudioState state);
