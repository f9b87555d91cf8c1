// The buffered file stream: a file opened by mode number whose writes collect in a
// buffer; reading back flushes the buffer first, so reads see everything written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "mp4/mp4_file_stream.h"

// Keeps a descriptor and a logical position of its own. Reads and writes go through pread or
// pwrite at that position, so a seek only changes this field. When the buffer is not empty, it
// holds bytes not yet written to the file, and bufferStart is the file offset where they belong.
struct MP4BufferedFile {
  int fd = -1;
  bool readable = false;
  bool writable = false;
  bool append = false;
  std::int64_t position = 0;
  std::vector<std::uint8_t> buffer;  // bytes for [bufferStart, bufferStart + buffer.size())
  std::int64_t bufferStart = 0;
};

namespace {

// The most bytes the write buffer holds before a flush, and also the size from which a single
// write bypasses the buffer.
constexpr std::size_t kBufferSize = 1u << 20;

// Maps a mode number to open flags and records which operations the handle allows. Append modes
// get no O_APPEND; instead, MP4BufferedFileWrite moves to the file's size before each write.
int OpenFlags(int mode, bool* readable, bool* writable, bool* append) {
  *readable = *writable = *append = false;
  switch (mode) {
    case MP4_FILE_WRITE:
      *writable = true;
      return O_WRONLY | O_CREAT | O_TRUNC;
    case MP4_FILE_APPEND:
      *writable = *append = true;
      return O_WRONLY | O_CREAT;
    case MP4_FILE_READ_UPDATE:
      *readable = *writable = true;
      return O_RDWR;
    case MP4_FILE_WRITE_UPDATE:
      *readable = *writable = true;
      return O_RDWR | O_CREAT | O_TRUNC;
    case MP4_FILE_APPEND_UPDATE:
      *readable = *writable = *append = true;
      return O_RDWR | O_CREAT;
    default:  // 1 and every unknown number: "rb"
      *readable = true;
      return O_RDONLY;
  }
}

// Repeats pwrite until every byte is written, retrying on EINTR. A zero-byte result or any other
// error returns false, with part of the range possibly already written.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size, std::int64_t at) {
  while (size > 0) {
    ssize_t n = ::pwrite(fd, data, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    at += n;
  }
  return true;
}

// Returns -1 when fstat fails, which callers turn into a seek error.
std::int64_t FileSize(int fd) {
  struct stat info;
  return ::fstat(fd, &info) == 0 ? info.st_size : -1;
}

// Returns null on allocation failure and leaves closing fd to the caller, which both callers do.
MP4BufferedFile* Adopt(int fd, bool readable, bool writable, bool append) {
  auto* file = new (std::nothrow) MP4BufferedFile;
  if (!file) return nullptr;
  file->fd = fd;
  file->readable = readable;
  file->writable = writable;
  file->append = append;
  return file;
}

}  // namespace

extern "C" {

// A failing open is reported as a write error for every mode that writes, the update modes
// included, and as a read error otherwise. On success the handle owns the descriptor until
// MP4BufferedFileClose.
int MP4BufferedFileOpen(const char* path, int mode, MP4BufferedFile** file) {
  if (!path || !file) return MP4_ERR_ARGUMENT;
  bool readable, writable, append;
  int flags = OpenFlags(mode, &readable, &writable, &append);
  int fd = ::open(path, flags | O_CLOEXEC, 0666);
  if (fd < 0) return writable ? MP4_FILE_ERR_WRITE : MP4_FILE_ERR_READ;
  *file = Adopt(fd, readable, writable, append);
  if (!*file) {
    ::close(fd);
    return MP4_ERR_MEMORY;
  }
  return 0;
}

// The buffer is cleared even when the write fails, so a failed flush drops those bytes and a
// second flush returns 0.
int MP4BufferedFileFlush(MP4BufferedFile* file) {
  if (!file) return MP4_ERR_ARGUMENT;
  if (file->buffer.empty()) return 0;
  bool ok = WriteAll(file->fd, file->buffer.data(), file->buffer.size(), file->bufferStart);
  file->buffer.clear();
  return ok ? 0 : MP4_FILE_ERR_WRITE;
}

int MP4BufferedFileWrite(MP4BufferedFile* file, const void* data, std::uint32_t* count) {
  if (!file || !count || (*count > 0 && !data)) return MP4_ERR_ARGUMENT;
  if (!file->writable) return MP4_FILE_ERR_WRITE;
  // In append modes the buffer is flushed and the position moves to the current end of the file
  // before every write, so a seek before writing has no effect on where the bytes land.
  if (file->append) {
    int result = MP4BufferedFileFlush(file);
    if (result != 0) return result;
    file->position = FileSize(file->fd);
    if (file->position < 0) return MP4_FILE_ERR_SEEK;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::size_t size = *count;
  // The buffer is extended only when this write starts exactly where the buffered bytes end. After
  // a seek elsewhere, or when the total would pass kBufferSize, the buffer is flushed first. For
  // example, 1,048,000 buffered bytes plus a 1,000-byte write exceed 1,048,576, so the buffered
  // bytes go to disk and the 1,000 bytes start a new buffer.
  bool continues = !file->buffer.empty() && file->position == file->bufferStart + std::int64_t(file->buffer.size());
  if (!continues || file->buffer.size() + size > kBufferSize) {
    int result = MP4BufferedFileFlush(file);
    if (result != 0) {
      *count = 0;
      return result;
    }
  }
  // When size is at least kBufferSize, the check above has always flushed, so the buffer is empty
  // when this direct write happens.
  if (size >= kBufferSize) {  // large writes go straight to the file
    if (!WriteAll(file->fd, bytes, size, file->position)) {
      *count = 0;
      return MP4_FILE_ERR_WRITE;
    }
  } else {
    // A new buffer starts at the current position, and the reservation keeps later appends from
    // reallocating.
    if (file->buffer.empty()) {
      file->buffer.reserve(kBufferSize);
      file->bufferStart = file->position;
    }
    file->buffer.insert(file->buffer.end(), bytes, bytes + size);
  }
  // Both paths accept all the bytes, so *count is left as the caller gave it.
  file->position += static_cast<std::int64_t>(size);
  return 0;
}

int MP4BufferedFileRead(MP4BufferedFile* file, void* data, std::uint32_t* count) {
  if (!file || !count || (*count > 0 && !data)) return MP4_ERR_ARGUMENT;
  if (!file->readable) return MP4_FILE_ERR_READ;
  std::uint32_t want = *count;
  *count = 0;
  // Bytes still in the write buffer are read from it.
  std::int64_t bufferEnd = file->bufferStart + std::int64_t(file->buffer.size());
  // The buffer serves the request only when the whole request lies inside it. A read that only
  // partly overlaps it flushes and goes to the file.
  if (!file->buffer.empty() && file->position >= file->bufferStart && file->position + want <= bufferEnd) {
    std::memcpy(data, file->buffer.data() + (file->position - file->bufferStart), want);
    file->position += want;
    *count = want;
    return 0;
  }
  // Flushing before pread makes the file hold every byte written so far.
  int result = MP4BufferedFileFlush(file);
  if (result != 0) return result;
  std::uint32_t got = 0;
  // At end of file the loop stops early. The result is then MP4_FILE_ERR_READ, yet *count and the
  // position still reflect the bytes that were read.
  while (got < want) {
    ssize_t n = ::pread(file->fd, static_cast<char*>(data) + got, want - got, file->position + got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::uint32_t>(n);
  }
  file->position += got;
  *count = got;
  return got == want ? 0 : MP4_FILE_ERR_READ;
}

// Every origin other than MP4_SEEK_CUR counts from zero. The check rejects a negative target and a
// sum above INT64_MAX. For example, position 10 with offset -11 fails and leaves the position
// unchanged.
int MP4BufferedFileSeek(MP4BufferedFile* file, int origin, std::int64_t offset) {
  if (!file) return MP4_ERR_ARGUMENT;
  std::int64_t base = origin == MP4_SEEK_CUR ? file->position : 0;
  if (offset < -base || (offset > 0 && base > INT64_MAX - offset)) return MP4_FILE_ERR_SEEK;
  file->position = base + offset;
  return 0;
}

int MP4BufferedFileTell(MP4BufferedFile* file, std::int64_t* position) {
  if (!file || !position) return MP4_ERR_ARGUMENT;
  *position = file->position;
  return 0;
}

// Flushes, closes and frees even when the flush fails, so the handle is gone whatever the result.
// A flush error takes precedence over a close error.
int MP4BufferedFileClose(MP4BufferedFile* file) {
  if (!file) return MP4_ERR_ARGUMENT;
  int result = MP4BufferedFileFlush(file);
  if (::close(file->fd) != 0 && result == 0) result = MP4_FILE_ERR_WRITE;
  delete file;
  return result;
}

// Adapters with opaque handles: the handle given with these callbacks must be an MP4BufferedFile*.
static int CallbackWrite(void* h, const void* b, std::uint32_t* n) {
  return MP4BufferedFileWrite(static_cast<MP4BufferedFile*>(h), b, n);
}
static int CallbackRead(void* h, void* b, std::uint32_t* n) {
  return MP4BufferedFileRead(static_cast<MP4BufferedFile*>(h), b, n);
}
static int CallbackSeek(void* h, int o, std::int64_t off) {
  return MP4BufferedFileSeek(static_cast<MP4BufferedFile*>(h), o, off);
}
static int CallbackTell(void* h, std::int64_t* p) { return MP4BufferedFileTell(static_cast<MP4BufferedFile*>(h), p); }
static int CallbackFlush(void* h) { return MP4BufferedFileFlush(static_cast<MP4BufferedFile*>(h)); }

// Sets only these five entries of the table; the caller fills in the rest.
void MP4BufferedFileCallbacks(MP4OutputCallbacks* callbacks) {
  callbacks->write = &CallbackWrite;
  callbacks->read = &CallbackRead;
  callbacks->seek = &CallbackSeek;
  callbacks->tell = &CallbackTell;
  callbacks->flush = &CallbackFlush;
}

// With no folder given, TMPDIR is used, or /tmp when it is unset or empty. The resulting file is
// open for reading and writing, without append.
int MP4ScratchFileCreate(const char* folder, MP4BufferedFile** file) {
  if (!file) return MP4_ERR_ARGUMENT;
  std::string dir;
  if (folder && *folder) {
    dir = folder;
  } else {
    const char* tmp = std::getenv("TMPDIR");
    dir = tmp && *tmp ? tmp : "/tmp";
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // An unnamed file in the folder: nobody can plant a link under its name or open it.
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    // Filesystems without unnamed files: a fresh name created exclusively (never
    // through an existing link), removed at once.
    std::string name = dir + "/headerinfo-XXXXXX.dat";
    // The 4 tells mkostemps to keep the last four characters, ".dat", as a suffix and replace only
    // the X's.
    fd = ::mkostemps(name.data(), 4, O_CLOEXEC);
    if (fd < 0) return MP4_FILE_ERR_WRITE;
    ::unlink(name.c_str());
  }
  *file = Adopt(fd, true, true, false);
  if (!*file) {
    ::close(fd);
    return MP4_ERR_MEMORY;
  }
  return 0;
}

}  // extern "C"
