// The top-level box walk and the reading of movie fragments behind the moov.
#include "mp4/reader_walk.h"

#include <algorithm>

#include "bmff/box_header.h"
#include "mp4/box_parse.h"
#include "bmff/byte_reader.h"
#include "bmff/fourcc.h"
#include "mp4/mp4_log.h"
#include "mp4/reader_stream.h"

namespace kv::mp4 {

namespace {

// A moov larger than this, met after the media data in streaming mode, is read later.
constexpr std::uint64_t kDeferredMoovThreshold = 65536;

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

bool SizeKnown(const MP4Spliter& reader) { return reader.llStreamSize2 >= 0; }

std::uint64_t StreamEnd(const MP4Spliter& reader) { return static_cast<std::uint64_t>(reader.llStreamSize2); }

// Top-level boxes whose payload is read and parsed; every other one is skipped.
bool ParsedAtTopLevel(std::uint32_t type) {
  return type == Fourcc("moov") || type == Fourcc("moof") || type == Fourcc("uuid") || type == Fourcc("pssh");
}

// How much of `size` bytes from `position` on the stream can hold (all of them when
// its size is unknown).
std::uint64_t PresentBytes(const MP4Spliter& reader, std::uint64_t position, std::uint64_t size) {
  if (!SizeKnown(reader)) return size;
  std::uint64_t end = StreamEnd(reader);
  return position >= end ? 0 : std::min(size, end - position);
}

// Reads one top-level box (header already read) and leaves the stream at its end, or
// at the end of the stream when the box claims more.
int ReadTopLevelBox(MP4Spliter& reader, std::uint32_t type, std::uint64_t boxStart, std::uint64_t boxSize) {
  int result = 0;
  if (ParsedAtTopLevel(type)) {
    std::vector<std::uint8_t> payload;
    result = StreamReadUpTo(reader, PresentBytes(reader, boxStart + 8, boxSize - 8), payload);
    if (result != 0) return result;
    ParseContext ctx;
    ctx.reader = &reader;
    ctx.boxStart = boxStart;
    bool cut = payload.size() < boxSize - 8;
    result = DispatchBox(ctx, type, payload.data(), payload.size(), cut, boxStart + 8);
  }
  if (result != 0) return result;
  std::uint64_t end = SaturatingAdd(boxStart, boxSize);
  if (SizeKnown(reader) && end > StreamEnd(reader)) end = StreamEnd(reader);
  return StreamSeekTo(reader, end);
}

// A 64-bit mdat: skip its payload with one seek.
int SkipLargeMdat(MP4Spliter& reader, std::uint64_t* consumed) {
  std::uint8_t large[8];
  int result = StreamReadExact(reader, large, 8);
  if (result != 0) return result;
  std::uint64_t dataSize = ReadBe64(large);
  Log("llDataSize = %lld\r\n", static_cast<long long>(dataSize));
  if (dataSize < 16) return MP4_ERR_FORMAT;
  dataSize -= 8;
  reader.bMdatFound = true;
  std::uint64_t position = 0;
  result = StreamTell(reader, &position);
  if (result != 0) return result;
  Log("llPos = %lld\r\n", static_cast<long long>(position));
  std::uint64_t target = SaturatingAdd(position, dataSize - 8);
  if (SizeKnown(reader) && target > StreamEnd(reader)) {
    target = StreamEnd(reader);
    Log("seek length1 = %lld\r\n", static_cast<long long>(target));
  } else {
    Log("seek length2 = %lld\r\n", static_cast<long long>(target));
  }
  *consumed = SaturatingAdd(*consumed, SaturatingAdd(dataSize, 8));
  return StreamSeekTo(reader, target);
}

}  // namespace

int WalkBoxes(MP4Spliter& reader) {
  std::int64_t size = -1;
  if (reader.stream.size(reader.streamHandle, &size) != 0 || size < 0) size = -1;
  reader.llStreamSize2 = size;
  Log("pMP4Spliter->llStreamSize2 = %lld\r\n", static_cast<long long>(size));
  std::uint64_t consumed = 0;  // the walk goes on from where the stream stands
  int result = StreamTell(reader, &consumed);
  if (result != 0) return result;

  while (!SizeKnown(reader) || consumed < StreamEnd(reader)) {
    std::uint64_t boxStart = consumed;
    if (StreamTell(reader, &boxStart) != 0) boxStart = consumed;
    std::uint8_t header[8];
    result = StreamReadExact(reader, header, 8);
    if (result != 0) {
      if (reader.bMoovFound) break;  // trailing bytes after a complete movie
      return result;
    }
    BoxHeader box;
    const BoxHeaderRead read = ReadBoxHeader(header, sizeof header, &box);
    const std::uint64_t boxSize = box.size;
    const std::uint32_t boxType = box.type;
    Log("dwBoxSize = 0x%x\r\n", static_cast<unsigned>(boxSize));
    Log("dwBoxType = 0x%x\r\n", boxType);

    if (boxType == Fourcc("mdat")) {
      if (read == BoxHeaderRead::kNeedMore) {  // a 64-bit size
        result = SkipLargeMdat(reader, &consumed);
        if (result != 0) return result;
        if (!reader.bMoovFound) continue;
        break;  // the moov is known: the media data ends the walk
      }
      reader.bMdatFound = true;
    }
    // Size 0 (to the end), 1 outside mdat, or malformed.
    if (read != BoxHeaderRead::kOk || boxSize == 0) break;

    if (boxType == Fourcc("moov")) {
      // Streaming over a network: a large moov behind the media data is read when it has
      // arrived. A local file has all its bytes, so it is read at once.
      if (reader.bMdatFound && boxSize > kDeferredMoovThreshold && reader.deferredMoovSize == 0 &&
          reader.mode == MP4_OPEN_VIDEO_ONLY && !reader.localFile) {
        reader.deferredMoovSize = boxSize;
        StreamSeekTo(reader, boxStart);
        return MP4_ERR_MOOV_LATER;
      }
      reader.bMoovFound = true;
      reader.insideMoov = true;
    }

    if (reader.bMoovFound && reader.bMdatFound) {
      if (reader.fragmentsExpected) {
        std::uint64_t end = SaturatingAdd(boxStart, boxSize);
        if (!SizeKnown(reader) || end < StreamEnd(reader))
          reader.nextFragmentPosition = end;
        else
          reader.fragmentsExpected = false;
      }
      if (boxType == Fourcc("mdat")) break;
    }

    Log("ReadAtom begin: \r\n");
    result = ReadTopLevelBox(reader, boxType, boxStart, boxSize);
    Log("res = %d, pMP4Spliter->bMoovFound = %d, pMP4Spliter->bMdatFound = %d\r\n", result, reader.bMoovFound ? 1 : 0,
        reader.bMdatFound ? 1 : 0);
    if (boxType == Fourcc("moov")) reader.insideMoov = false;
    if (result != 0) return result;
    if (reader.bMoovFound && reader.bMdatFound) break;
    consumed = SaturatingAdd(boxStart, boxSize);
  }
  Log("pMP4Spliter->bMoovFound = %d, pMP4Spliter->bMdatFound = %d\r\n", reader.bMoovFound ? 1 : 0,
      reader.bMdatFound ? 1 : 0);
  return reader.bMoovFound ? MP4_OK : MP4_ERR_FORMAT;
}

int ReadFragments(MP4Spliter& reader) {
  bool added = false;
  std::uint64_t position = reader.nextFragmentPosition;
  while (reader.fragmentsExpected) {
    if (SizeKnown(reader) && (position >= StreamEnd(reader) || StreamEnd(reader) - position < 8)) break;
    if (StreamSeekTo(reader, position) != 0) break;
    std::uint8_t header[16];
    if (StreamReadExact(reader, header, 8) != 0) break;
    BoxHeader box;
    BoxHeaderRead read = ReadBoxHeader(header, 8, &box);
    if (read == BoxHeaderRead::kNeedMore) {  // a 64-bit size
      if (StreamReadExact(reader, header + 8, 8) != 0) break;
      read = ReadBoxHeader(header, 16, &box);
    }
    if (read != BoxHeaderRead::kOk) break;
    std::uint64_t boxSize = box.size;
    const std::uint32_t boxType = box.type;
    const std::uint64_t headerSize = box.headerSize;
    if (boxSize == 0) {
      if (!SizeKnown(reader)) break;
      boxSize = StreamEnd(reader) - position;
    }
    if (boxSize < headerSize) break;
    if (boxType == Fourcc("moof")) {
      std::vector<std::uint8_t> payload;
      if (StreamReadUpTo(reader, PresentBytes(reader, position + headerSize, boxSize - headerSize), payload) != 0)
        break;
      if (payload.size() < boxSize - headerSize) break;  // not all there (yet): read it next time
      std::size_t before = 0;
      for (auto& track : reader.tracks) before += track->samples.size();
      ParseContext ctx;
      ctx.reader = &reader;
      ctx.boxStart = position;
      int result = DispatchBox(ctx, boxType, payload.data(), payload.size(), false, position + headerSize);
      if (result != 0) return result;
      std::size_t after = 0;
      for (auto& track : reader.tracks) after += track->samples.size();
      added = added || after > before;
    }
    if (boxSize > UINT64_MAX - position) break;
    position += boxSize;
    reader.nextFragmentPosition = position;
  }
  return added ? MP4_OK : MP4_ERR_NO_MORE;
}

}  // namespace kv::mp4
