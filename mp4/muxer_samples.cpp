/*
 * Turns the caller's samples into media bytes and sample-table entries, one track at a time. For
 * start-code video, WriteTrackSample converts each piece and joins pieces with the same
 * presentation time into one pending access unit; other codecs go straight to CommitSample.
 * CommitSample adds size, sync and composition entries, fixes the previous sample's duration from
 * this one's decode time, and buffers bytes until FlushChunk writes a full chunk. FinishTrack
 * commits what is still held: the pending unit, the last duration and the partial chunk.
 */
#include "mp4/muxer_samples.h"

#include <algorithm>

#include "mp4/annexb.h"
#include "bmff/byte_reader.h"
#include "mp4/byte_writer.h"
#include "bmff/fourcc.h"
#include "mp4/muxer_output.h"

namespace kv::mp4 {

namespace {

// Milliseconds to the track's time scale, rounded.
std::int64_t MsToTrackTime(const MuxTrack& track, std::int64_t ms) {
  std::int64_t scaled = ms * static_cast<std::int64_t>(track.timescale);
  // Rounds half away from zero, e.g. 1 ms at timescale 44100 gives (44100 + 500) / 1000 = 44, and
  // -1 ms gives -44.
  return scaled >= 0 ? (scaled + 500) / 1000 : -((-scaled + 500) / 1000);
}

std::uint32_t ClampDelta(std::int64_t delta) {
  // A negative delta from decode times going backwards becomes 0, and an overlarge one saturates
  // instead of wrapping.
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(delta, 0, UINT32_MAX));
}

// Adds a (count, value) run entry, or extends the last run when the value repeats.
int AppendRun(MP4Muxer& muxer, SpillTable& table, std::uint32_t count, std::uint32_t value) {
  std::uint8_t* last = table.LastInMemory();
  // Merging needs the last entry still in memory and a summed count that fits in 32 bits; e.g. (3,
  // 3000) followed by (1, 3000) becomes (4, 3000).
  if (last && ReadBe32(last + 4) == value && ReadBe32(last) <= UINT32_MAX - count) {
    WriteBe32(last, ReadBe32(last) + count);
    return 0;
  }
  std::uint8_t entry[8];
  WriteBe32(entry, count);
  WriteBe32(entry + 4, value);
  return table.Append(muxer.scratch, entry);
}

int AppendWord(MP4Muxer& muxer, SpillTable& table, std::uint32_t value) {
  std::uint8_t entry[4];
  WriteBe32(entry, value);
  return table.Append(muxer.scratch, entry);
}

std::uint32_t DefaultSamplesPerChunk(const MuxTrack& track) {
  if (track.handler == Fourcc("soun")) return 20;
  if (track.handler == Fourcc("vide")) return 15;
  return 30;
}

// Writes the collected chunk to the media data and notes its offset.
int FlushChunk(MP4Muxer& muxer, MuxTrack& track) {
  if (track.chunkSamples == 0) return 0;
  // The offset is taken before mediaBytes grows: the chunk lands after the 8-byte mdat header plus
  // all media written so far, e.g. 32 + 8 + mediaBytes.
  std::uint64_t offset = muxer.mdatHeaderPosition + 8 + muxer.mediaBytes;
  int result = OutputWrite(muxer, track.chunk.data(), track.chunk.size());
  if (result != 0) return result;
  std::uint8_t entry[8];
  WriteBe64(entry, offset);
  result = track.chunkOffsets.Append(muxer.scratch, entry);
  if (result != 0) return result;
  muxer.mediaBytes += track.chunk.size();
  ++track.chunkCount;
  track.lastChunkOffset = offset;
  std::size_t runs = track.stscRuns.size();
  // A pair is added only when samples-per-chunk changes, using the already incremented 1-based
  // chunkCount; chunks of 15, 15 and 7 give (1, 15) and (3, 7).
  if (runs == 0 || track.stscRuns[runs - 1] != track.chunkSamples) {
    track.stscRuns.push_back(track.chunkCount);
    track.stscRuns.push_back(track.chunkSamples);
  }
  track.chunk.clear();
  track.chunkSamples = 0;
  return 0;
}

// One sample enters the tables and the chunk buffer.
int CommitSample(MP4Muxer& muxer, MuxTrack& track, const std::uint8_t* data, std::size_t size, std::int32_t dtsMs,
                 std::int32_t ptsMs, std::uint32_t key, std::uint32_t givenDurationMs) {
  if (size > UINT32_MAX) return MP4_ERR_ARGUMENT;
  std::int64_t dts = MsToTrackTime(track, dtsMs);
  if (track.hasLast) {
    // The previous sample lasts until this one starts.
    track.lastDelta = ClampDelta(dts - track.lastDts);
    int result = AppendRun(muxer, track.durations, 1, track.lastDelta);
    if (result != 0) return result;
    track.durationTs += track.lastDelta;
  }
  track.hasLast = true;
  track.lastDts = dts;
  // Kept only for the final sample, whose duration cannot come from a successor.
  track.lastGivenDuration = ClampDelta(MsToTrackTime(track, givenDurationMs));
  ++track.sampleCount;

  int result = AppendWord(muxer, track.sizes, static_cast<std::uint32_t>(size));
  // Sync entries are 1-based sample numbers, which is why sampleCount is incremented first; only
  // video tracks get them.
  if (result == 0 && track.IsVideo() && key) result = AppendWord(muxer, track.syncSamples, static_cast<std::uint32_t>(track.sampleCount));
  if (result == 0 && track.IsVideo()) {
    std::int64_t offset = MsToTrackTime(track, ptsMs) - dts;
    // The offset is stored as a signed 32-bit value in an unsigned field; cttsNegative notes
    // whether any went below zero.
    offset = std::clamp<std::int64_t>(offset, INT32_MIN, INT32_MAX);
    if (!track.cttsStarted && offset != 0) {
      // The samples before the first offset get offset 0, so that the table covers
      // every sample.
      track.cttsStarted = true;
      if (track.sampleCount > 1) result = AppendRun(muxer, track.compositions, static_cast<std::uint32_t>(track.sampleCount - 1), 0);
    }
    if (result == 0 && track.cttsStarted) {
      track.cttsNegative = track.cttsNegative || offset < 0;
      result = AppendRun(muxer, track.compositions, 1, static_cast<std::uint32_t>(static_cast<std::int32_t>(offset)));
    }
  }
  if (result != 0) return result;

  track.maxSampleSize = std::max(track.maxSampleSize, static_cast<std::uint32_t>(size));
  track.totalBytes += size;
  track.chunk.insert(track.chunk.end(), data, data + size);
  ++track.chunkSamples;
  // A chunk is written once it holds perChunk samples; a shorter remainder waits for FinishTrack.
  std::uint32_t perChunk = track.samplesPerChunk ? track.samplesPerChunk : DefaultSamplesPerChunk(track);
  return track.chunkSamples >= perChunk ? FlushChunk(muxer, track) : 0;
}

int FlushPending(MP4Muxer& muxer, MuxTrack& track) {
  if (!track.hasPending) return 0;
  // hasPending is cleared before the commit, so even a failed commit never submits the same unit
  // twice.
  track.hasPending = false;
  return CommitSample(muxer, track, track.pending.data(), track.pending.size(), track.pendingDts, track.pendingPts,
                      track.pendingKey, track.pendingDuration);
}

// A byte-stream sample in the form the track stores: every start code becomes a
// four-byte length when the start-code mode says the samples carry them.
const std::vector<std::uint8_t>& StoredForm(MuxTrack& track, const std::uint8_t* data, std::size_t size) {
  // Mode 3 converts only samples that open with a four-byte start code and mode 2 only those with
  // a three-byte one; any other case is stored unchanged.
  bool fourByte = size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1;
  bool threeByte = size >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1;
  if ((track.startCodeMode == 3 && fourByte) || (track.startCodeMode == 2 && threeByte))
    StartCodesToLengths(data, size, track.converted);
  else
    track.converted.assign(data, data + size);
  // The reference is to track.converted, which the next call overwrites, so callers copy it before
  // converting again.
  return track.converted;
}

}  // namespace

bool MuxTrack::IsVideo() const { return handler == Fourcc("vide"); }

bool MuxTrack::UsesStartCodes() const { return IsVideo() && (codec == Fourcc("264 ") || codec == Fourcc("hevc")); }

int WriteFileHeader(MP4Muxer& muxer) {
  ByteWriter w;
  w.U32(kFtypSize);
  w.U32(Fourcc("ftyp"));
  w.U32(muxer.majorBrand);
  w.U32(1);
  w.U32(Fourcc("3gp5"));
  w.U32(Fourcc("3gp4"));
  w.U32(8);
  w.U32(Fourcc("free"));
  w.U32(0);  // mdat, size filled in at finalise
  w.U32(Fourcc("mdat"));
  // The header always goes to offset 0, and headerWritten is set only when both the seek and the
  // write succeed.
  int result = OutputSeek(muxer, 0);
  if (result == 0) result = OutputWrite(muxer, w.bytes().data(), w.size());
  if (result == 0) muxer.headerWritten = true;
  return result;
}

int WriteTrackSample(MP4Muxer& muxer, MuxTrack& track, const std::uint8_t* data, const MP4SampleInfo& info) {
  if (!track.UsesStartCodes())
    return CommitSample(muxer, track, data, info.size, info.decodeTime, info.presentTime, info.keyFrame, info.duration);
  const std::vector<std::uint8_t>& stored = StoredForm(track, data, info.size);
  // The first piece's decode time and duration stand for the whole unit, while the key flag is
  // OR-ed in from every piece.
  if (track.hasPending && info.presentTime == track.pendingPts) {
    // Another part of the same access unit.
    track.pending.insert(track.pending.end(), stored.begin(), stored.end());
    track.pendingKey |= info.keyFrame ? 1 : 0;
    return 0;
  }
  // A new presentation time closes the previous unit, which only now enters the tables.
  int result = FlushPending(muxer, track);
  if (result != 0) return result;
  track.pending.assign(stored.begin(), stored.end());
  track.hasPending = true;
  track.pendingDts = info.decodeTime;
  track.pendingPts = info.presentTime;
  track.pendingKey = info.keyFrame ? 1 : 0;
  track.pendingDuration = info.duration;
  return 0;
}

int FinishTrack(MP4Muxer& muxer, MuxTrack& track) {
  int result = FlushPending(muxer, track);
  if (result != 0) return result;
  if (track.hasLast) {
    // The last sample lasts as long as the caller said, else as long as the one before.
    std::uint32_t last = track.lastGivenDuration ? track.lastGivenDuration : track.lastDelta;
    result = AppendRun(muxer, track.durations, 1, last);
    if (result != 0) return result;
    track.durationTs += last;
    track.hasLast = false;
  }
  // The partial chunk goes out after the commit above, so it includes that final unit.
  return FlushChunk(muxer, track);
}

}  // namespace kv::mp4
