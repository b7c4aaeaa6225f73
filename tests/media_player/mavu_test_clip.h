// Small media files made at test time with GStreamer's command-line tool.
#pragma once

#include <QString>

namespace mavu::test {

// An MPEG-4 clip of `frames` test-pattern frames at 15 frames a second
// (160×120, no audio) at `path`; false when it could not be made.
bool makeTestClip(const QString& path, int frames = 30);

}  // namespace mavu::test
