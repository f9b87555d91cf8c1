/*
 * Writes an MP4 through FFmpeg's muxer and ends with the finished movie box at the front of the
 * file. Create opens the file and hooks the File layer in as the muxer's I/O, and File::Write
 * places every byte written after ftyp `gap` bytes further on, so the muxer never sees the room.
 * Start, Write and Finish must come in that order. Finish reads the movie box back from the file's
 * end, moves its offsets and adds the XML box, then either drops it into the room or moves the
 * media data up behind it. A failed write is kept in File, and Code turns later muxer errors into
 * kWriteFailed.
 */
#include "engine/transcode/mp4_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libavutil/spherical.h>
#include <libavutil/stereo3d.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/transcode/moov_edit.h"
#include "engine/transcode/transcode_result.h"
#include "platform/log/log.h"

namespace kv::transcode {

namespace {
constexpr char kLog[] = "transcode";
constexpr int kIoBufferBytes = 256 << 10;

std::uint64_t ReadBe(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}
}  // namespace

// The file layer under the muxer. The muxer sees a plain file; underneath, every byte
// from the end of the ftyp box on lies `gap` bytes further on, which leaves the room
// for the movie box.
struct Mp4Writer::File {
  int fd = -1;
  std::int64_t pos = 0;     // the muxer's position
  std::int64_t size = 0;    // the muxer's file size
  std::int64_t gapAt = -1;  // where the room starts in the muxer's view (the end of ftyp); -1 not known yet
  std::int64_t gap = 0;     // bytes of room
  // The room asked for by Create; it becomes gap only when the first write begins with an ftyp
  // box.
  std::int64_t reserve = 0;
  int error = 0;            // errno of the first failed write

  // Maps a position in the muxer's view to the file. Example: with a 32-byte ftyp and 100000 bytes
  // of room, muxer byte 31 stays at 31 and muxer byte 32 lands at 100032.
  std::int64_t FileOffset(std::int64_t v) const { return gapAt >= 0 && v >= gapAt ? v + gap : v; }

  bool PutAt(std::int64_t offset, const std::uint8_t* data, std::size_t n) {
    while (n > 0) {
      const ssize_t w = ::pwrite(fd, data, n, offset);
      if (w < 0 && errno == EINTR) continue;
      // A write of 0 bytes counts as a full disk (ENOSPC). Only the first error is kept, and Write
      // refuses all later data with it.
      if (w <= 0) {
        if (!error) error = w < 0 ? errno : ENOSPC;
        return false;
      }
      data += w;
      n -= static_cast<std::size_t>(w);
      offset += w;
    }
    return true;
  }

  bool GetAt(std::int64_t offset, std::uint8_t* data, std::size_t n) const {
    while (n > 0) {
      const ssize_t r = ::pread(fd, data, n, offset);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      data += r;
      n -= static_cast<std::size_t>(r);
      offset += r;
    }
    return true;
  }

  static int Write(void* opaque, std::uint8_t* data, int n) {
    File* f = static_cast<File*>(opaque);
    if (f->error) return AVERROR(f->error);
    // The room is fixed once, on the first write, and gapAt is the ftyp box's size taken from its
    // own header. Any other first write sets gapAt and gap to 0, and the file is then written
    // without room.
    if (f->gapAt < 0) {
      // The first bytes are the ftyp box: the room goes right behind it.
      const bool ftyp = f->pos == 0 && n >= 8 && std::memcmp(data + 4, "ftyp", 4) == 0;
      f->gapAt = ftyp ? static_cast<std::int64_t>(ReadBe(data, 4)) : 0;
      f->gap = ftyp ? f->reserve : 0;
    }
    const std::int64_t end = f->pos + n;
    std::int64_t at = f->pos;
    const std::uint8_t* p = data;
    // A buffer that crosses gapAt is split: the part before gapAt goes to the same offset, and the
    // rest goes past the room.
    if (at < f->gapAt) {
      const std::int64_t head = std::min(end, f->gapAt) - at;
      if (!f->PutAt(at, p, static_cast<std::size_t>(head))) return AVERROR(f->error);
      at += head;
      p += head;
    }
    if (at < end && !f->PutAt(f->FileOffset(at), p, static_cast<std::size_t>(end - at))) return AVERROR(f->error);
    f->pos = end;
    f->size = std::max(f->size, end);
    return n;
  }

  static std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
    File* f = static_cast<File*>(opaque);
    if (whence & AVSEEK_SIZE) return f->size;
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET: break;
      case SEEK_CUR: offset += f->pos; break;
      case SEEK_END: offset += f->size; break;
      default: return AVERROR(EINVAL);
    }
    if (offset < 0) return AVERROR(EINVAL);
    f->pos = offset;
    return offset;
  }
};

Mp4Writer::Mp4Writer() = default;
Mp4Writer::~Mp4Writer() { Abandon(false); }

std::uint32_t Mp4Writer::SampleEntryTag(AVCodecID codec) {
  return codec == AV_CODEC_ID_HEVC ? MKTAG('h', 'v', 'c', '1') : 0;
}

// Example: 10000 samples ask for 16384 + 480000 = 496384 bytes.
std::int64_t Mp4Writer::ReserveFor(std::int64_t samples) { return 16 * 1024 + 48 * std::max<std::int64_t>(samples, 0); }

bool Mp4Writer::WriteFailed() const { return file_ && file_->error != 0; }

TranscodeResult Mp4Writer::Code(int averror) const {
  // A failed file write is reported ahead of the muxer's own error, since the muxer only sees the
  // AVERROR the file layer handed it.
  if (WriteFailed()) {
    KV_LOG_ERROR(kLog, "writing %s failed: %s", path_.c_str(), std::strerror(file_->error));
    return TranscodeResult::kWriteFailed;
  }
  if (averror == AVERROR(ENOMEM)) return TranscodeResult::kNoMemory;
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(averror, text, sizeof text);
  KV_LOG_ERROR(kLog, "the MP4 muxer refused the data for %s: %s", path_.c_str(), text);
  return TranscodeResult::kInputUnreadable;
}

TranscodeResult Mp4Writer::Create(const std::string& path, const std::vector<std::string>& inputs,
                                  std::int64_t reserveBytes) {
  path_ = path;
  struct stat out{};
  // Inputs are compared by device and inode, so a link or another path to the same file is caught
  // before O_TRUNC would empty it.
  if (::stat(path.c_str(), &out) == 0) {
    if (!S_ISREG(out.st_mode)) {
      KV_LOG_ERROR(kLog, "the output %s exists and is not a regular file", path.c_str());
      return TranscodeResult::kOutputFailed;
    }
    for (const std::string& input : inputs) {
      struct stat in{};
      if (::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
        KV_LOG_ERROR(kLog, "the output %s is the input %s", path.c_str(), input.c_str());
        return TranscodeResult::kOutputFailed;
      }
    }
  }
  auto file = std::make_unique<File>();
  file->reserve = std::max<std::int64_t>(reserveBytes, 0);
  file->fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (file->fd < 0) {
    KV_LOG_ERROR(kLog, "cannot create %s: %s", path.c_str(), std::strerror(errno));
    return TranscodeResult::kOutputFailed;
  }
  // file_ is set before the next steps so that Abandon(true) can close and delete the file just
  // created.
  file_ = std::move(file);
  if (avformat_alloc_output_context2(&format_, nullptr, "mp4", nullptr) < 0 || !format_) {
    Abandon(true);
    return TranscodeResult::kNoMemory;
  }
  std::uint8_t* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
  AVIOContext* io = buffer ? avio_alloc_context(buffer, kIoBufferBytes, 1, file_.get(), nullptr, &File::Write, &File::Seek)
                           : nullptr;
  if (!io) {
    av_free(buffer);
    Abandon(true);
    return TranscodeResult::kNoMemory;
  }
  format_->pb = io;
  // With custom I/O the context does not close pb itself; Abandon frees it and its buffer.
  format_->flags |= AVFMT_FLAG_CUSTOM_IO;
  // The spherical sv3d and st3d boxes are written only at this compliance level.
  format_->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
  return TranscodeResult::kOk;
}

AVStream* Mp4Writer::NewStream() { return format_ ? avformat_new_stream(format_, nullptr) : nullptr; }

bool Mp4Writer::MarkSpherical(AVStream* video, const std::uint8_t* mapping, std::size_t mappingSize,
                              const std::uint8_t* stereo, std::size_t stereoSize) {
  // Side data the stream takes over: a copy of what is given, or the defaults.
  auto add = [&](AVPacketSideDataType type, std::uint8_t* data, std::size_t size) {
    if (!data) return false;
    if (av_stream_add_side_data(video, type, data, size) < 0) {
      av_free(data);
      return false;
    }
    return true;
  };
  auto copy = [](const std::uint8_t* data, std::size_t size) {
    std::uint8_t* c = static_cast<std::uint8_t*>(av_malloc(size));
    if (c) std::memcpy(c, data, size);
    return c;
  };
  // A given mapping or stereo block smaller than FFmpeg's struct is ignored, and the default is
  // used.
  if (mapping && mappingSize >= sizeof(AVSphericalMapping)) {
    if (!add(AV_PKT_DATA_SPHERICAL, copy(mapping, mappingSize), mappingSize)) return false;
  } else {
    std::size_t size = 0;
    AVSphericalMapping* m = av_spherical_alloc(&size);
    if (m) m->projection = AV_SPHERICAL_EQUIRECTANGULAR;
    if (!add(AV_PKT_DATA_SPHERICAL, reinterpret_cast<std::uint8_t*>(m), size)) return false;
  }
  if (stereo && stereoSize >= sizeof(AVStereo3D)) return add(AV_PKT_DATA_STEREO3D, copy(stereo, stereoSize), stereoSize);
  AVStereo3D* s = av_stereo3d_alloc();
  if (s) s->type = AV_STEREO3D_2D;
  return add(AV_PKT_DATA_STEREO3D, reinterpret_cast<std::uint8_t*>(s), sizeof(AVStereo3D));
}

TranscodeResult Mp4Writer::Start() {
  if (!format_) return TranscodeResult::kOutputFailed;
  const int r = avformat_write_header(format_, nullptr);
  if (r < 0) return Code(r);
  started_ = true;
  return TranscodeResult::kOk;
}

TranscodeResult Mp4Writer::Write(AVPacket* packet) {
  const int r = av_interleaved_write_frame(format_, packet);
  return r < 0 ? Code(r) : TranscodeResult::kOk;
}

TranscodeResult Mp4Writer::Finish(const std::vector<std::uint8_t>& xmlBox) {
  if (!started_) return TranscodeResult::kOutputFailed;
  int r = av_write_trailer(format_);
  started_ = false;
  if (r < 0) return Code(r);
  avio_flush(format_->pb);
  if (WriteFailed()) return Code(0);
  File& f = *file_;

  // Find the movie box: the muxer wrote ftyp, then (past the room) wide, mdat and moov.
  std::int64_t at = f.FileOffset(std::max<std::int64_t>(f.gapAt, 0));
  const std::int64_t fileEnd = f.FileOffset(f.size);
  std::int64_t moovAt = -1, moovSize = 0;
  // The walk starts past the room, at the first box the muxer wrote after ftyp, and steps box by
  // box. Size 1 means a 64-bit size follows, and size 0 runs to the end. It stops at the first box
  // whose size cannot be.
  while (at + 8 <= fileEnd) {
    std::uint8_t header[16];
    if (!f.GetAt(at, header, 8)) break;
    std::uint64_t size = ReadBe(header, 4);
    if (size == 1) {
      if (!f.GetAt(at + 8, header + 8, 8)) break;
      size = ReadBe(header + 8, 8);
    } else if (size == 0) {
      size = static_cast<std::uint64_t>(fileEnd - at);
    }
      if (size < 8 || static_cast<std::int64_t>(size) > fileEnd - at) break;
    if (std::memcmp(header + 4, "moov", 4) == 0) {
      moovAt = at;
      moovSize = static_cast<std::int64_t>(size);
    }
    at += static_cast<std::int64_t>(size);
  }
  // The movie box must be the last box, end exactly at the file's end and take at most 256 MiB;
  // otherwise Finish fails before changing the file.
  if (moovAt < 0 || moovAt + moovSize != fileEnd || moovSize > (256 << 20)) {
    KV_LOG_ERROR(kLog, "cannot find the movie box the muxer wrote into %s", path_.c_str());
    return TranscodeResult::kWriteFailed;
  }
  std::vector<std::uint8_t> moov(static_cast<std::size_t>(moovSize));
  if (!f.GetAt(moovAt, moov.data(), moov.size())) return TranscodeResult::kWriteFailed;

  // The media data as it lies now: from the room's end to the movie box.
  const std::int64_t front = std::max<std::int64_t>(f.gapAt, 0);
  // dataStart and moovAt are real file offsets, and dataBytes covers everything between the room
  // and the movie box.
  const std::int64_t dataStart = front + f.gap, dataBytes = moovAt - dataStart;
  std::vector<std::uint8_t> edited;
  std::string error;
  MoovEdit edit;
  edit.videoTrakBox = xmlBox;
  // In the muxer's view the data started at front; in the file it lies gap bytes later, so every
  // chunk offset moves by gap.
  edit.chunkOffsetShift = f.gap;
  if (!EditMovieBox(moov, edit, &edited, &error)) {
    KV_LOG_ERROR(kLog, "cannot edit the movie box of %s: %s", path_.c_str(), error.c_str());
    return TranscodeResult::kWriteFailed;
  }
  const std::int64_t room = f.gap;
  const std::int64_t need = static_cast<std::int64_t>(edited.size());
  // A leftover under 8 bytes cannot hold a free box header, so it counts as not fitting. Example:
  // with a room of 496384 and a box of 300000, the box goes at front and a free box of 196384
  // bytes fills the rest.
  if (need == room || need + 8 <= room) {
    // It fits: movie box, then a free box over the rest of the room.
    if (!f.PutAt(front, edited.data(), edited.size())) return Code(0);
    if (room > need) {
      std::uint8_t freeBox[8];
      const std::uint64_t rest = static_cast<std::uint64_t>(room - need);
      for (int i = 0; i < 4; ++i) freeBox[i] = static_cast<std::uint8_t>(rest >> (24 - 8 * i));
      std::memcpy(freeBox + 4, "free", 4);
      if (!f.PutAt(front + need, freeBox, sizeof freeBox)) return Code(0);
    }
    // Truncating at moovAt cuts the old movie box off the end; the media data stays where it is.
    if (::ftruncate(f.fd, moovAt) != 0) {
      f.error = errno;
      return Code(0);
    }
    return TranscodeResult::kOk;
  }

  // It does not fit: the media data moves to right behind the movie box. The offsets
  // depend on the box's size, which grows when 32-bit offsets overflow: settle it.
  std::int64_t size = need;
  // The box sits at front with the data right behind it, so the shift equals the box's own size. A
  // shift that pushes offsets past 32 bits widens tables and grows the box, which changes the
  // shift again. Up to four rounds run until the size repeats, and otherwise the job fails.
  for (int round = 0; round < 4; ++round) {
    edit.chunkOffsetShift = size;  // relative to the muxer's view, whose data starts at `front`
    if (!EditMovieBox(moov, edit, &edited, &error)) return TranscodeResult::kWriteFailed;
    if (static_cast<std::int64_t>(edited.size()) == size) break;
    size = static_cast<std::int64_t>(edited.size());
  }
  if (static_cast<std::int64_t>(edited.size()) != size) return TranscodeResult::kWriteFailed;
  const std::int64_t target = front + size, delta = target - dataStart;
  std::vector<std::uint8_t> buffer(4 << 20);
  auto moveFailed = [&] {
    KV_LOG_ERROR(kLog, "moving the media data of %s up behind its movie box failed: %s", path_.c_str(),
                 std::strerror(f.error ? f.error : errno));
    return TranscodeResult::kWriteFailed;
  };
  // The movie box is already in memory, so the copy may overwrite it. Moving up, chunks go from
  // the end backwards so that no byte is overwritten before it is read; moving down, they go from
  // the start forwards.
  if (delta > 0) {
    for (std::int64_t end = moovAt; end > dataStart;) {
      const std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), end - dataStart);
      end -= n;
      if (!f.GetAt(end, buffer.data(), static_cast<std::size_t>(n)) ||
          !f.PutAt(end + delta, buffer.data(), static_cast<std::size_t>(n)))
        return moveFailed();
    }
  } else if (delta < 0) {
    for (std::int64_t begin = dataStart; begin < moovAt;) {
      const std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), moovAt - begin);
      if (!f.GetAt(begin, buffer.data(), static_cast<std::size_t>(n)) ||
          !f.PutAt(begin + delta, buffer.data(), static_cast<std::size_t>(n)))
        return moveFailed();
      begin += n;
    }
  }
  if (!f.PutAt(front, edited.data(), edited.size())) return Code(0);
  // The file ends right after the moved data, and whatever lies past that point is cut off.
  if (::ftruncate(f.fd, target + dataBytes) != 0) {
    f.error = errno;
    return Code(0);
  }
  return TranscodeResult::kOk;
}

// Each part is released only if present, so Abandon also works after a failed Create, after Finish
// and again from the destructor.
void Mp4Writer::Abandon(bool remove) {
  if (format_) {
    if (format_->pb) {
      // The buffer the context holds now is the one freed, because FFmpeg may have replaced the
      // one passed to avio_alloc_context.
      av_freep(&format_->pb->buffer);
      avio_context_free(&format_->pb);
    }
    avformat_free_context(format_);
    format_ = nullptr;
  }
  if (file_ && file_->fd >= 0) {
    ::close(file_->fd);
    file_->fd = -1;
    if (remove) ::unlink(path_.c_str());
  }
  started_ = false;
}

}  // namespace kv::transcode
