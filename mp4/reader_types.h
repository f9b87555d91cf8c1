#pragma once
// The reader's records: the reader itself (MP4Spliter), one record per track with its
// sample tables, and the sample index built from them.
#include <cstdint>
#include <memory>
#include <vector>

#include "mp4/mp4_reader.h"

namespace kv::mp4 {

// A track may index at most this many samples (a 24-hour recording at 120 frames
// per second stays far below); a forged count beyond it makes the track unusable.
// A stream of unknown size cannot bound counts by its bytes, so its tracks get a
// lower ceiling (over nine hours at 30 frames per second).
constexpr std::uint64_t kMaxSamplesPerTrack = 1u << 24;
constexpr std::uint64_t kMaxSamplesUnknownSize = 1u << 20;

// One sample of the index. Times are in the track's media time scale, before the
// edit list is applied.
struct SampleRecord {
  std::uint64_t offset;
  std::int64_t dts;
  std::uint32_t size;
  std::int32_t ctsOffset;
  std::uint32_t duration;
  std::uint32_t sync;  // 1 for a sync sample
};

// Payloads of the sample-table boxes, kept (after their counts were checked against
// the bytes present) until the index is built. Each starts after version and flags.
struct SampleTables {
  std::vector<std::uint8_t> stts, ctts, stsc, stsz, stco, stss;
  bool present_stts = false, present_stsc = false, present_stsz = false, present_stco = false;
  bool present_ctts = false, present_stss = false;
  bool co64 = false;
  bool compactSizes = false;  // stz2
};

struct FragmentDefaults {
  std::uint32_t descriptionIndex = 1;
  std::uint32_t duration = 0;
  std::uint32_t size = 0;
  std::uint32_t flags = 0;
};

// Common encryption information of a track (schm, tenc, saiz, per-sample IVs).
struct ProtectionInfo {
  std::uint32_t originalFormat = 0;
  std::uint32_t schemeType = 0;
  std::uint32_t schemeVersion = 0;
  bool hasTrackEncryption = false;
  std::uint8_t isProtected = 0;
  std::uint8_t ivSize = 0;
  std::uint8_t keyId[16] = {};
  std::uint8_t auxDefaultSize = 0;
  std::uint32_t auxSampleCount = 0;
  std::vector<std::uint8_t> auxSizes;
  std::vector<std::uint8_t> sampleEncryption;  // senc payload: IVs and subsample maps
  std::uint32_t sampleEncryptionCount = 0;
};

struct Track {
  std::uint32_t handler = 0;  // 'vide', 'soun', 'text'; 0 or 1 = not usable
  std::uint32_t id = 0;       // 1-based, in trak order
  std::uint32_t fileTrackId = 0;  // tkhd track_ID, used by the fragments

  std::uint32_t timescale = 0;
  std::uint64_t mediaDuration = 0;
  std::uint16_t language = 0;
  std::uint32_t tkhdWidth = 0, tkhdHeight = 0;

  // First sample description.
  bool hasDescription = false;
  std::uint32_t codec = 0;
  std::uint32_t width = 0, height = 0;
  std::uint32_t channels = 0, sampleRate = 0, sampleBits = 0;
  std::uint32_t fileBitRate = 0;  // from btrt or esds
  std::vector<std::uint8_t> decoderConfig;
  std::uint32_t textBox[4] = {};  // top, left, bottom, right
  std::uint32_t textDisplayFlags = 0;

  SampleTables tables;

  bool hasEdit = false;
  std::int64_t editMediaTime = 0;        // media time where the presentation starts
  std::uint64_t emptyEditDuration = 0;   // movie time scale

  bool hasTrex = false;
  FragmentDefaults trex;

  ProtectionInfo protection;

  // The sample index.
  bool indexed = false;
  std::vector<SampleRecord> samples;
  std::size_t next = 0;                // next sample to read
  std::int64_t timeOffset = 0;         // added to media times (edit list)
  std::int64_t fragmentDecodeEnd = 0;  // decoding time after the last fragment sample
  std::uint32_t maxSampleSize = 0;
  std::uint64_t totalBytes = 0;
};

}  // namespace kv::mp4

// The reader record.
struct MP4Spliter {
  MP4StreamDesc stream{};
  int mode = 0;
  bool flag = false;
  std::int64_t llStreamSize2 = -1;
  void* streamHandle = nullptr;
  bool streamOpened = false;
  bool bMoovFound = false;
  bool bMdatFound = false;
  std::vector<std::unique_ptr<kv::mp4::Track>> tracks;
  bool localFile = false;
  std::vector<MP4TrackEntry> trackList;
  bool fragmentsExpected = false;
  bool insideMoov = false;
  std::uint64_t nextFragmentPosition = 0;
  std::uint64_t deferredMoovSize = 0;
  std::uint32_t movieTimescale = 0;
  // From a protection-system box (pssh or its uuid form).
  std::uint32_t protectionScheme = 0;
  std::uint8_t protectionSystemId[16] = {};
  std::vector<std::uint8_t> protectionData;
  std::vector<std::uint8_t> userData;  // payload of the movie's udta box
};
