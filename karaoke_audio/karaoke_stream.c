#include "karaoke_stream.h"

#include <pthread.h>
#include <semaphore.h>
#include <stdatomic.h>
#include <stdbool.h>
#include <stdlib.h>
#include <string.h>

/* The worker decodes when at least this many frames are free. */
enum { MIN_DECODE = 1024 };

struct karaoke_stream {
  karaoke_decoder* decoder;
  float* ring;
  uint64_t capacity; /* frames, a power of two */
  pthread_t worker;
  sem_t wake; /* posted by the callback and by destroy; never waited on by the callback */

  /* Frames written and read so far; only ever grow. */
  _Atomic uint64_t write_index;
  _Atomic uint64_t read_index;

  /* Seek hand-over. The callback stores seek_frame and then bumps seek_epoch;
   * the worker seeks, stores where the new data starts and whether the seek
   * failed, and then publishes the epoch it served in done_epoch. */
  _Atomic uint64_t seek_frame;
  _Atomic uint64_t seek_epoch;
  _Atomic uint64_t done_epoch;
  _Atomic uint64_t done_start;
  _Atomic bool done_failed;

  /* End of the data: epoch and write index where it ended (epoch UINT64_MAX: not yet). */
  _Atomic uint64_t end_epoch;
  _Atomic uint64_t end_index;

  _Atomic bool stop;

  /* Callback-thread state. */
  uint64_t synced_epoch; /* the epoch whose data the callback reads */
  bool failed;           /* that epoch's seek failed */
};

static void* worker_main(void* arg) {
  karaoke_stream* s = arg;
  uint64_t epoch = 0;
  bool idle = false; /* at the end of the data, or after a failed seek */
  while (!atomic_load(&s->stop)) {
    uint64_t requested = atomic_load(&s->seek_epoch);
    if (requested != epoch) {
      uint64_t frame = atomic_load(&s->seek_frame);
      bool ok = karaoke_decoder_seek(s->decoder, frame);
      epoch = requested;
      idle = !ok;
      atomic_store(&s->done_start, atomic_load(&s->write_index));
      atomic_store(&s->done_failed, !ok);
      atomic_store(&s->done_epoch, epoch);
      continue;
    }
    uint64_t write = atomic_load(&s->write_index);
    uint64_t free_frames = s->capacity - (write - atomic_load(&s->read_index));
    if (idle || free_frames < MIN_DECODE) {
      sem_wait(&s->wake);
      continue;
    }
    /* Up to the end of the ring in one piece; the next round wraps. */
    uint64_t offset = write & (s->capacity - 1);
    uint64_t count = s->capacity - offset;
    if (count > free_frames) count = free_frames;
    karaoke_read_status status;
    uint64_t got =
        karaoke_decoder_read(s->decoder, s->ring + offset * KARAOKE_CHANNELS, count, &status);
    atomic_store(&s->write_index, write + got);
    if (status != KARAOKE_READ_OK) {
      /* A damaged file ends where its readable data ends. */
      atomic_store(&s->end_index, write + got);
      atomic_store(&s->end_epoch, epoch);
      idle = true;
    }
  }
  return NULL;
}

karaoke_stream* karaoke_stream_create(karaoke_decoder* decoder, uint32_t capacity_frames) {
  uint64_t capacity = MIN_DECODE * 2;
  while (capacity < capacity_frames) capacity *= 2;
  karaoke_stream* s = calloc(1, sizeof *s);
  float* ring = malloc(sizeof(float) * KARAOKE_CHANNELS * capacity);
  if (!s || !ring || sem_init(&s->wake, 0, 0) != 0) {
    free(ring);
    free(s);
    karaoke_decoder_close(decoder);
    return NULL;
  }
  s->decoder = decoder;
  s->ring = ring;
  s->capacity = capacity;
  atomic_init(&s->write_index, 0);
  atomic_init(&s->read_index, 0);
  atomic_init(&s->seek_frame, 0);
  atomic_init(&s->seek_epoch, 0);
  atomic_init(&s->done_epoch, 0);
  atomic_init(&s->done_start, 0);
  atomic_init(&s->done_failed, false);
  atomic_init(&s->end_epoch, UINT64_MAX);
  atomic_init(&s->end_index, 0);
  atomic_init(&s->stop, false);
  if (pthread_create(&s->worker, NULL, worker_main, s) != 0) {
    sem_destroy(&s->wake);
    free(ring);
    free(s);
    karaoke_decoder_close(decoder);
    return NULL;
  }
  return s;
}

void karaoke_stream_destroy(karaoke_stream* s) {
  if (!s) return;
  atomic_store(&s->stop, true);
  sem_post(&s->wake);
  pthread_join(s->worker, NULL);
  sem_destroy(&s->wake);
  karaoke_decoder_close(s->decoder);
  free(s->ring);
  free(s);
}

static int stream_seek(void* context, uint64_t frame) {
  karaoke_stream* s = context;
  atomic_store(&s->seek_frame, frame);
  atomic_fetch_add(&s->seek_epoch, 1);
  sem_post(&s->wake);
  return 0;
}

static uint32_t stream_read(void* context, float* out, uint32_t frames,
                            karaoke_source_state* state) {
  karaoke_stream* s = context;
  *state = KARAOKE_SOURCE_OK;
  uint64_t wanted_epoch = atomic_load(&s->seek_epoch);
  if (s->synced_epoch != wanted_epoch) {
    if (atomic_load(&s->done_epoch) != wanted_epoch) return 0; /* seek still running */
    /* Everything before the seek's start is stale. */
    atomic_store(&s->read_index, atomic_load(&s->done_start));
    s->failed = atomic_load(&s->done_failed);
    s->synced_epoch = wanted_epoch;
    sem_post(&s->wake);
  }
  if (s->failed) {
    *state = KARAOKE_SOURCE_FAILED;
    return 0;
  }
  uint64_t read = atomic_load(&s->read_index);
  uint64_t available = atomic_load(&s->write_index) - read;
  uint64_t count = available < frames ? available : frames;
  uint64_t offset = read & (s->capacity - 1);
  uint64_t first = s->capacity - offset < count ? s->capacity - offset : count;
  memcpy(out, s->ring + offset * KARAOKE_CHANNELS, sizeof(float) * KARAOKE_CHANNELS * first);
  memcpy(out + first * KARAOKE_CHANNELS, s->ring,
         sizeof(float) * KARAOKE_CHANNELS * (count - first));
  if (count) {
    atomic_store(&s->read_index, read + count);
    sem_post(&s->wake);
  }
  if (count < frames && atomic_load(&s->end_epoch) == wanted_epoch &&
      atomic_load(&s->end_index) == read + count) {
    *state = KARAOKE_SOURCE_END;
  }
  return (uint32_t)count;
}

static const karaoke_source_ops stream_ops = {stream_seek, stream_read};

karaoke_source karaoke_stream_source(karaoke_stream* s) {
  karaoke_source source = {&stream_ops, s};
  return source;
}
