#pragma once
// Parsing of boxes held in memory: the dispatch table, containers, and the handlers
// of the leaf boxes. Every handler works on a ByteReader bounded to its box, so no
// count or size in a file can make it read outside the box.
#include <cstddef>
#include <cstdint>

#include "bmff/byte_reader.h"
#include "mp4/reader_types.h"

namespace kv::mp4 {

// Containers nested deeper than this are skipped (a forged file could nest forever).
constexpr int kMaxBoxDepth = 16;

// State of the track fragment being read.
struct TrafState {
  Track* track = nullptr;
  std::uint32_t flags = 0;
  std::uint64_t baseOffset = 0;
  FragmentDefaults defaults;
  bool hasDecodeTime = false;
  std::int64_t decodeTime = 0;
  bool headerSeen = false;
  bool runSeen = false;
  std::uint64_t nextDataOffset = 0;  // where a run without data offset starts
};

struct ParseContext {
  MP4Spliter* reader = nullptr;
  Track* track = nullptr;  // the trak being read
  int depth = 0;
  std::uint32_t container = 0;  // type of the container whose children are being read
  std::uint64_t boxStart = 0;   // stream position of the header of the box being dispatched
  // Inside a moof: its file position, and where the data of the previous traf ended.
  bool inMoof = false;
  std::uint64_t moofStart = 0;
  bool firstTraf = true;
  std::uint64_t previousTrafEnd = 0;
  TrafState* traf = nullptr;
};

// Dispatches one box. `payload` holds the bytes after its header that the stream
// had; `cut` tells that the stream ended before the box did. `fileOffset` is the
// stream position of payload[0]. Returns 0, 0x3005 for a cut box, or an error code.
int DispatchBox(ParseContext& ctx, std::uint32_t type, const std::uint8_t* payload, std::size_t size, bool cut,
                std::uint64_t fileOffset);

// Reads the children of a container in turn.
int ReadChildren(ParseContext& ctx, const std::uint8_t* payload, std::size_t size, bool cut,
                 std::uint64_t fileOffset);

// Leaf handlers of ISO/IEC 14496-12.
void ParseMvhd(ParseContext& ctx, ByteReader& in);
void ParseTkhd(ParseContext& ctx, ByteReader& in);
void ParseMdhd(ParseContext& ctx, ByteReader& in);
void ParseHdlr(ParseContext& ctx, ByteReader& in);
void ParseElst(ParseContext& ctx, ByteReader& in);
void ParseSampleTable(ParseContext& ctx, std::uint32_t type, ByteReader& in);
void ParseTrex(ParseContext& ctx, ByteReader& in);

// Sample descriptions and codec configuration.
int ParseStsd(ParseContext& ctx, ByteReader& in, std::uint64_t fileOffset);
void ParseAvcC(Track& track, ByteReader& in);
void ParseHvcC(Track& track, ByteReader& in);
void ParseEsds(Track& track, ByteReader& in);
void ParseAlac(Track& track, ByteReader& in);
void ParseBtrt(Track& track, ByteReader& in);

// Protection boxes (ISO/IEC 23001-7 and the uuid boxes that preceded it).
void ParseFrma(ParseContext& ctx, ByteReader& in);
void ParseSchm(ParseContext& ctx, ByteReader& in);
void ParseTenc(ParseContext& ctx, ByteReader& in);
void ParseSaiz(ParseContext& ctx, ByteReader& in);
void ParsePssh(ParseContext& ctx, ByteReader& in);
void ParseSenc(ParseContext& ctx, ByteReader& in);
void ParseUuid(ParseContext& ctx, ByteReader& in);

// Movie fragments.
int ReadMoof(ParseContext& ctx, const std::uint8_t* payload, std::size_t size, bool cut, std::uint64_t fileOffset);
int ReadTraf(ParseContext& ctx, const std::uint8_t* payload, std::size_t size, bool cut, std::uint64_t fileOffset);
void ParseTfhd(ParseContext& ctx, ByteReader& in);
void ParseTfdt(ParseContext& ctx, ByteReader& in);
void ParseTrun(ParseContext& ctx, ByteReader& in);

}  // namespace kv::mp4
