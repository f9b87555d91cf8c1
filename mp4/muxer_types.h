#pragma once
// The writer's records: the writer (MP4Muxer) and one record per track with its
// pending access unit, chunk buffer and sample-table blocks.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mp4/mp4_muxer.h"
#include "mp4/spill_table.h"

namespace kv::mp4 {

// Header layout: ftyp (24 bytes), free (8), mdat header (8), media data.
constexpr std::uint64_t kFtypSize = 24;
constexpr std::uint64_t kMdatHeaderPosition = 32;

struct MuxTrack {
  std::uint32_t id = 0;
  std::uint32_t handler = 0;
  std::uint32_t codec = 0;
  std::uint32_t width = 0, height = 0;
  std::uint32_t channels = 0, sampleRate = 0, sampleBits = 0;
  std::uint32_t bitRate = 0;
  std::uint32_t textBox[4] = {};
  std::uint32_t textDisplayFlags = 0;
  std::uint32_t timescale = 100000;

  std::vector<std::uint8_t> decoderConfig;  // property 100
  std::string handlerName;                  // property 431
  std::uint32_t startCodeMode = 0;          // property 109
  std::uint32_t samplesPerChunk = 0;        // property 202
  std::uint32_t extraDurationMs = 0;        // property 207
  std::uint32_t rotation = 0;               // property 406

  // The access unit of a start-code codec that waits for the next presentation time.
  bool hasPending = false;
  std::vector<std::uint8_t> pending;
  std::int32_t pendingDts = 0, pendingPts = 0;
  std::uint32_t pendingKey = 0, pendingDuration = 0;
  std::vector<std::uint8_t> converted;  // scratch buffer of the start-code conversion

  // Timing: each sample's duration is known when the next one arrives.
  std::uint64_t sampleCount = 0;
  bool hasLast = false;
  std::int64_t lastDts = 0;            // in the track's time scale
  std::uint32_t lastDelta = 0;
  std::uint32_t lastGivenDuration = 0;  // time scale; the duration the caller gave
  std::uint64_t durationTs = 0;
  bool cttsStarted = false;
  bool cttsNegative = false;

  // The chunk being collected, and the chunk bookkeeping.
  std::vector<std::uint8_t> chunk;
  std::uint32_t chunkSamples = 0;
  std::uint32_t chunkCount = 0;
  std::vector<std::uint32_t> stscRuns;  // pairs: first chunk (1-based), samples per chunk
  std::uint64_t lastChunkOffset = 0;
  std::uint32_t maxSampleSize = 0;
  std::uint64_t totalBytes = 0;

  SpillTable sizes{4};         // stsz
  SpillTable syncSamples{4};   // stss
  SpillTable compositions{8};  // ctts runs: count, offset
  SpillTable durations{8};     // stts runs: count, delta
  SpillTable chunkOffsets{8};  // 64-bit chunk offsets

  bool IsVideo() const;
  bool UsesStartCodes() const;  // "264 " and 'hevc' samples come as byte streams
};

}  // namespace kv::mp4

struct MP4Muxer {
  MP4OutputCallbacks callbacks{};
  void* output = nullptr;
  kv::mp4::ScratchFile scratch;
  std::vector<std::unique_ptr<kv::mp4::MuxTrack>> tracks;
  std::uint64_t mediaBytes = 0;
  std::uint64_t mdatHeaderPosition = kv::mp4::kMdatHeaderPosition;
  bool headerWritten = false;
  std::uint32_t majorBrand = 0x33677035;  // '3gp5'
  std::uint32_t moovFirst = 0;             // property 203
  bool fragmentMode = false;
  std::uint32_t creationTime = 0, modificationTime = 0;  // property 101
  std::uint32_t setting = 0;                             // property 206
  std::vector<std::uint8_t> userData;                    // property 432
};
