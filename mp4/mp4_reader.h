#pragma once
// The MP4 box reader: opens an ISO base media file (MP4, MOV, fragmented MP4) over a
// caller-supplied stream, lists its tracks, describes them and hands out their
// samples in decoding order.
#include "mp4/mp4_common.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MP4Spliter MP4Spliter;

enum {
  MP4_OPEN_ALL_TRACKS = 1,  // every track is indexed
  MP4_OPEN_VIDEO_ONLY = 2,  // streaming use: only video tracks are indexed
};

// Reader property: the decoder-specific configuration of a track (avcC, hvcC, the
// AudioSpecificConfig of esds, the ALAC cookie). Data: MP4TrackData with trackId set;
// data and length are filled (valid until close).
#define MP4_PROPERTY_DECODER_CONFIG 100

typedef struct MP4TrackEntry {
  uint32_t trackId;  // 1..count, in the order of the trak boxes
  uint32_t handler;  // MP4_HANDLER_*, or 0 for a track that cannot be used
} MP4TrackEntry;

typedef struct MP4TrackList {
  uint32_t count;
  const MP4TrackEntry* tracks;  // valid until the next track-list call or close
} MP4TrackList;

// Opens the stream in the given mode. *reader empty: a reader is created. A reader
// left in *reader by an earlier 0x81005 (or another error on a stream that is not a
// local file) goes on from where it stopped. On other errors *reader is cleared.
int MP4SpliterOpen(const MP4StreamDesc* stream, int mode, MP4Spliter** reader, int flag);

int MP4SpliterGetTrackList(MP4Spliter* reader, MP4TrackList* list);

// Fills MP4VideoDescription (32 bytes), MP4AudioDescription (36) or
// MP4TextDescription (32) by the track's handler.
int MP4SpliterGetTrackInfo(MP4Spliter* reader, uint32_t trackId, void* buffer, uint32_t bufferSize);

int MP4SpliterGetProperty(MP4Spliter* reader, uint32_t propertyId, void* data, uint32_t* size);

// Delivers the next sample of the track. 10 when the buffer is too small (info->size
// holds the size needed; the same sample comes next), 0x81002 after the last sample.
int MP4SpliterReadSample(MP4Spliter* reader, uint32_t trackId, void* buffer, uint32_t bufferSize,
                         MP4SampleInfo* info);

// Positions the track at *timeMs: flag 0 at the sample playing at that time, flag 1 at
// the sync sample at or before it. *timeMs receives the decoding time reached.
int MP4SpliterSeek(MP4Spliter* reader, uint32_t trackId, int32_t* timeMs, int flag);

// Closes the stream and releases the reader.
int MP4SpliterClose(MP4Spliter* reader);

#ifdef __cplusplus
}
#endif
