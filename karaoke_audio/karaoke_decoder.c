/*
 * Decodes a FLAC file to interleaved float frames, straight from libsndfile or, when the requested
 * rate differs from the file's, through a libsamplerate linear converter. Whether a resampler was
 * made at open decides the path of each read. On the resampled path, one counter in file frames
 * and one in output frames fix where the output must end. A successful seek sets both and clears
 * the end flags, so reading can go on after the end.
 */
#include "karaoke_decoder.h"

#include <samplerate.h>
#include <sndfile.h>
#include <stdlib.h>
#include <string.h>

/* Input frames pulled from the file per resampler step. */
enum { INPUT_CHUNK = 4096 };

struct karaoke_decoder {
  char* path;
  SNDFILE* file; /* null after a failed recovery: every read fails */
  uint32_t file_rate;
  uint32_t out_rate;
  sf_count_t file_frames; /* SF_COUNT_MAX when the header gives no length */
  /* Resampling only (file_rate != out_rate). */
  SRC_STATE* resampler;
  float* input;
  long input_len;
  long input_used;
  uint64_t input_pos;  /* next file frame */
  uint64_t output_pos; /* next output frame */
  bool input_done;
  bool input_failed;
  bool flushed;
};

/* The product is taken in 128 bits because frames times rate can exceed 64. For 1000 frames from
   48000 to 44100 the exact value is 918.75, so the result is 919. */
static uint64_t frames_at_rate(uint64_t frames, uint32_t from, uint32_t to) {
  /* Rounded up, so the last partial input period still gets an output frame. */
  return (uint64_t)(((unsigned __int128)frames * to + from - 1) / from);
}

karaoke_decoder* karaoke_decoder_open(const char* path, uint32_t rate) {
  SF_INFO info;
  memset(&info, 0, sizeof info);
  SNDFILE* file = sf_open(path, SFM_READ, &info);
  if (!file) return NULL;
  if ((info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_FLAC || info.channels != KARAOKE_CHANNELS ||
      info.samplerate <= 0) {
    sf_close(file);
    return NULL;
  }
  /* Zeroed so that karaoke_decoder_close can also release a half-built decoder, whose resampler or
     input may still be null. */
  karaoke_decoder* d = calloc(1, sizeof *d);
  if (!d) {
    sf_close(file);
    return NULL;
  }
  /* Kept because karaoke_decoder_seek may have to open the file again. */
  d->path = strdup(path);
  if (!d->path) {
    sf_close(file);
    free(d);
    return NULL;
  }
  d->file = file;
  d->file_rate = (uint32_t)info.samplerate;
  d->out_rate = rate ? rate : d->file_rate;
  d->file_frames = info.frames;
  if (d->out_rate != d->file_rate) {
    if (!src_is_valid_ratio((double)d->out_rate / d->file_rate)) {
      karaoke_decoder_close(d);
      return NULL;
    }
    int error = 0;
    d->resampler = src_new(SRC_LINEAR, KARAOKE_CHANNELS, &error);
    d->input = malloc(sizeof(float) * KARAOKE_CHANNELS * INPUT_CHUNK);
    if (!d->resampler || !d->input) {
      karaoke_decoder_close(d);
      return NULL;
    }
  }
  return d;
}

void karaoke_decoder_close(karaoke_decoder* d) {
  if (!d) return;
  if (d->resampler) src_delete(d->resampler);
  free(d->input);
  if (d->file) sf_close(d->file);
  free(d->path);
  free(d);
}

uint32_t karaoke_decoder_rate(const karaoke_decoder* d) { return d->out_rate; }

bool karaoke_decoder_length(const karaoke_decoder* d, uint64_t* frames) {
  if (d->file_frames < 0 || d->file_frames == SF_COUNT_MAX) return false;
  *frames = frames_at_rate((uint64_t)d->file_frames, d->file_rate, d->out_rate);
  return true;
}

static uint64_t read_direct(karaoke_decoder* d, float* out, uint64_t frames,
                            karaoke_read_status* status) {
  sf_count_t got = sf_readf_float(d->file, out, (sf_count_t)frames);
  if (got < 0) got = 0;
  /* A request met in full leaves the status OK even if it took the last frame; the next read then
     returns 0 and reports the end. */
  if ((uint64_t)got < frames) {
    *status = sf_error(d->file) != SF_ERR_NO_ERROR ? KARAOKE_READ_ERROR : KARAOKE_READ_END;
  }
  return (uint64_t)got;
}

static uint64_t read_resampled(karaoke_decoder* d, float* out, uint64_t frames,
                               karaoke_read_status* status) {
  uint64_t done = 0;
  while (done < frames && !d->flushed) {
    if (d->input_used == d->input_len && !d->input_done) {
      sf_count_t got = sf_readf_float(d->file, d->input, INPUT_CHUNK);
      if (got <= 0) {
        d->input_done = true;
        d->input_failed = sf_error(d->file) != SF_ERR_NO_ERROR;
        got = 0;
      }
      d->input_len = (long)got;
      d->input_used = 0;
      d->input_pos += (uint64_t)got;
    }
    uint64_t want = frames - done;
    SRC_DATA step = {
        .data_in = d->input + (size_t)d->input_used * KARAOKE_CHANNELS,
        .data_out = out + done * KARAOKE_CHANNELS,
        .input_frames = d->input_len - d->input_used,
        .output_frames = want > INPUT_CHUNK * 8 ? INPUT_CHUNK * 8 : (long)want,
        .end_of_input = d->input_done,
        .src_ratio = (double)d->out_rate / d->file_rate,
    };
    /* Once input_done is set this runs with no input and end_of_input true, which makes the
       resampler hand out the frames it still holds. */
    if (src_process(d->resampler, &step) != 0) {
      d->input_failed = true;
      d->input_done = true;
      d->flushed = true;
      break;
    }
    d->input_used += step.input_frames_used;
    done += (uint64_t)step.output_frames_gen;
    /* Drained only when a step neither takes nor gives a frame; input_done alone is not enough, as
       the tail may need several steps. */
    if (d->input_done && step.output_frames_gen == 0 && step.input_frames_used == 0) {
      d->flushed = true;
    }
  }
  uint64_t produced_end = d->output_pos + done;
  if (d->input_done) {
    /* Hold the output to exactly the length the input stands for: trim what the
     * resampler's tail adds, pad what it leaves short. */
    uint64_t end = frames_at_rate(d->input_pos, d->file_rate, d->out_rate);
    if (produced_end > end) {
      done = end > d->output_pos ? end - d->output_pos : 0;
      d->flushed = true;
    } else if (d->flushed && produced_end < end) {
      /* The padding may not fit into this call. flushed stays set, so the next call skips the loop
         and goes on padding from output_pos. */
      uint64_t pad = end - produced_end;
      if (pad > frames - done) pad = frames - done;
      memset(out + done * KARAOKE_CHANNELS, 0, sizeof(float) * KARAOKE_CHANNELS * pad);
      done += pad;
    }
    /* Even a decoding error is reported only once the output due for the input read so far has
       been delivered. */
    if (d->flushed && d->output_pos + done >= end) {
      *status = d->input_failed ? KARAOKE_READ_ERROR : KARAOKE_READ_END;
    }
  }
  d->output_pos += done;
  return done;
}

uint64_t karaoke_decoder_read(karaoke_decoder* d, float* out, uint64_t frames,
                              karaoke_read_status* status) {
  *status = KARAOKE_READ_OK;
  if (!d->file) {
    *status = KARAOKE_READ_ERROR;
    return 0;
  }
  if (frames == 0) return 0;
  return d->resampler ? read_resampled(d, out, frames, status)
                      : read_direct(d, out, frames, status);
}

/* Both positions must name the same moment, because read_resampled derives the end from input_pos
   and compares it with output_pos. Equal input_len and input_used force a refill, and src_reset
   drops what the resampler held from before the jump. */
static void restart(karaoke_decoder* d, uint64_t input_frame, uint64_t output_frame) {
  if (d->resampler) src_reset(d->resampler);
  d->input_len = d->input_used = 0;
  d->input_pos = input_frame;
  d->output_pos = output_frame;
  d->input_done = d->input_failed = d->flushed = false;
}

bool karaoke_decoder_seek(karaoke_decoder* d, uint64_t frame) {
  if (!d->file) return false;
  /* Rounded down to a whole file frame: from 48000 to 44100, output frame 100 falls at 108.8 and
     so reads from file frame 108. */
  uint64_t input_frame = d->resampler ? frame * d->file_rate / d->out_rate : frame;
  if (sf_seek(d->file, (sf_count_t)input_frame, SEEK_SET) >= 0) {
    restart(d, input_frame, frame);
    return true;
  }
  /* A failed seek can leave the FLAC decoder unusable; start over from the
   * beginning so a later seek into readable data still works. */
  sf_close(d->file);
  SF_INFO info;
  memset(&info, 0, sizeof info);
  d->file = sf_open(d->path, SFM_READ, &info);
  /* The path may now lead to a different file, while the buffer layout and the ratio rely on the
     channel count and rate found at open. */
  if (d->file && (info.channels != KARAOKE_CHANNELS || info.samplerate != (int)d->file_rate)) {
    sf_close(d->file);
    d->file = NULL;
  }
  restart(d, 0, 0);
  return false;
}
