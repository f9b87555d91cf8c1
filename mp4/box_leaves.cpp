// Handlers of the ISO/IEC 14496-12 leaf boxes: movie, track and media headers, the
// handler, the edit list, the sample tables and the fragment defaults.
#include <algorithm>

#include "mp4/box_parse.h"
#include "bmff/fourcc.h"

namespace kv::mp4 {

void ParseMvhd(ParseContext& ctx, ByteReader& in) {
  std::uint8_t version = in.U8();
  in.Skip(3);
  bool wide = version == 1;
  in.UVar(wide);  // creation time
  in.UVar(wide);  // modification time
  std::uint32_t timescale = in.U32();
  if (in.ok()) ctx.reader->movieTimescale = timescale;
}

void ParseTkhd(ParseContext& ctx, ByteReader& in) {
  Track& track = *ctx.track;
  std::uint8_t version = in.U8();
  in.Skip(3);
  bool wide = version == 1;
  in.UVar(wide);
  in.UVar(wide);
  std::uint32_t trackId = in.U32();
  in.Skip(4);
  in.UVar(wide);  // duration
  in.Skip(8 + 2 + 2 + 2 + 2 + 36);
  std::uint32_t width = in.U32();
  std::uint32_t height = in.U32();
  if (!in.ok()) return;
  track.fileTrackId = trackId;
  track.tkhdWidth = width >> 16;
  track.tkhdHeight = height >> 16;
}

void ParseMdhd(ParseContext& ctx, ByteReader& in) {
  Track& track = *ctx.track;
  std::uint8_t version = in.U8();
  in.Skip(3);
  bool wide = version == 1;
  in.UVar(wide);
  in.UVar(wide);
  std::uint32_t timescale = in.U32();
  std::uint64_t duration = in.UVar(wide);
  std::uint16_t language = in.U16();
  if (!in.ok()) return;
  track.timescale = timescale;
  track.mediaDuration = duration;
  track.language = language;
}

void ParseHdlr(ParseContext& ctx, ByteReader& in) {
  in.Skip(4 + 4);  // version and flags, pre_defined
  std::uint32_t handler = in.U32();
  if (in.ok()) ctx.track->handler = handler;
}

// The presentation starts where the first edit with media starts, after the empty
// edits in front of it.
void ParseElst(ParseContext& ctx, ByteReader& in) {
  Track& track = *ctx.track;
  std::uint8_t version = in.U8();
  in.Skip(3);
  std::uint32_t count = in.U32();
  std::uint64_t entrySize = version == 1 ? 20 : 12;
  if (!in.ok() || !in.Has(entrySize * count)) return;  // the count must fit the box
  std::uint64_t empty = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint64_t segment = in.UVar(version == 1);
    std::int64_t mediaTime = version == 1 ? static_cast<std::int64_t>(in.U64()) : static_cast<std::int32_t>(in.U32());
    in.Skip(4);  // rate
    if (mediaTime == -1) {
      empty = std::min<std::uint64_t>(empty + std::min<std::uint64_t>(segment, 1ull << 48), 1ull << 48);
      continue;
    }
    track.hasEdit = true;
    track.editMediaTime = mediaTime;
    track.emptyEditDuration = empty;
    return;
  }
}

// The table payloads are kept as they are; their counts are checked against the bytes
// present when the index is built.
void ParseSampleTable(ParseContext& ctx, std::uint32_t type, ByteReader& in) {
  SampleTables& t = ctx.track->tables;
  if (!in.Has(4)) return;
  in.Skip(4);  // version and flags
  std::vector<std::uint8_t> payload(in.current(), in.current() + in.remaining());
  switch (type) {
    case Fourcc("stts"):
      t.stts.swap(payload);
      t.present_stts = true;
      break;
    case Fourcc("ctts"):
      t.ctts.swap(payload);
      t.present_ctts = true;
      break;
    case Fourcc("stsc"):
      t.stsc.swap(payload);
      t.present_stsc = true;
      break;
    case Fourcc("stsz"):
    case Fourcc("stz2"):
      t.stsz.swap(payload);
      t.present_stsz = true;
      t.compactSizes = type == Fourcc("stz2");
      break;
    case Fourcc("stco"):
    case Fourcc("co64"):
      t.stco.swap(payload);
      t.present_stco = true;
      t.co64 = type == Fourcc("co64");
      break;
    case Fourcc("stss"):
      t.stss.swap(payload);
      t.present_stss = true;
      break;
    default:
      break;
  }
}

void ParseTrex(ParseContext& ctx, ByteReader& in) {
  in.Skip(4);
  std::uint32_t trackId = in.U32();
  FragmentDefaults defaults;
  defaults.descriptionIndex = in.U32();
  defaults.duration = in.U32();
  defaults.size = in.U32();
  defaults.flags = in.U32();
  if (!in.ok()) return;
  for (auto& track : ctx.reader->tracks) {
    if (track->fileTrackId != trackId) continue;
    track->hasTrex = true;
    track->trex = defaults;
  }
}

}  // namespace kv::mp4
