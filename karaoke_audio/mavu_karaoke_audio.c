/* The exported interface: thin wrappers over the mixer and the decoder. */
#include "mavu_karaoke_audio.h"

#include <stdlib.h>

#include "karaoke_decoder.h"
#include "karaoke_mixer.h"
#include "karaoke_utf8.h"

struct mavu_reference {
  karaoke_decoder* decoder;
};

/* A mixer handle is the mixer itself. */
static karaoke_mixer* mixer_of(mavu_mixer* handle) { return (karaoke_mixer*)handle; }

mavu_mixer* mavu_mixer_open(const char* path) { return (mavu_mixer*)karaoke_mixer_open(path); }

void mavu_mixer_close(mavu_mixer* handle) { karaoke_mixer_close(mixer_of(handle)); }

/* The mixer's 0 becomes 1 here and any other result becomes 0, whereas mavu_mixer_pause passes its
   result through unchanged. */
int32_t mavu_mixer_play(mavu_mixer* handle) {
  return karaoke_mixer_play(mixer_of(handle)) == 0 ? 1 : 0;
}

int32_t mavu_mixer_pause(mavu_mixer* handle) { return karaoke_mixer_pause(mixer_of(handle)); }

void mavu_mixer_seek(mavu_mixer* handle, uint64_t frame) {
  karaoke_mixer_seek(mixer_of(handle), frame);
}

int64_t mavu_mixer_position(mavu_mixer* handle) { return karaoke_mixer_position(mixer_of(handle)); }

uint64_t mavu_mixer_length(mavu_mixer* handle) { return karaoke_mixer_length(mixer_of(handle)); }

int32_t mavu_mixer_ended(mavu_mixer* handle) { return karaoke_mixer_ended(mixer_of(handle)); }

void mavu_mixer_vocal(mavu_mixer* handle, float gain) {
  karaoke_mixer_set_vocal(mixer_of(handle), gain);
}

void mavu_mixer_master(mavu_mixer* handle, float gain) {
  karaoke_mixer_set_master(mixer_of(handle), gain);
}

mavu_reference* mavu_reference_open(const char* path, uint32_t sample_rate) {
  /* The null check comes first because the validator reads through its argument at once. */
  if (!path || !karaoke_utf8_valid(path)) return NULL;
  mavu_reference* handle = calloc(1, sizeof *handle);
  if (!handle) return NULL;
  handle->decoder = karaoke_decoder_open(path, sample_rate);
  /* A handle never leaves here without a decoder, so read and close can use handle->decoder
     unchecked. */
  if (!handle->decoder) {
    free(handle);
    return NULL;
  }
  return handle;
}

int32_t mavu_reference_read(mavu_reference* handle, float* out, uint32_t frame_count) {
  /* The count goes back as int32_t with -1 kept for errors, so a request for 3,000,000,000 frames
     is cut to 2,147,483,647. */
  if (frame_count > INT32_MAX) frame_count = INT32_MAX;
  if (!out && frame_count) return -1;
  karaoke_read_status status;
  uint64_t got = karaoke_decoder_read(handle->decoder, out, frame_count, &status);
  /* Frames win over the status: 100 frames followed by an error still return 100. Only with no
     frames does an error give -1; any other status then gives 0. */
  if (got > 0) return (int32_t)got;
  return status == KARAOKE_READ_ERROR ? -1 : 0;
}

void mavu_reference_close(mavu_reference* handle) {
  karaoke_decoder_close(handle->decoder);
  free(handle);
}
