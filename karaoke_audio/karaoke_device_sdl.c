#include <SDL2/SDL.h>
#include <stdlib.h>
#include <string.h>

#include "karaoke_device.h"

struct karaoke_device {
  SDL_AudioDeviceID id;
  karaoke_render_fn render;
  void* user;
};

void karaoke_clip(float* samples, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    float x = samples[i];
    if (x > 1.0f) {
      samples[i] = 1.0f;
    } else if (x < -1.0f) {
      samples[i] = -1.0f;
    } else if (x != x) {
      samples[i] = 0.0f;
    }
  }
}

static void SDLCALL device_callback(void* user, Uint8* stream, int bytes) {
  karaoke_device* d = user;
  float* out = (float*)stream;
  uint32_t frames = (uint32_t)bytes / (2 * sizeof(float));
  memset(stream, 0, (size_t)bytes);
  d->render(d->user, out, frames);
  karaoke_clip(out, frames * 2);
}

karaoke_device* karaoke_device_create(karaoke_render_fn render, void* user) {
  /* A library inside a bigger program must not take over SIGINT and SIGTERM. */
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return NULL;
  karaoke_device* d = calloc(1, sizeof *d);
  if (!d) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return NULL;
  }
  d->render = render;
  d->user = user;
  SDL_AudioSpec want;
  SDL_AudioSpec have;
  SDL_zero(want);
  SDL_zero(have);
  want.freq = KARAOKE_DEVICE_RATE;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = KARAOKE_PERIOD_FRAMES;
  want.callback = device_callback;
  want.userdata = d;
  /* No allowed changes: SDL converts to the hardware's format and rebuffers, so
   * the callback always sees this exact format and period. */
  d->id = SDL_OpenAudioDevice(NULL, 0, &want, &have, 0);
  if (d->id == 0) {
    free(d);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return NULL;
  }
  return d;
}

void karaoke_device_destroy(karaoke_device* d) {
  if (!d) return;
  SDL_CloseAudioDevice(d->id);
  free(d);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

int karaoke_device_start(karaoke_device* d) {
  SDL_PauseAudioDevice(d->id, 0);
  return SDL_GetAudioDeviceStatus(d->id) == SDL_AUDIO_PLAYING ? 0 : -1;
}

int karaoke_device_stop(karaoke_device* d) {
  /* Pausing takes the device lock the callback runs under. */
  SDL_PauseAudioDevice(d->id, 1);
  return 0;
}
