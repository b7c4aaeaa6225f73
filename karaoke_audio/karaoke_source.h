#ifndef KARAOKE_SOURCE_H
#define KARAOKE_SOURCE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What the audio callback reads its four-channel frames from. Both calls run on
 * the audio thread and must not block, allocate or lock. */
typedef enum karaoke_source_state {
  KARAOKE_SOURCE_OK,     /* frames may follow (a short read is only an underrun) */
  KARAOKE_SOURCE_END,    /* no frames will follow until the next seek */
  KARAOKE_SOURCE_FAILED, /* the last seek could not be carried out */
} karaoke_source_state;

typedef struct karaoke_source_ops {
  /* Moves to frame; 0 when taken (it may still fail later as
   * KARAOKE_SOURCE_FAILED), -1 when it failed at once. */
  int (*seek)(void* context, uint64_t frame);
  /* Reads up to frames frames of 4 interleaved floats; returns how many. */
  uint32_t (*read)(void* context, float* out, uint32_t frames, karaoke_source_state* state);
} karaoke_source_ops;

typedef struct karaoke_source {
  const karaoke_source_ops* ops;
  void* context;
} karaoke_source;

#ifdef __cplusplus
}
#endif

#endif
