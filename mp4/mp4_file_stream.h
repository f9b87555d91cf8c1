#pragma once
// The library's file streams: a read-only local-file stream for the reader, the
// buffered file stream (opened by mode number) for the writer's output, and the
// writer's scratch file.
#include "mp4/mp4_common.h"
#include "mp4/mp4_muxer.h"

#ifdef __cplusplus
extern "C" {
#endif

// Fills a reader stream descriptor for a local file. The path is opened read-only
// when the reader opens the stream; it must stay valid until then.
void MP4LocalFileStream(const char* path, MP4StreamDesc* desc);

// Buffered file stream. Modes: 1 "rb", 2 "wb", 3 "ab", 4 "rb+", 5 "wb+", 6 "ab+";
// any other number means 1. Writes go through a buffer that reads also consult.
typedef struct MP4BufferedFile MP4BufferedFile;

enum {
  MP4_FILE_READ = 1,
  MP4_FILE_WRITE = 2,
  MP4_FILE_APPEND = 3,
  MP4_FILE_READ_UPDATE = 4,
  MP4_FILE_WRITE_UPDATE = 5,
  MP4_FILE_APPEND_UPDATE = 6,
};

int MP4BufferedFileOpen(const char* path, int mode, MP4BufferedFile** file);
int MP4BufferedFileWrite(MP4BufferedFile* file, const void* buffer, uint32_t* count);
int MP4BufferedFileRead(MP4BufferedFile* file, void* buffer, uint32_t* count);
int MP4BufferedFileSeek(MP4BufferedFile* file, int origin, int64_t offset);
int MP4BufferedFileTell(MP4BufferedFile* file, int64_t* position);
int MP4BufferedFileFlush(MP4BufferedFile* file);
// Flushes, closes and frees; the flush result is returned.
int MP4BufferedFileClose(MP4BufferedFile* file);

// The writer's output callbacks over a buffered file (handle = the file).
void MP4BufferedFileCallbacks(MP4OutputCallbacks* callbacks);

// Creates a scratch file in `folder` (a folder path; null or "" = the system's
// temporary folder). It is created exclusively with a name nobody else can hold and
// never through a planted link, and it is removed at once: it has no name while it is
// used and its space is freed when it is closed, whatever happened in between.
int MP4ScratchFileCreate(const char* folder, MP4BufferedFile** file);

#ifdef __cplusplus
}
#endif
