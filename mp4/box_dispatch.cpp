// The box dispatch table, container reading and track creation.
#include <memory>

#include "bmff/box_header.h"
#include "mp4/box_parse.h"
#include "bmff/fourcc.h"
#include "mp4/sample_index.h"

namespace kv::mp4 {

namespace {

// Handler types that make a track usable; subtitle handlers count as text.
std::uint32_t UsableHandler(std::uint32_t handler) {
  switch (handler) {
    case Fourcc("vide"):
    case Fourcc("soun"):
    case Fourcc("text"):
      return handler;
    case Fourcc("sbtl"):
    case Fourcc("subt"):
      return Fourcc("text");
    default:
      return 0;
  }
}

// Reads the children of a container of the given type.
int ReadContainer(ParseContext& ctx, std::uint32_t type, const std::uint8_t* payload, std::size_t size, bool cut,
                  std::uint64_t fileOffset) {
  std::uint32_t outer = ctx.container;
  ctx.container = type;
  int result = ReadChildren(ctx, payload, size, cut, fileOffset);
  ctx.container = outer;
  return result;
}

int ReadTrak(ParseContext& ctx, const std::uint8_t* payload, std::size_t size, bool cut, std::uint64_t fileOffset) {
  MP4Spliter* reader = ctx.reader;
  if (ctx.track || ctx.container != Fourcc("moov")) return 0;  // only a trak directly in the moov is a track
  auto track = std::make_unique<Track>();
  // The track array grows 60 records at a time.
  if (reader->tracks.size() == reader->tracks.capacity()) reader->tracks.reserve(reader->tracks.capacity() + 60);
  ctx.track = track.get();
  int result = ReadContainer(ctx, Fourcc("trak"), payload, size, cut, fileOffset);
  ctx.track = nullptr;
  track->handler = UsableHandler(track->handler);
  if ((result == MP4_OK || result == MP4_ERR_BOX_CUT) && track->handler != 0) {
    track->id = static_cast<std::uint32_t>(reader->tracks.size() + 1);
    reader->tracks.push_back(std::move(track));
    return result;
  }
  return MP4_OK;  // the record is released; the walk goes on
}

int ReadMoov(ParseContext& ctx, const std::uint8_t* payload, std::size_t size, bool cut, std::uint64_t fileOffset) {
  if (ctx.depth > 0) return 0;  // a moov belongs at the top level
  int result = ReadContainer(ctx, Fourcc("moov"), payload, size, cut, fileOffset);
  // The moov's tables are complete: index the tracks now, before fragments add samples.
  BuildTrackIndexes(*ctx.reader);
  return result;
}

void ReadUdta(ParseContext& ctx, ByteReader& in) {
  if (ctx.container != Fourcc("moov")) return;  // the movie's own user data only
  ctx.reader->userData.assign(in.current(), in.current() + in.remaining());
}

}  // namespace

int ReadChildren(ParseContext& ctx, const std::uint8_t* payload, std::size_t size, bool cut,
                 std::uint64_t fileOffset) {
  if (ctx.depth >= kMaxBoxDepth) return 0;
  ++ctx.depth;
  int cutResult = 0;
  std::size_t offset = 0;
  while (size - offset >= 8) {
    const std::uint8_t* head = payload + offset;
    BoxHeader box;
    // Size 0 ends the container; after a malformed size nothing can be trusted.
    if (ReadBoxHeader(head, size - offset, &box) != BoxHeaderRead::kOk || box.size == 0) break;
    std::uint64_t childSize = box.size;
    const std::uint32_t childType = box.type;
    const std::size_t header = box.headerSize;
    bool childCut = false;
    if (childSize > size - offset) {
      // A child reaching beyond its container is cut to it; when the container itself
      // was cut by the end of the stream, so is the child.
      childSize = size - offset;
      childCut = cut;
    }
    std::size_t bodySize = static_cast<std::size_t>(childSize) - header;
    ctx.boxStart = fileOffset + offset;
    int result = DispatchBox(ctx, childType, head + header, bodySize, childCut, fileOffset + offset + header);
    if (result == MP4_ERR_BOX_CUT) {
      cutResult = result;
    } else if (result != MP4_OK) {
      --ctx.depth;
      return result;
    }
    offset += static_cast<std::size_t>(childSize);
    if (childType == Fourcc("moof")) break;  // a moof ends the enclosing container
  }
  --ctx.depth;
  if (cutResult == 0 && cut) cutResult = MP4_ERR_BOX_CUT;
  return cutResult;
}

int DispatchBox(ParseContext& ctx, std::uint32_t type, const std::uint8_t* payload, std::size_t size, bool cut,
                std::uint64_t fileOffset) {
  ByteReader in(payload, size);
  Track* track = ctx.track;
  bool inTrack = track != nullptr;
  switch (type) {
    case Fourcc("moov"):
      return ReadMoov(ctx, payload, size, cut, fileOffset);
    case Fourcc("trak"):
      return ReadTrak(ctx, payload, size, cut, fileOffset);
    case Fourcc("mdia"):
    case Fourcc("minf"):
    case Fourcc("stbl"):
    case Fourcc("edts"):
    case Fourcc("wave"):
    case Fourcc("sinf"):
    case Fourcc("schi"):
      return ReadContainer(ctx, type, payload, size, cut, fileOffset);
    case Fourcc("mvex"):
      if (ctx.container != Fourcc("moov")) break;
      ctx.reader->fragmentsExpected = true;
      return ReadContainer(ctx, type, payload, size, cut, fileOffset);
    case Fourcc("moof"):
      return ReadMoof(ctx, payload, size, cut, fileOffset);
    case Fourcc("traf"):
      return ReadTraf(ctx, payload, size, cut, fileOffset);
    case Fourcc("mvhd"):
      ParseMvhd(ctx, in);
      break;
    case Fourcc("tkhd"):
      if (inTrack) ParseTkhd(ctx, in);
      break;
    case Fourcc("mdhd"):
      if (inTrack) ParseMdhd(ctx, in);
      break;
    case Fourcc("hdlr"):
      // Only the media's handler names the track (a MOV's minf holds a data handler too).
      if (inTrack && ctx.container == Fourcc("mdia")) ParseHdlr(ctx, in);
      break;
    case Fourcc("elst"):
      if (inTrack) ParseElst(ctx, in);
      break;
    case Fourcc("stsd"):
      if (inTrack && ctx.container == Fourcc("stbl")) return ParseStsd(ctx, in, fileOffset);
      break;
    case Fourcc("stts"):
    case Fourcc("ctts"):
    case Fourcc("stsc"):
    case Fourcc("stsz"):
    case Fourcc("stz2"):
    case Fourcc("stco"):
    case Fourcc("co64"):
    case Fourcc("stss"):
      if (inTrack && ctx.container == Fourcc("stbl")) ParseSampleTable(ctx, type, in);
      break;
    case Fourcc("trex"):
      if (ctx.container == Fourcc("mvex")) ParseTrex(ctx, in);
      break;
    case Fourcc("tfhd"):
      ParseTfhd(ctx, in);
      break;
    case Fourcc("tfdt"):
      ParseTfdt(ctx, in);
      break;
    case Fourcc("trun"):
      ParseTrun(ctx, in);
      break;
    case Fourcc("udta"):
      ReadUdta(ctx, in);
      break;
    case Fourcc("avcC"):
      if (inTrack) ParseAvcC(*track, in);
      break;
    case Fourcc("hvcC"):
      if (inTrack) ParseHvcC(*track, in);
      break;
    case Fourcc("esds"):
      if (inTrack) ParseEsds(*track, in);
      break;
    case Fourcc("alac"):
      if (inTrack) ParseAlac(*track, in);
      break;
    case Fourcc("btrt"):
      if (inTrack) ParseBtrt(*track, in);
      break;
    case Fourcc("frma"):
      ParseFrma(ctx, in);
      break;
    case Fourcc("schm"):
      ParseSchm(ctx, in);
      break;
    case Fourcc("tenc"):
      ParseTenc(ctx, in);
      break;
    case Fourcc("saiz"):
      ParseSaiz(ctx, in);
      break;
    case Fourcc("senc"):
      ParseSenc(ctx, in);
      break;
    case Fourcc("pssh"):
      ParsePssh(ctx, in);
      break;
    case Fourcc("uuid"):
      ParseUuid(ctx, in);
      break;
    default:
      break;  // ftyp, mehd, free, mdat and every other box: nothing to keep
  }
  return cut ? MP4_ERR_BOX_CUT : MP4_OK;
}

}  // namespace kv::mp4
