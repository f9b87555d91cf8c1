/*
 * Builds and writes the movie box when the file is finalised. Plan works out every box size in
 * advance: small boxes are rendered into ByteWriters, and the large sample tables are sized from
 * their entry counts alone. MoovWriter then writes the headers and streams the table entries out
 * of memory or the scratch file through a 1 MiB staging buffer. WriteMovieAndPatch picks 32- or
 * 64-bit chunk offsets and places the movie box after the media data or in front of it by moving
 * the media forward. It then patches the mdat size and leaves the output positioned at the end of
 * the file.
 */
#include "mp4/muxer_moov.h"

#include <algorithm>

#include "mp4/byte_writer.h"
#include "bmff/fourcc.h"
#include "mp4/muxer_output.h"
#include "mp4/muxer_stsd.h"

namespace kv::mp4 {

namespace {

// Movie-header durations use 100000 ticks per second, so millisecond durations are multiplied by
// 100; 2500 ms becomes 250000.
constexpr std::uint32_t kMovieTimescale = 100000;
constexpr std::uint16_t kLanguageUnd = 0x55C4;
// The staging buffer is written out once it reaches 1 MiB.
constexpr std::size_t kStagingSize = 1u << 20;
// Media data is moved in blocks of at most 4 MiB.
constexpr std::size_t kMoveBlock = 4u << 20;

// Rounds the track's tick count to the nearest millisecond and then adds the extra duration. For
// example, 1001 ticks at 30000 gives (1001000 + 15000) / 30000 = 33.
std::uint64_t TrackDurationMs(const MuxTrack& track) {
  return (track.durationTs * 1000 + track.timescale / 2) / track.timescale + track.extraDurationMs;
}

// Converts the extra milliseconds into media ticks with rounding: 100 ms at 44100 gives (4410000 +
// 500) / 1000 = 4410.
std::uint64_t MediaDuration(const MuxTrack& track) {
  return track.durationTs + (std::uint64_t(track.extraDurationMs) * track.timescale + 500) / 1000;
}

bool Fits32(std::uint64_t v) { return v <= UINT32_MAX; }

// The 3x3 transformation matrix of tkhd (16.16, with w in 2.30) for a rotation.
void Matrix(ByteWriter& w, std::uint32_t rotation) {
  // The values 1.0 and -1.0 in 16.16 fixed point. At 90 degrees, for example, the top-left 2x2
  // part becomes 0, 1, -1, 0.
  const std::uint32_t one = 0x00010000, minus = 0xFFFF0000;
  std::uint32_t a = one, b = 0, c = 0, d = one;
  switch (rotation) {
    case 90:
      a = 0, b = one, c = minus, d = 0;
      break;
    case 180:
      a = minus, d = minus;
      break;
    case 270:
      a = 0, b = minus, c = one, d = 0;
      break;
    default:
      break;
  }
  w.U32(a);
  w.U32(b);
  w.U32(0);
  w.U32(c);
  w.U32(d);
  w.U32(0);
  w.U32(0);
  w.U32(0);
  // w = 1.0 in 2.30 fixed point; the other two entries of the last column stay zero.
  w.U32(0x40000000);
}

// Version 0 headers; version 1 when a duration no longer fits 32 bits.
void Times(ByteWriter& w, const MP4Muxer& muxer, bool wide) {
  if (wide) {
    // In version 1 the stored 32-bit times are widened to 64-bit fields.
    w.U64(muxer.creationTime);
    w.U64(muxer.modificationTime);
  } else {
    w.U32(muxer.creationTime);
    w.U32(muxer.modificationTime);
  }
}

void Mvhd(ByteWriter& w, const MP4Muxer& muxer, std::uint64_t duration) {
  bool wide = !Fits32(duration);
  std::size_t box = w.BeginFullBox(Fourcc("mvhd"), wide ? 1 : 0, 0);
  Times(w, muxer, wide);
  w.U32(kMovieTimescale);
  wide ? w.U64(duration) : w.U32(static_cast<std::uint32_t>(duration));
  w.U32(0x00010000);  // rate 1.0
  w.U16(0x0100);      // volume 1.0
  w.Zeros(10);
  Matrix(w, 0);
  w.Zeros(24);
  // The next free track id is one past the count, matching the 1-based ids from MP4MuxerAddTrack.
  w.U32(static_cast<std::uint32_t>(muxer.tracks.size() + 1));
  w.EndBox(box);
}

void Tkhd(ByteWriter& w, const MP4Muxer& muxer, const MuxTrack& track) {
  // The duration in movie ticks is the rounded milliseconds times 100. Flags 1 marks the track
  // enabled.
  std::uint64_t duration = TrackDurationMs(track) * 100;
  bool wide = !Fits32(duration);
  std::size_t box = w.BeginFullBox(Fourcc("tkhd"), wide ? 1 : 0, 1);
  Times(w, muxer, wide);
  w.U32(track.id);
  w.U32(0);
  wide ? w.U64(duration) : w.U32(static_cast<std::uint32_t>(duration));
  w.Zeros(8);
  w.U16(0);  // layer
  w.U16(0);  // alternate group
  // Only sound tracks get volume 1.0.
  w.U16(track.handler == Fourcc("soun") ? 0x0100 : 0);
  w.U16(0);
  // Rotation applies only to video. Other tracks get the identity matrix.
  Matrix(w, track.IsVideo() ? track.rotation : 0);
  bool visual = track.IsVideo();
  // Width and height keep their low 16 bits as the integer part of 16.16; 1920 becomes 0x07800000.
  w.U32(visual ? (track.width & 0xFFFF) << 16 : 0);
  w.U32(visual ? (track.height & 0xFFFF) << 16 : 0);
  w.EndBox(box);
}

void Mdhd(ByteWriter& w, const MP4Muxer& muxer, const MuxTrack& track) {
  // Measured in the track's own timescale, including the extra duration converted by
  // MediaDuration.
  std::uint64_t duration = MediaDuration(track);
  bool wide = !Fits32(duration);
  std::size_t box = w.BeginFullBox(Fourcc("mdhd"), wide ? 1 : 0, 0);
  Times(w, muxer, wide);
  w.U32(track.timescale);
  wide ? w.U64(duration) : w.U32(static_cast<std::uint32_t>(duration));
  w.U16(kLanguageUnd);
  w.U16(0);
  w.EndBox(box);
}

void Hdlr(ByteWriter& w, const MuxTrack& track) {
  std::string name = track.handlerName;
  // Without a name set by MP4_MUX_HANDLER_NAME, a default is picked by handler. Every handler
  // other than video and sound is named as text.
  if (name.empty())
    name = track.handler == Fourcc("vide") ? "VideoHandler" : track.handler == Fourcc("soun") ? "SoundHandler" : "TextHandler";
  std::size_t box = w.BeginFullBox(Fourcc("hdlr"), 0, 0);
  w.U32(0);
  w.U32(track.handler);
  w.Zeros(12);
  w.Bytes(name.data(), name.size());
  // The name is written zero-terminated.
  w.U8(0);
  w.EndBox(box);
}

void MediaHeaderAndData(ByteWriter& w, const MuxTrack& track) {
  if (track.handler == Fourcc("vide")) {
    // Flags 1 is the value vmhd requires.
    std::size_t box = w.BeginFullBox(Fourcc("vmhd"), 0, 1);
    w.Zeros(8);
    w.EndBox(box);
  } else if (track.handler == Fourcc("soun")) {
    std::size_t box = w.BeginFullBox(Fourcc("smhd"), 0, 0);
    w.U32(0);
    w.EndBox(box);
  } else {
    w.EndBox(w.BeginFullBox(Fourcc("nmhd"), 0, 0));
  }
  std::size_t dinf = w.BeginBox(Fourcc("dinf"));
  std::size_t dref = w.BeginFullBox(Fourcc("dref"), 0, 0);
  w.U32(1);
  w.EndBox(w.BeginFullBox(Fourcc("url "), 0, 1));  // media in this file
  w.EndBox(dref);
  w.EndBox(dinf);
}

// stscRuns holds pairs of first chunk and samples per chunk; each run points at sample description
// 1. The count is size/2, and the loop skips an odd trailing element.
void Stsc(ByteWriter& w, const MuxTrack& track) {
  std::size_t box = w.BeginFullBox(Fourcc("stsc"), 0, 0);
  w.U32(static_cast<std::uint32_t>(track.stscRuns.size() / 2));
  for (std::size_t i = 0; i + 1 < track.stscRuns.size(); i += 2) {
    w.U32(track.stscRuns[i]);
    w.U32(track.stscRuns[i + 1]);
    w.U32(1);
  }
  w.EndBox(box);
}

// The parts of a trak: small boxes built in memory, the tables' sizes from their counts.
struct TrakPlan {
  ByteWriter tkhd, mdhdHdlr, mediaInfo, stsd, stsc;
  std::uint64_t stts = 0, ctts = 0, stss = 0, stsz = 0, stco = 0;
  std::uint64_t stbl = 0, minf = 0, mdia = 0, trak = 0;
};

struct MoovPlan {
  ByteWriter mvhd, udta;
  std::vector<TrakPlan> traks;
  std::uint64_t size = 0;
  bool co64 = false;
  // Non-zero only when the movie box goes in front of the media, where it equals the movie box's
  // size.
  std::uint64_t offsetDelta = 0;  // added to every chunk offset
};

void PlanTrak(const MP4Muxer& muxer, const MuxTrack& track, bool co64, TrakPlan& p) {
  Tkhd(p.tkhd, muxer, track);
  Mdhd(p.mdhdHdlr, muxer, track);
  Hdlr(p.mdhdHdlr, track);
  MediaHeaderAndData(p.mediaInfo, track);
  p.stsd.bytes() = BuildStsd(track);
  Stsc(p.stsc, track);
  p.stts = 16 + 8 * track.durations.count();
  p.ctts = track.cttsStarted ? 16 + 8 * track.compositions.count() : 0;
  p.stss = track.IsVideo() ? 16 + 4 * track.syncSamples.count() : 0;
  p.stsz = 20 + 4 * track.sizes.count();
  p.stco = 16 + (co64 ? 8 : 4) * track.chunkOffsets.count();
  // Each container is an 8-byte header plus its children, summed upward from stbl to trak.
  p.stbl = 8 + p.stsd.size() + p.stts + p.ctts + p.stss + p.stsc.size() + p.stsz + p.stco;
  p.minf = 8 + p.mediaInfo.size() + p.stbl;
  p.mdia = 8 + p.mdhdHdlr.size() + p.minf;
  p.trak = 8 + p.tkhd.size() + p.mdia;
}

void Plan(const MP4Muxer& muxer, bool co64, MoovPlan& plan) {
  // The plan is reset so that a second call with co64 set starts from empty buffers.
  plan = MoovPlan();
  plan.co64 = co64;
  std::uint64_t movieDuration = 0;
  // The movie duration is that of the longest track, in movie ticks.
  for (const auto& track : muxer.tracks) movieDuration = std::max(movieDuration, TrackDurationMs(*track) * 100);
  Mvhd(plan.mvhd, muxer, movieDuration);
  if (!muxer.userData.empty()) {
    std::size_t box = plan.udta.BeginBox(Fourcc("udta"));
    plan.udta.Bytes(muxer.userData.data(), muxer.userData.size());
    plan.udta.EndBox(box);
  }
  // The 8 bytes are the moov header. udta is written after the traks, but only the total size
  // matters here.
  plan.size = 8 + plan.mvhd.size() + plan.udta.size();
  plan.traks.resize(muxer.tracks.size());
  for (std::size_t i = 0; i < muxer.tracks.size(); ++i) {
    PlanTrak(muxer, *muxer.tracks[i], co64, plan.traks[i]);
    plan.size += plan.traks[i].trak;
  }
}

// Streams the movie box to the output through a staging buffer.
class MoovWriter {
 public:
  // Holds references, so the muxer and the plan must outlive the writer.
  MoovWriter(MP4Muxer& muxer, const MoovPlan& plan) : muxer_(muxer), plan_(plan) {}

  // The bytes must come out in exactly the order and sizes Plan used, or the box headers would
  // disagree with their contents. After a failure the loop stops, and Flush writes nothing more.
  int Write() {
    Header(plan_.size, Fourcc("moov"));
    Put(plan_.mvhd);
    for (std::size_t i = 0; i < muxer_.tracks.size() && result_ == 0; ++i) Trak(*muxer_.tracks[i], plan_.traks[i]);
    Put(plan_.udta);
    Flush();
    return result_;
  }

 private:
  void Trak(const MuxTrack& track, const TrakPlan& p) {
    Header(p.trak, Fourcc("trak"));
    Put(p.tkhd);
    Header(p.mdia, Fourcc("mdia"));
    Put(p.mdhdHdlr);
    Header(p.minf, Fourcc("minf"));
    Put(p.mediaInfo);
    Header(p.stbl, Fourcc("stbl"));
    Put(p.stsd);
    FullHeader(p.stts, Fourcc("stts"), 0);
    staging_.U32(static_cast<std::uint32_t>(track.durations.count()));
    Entries(track.durations);
    if (p.ctts) {
      FullHeader(p.ctts, Fourcc("ctts"), track.cttsNegative ? 1 : 0);
      staging_.U32(static_cast<std::uint32_t>(track.compositions.count()));
      Entries(track.compositions);
    }
    if (p.stss) {
      FullHeader(p.stss, Fourcc("stss"), 0);
      staging_.U32(static_cast<std::uint32_t>(track.syncSamples.count()));
      Entries(track.syncSamples);
    }
    Put(p.stsc);
    FullHeader(p.stsz, Fourcc("stsz"), 0);
    // A sample_size of 0 means a per-sample size table follows.
    staging_.U32(0);
    staging_.U32(static_cast<std::uint32_t>(track.sizes.count()));
    Entries(track.sizes);
    FullHeader(p.stco, plan_.co64 ? Fourcc("co64") : Fourcc("stco"), 0);
    staging_.U32(static_cast<std::uint32_t>(track.chunkOffsets.count()));
    ChunkOffsets(track);
  }

  void Header(std::uint64_t size, std::uint32_t type) {
    // Box sizes are truncated to 32 bits; WriteMovieAndPatch refuses a movie box that does not
    // fit.
    staging_.U32(static_cast<std::uint32_t>(size));
    staging_.U32(type);
  }
  void FullHeader(std::uint64_t size, std::uint32_t type, std::uint32_t version) {
    Header(size, type);
    staging_.U32(version << 24);
  }
  void Put(const ByteWriter& bytes) {
    staging_.Append(bytes);
    MaybeFlush();
  }
  // ForEach walks the table's blocks, whether in memory or in the scratch file. The callback
  // returns result_ so a failed write is reported back to it. Its own result is kept only when no
  // write has failed.
  void Entries(const SpillTable& table) {
    if (result_ != 0) return;
    int r = table.ForEach(muxer_.scratch, [this, &table](const std::uint8_t* data, std::size_t count) {
      staging_.Bytes(data, count * table.entrySize());
      MaybeFlush();
      return result_;
    });
    if (result_ == 0) result_ = r;
  }
  // Offsets are stored as 8-byte big-endian values. Each is shifted by offsetDelta and written in
  // 32 or 64 bits as the plan chose.
  void ChunkOffsets(const MuxTrack& track) {
    if (result_ != 0) return;
    int r = track.chunkOffsets.ForEach(muxer_.scratch, [this](const std::uint8_t* data, std::size_t count) {
      for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t offset = ReadOffset(data + 8 * i) + plan_.offsetDelta;
        plan_.co64 ? staging_.U64(offset) : staging_.U32(static_cast<std::uint32_t>(offset));
      }
      MaybeFlush();
      return result_;
    });
    if (result_ == 0) result_ = r;
  }
  // Big-endian decode of one stored offset.
  static std::uint64_t ReadOffset(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
  }
  void MaybeFlush() {
    if (staging_.size() >= kStagingSize) Flush();
  }
  void Flush() {
    if (result_ == 0 && staging_.size() > 0) result_ = OutputWrite(muxer_, staging_.bytes().data(), staging_.size());
    // The buffer is cleared even after a failure, so it does not keep growing.
    staging_.bytes().clear();
  }

  MP4Muxer& muxer_;
  const MoovPlan& plan_;
  ByteWriter staging_;
  int result_ = 0;
};

// Each track's lastChunkOffset is taken as its largest; tracks with no chunks are skipped.
std::uint64_t LargestChunkOffset(const MP4Muxer& muxer) {
  std::uint64_t largest = 0;
  for (const auto& track : muxer.tracks)
    if (track->chunkCount > 0) largest = std::max(largest, track->lastChunkOffset);
  return largest;
}

// Moves [from, end) forward by `distance` bytes, last block first.
int MoveForward(MP4Muxer& muxer, std::uint64_t from, std::uint64_t end, std::uint64_t distance) {
  std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<std::uint64_t>(kMoveBlock, end - from)));
  while (end > from) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), end - from));
    int result = OutputSeek(muxer, end - n);
    if (result == 0) result = OutputRead(muxer, block.data(), n);
    if (result == 0) result = OutputSeek(muxer, end - n + distance);
    if (result == 0) result = OutputWrite(muxer, block.data(), n);
    if (result != 0) return result;
    end -= n;
  }
  return 0;
}

// The media-data size goes into the mdat header; beyond 32 bits the free box in front
// of it becomes the header of a 64-bit mdat.
int PatchMdat(MP4Muxer& muxer) {
  std::uint8_t header[16];
  // The 32-bit size is the media bytes plus the 8-byte header.
  if (muxer.mediaBytes + 8 <= UINT32_MAX) {
    WriteBe32(header, static_cast<std::uint32_t>(muxer.mediaBytes + 8));
    int result = OutputSeek(muxer, muxer.mdatHeaderPosition);
    return result == 0 ? OutputWrite(muxer, header, 4) : result;
  }
  // The large form is written 8 bytes earlier, over the free box: size 1, type mdat, then a 64-bit
  // size of the media bytes plus 16.
  WriteBe32(header, 1);
  WriteBe32(header + 4, Fourcc("mdat"));
  WriteBe64(header + 8, muxer.mediaBytes + 16);
  int result = OutputSeek(muxer, muxer.mdatHeaderPosition - 8);
  return result == 0 ? OutputWrite(muxer, header, 16) : result;
}

}  // namespace

int WriteMovieAndPatch(MP4Muxer& muxer) {
  // The media data ends after the mdat header and mediaBytes bytes of samples.
  std::uint64_t mediaEnd = muxer.mdatHeaderPosition + 8 + muxer.mediaBytes;
  MoovPlan plan;
  // 64-bit chunk offsets once the media data passes 4 GiB, or an offset would not fit.
  bool co64 = !Fits32(muxer.mediaBytes) || !Fits32(LargestChunkOffset(muxer));
  Plan(muxer, co64, plan);
  // Putting the movie box first shifts every chunk offset by its size. If the largest shifted
  // offset would pass 32 bits, the plan is rebuilt with co64, which also makes the box larger.
  if (muxer.moovFirst && !co64 && !Fits32(LargestChunkOffset(muxer) + plan.size)) Plan(muxer, true, plan);
  if (!Fits32(plan.size)) return MP4_ERR_MEMORY;  // a movie box beyond 4 GiB cannot be written
  int result;
  std::uint64_t fileEnd;
  if (muxer.moovFirst) {
    // ftyp, moov, free, mdat: the media data moves behind the movie box.
    plan.offsetDelta = plan.size;
    // Everything after ftyp is moved, including the free box and the mdat header.
    result = MoveForward(muxer, kFtypSize, mediaEnd, plan.size);
    if (result == 0) result = OutputSeek(muxer, kFtypSize);
    if (result == 0) result = MoovWriter(muxer, plan).Write();
    // The mdat header moved with the data, so PatchMdat must patch it at its new position.
    muxer.mdatHeaderPosition += plan.size;
    fileEnd = mediaEnd + plan.size;
  } else {
    // The movie box is appended right after the media data, and chunk offsets stay unchanged.
    result = OutputSeek(muxer, mediaEnd);
    if (result == 0) result = MoovWriter(muxer, plan).Write();
    fileEnd = mediaEnd + plan.size;
  }
  if (result == 0) result = PatchMdat(muxer);
  // Leaves the output at the end of the file before the final flush.
  if (result == 0) result = OutputSeek(muxer, fileEnd);
  if (result == 0) result = muxer.callbacks.flush(muxer.output);
  return result;
}

}  // namespace kv::mp4
