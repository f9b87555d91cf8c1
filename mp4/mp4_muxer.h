#pragma once
// The MP4 writer: turns compressed samples of several tracks into an ISO base media
// file. Media data is written as it arrives; the sample tables stay in memory in
// blocks of 1,000 entries, full blocks go to a scratch file, and the movie box is
// written when the file is finalised.
//
// One of the program's two MP4 writers, on purpose: this one writes what the program
// encodes itself, sample by sample (recordings of the view, reframed videos, remuxes),
// with a layout of its own (handler names, chunking, start codes kept or not) and
// tables that never grow in memory. The transcoder (engine/transcode/mp4_writer.h) copies and
// re-encodes other files' streams and needs FFmpeg's muxer for whatever codecs and
// edit lists those carry.
#include "mp4/mp4_common.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MP4Muxer MP4Muxer;
typedef struct MP4BufferedFile MP4BufferedFile;

// Output callbacks, all required. `read` reads back what was written; seek origins
// are MP4_SEEK_SET and MP4_SEEK_CUR; `flush` pushes buffered bytes to the file.
typedef struct MP4OutputCallbacks {
  int (*write)(void* handle, const void* buffer, uint32_t* count);
  int (*read)(void* handle, void* buffer, uint32_t* count);
  int (*seek)(void* handle, int origin, int64_t offset);
  int (*tell)(void* handle, int64_t* position);
  int (*flush)(void* handle);
} MP4OutputCallbacks;

typedef struct MP4OutputContext {
  void* output;              // handle given to the callbacks (required)
  MP4BufferedFile* scratch;  // the caller's scratch file (MP4ScratchFileCreate), or null
  const char* scratchFolder; // without a scratch file: where the writer makes its own
                             // (null = the system's temporary folder)
} MP4OutputContext;

// Property ids of MP4MuxerSetProperty.
enum {
  MP4_MUX_DECODER_CONFIG = 100,  // MP4TrackData: avcC/hvcC record, Annex-B parameter sets, or AudioSpecificConfig
  MP4_MUX_TIMES = 101,           // two uint32: creation and modification time
  MP4_MUX_START_CODES = 109,     // MP4TrackValue: 3 = 00 00 00 01, 2 = 00 00 01 start codes
  MP4_MUX_SAMPLES_PER_CHUNK = 202,  // MP4TrackValue
  MP4_MUX_MOOV_FIRST = 203,      // uint32: 0 = moov after the media data, other = before
  MP4_MUX_BRAND = 204,           // uint32: major brand of ftyp
  MP4_MUX_SCRATCH = 205,         // MP4BufferedFile*: the scratch file
  MP4_MUX_SETTING = 206,         // uint32: stored, not used
  MP4_MUX_EXTRA_DURATION = 207,  // MP4TrackValue: milliseconds added to the track's duration
  MP4_MUX_ROTATION = 406,        // MP4TrackValue: 0, 90, 180 or 270 degrees
  MP4_MUX_HANDLER_NAME = 431,    // MP4TrackData: handler name
  MP4_MUX_USER_DATA = 432,       // MP4DataBlock: payload of the movie's udta box
};

int MP4MuxerCreate(const MP4OutputCallbacks* callbacks, const MP4OutputContext* context, MP4Muxer** muxer);

// handler: MP4_HANDLER_VIDEO with an MP4VideoDescription, MP4_HANDLER_SOUND with an
// MP4AudioDescription, MP4_HANDLER_TEXT with an MP4TextDescription. Ids count from 1.
int MP4MuxerAddTrack(MP4Muxer* muxer, uint32_t handler, const void* description, uint32_t size,
                     uint32_t* trackId);

int MP4MuxerSetProperty(MP4Muxer* muxer, uint32_t propertyId, const void* data, uint32_t size);

// Writes one sample; info->size bytes at data, times in milliseconds.
int MP4MuxerWriteSample(MP4Muxer* muxer, uint32_t trackId, const void* data, const MP4SampleInfo* info);

// Flushes pending samples, writes the movie box, patches the mdat header and frees
// the writer (also when it fails).
int MP4MuxerFinalize(MP4Muxer* muxer);

// Frees the writer without finishing the file (its mdat header keeps size 0).
void MP4MuxerDestroy(MP4Muxer* muxer);

#ifdef __cplusplus
}
#endif
