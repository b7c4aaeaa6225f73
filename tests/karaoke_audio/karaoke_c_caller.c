/* A C caller of the karaoke library, as the application binds it: public
 * header and shared library only. Exits non-zero on the first failed check. */
#define _POSIX_C_SOURCE 200809L

#include <math.h>
#include <sndfile.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "mavu_karaoke_audio.h"

static int failures;

/* A failed check is printed and counted but does not stop the run; main turns the count into the
   exit status. */
#define CHECK(condition)                                                            \
  do {                                                                              \
    if (!(condition)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                                   \
    }                                                                               \
  } while (0)

static void sleep_ms(long ms) {
  /* tv_nsec must stay below one second, so the whole seconds are split off: 1500 ms becomes 1 s
     and 500000000 ns. */
  struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&pause, NULL);
}

static int write_track(const char* path, int rate, int frames) {
  SF_INFO info;
  memset(&info, 0, sizeof info);
  info.channels = 4;
  info.samplerate = rate;
  info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path, SFM_WRITE, &info);
  if (!file) return 0;
  float* samples = calloc((size_t)frames * 4, sizeof(float));
  for (int i = 0; i < frames; ++i) {
    /* Each channel has its own pitch: channel c advances by 0.05 * (c + 1) radians per frame. */
    for (int c = 0; c < 4; ++c) samples[i * 4 + c] = 0.25f * sinf(0.05f * (float)(i * (c + 1)));
  }
  sf_writef_float(file, samples, frames);
  free(samples);
  sf_close(file);
  return 1;
}

int main(void) {
  char folder[] = "/tmp/mavu-karaoke-c-XXXXXX";
  /* mkdtemp fills in the X characters in place, so folder is a writable array. Exit status 2 marks
     a failed set-up, 1 a failed check. */
  if (!mkdtemp(folder)) return 2;
  char track[sizeof folder + 32];
  snprintf(track, sizeof track, "%s/stems.flac", folder);
  if (!write_track(track, 48000, 9600)) return 2;

  CHECK(mavu_mixer_open("/nonexistent/stems.flac") == NULL);
  CHECK(mavu_mixer_open("/tmp/\xff.flac") == NULL);
  CHECK(mavu_reference_open("/nonexistent/stems.flac", 8000) == NULL);

  mavu_mixer* mixer = mavu_mixer_open(track);
  CHECK(mixer != NULL);
  if (mixer) {
    /* The length is counted at 44100 Hz, not at the file's rate: 9600 * 44100 / 48000 = 8820. */
    CHECK(mavu_mixer_length(mixer) == 8820);
    mavu_mixer_vocal(mixer, 0.0f);
    mavu_mixer_master(mixer, 0.8f);
    CHECK(mavu_mixer_play(mixer) == 1);
    int ended = 0;
    /* The track lasts 0.2 s; 400 polls of 5 ms allow at least 2 s before the check below fails. */
    for (int i = 0; i < 400 && !ended; ++i) {
      sleep_ms(5);
      ended = mavu_mixer_ended(mixer);
    }
    CHECK(ended == 1);
    CHECK(mavu_mixer_position(mixer) == 8820);
    CHECK(mavu_mixer_pause(mixer) == 0);
    mavu_mixer_seek(mixer, 100);
    CHECK(mavu_mixer_ended(mixer) == 0);
    CHECK(mavu_mixer_position(mixer) == 100);
    mavu_mixer_close(mixer);
  }

  mavu_reference* reference = mavu_reference_open(track, 8000);
  CHECK(reference != NULL);
  if (reference) {
    /* Static because 16000 frames of four floats take 256000 bytes, a lot for a stack. */
    static float block[16000 * 4];
    long total = 0;
    int32_t got;
    while ((got = mavu_reference_read(reference, block, 16000)) > 0) total += got;
    /* The value that ended the loop tells a normal end, 0, from a negative error. */
    CHECK(got == 0);
    /* 9600 * 8000 / 48000 = 1600, give or take one frame of resampler rounding. */
    CHECK(labs(total - 1600) <= 1);
    mavu_reference_close(reference);
  }

  /* rmdir removes only an empty folder, so the track goes first. */
  unlink(track);
  rmdir(folder);
  if (failures) fprintf(stderr, "%d check(s) failed\n", failures);
  return failures ? 1 : 0;
}
