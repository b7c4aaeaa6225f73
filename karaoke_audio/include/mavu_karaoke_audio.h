/* Karaoke mixer: plays a four-channel track (accompaniment left/right, vocal
 * left/right) as stereo on the default output device with a ramped vocal gain
 * and a master gain, and decodes the same files for pitch analysis.
 *
 * Every function takes or returns an opaque handle; the caller owns a handle
 * from its open call to its close call. Paths are NUL-terminated UTF-8. Mixer
 * frames are counted at 44100 per second. Failure is a null handle or 0. */
#ifndef MAVU_KARAOKE_AUDIO_H
#define MAVU_KARAOKE_AUDIO_H

#include <stdint.h>

#if defined(_WIN32)
#define MAVU_KARAOKE_API __declspec(dllexport)
#else
#define MAVU_KARAOKE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mavu_mixer mavu_mixer;
typedef struct mavu_reference mavu_reference;

/* Opens a FLAC file with exactly four channels and a known, non-zero length and
 * creates the stopped output device. Null on any failure. */
MAVU_KARAOKE_API mavu_mixer* mavu_mixer_open(const char* path);
/* Stops the audio thread, then releases the track and the record. */
MAVU_KARAOKE_API void mavu_mixer_close(mavu_mixer* mixer);
/* 1 when the device started, 0 when it could not. */
MAVU_KARAOKE_API int32_t mavu_mixer_play(mavu_mixer* mixer);
/* Stops the device; position, pending seek and gains stay. 0 on success. */
MAVU_KARAOKE_API int32_t mavu_mixer_pause(mavu_mixer* mixer);
/* Asks for a seek to min(frame, length), carried out at the start of the next period. */
MAVU_KARAOKE_API void mavu_mixer_seek(mavu_mixer* mixer, uint64_t frame);
/* The pending seek frame when there is one, else the frames played so far. */
MAVU_KARAOKE_API int64_t mavu_mixer_position(mavu_mixer* mixer);
MAVU_KARAOKE_API uint64_t mavu_mixer_length(mavu_mixer* mixer);
/* 1 once the track has played to its end (or a seek failed), until the next seek. */
MAVU_KARAOKE_API int32_t mavu_mixer_ended(mavu_mixer* mixer);
/* Vocal gain, reached by a 3969-frame linear ramp. */
MAVU_KARAOKE_API void mavu_mixer_vocal(mavu_mixer* mixer, float gain);
/* Gain of both output channels, from the next period on. */
MAVU_KARAOKE_API void mavu_mixer_master(mavu_mixer* mixer, float gain);

/* Opens a four-channel FLAC file for decoding at sample_rate (0: the file's own). */
MAVU_KARAOKE_API mavu_reference* mavu_reference_open(const char* path, uint32_t sample_rate);
/* Reads up to frame_count frames of 4 interleaved floats into out: the frames
 * read, 0 at the end of the data, -1 on a decoder error. */
MAVU_KARAOKE_API int32_t mavu_reference_read(mavu_reference* reference, float* out,
                                             uint32_t frame_count);
MAVU_KARAOKE_API void mavu_reference_close(mavu_reference* reference);

#ifdef __cplusplus
}
#endif

#endif
