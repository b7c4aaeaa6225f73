#include "karaoke_mixer.h"

#include <stdatomic.h>
#include <stddef.h>
#include <stdlib.h>

#include "karaoke_decoder.h"
#include "karaoke_device.h"
#include "karaoke_stream.h"
#include "karaoke_utf8.h"

/* About 370 ms decoded ahead: far more than one period, small enough that a
 * seek throws little work away. */
enum { DECODE_AHEAD_FRAMES = 16384 };

/* The caller's thread and the audio thread share only the atomic fields; the
 * decoder and the ramp state belong to the audio thread once the device exists. */
struct karaoke_mixer {
  karaoke_source decoder; /* four-channel frames at 44100 Hz */
  karaoke_device* device;
  uint64_t length;              /* frames at 44100 Hz; fixed after open, never 0 */
  _Atomic uint64_t cursor;      /* frames handed to the output; written by the audio thread */
  _Atomic int64_t pending_seek; /* frame of a seek not yet taken by the audio thread, -1 for none */
  /* Frame of a seek the source is still carrying out, -1 for none. Until the
   * source delivers from there the cursor stays where it was, so a seek that
   * fails late leaves the position untouched; meanwhile it still counts as
   * pending for the position. Written by the audio thread. */
  _Atomic int64_t seek_in_flight;
  _Atomic float vocal_target;
  _Atomic float master_gain;
  _Atomic bool ended;
  float vocal_gain;
  float ramp_target;
  float ramp_step;
  int32_t ramp_frames_left;
  karaoke_stream* stream; /* behind decoder when the mixer plays a file */
};

karaoke_mixer* karaoke_mixer_create(karaoke_source decoder, uint64_t length) {
  karaoke_mixer* m = calloc(1, sizeof *m);
  if (!m) return NULL;
  m->decoder = decoder;
  m->length = length;
  atomic_init(&m->cursor, 0);
  atomic_init(&m->pending_seek, -1);
  atomic_init(&m->seek_in_flight, -1);
  atomic_init(&m->vocal_target, 1.0f);
  atomic_init(&m->master_gain, 1.0f);
  atomic_init(&m->ended, false);
  m->vocal_gain = 1.0f;
  m->ramp_target = 1.0f;
  m->ramp_step = 0.0f;
  m->ramp_frames_left = 0;
  return m;
}

karaoke_mixer* karaoke_mixer_open(const char* path) {
  /* Paths here are bytes already; only malformed UTF-8 is refused. */
  if (!path || !karaoke_utf8_valid(path)) return NULL;
  karaoke_decoder* decoder = karaoke_decoder_open(path, KARAOKE_DEVICE_RATE);
  uint64_t length = 0;
  if (!decoder || !karaoke_decoder_length(decoder, &length) || length == 0) {
    karaoke_decoder_close(decoder);
    return NULL;
  }
  karaoke_stream* stream = karaoke_stream_create(decoder, DECODE_AHEAD_FRAMES);
  if (!stream) return NULL;
  karaoke_mixer* m = karaoke_mixer_create(karaoke_stream_source(stream), length);
  if (!m) {
    karaoke_stream_destroy(stream);
    return NULL;
  }
  m->stream = stream;
  m->device = karaoke_device_create(karaoke_mixer_render, m);
  if (!m->device) {
    karaoke_mixer_close(m);
    return NULL;
  }
  return m;
}

void karaoke_mixer_close(karaoke_mixer* m) {
  karaoke_device_destroy(m->device);
  karaoke_stream_destroy(m->stream);
  free(m);
}

void karaoke_mixer_render(void* context, float* out, uint32_t frames) {
  karaoke_mixer* m = context;
  uint64_t position = atomic_load(&m->cursor);

  /* Marked in flight before it leaves pending, so the position never shows
   * the old cursor in between. */
  int64_t seek = atomic_load(&m->pending_seek);
  if (seek >= 0) {
    atomic_store(&m->seek_in_flight, seek);
    seek = atomic_exchange(&m->pending_seek, -1);
    atomic_store(&m->seek_in_flight, seek);
    if (m->decoder.ops->seek(m->decoder.context, (uint64_t)seek) != 0) {
      atomic_store(&m->seek_in_flight, -1);
      atomic_store(&m->ended, true);
      return;
    }
  }

  float target = atomic_load(&m->vocal_target);
  if (!(target == m->ramp_target)) { /* a NaN target always starts a ramp */
    m->ramp_target = target;
    m->ramp_frames_left = KARAOKE_RAMP_FRAMES;
    m->ramp_step = (target - m->vocal_gain) / (float)KARAOKE_RAMP_FRAMES;
  }
  const float master = atomic_load(&m->master_gain);

  /* Only this thread writes it. */
  int64_t seeking = atomic_load(&m->seek_in_flight);
  float chunk[KARAOKE_CHUNK_FRAMES * KARAOKE_CHANNELS];
  bool data_ended = false;
  uint32_t done = 0;
  while (done < frames) {
    uint32_t want = frames - done < KARAOKE_CHUNK_FRAMES ? frames - done : KARAOKE_CHUNK_FRAMES;
    karaoke_source_state state;
    uint32_t got = m->decoder.ops->read(m->decoder.context, chunk, want, &state);
    if (state == KARAOKE_SOURCE_FAILED) {
      /* A seek taken earlier could not be carried out: silent, position kept. */
      atomic_store(&m->seek_in_flight, -1);
      atomic_store(&m->ended, true);
      return;
    }
    if (seeking >= 0) {
      /* Nothing yet: the source is still seeking; the cursor waits with it. */
      if (got == 0 && state == KARAOKE_SOURCE_OK) return;
      position = (uint64_t)seeking;
      seeking = -1;
      atomic_store(&m->ended, false);
    }
    float* o = out + (size_t)done * 2;
    for (uint32_t i = 0; i < got; ++i) {
      if (m->ramp_frames_left > 0) {
        m->vocal_gain += m->ramp_step;
        if (--m->ramp_frames_left == 0) m->vocal_gain = m->ramp_target;
      }
      const float* f = chunk + (size_t)i * KARAOKE_CHANNELS;
      o[i * 2] = (f[2] * m->vocal_gain + f[0]) * master;
      o[i * 2 + 1] = (f[3] * m->vocal_gain + f[1]) * master;
    }
    done += got;
    position += got;
    if (got < want) {
      data_ended = state == KARAOKE_SOURCE_END;
      break;
    }
  }

  atomic_store(&m->cursor, position);
  atomic_store(&m->seek_in_flight, -1);
  /* The end of the data ends the track too: a file shorter than its header
   * says would otherwise play silence for ever. */
  if (position >= m->length || data_ended) atomic_store(&m->ended, true);
}

int karaoke_mixer_play(karaoke_mixer* m) { return karaoke_device_start(m->device); }

int karaoke_mixer_pause(karaoke_mixer* m) { return karaoke_device_stop(m->device); }

void karaoke_mixer_seek(karaoke_mixer* m, uint64_t frame) {
  atomic_store(&m->pending_seek, (int64_t)(frame < m->length ? frame : m->length));
  atomic_store(&m->ended, false);
}

int64_t karaoke_mixer_position(karaoke_mixer* m) {
  int64_t pending = atomic_load(&m->pending_seek);
  if (pending >= 0) return pending;
  int64_t in_flight = atomic_load(&m->seek_in_flight);
  return in_flight >= 0 ? in_flight : (int64_t)atomic_load(&m->cursor);
}

uint64_t karaoke_mixer_length(const karaoke_mixer* m) { return m->length; }

bool karaoke_mixer_ended(karaoke_mixer* m) { return atomic_load(&m->ended); }

void karaoke_mixer_set_vocal(karaoke_mixer* m, float gain) { atomic_store(&m->vocal_target, gain); }

void karaoke_mixer_set_master(karaoke_mixer* m, float gain) { atomic_store(&m->master_gain, gain); }

float karaoke_mixer_vocal_gain(const karaoke_mixer* m) { return m->vocal_gain; }
