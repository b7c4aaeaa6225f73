#ifndef KARAOKE_DECODER_H
#define KARAOKE_DECODER_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A four-channel FLAC file decoded to interleaved 32-bit float frames at a
 * chosen rate (linear resampling when it differs from the file's). Not
 * real-time safe: reads the file and may block. One thread at a time. */
typedef struct karaoke_decoder karaoke_decoder;

enum { KARAOKE_CHANNELS = 4 };

typedef enum karaoke_read_status {
  KARAOKE_READ_OK,    /* more data may follow */
  KARAOKE_READ_END,   /* the data ended cleanly */
  KARAOKE_READ_ERROR, /* the file is damaged or could not be read */
} karaoke_read_status;

/* Opens path (already checked as UTF-8) at rate (0: the file's own). Null when
 * the file cannot be opened, is not FLAC, has other than four channels, or the
 * rate is beyond what the resampler can reach from the file's. */
karaoke_decoder* karaoke_decoder_open(const char* path, uint32_t rate);
void karaoke_decoder_close(karaoke_decoder* decoder);

uint32_t karaoke_decoder_rate(const karaoke_decoder* decoder);

/* Total length in output frames; false when the file does not state it. */
bool karaoke_decoder_length(const karaoke_decoder* decoder, uint64_t* frames);

/* Reads up to frames frames into out (4 floats each) and returns how many it
 * read. *status tells whether the data ended or failed; frames read before the
 * end still count. After the end, the output holds exactly
 * ceil(input frames × output rate ÷ input rate) frames. */
uint64_t karaoke_decoder_read(karaoke_decoder* decoder, float* out, uint64_t frames,
                              karaoke_read_status* status);

/* Moves to output frame frame; false when the file cannot go there. */
bool karaoke_decoder_seek(karaoke_decoder* decoder, uint64_t frame);

#ifdef __cplusplus
}
#endif

#endif
