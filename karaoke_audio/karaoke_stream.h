#ifndef KARAOKE_STREAM_H
#define KARAOKE_STREAM_H

#include "karaoke_decoder.h"
#include "karaoke_source.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Decodes ahead on a worker thread into a single-producer, single-consumer
 * ring, so the audio callback never waits on file reads, FLAC decoding or
 * resampling. Seeks requested by the callback are carried out by the worker;
 * until it has, reads return nothing. */
typedef struct karaoke_stream karaoke_stream;

/* Takes ownership of decoder (also on failure) and starts the worker. */
karaoke_stream* karaoke_stream_create(karaoke_decoder* decoder, uint32_t capacity_frames);
/* Stops and joins the worker, then closes the decoder. */
void karaoke_stream_destroy(karaoke_stream* stream);

/* The callback's view of the stream. */
karaoke_source karaoke_stream_source(karaoke_stream* stream);

#ifdef __cplusplus
}
#endif

#endif
