#ifndef KARAOKE_MIXER_H
#define KARAOKE_MIXER_H

#include <stdbool.h>
#include <stdint.h>

#include "karaoke_source.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One open mixer: a four-channel track mixed to stereo with a ramped vocal
 * gain and a master gain. The caller's thread and the audio thread share only
 * atomic fields. */
typedef struct karaoke_mixer karaoke_mixer;

enum {
  KARAOKE_RAMP_FRAMES = 3969, /* 90 ms at 44100 Hz */
  KARAOKE_CHUNK_FRAMES = 256,
};

/* Opens a track file with its decode-ahead stream and a stopped output
 * device; null on any failure. */
karaoke_mixer* karaoke_mixer_open(const char* path);
/* A mixer over any source, without a device: render drives it. */
karaoke_mixer* karaoke_mixer_create(karaoke_source decoder, uint64_t length);
/* Stops the audio thread first, then frees the stream and the record. */
void karaoke_mixer_close(karaoke_mixer* mixer);

/* The data callback: mixes frames stereo frames into out (already silenced). */
void karaoke_mixer_render(void* mixer, float* out, uint32_t frames);

int karaoke_mixer_play(karaoke_mixer* mixer);  /* 0 when the device runs */
int karaoke_mixer_pause(karaoke_mixer* mixer); /* 0 on success */
void karaoke_mixer_seek(karaoke_mixer* mixer, uint64_t frame);
int64_t karaoke_mixer_position(karaoke_mixer* mixer);
uint64_t karaoke_mixer_length(const karaoke_mixer* mixer);
bool karaoke_mixer_ended(karaoke_mixer* mixer);
void karaoke_mixer_set_vocal(karaoke_mixer* mixer, float gain);
void karaoke_mixer_set_master(karaoke_mixer* mixer, float gain);

/* The vocal gain in effect; audio-thread state, read only where render runs. */
float karaoke_mixer_vocal_gain(const karaoke_mixer* mixer);

#ifdef __cplusplus
}
#endif

#endif
