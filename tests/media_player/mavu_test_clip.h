// Small media files made at test time with GStreamer's and sox's command-line tools.
#pragma once

#include <QString>

namespace mavu::test {

// An MPEG-4 clip of `frames` test-pattern frames at 15 frames a second
// (160×120, no audio) at `path`; false when it could not be made.
bool makeTestClip(const QString& path, int frames = 30);

// An H.264 MP4 film of `seconds` of test pattern at 15 frames a second
// (`width`×`height`, no audio, its index after the frames) whose container
// states its true duration; false when it could not be made.
bool makeTestFilm(const QString& path, int seconds, int width = 160, int height = 120);

// makeTestFilm at `width`×`height` with two AAC audio tracks, Russian
// (440 Hz) then English (660 Hz), tagged with their languages.
bool makeTestDubbedFilm(const QString& path, int seconds, int width = 160, int height = 120);

// An AV1 MP4 film of `seconds` (64×64, 15 frames a second, av1enc) at `path`.
bool makeTestAv1Film(const QString& path, int seconds);

// A VOD HLS stream of `seconds` (H.264 at `width`×`height` in one MPEG-TS
// segment) in `folder`: index.m3u8 and seg00000.ts. False when it could not
// be made.
bool makeTestHlsStream(const QString& folder, int seconds, int width, int height);

// An MP3 sine tone of `seconds` at `hertz` (44.1 kHz stereo, made by sox) at
// `path`; false when it could not be made.
bool makeTestTone(const QString& path, double seconds, int hertz = 440);

// A JPEG still of GStreamer's test pattern number `pattern` at
// `width`×`height` at `path`; false when it could not be made.
bool makeTestPhoto(const QString& path, int width, int height, int pattern = 0);

}  // namespace mavu::test
