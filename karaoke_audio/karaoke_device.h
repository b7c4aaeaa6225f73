#ifndef KARAOKE_DEVICE_H
#define KARAOKE_DEVICE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The default output device: stereo 32-bit float at 44100 Hz in periods of
 * KARAOKE_PERIOD_FRAMES. Each period's buffer is silenced before render runs
 * and clipped to -1..1 after it; render always gets a whole period. */
typedef struct karaoke_device karaoke_device;

typedef void (*karaoke_render_fn)(void* user, float* out, uint32_t frames);

enum {
  KARAOKE_DEVICE_RATE = 44100,
  /* 15 ms. The device layer rebuffers, so the period need not be a power of two. */
  KARAOKE_PERIOD_FRAMES = 661,
};

/* Created stopped; null when no device can be opened. */
karaoke_device* karaoke_device_create(karaoke_render_fn render, void* user);
/* Stops the device and joins its thread before returning. */
void karaoke_device_destroy(karaoke_device* device);
/* 0 when the device runs. */
int karaoke_device_start(karaoke_device* device);
/* 0 on success; when it returns, render is not running and will not run until
 * the next start. */
int karaoke_device_stop(karaoke_device* device);

/* The output stage: -1..1, and silence for a not-a-number sample. */
void karaoke_clip(float* samples, uint32_t count);

#ifdef __cplusplus
}
#endif

#endif
