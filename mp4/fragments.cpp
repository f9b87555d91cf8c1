// Movie fragments: moof, traf, tfhd, tfdt and trun add samples to the tracks that the
// moov announced (with the defaults of their trex).
#include <algorithm>

#include "mp4/box_parse.h"
#include "bmff/fourcc.h"
#include "mp4/sample_index.h"

namespace kv::mp4 {

namespace {

// tfhd flags
constexpr std::uint32_t kBaseDataOffset = 0x1;
constexpr std::uint32_t kDescriptionIndex = 0x2;
constexpr std::uint32_t kDefaultDuration = 0x8;
constexpr std::uint32_t kDefaultSize = 0x10;
constexpr std::uint32_t kDefaultFlags = 0x20;
// When set, a tfhd without an explicit base offset counts from the start of the moof, even for
// trafs after the first.
constexpr std::uint32_t kDefaultBaseIsMoof = 0x20000;
// trun flags
constexpr std::uint32_t kDataOffset = 0x1;
constexpr std::uint32_t kFirstSampleFlags = 0x4;
constexpr std::uint32_t kSampleDuration = 0x100;
constexpr std::uint32_t kSampleSize = 0x200;
constexpr std::uint32_t kSampleFlags = 0x400;
constexpr std::uint32_t kSampleCompositionOffset = 0x800;
// sample flags
constexpr std::uint32_t kNonSyncSample = 0x10000;

// Returns the first track with this id that is indexed and has a handler type. Fragments of tracks
// that fail either test are ignored.
Track* TrackByFileId(MP4Spliter& reader, std::uint32_t fileTrackId) {
  for (auto& track : reader.tracks)
    if (track->fileTrackId == fileTrackId && track->indexed && track->handler != 0) return track.get();
  return nullptr;
}

}  // namespace

// A moof inside another moof or inside a trak is ignored and returns 0. The moof's header position
// becomes the default base for its first traf, and these fields are reset for each moof so that
// nothing carries over between fragments.
int ReadMoof(ParseContext& ctx, const std::uint8_t* payload, std::size_t size, bool cut, std::uint64_t fileOffset) {
  if (ctx.inMoof || ctx.track) return 0;
  ctx.inMoof = true;
  ctx.moofStart = ctx.boxStart;
  ctx.firstTraf = true;
  ctx.previousTrafEnd = ctx.boxStart;
  int result = ReadChildren(ctx, payload, size, cut, fileOffset);
  ctx.inMoof = false;
  return result;
}

// Each traf gets its own TrafState on the stack, reachable through ctx.traf only while its
// children are read; a nested traf is ignored. Afterwards previousTrafEnd is set to where the data
// of its last run ended, which is the default base of the next traf.
int ReadTraf(ParseContext& ctx, const std::uint8_t* payload, std::size_t size, bool cut, std::uint64_t fileOffset) {
  if (!ctx.inMoof || ctx.traf) return 0;
  TrafState state;
  ctx.traf = &state;
  int result = ReadChildren(ctx, payload, size, cut, fileOffset);
  ctx.traf = nullptr;
  ctx.firstTraf = false;
  if (state.runSeen) ctx.previousTrafEnd = state.nextDataOffset;
  if (result == MP4_OK && !state.headerSeen) return MP4_ERR_FORMAT;  // a track fragment needs its tfhd
  return result;
}

// The optional fields appear in flag order, so each is read only when its flag is set. A tfhd
// naming an unknown track still counts as seen, but it leaves track null, so every trun of that
// traf is dropped.
void ParseTfhd(ParseContext& ctx, ByteReader& in) {
  TrafState* state = ctx.traf;
  if (!state) return;
  std::uint32_t flags = in.U32() & 0xFFFFFF;
  std::uint32_t trackId = in.U32();
  std::uint64_t base = (flags & kBaseDataOffset) ? in.U64() : 0;
  if (flags & kDescriptionIndex) in.Skip(4);
  std::uint32_t duration = (flags & kDefaultDuration) ? in.U32() : 0;
  std::uint32_t size = (flags & kDefaultSize) ? in.U32() : 0;
  std::uint32_t sampleFlags = (flags & kDefaultFlags) ? in.U32() : 0;
  if (!in.ok()) return;
  state->headerSeen = true;
  state->track = TrackByFileId(*ctx.reader, trackId);
  if (!state->track) return;
  state->defaults = state->track->trex;
  if (flags & kDefaultDuration) state->defaults.duration = duration;
  if (flags & kDefaultSize) state->defaults.size = size;
  if (flags & kDefaultFlags) state->defaults.flags = sampleFlags;
  // Precedence of the base: an explicit offset first, then the moof start (flagged, or for the
  // first traf), and otherwise the end of the previous traf's data.
  if (flags & kBaseDataOffset)
    state->baseOffset = base;
  else if ((flags & kDefaultBaseIsMoof) || ctx.firstTraf)
    state->baseOffset = ctx.moofStart;
  else
    state->baseOffset = ctx.previousTrafEnd;
}

void ParseTfdt(ParseContext& ctx, ByteReader& in) {
  TrafState* state = ctx.traf;
  if (!state) return;
  std::uint8_t version = in.U8();
  in.Skip(3);
  std::uint64_t time = in.UVar(version == 1);
  if (!in.ok()) return;
  state->hasDecodeTime = true;
  state->decodeTime = static_cast<std::int64_t>(time);
}

void ParseTrun(ParseContext& ctx, ByteReader& in) {
  TrafState* state = ctx.traf;
  if (!state || !state->track) return;
  Track& track = *state->track;
  in.Skip(1);  // version: composition offsets are read as signed in both, as writers use both
  std::uint32_t flags = in.U24();
  std::uint32_t count = in.U32();
  std::int32_t dataOffset = (flags & kDataOffset) ? static_cast<std::int32_t>(in.U32()) : 0;
  std::uint32_t firstFlags = (flags & kFirstSampleFlags) ? in.U32() : 0;
  if (!in.ok()) return;
  // Per-sample fields must be present for every sample the run claims; without them
  // the count is bounded by the track's sample limit.
  std::uint64_t perSample = 4u * static_cast<std::uint32_t>(__builtin_popcount(flags & 0xF00));
  // Each of the four flags in 0xF00 adds one 4-byte field per sample. For example, flags 0x301
  // give two fields, 8 bytes per sample, so a count of 100 needs 800 bytes. The 64-bit product
  // cannot overflow.
  if (!in.Has(perSample * count)) return;
  // The room left under the sample limit, clamped at zero; a run that would exceed it is dropped
  // whole.
  std::uint64_t room = SampleLimit(*ctx.reader) - std::min<std::uint64_t>(SampleLimit(*ctx.reader), track.samples.size());
  if (count > room) return;

  std::uint64_t offset;
  // The data offset is signed and relative to the base. Without it, a run continues where the
  // previous run of this traf ended.
  if (flags & kDataOffset)
    offset = state->baseOffset + static_cast<std::uint64_t>(static_cast<std::int64_t>(dataOffset));
  else
    offset = state->runSeen ? state->nextDataOffset : state->baseOffset;
  // The decode time comes from tfdt, or from a previous run, or else from where the track's
  // previous fragment ended.
  std::uint64_t time = static_cast<std::uint64_t>(state->hasDecodeTime ? state->decodeTime : track.fragmentDecodeEnd);

  for (std::uint32_t i = 0; i < count; ++i) {
    SampleRecord sample{};
    sample.duration = (flags & kSampleDuration) ? in.U32() : state->defaults.duration;
    sample.size = (flags & kSampleSize) ? in.U32() : state->defaults.size;
    std::uint32_t sampleFlags = state->defaults.flags;
    if (flags & kSampleFlags)
      sampleFlags = in.U32();
    else if (i == 0 && (flags & kFirstSampleFlags))
      sampleFlags = firstFlags;
    if (flags & kSampleCompositionOffset) sample.ctsOffset = static_cast<std::int32_t>(in.U32());
    // Stopping here leaves the remaining samples unread, but the time and offset reached so far
    // are still saved below.
    if (!SampleInStream(*ctx.reader, offset, sample.size)) break;  // data beyond the stream's end
    sample.offset = offset;
    sample.dts = static_cast<std::int64_t>(time);
    sample.sync = (sampleFlags & kNonSyncSample) ? 0 : 1;
    AppendSample(track, sample);
    offset += sample.size;
    time += sample.duration;
  }
  // Saved so that the next run in this traf, and the next fragment without tfdt, continue from the
  // end of this run.
  track.fragmentDecodeEnd = static_cast<std::int64_t>(time);
  state->hasDecodeTime = true;
  state->decodeTime = static_cast<std::int64_t>(time);
  state->runSeen = true;
  state->nextDataOffset = offset;
}

}  // namespace kv::mp4
