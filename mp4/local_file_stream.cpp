// The reader's stream over a local file: positioned reads with pread, so that seeking
// costs nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>

#include "mp4/mp4_file_stream.h"

namespace {

// The position lives here rather than in the descriptor, because every read passes it to pread
// explicitly.
struct LocalFile {
  int fd = -1;
  std::int64_t position = 0;
};

int OpenLocal(void* handle, void** stream) {
  const char* path = static_cast<const char*>(handle);
  if (!path || !stream) return MP4_ERR_ARGUMENT;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return MP4_FILE_ERR_READ;
  auto* file = new (std::nothrow) LocalFile;
  if (!file) {
    ::close(fd);
    return MP4_ERR_MEMORY;
  }
  file->fd = fd;
  *stream = file;
  return 0;
}

int CloseLocal(void* stream) {
  auto* file = static_cast<LocalFile*>(stream);
  if (!file) return MP4_ERR_ARGUMENT;
  ::close(file->fd);
  delete file;
  return 0;
}

// A short read at end of file still returns 0. Only a read error returns MP4_FILE_ERR_READ; *count
// then holds the bytes already read, but they are not added to the position.
int ReadLocal(void* stream, void* buffer, std::uint32_t* count) {
  auto* file = static_cast<LocalFile*>(stream);
  std::uint32_t got = 0;
  while (got < *count) {
    ssize_t n = ::pread(file->fd, static_cast<char*>(buffer) + got, *count - got, file->position + got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *count = got;
      return MP4_FILE_ERR_READ;
    }
    if (n == 0) break;
    got += static_cast<std::uint32_t>(n);
  }
  file->position += got;
  *count = got;
  return 0;
}

// Any origin other than MP4_SEEK_CUR counts from zero. A negative target or a sum above INT64_MAX
// fails and leaves the position unchanged.
int SeekLocal(void* stream, int origin, std::int64_t offset) {
  auto* file = static_cast<LocalFile*>(stream);
  std::int64_t base = origin == MP4_SEEK_CUR ? file->position : 0;
  if (offset < -base || (offset > 0 && base > INT64_MAX - offset)) return MP4_FILE_ERR_SEEK;
  file->position = base + offset;
  return 0;
}

int TellLocal(void* stream, std::int64_t* position) {
  *position = static_cast<LocalFile*>(stream)->position;
  return 0;
}

int SizeLocal(void* stream, std::int64_t* size) {
  struct stat info;
  if (::fstat(static_cast<LocalFile*>(stream)->fd, &info) != 0) {
    *size = -1;
    return MP4_FILE_ERR_READ;
  }
  *size = info.st_size;
  return 0;
}

}  // namespace

// Only stores the path pointer as the handle; the file is opened when desc->open is called, so the
// string must stay valid until then. The value-initialization zeroes the reserved words.
extern "C" void MP4LocalFileStream(const char* path, MP4StreamDesc* desc) {
  *desc = MP4StreamDesc{};
  desc->handle = const_cast<char*>(path);
  desc->isLocalFile = 1;
  desc->open = &OpenLocal;
  desc->close = &CloseLocal;
  desc->read = &ReadLocal;
  desc->seek = &SeekLocal;
  desc->tell = &TellLocal;
  desc->size = &SizeLocal;
}
