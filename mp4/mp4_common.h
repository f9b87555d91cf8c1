#pragma once
// Records, codes and the stream descriptor shared by the MP4 reader and writer.
// The library is C-style: opaque handles, plain records, integer return codes.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Return codes of every library call.
enum {
  MP4_OK = 0,
  MP4_ERR_ARGUMENT = 2,          // bad argument, unknown or unusable track
  MP4_ERR_MEMORY = 4,            // out of memory
  MP4_ERR_DESC_BUFFER = 9,       // description or property buffer too small
  MP4_ERR_SAMPLE_BUFFER = 10,    // sample buffer too small; the size field holds the size needed
  MP4_ERR_STREAM_END = 0x1005,   // end of data inside the stream layer
  MP4_ERR_BOX_CUT = 0x3005,      // the stream ended inside a box
  MP4_ERR_FORMAT = 0x81001,      // no moov, no usable track, an expected box missing
  MP4_ERR_NO_MORE = 0x81002,     // no more samples or fragments
  MP4_ERR_MOOV_LATER = 0x81005,  // the moov lies after the media data: open again later
};

// Codes of the buffered file stream (4101 is the same number as 0x1005).
enum {
  MP4_FILE_ERR_SEEK = 4101,
  MP4_FILE_ERR_READ = 4102,
  MP4_FILE_ERR_WRITE = 4103,
};

// Four-character codes as big-endian numbers: MP4_FOURCC('m','o','o','v') == 0x6D6F6F76.
#define MP4_FOURCC(a, b, c, d) \
  (((uint32_t)(uint8_t)(a) << 24) | ((uint32_t)(uint8_t)(b) << 16) | ((uint32_t)(uint8_t)(c) << 8) | (uint32_t)(uint8_t)(d))

#define MP4_HANDLER_VIDEO MP4_FOURCC('v', 'i', 'd', 'e')
#define MP4_HANDLER_SOUND MP4_FOURCC('s', 'o', 'u', 'n')
#define MP4_HANDLER_TEXT MP4_FOURCC('t', 'e', 'x', 't')

// Seek origins of the stream callbacks.
enum { MP4_SEEK_SET = 0, MP4_SEEK_CUR = 2 };

// A caller-supplied input stream. `open` turns `handle` into the stream handle that
// the other callbacks receive. `read` sets *count to the bytes actually read (fewer
// at the end of the data). `size` reports UINT64 all ones (-1) when unknown. Every
// callback returns 0 on success or a non-zero code.
typedef struct MP4StreamDesc {
  void* handle;
  uint32_t isLocalFile;  // 1 when the stream is a local file
  int (*open)(void* handle, void** stream);
  int (*close)(void* stream);
  int (*read)(void* stream, void* buffer, uint32_t* count);
  int (*seek)(void* stream, int origin, int64_t offset);
  int (*tell)(void* stream, int64_t* position);
  int (*size)(void* stream, int64_t* size);
  uintptr_t reserved[3];  // 0
} MP4StreamDesc;

// One sample, as the reader delivers it and the writer takes it. Times in milliseconds.
typedef struct MP4SampleInfo {
  uint32_t size;
  int32_t decodeTime;
  int32_t presentTime;
  uint32_t duration;
  uint32_t reserved1;
  uint32_t keyFrame;  // 1 for a sync sample
  uint32_t reserved2;
} MP4SampleInfo;

// Video track description (eight words).
typedef struct MP4VideoDescription {
  uint32_t codec;          // four-character code of the sample entry
  uint32_t durationMs;
  uint32_t width;
  uint32_t height;
  float frameRate;
  uint32_t bitRate;        // bit/s
  uint32_t maxSampleSize;  // a buffer of this size holds every sample
  uint32_t reserved;
} MP4VideoDescription;

// Audio track description (nine words).
typedef struct MP4AudioDescription {
  uint32_t codec;
  uint32_t durationMs;
  uint32_t channels;
  uint32_t sampleRate;
  uint32_t zero;
  uint32_t sampleBits;
  uint32_t bitRate;
  uint32_t maxSampleSize;
  uint32_t reserved;
} MP4AudioDescription;

// Text track description (eight words): the default text box of the sample entry.
typedef struct MP4TextDescription {
  uint32_t codec;
  uint32_t durationMs;
  uint32_t boxTop;
  uint32_t boxLeft;
  uint32_t boxBottom;
  uint32_t boxRight;
  uint32_t displayFlags;
  uint32_t reserved;
} MP4TextDescription;

// Property record "track id, pointer, length" (reader property 100, writer 100 and 431).
typedef struct MP4TrackData {
  uint32_t trackId;
  const void* data;
  uint32_t length;
} MP4TrackData;

// Property record "track id, value" (writer 109, 202, 207, 406).
typedef struct MP4TrackValue {
  uint32_t trackId;
  uint32_t value;
} MP4TrackValue;

// Property record "pointer, length" (writer 432).
typedef struct MP4DataBlock {
  const void* data;
  uint32_t length;
} MP4DataBlock;

// A short English description of a return code, for messages.
const char* MP4ErrorText(int code);

// Where the library sends its diagnostic lines. By default they are debug lines of
// the program's log (standard error, when debug lines are asked for); null drops them.
typedef void (*MP4LogFunction)(const char* line);
void MP4SetLogFunction(MP4LogFunction function);

#ifdef __cplusplus
}
#endif
