// Builds the sample index of a track from stsz, stsc, stco/co64, stts, ctts and stss.
// Every count is checked against the bytes its table holds before anything is
// allocated, and every loop is bounded by a table's entries or by the sample count.
#include "mp4/sample_index.h"

#include <algorithm>

#include "bmff/byte_reader.h"
#include "bmff/fourcc.h"

namespace kv::mp4 {

namespace {

// A table: entry count followed by `count` entries of `entrySize` bytes.
struct TableView {
  const std::uint8_t* entries = nullptr;
  std::uint32_t count = 0;
};

bool ReadCountedTable(const std::vector<std::uint8_t>& payload, std::size_t skip, std::size_t entrySize,
                      TableView* view) {
  ByteReader in(payload.data(), payload.size());
  in.Skip(skip);
  std::uint32_t count = in.U32();
  if (!in.ok() || !in.Has(std::uint64_t(count) * entrySize)) return false;
  view->entries = in.current();
  view->count = count;
  return true;
}

// Sample sizes from stsz (a constant size or one word per sample) or stz2 (4, 8 or 16
// bits per sample).
class SampleSizes {
 public:
  bool Load(const SampleTables& t) {
    ByteReader in(t.stsz.data(), t.stsz.size());
    if (t.compactSizes) {
      in.Skip(3);
      bits_ = in.U8();
      count_ = in.U32();
      if (bits_ != 4 && bits_ != 8 && bits_ != 16) return false;
      if (!in.ok() || !in.Has((std::uint64_t(count_) * bits_ + 7) / 8)) return false;
    } else {
      constant_ = in.U32();
      count_ = in.U32();
      bits_ = 32;
      if (!in.ok() || (constant_ == 0 && !in.Has(std::uint64_t(count_) * 4))) return false;
    }
    table_ = in.current();
    return true;
  }
  std::uint32_t count() const { return count_; }
  std::uint32_t constant() const { return constant_; }
  std::uint32_t Size(std::uint32_t i) const {
    if (constant_ != 0) return constant_;
    switch (bits_) {
      case 4:
        return (i & 1) ? (table_[i / 2] & 0xF) : (table_[i / 2] >> 4);
      case 8:
        return table_[i];
      case 16:
        return (std::uint32_t(table_[2 * i]) << 8) | table_[2 * i + 1];
      default:
        return ReadBe32(table_ + 4 * std::size_t(i));
    }
  }

 private:
  const std::uint8_t* table_ = nullptr;
  std::uint32_t constant_ = 0;
  std::uint32_t count_ = 0;
  int bits_ = 32;
};

// Offsets and sizes from the chunk tables. The index ends early when the chunks run out
// or a sample lies beyond the end of the stream (a cut file keeps what it holds).
bool PlaceSamples(const MP4Spliter& reader, const SampleTables& t, const SampleSizes& sizes,
                  std::vector<SampleRecord>& samples) {
  TableView chunks, runs;
  std::size_t offsetSize = t.co64 ? 8 : 4;
  if (!ReadCountedTable(t.stco, 0, offsetSize, &chunks)) return false;
  if (!ReadCountedTable(t.stsc, 0, 12, &runs) || (runs.count == 0 && sizes.count() > 0)) return false;
  std::uint32_t total = sizes.count();
  std::uint32_t sample = 0;
  std::uint32_t run = 0;
  std::uint32_t perChunk = 0;
  for (std::uint32_t chunk = 0; chunk < chunks.count && sample < total; ++chunk) {
    // Move to the run that covers this chunk (first_chunk is 1-based and must not go back).
    while (run < runs.count && ReadBe32(runs.entries + 12 * std::size_t(run)) <= chunk + 1) {
      std::uint32_t first = ReadBe32(runs.entries + 12 * std::size_t(run));
      if (first == 0 || (run > 0 && first < ReadBe32(runs.entries + 12 * std::size_t(run - 1)))) return false;
      perChunk = ReadBe32(runs.entries + 12 * std::size_t(run) + 4);
      ++run;
    }
    std::uint64_t offset = t.co64 ? ReadBe64(chunks.entries + 8 * std::size_t(chunk))
                                  : ReadBe32(chunks.entries + 4 * std::size_t(chunk));
    std::uint32_t inChunk = std::min(perChunk, total - sample);
    for (std::uint32_t k = 0; k < inChunk; ++k, ++sample) {
      std::uint32_t size = sizes.Size(sample);
      if (!SampleInStream(reader, offset, size)) return true;  // the rest lies beyond the stream's end
      samples.push_back(SampleRecord{offset, 0, size, 0, 0, 0});
      offset += size;
    }
  }
  return true;
}

// Decoding times and durations from stts; samples it does not cover keep the last duration.
bool ApplyTimes(const SampleTables& t, std::vector<SampleRecord>& samples) {
  TableView table;
  if (!ReadCountedTable(t.stts, 0, 8, &table)) return false;
  std::size_t i = 0;
  std::uint64_t time = 0;
  std::uint32_t delta = 0;
  for (std::uint32_t e = 0; e < table.count && i < samples.size(); ++e) {
    std::uint32_t count = ReadBe32(table.entries + 8 * std::size_t(e));
    delta = ReadBe32(table.entries + 8 * std::size_t(e) + 4);
    std::size_t n = std::min<std::size_t>(count, samples.size() - i);
    for (std::size_t k = 0; k < n; ++k, ++i) {
      samples[i].dts = static_cast<std::int64_t>(time);
      samples[i].duration = delta;
      time += delta;
    }
  }
  for (; i < samples.size(); ++i) {
    samples[i].dts = static_cast<std::int64_t>(time);
    samples[i].duration = delta;
    time += delta;
  }
  return true;
}

// Composition offsets from ctts (read as signed, as both versions are used in practice).
bool ApplyCompositionOffsets(const SampleTables& t, std::vector<SampleRecord>& samples) {
  if (!t.present_ctts) return true;
  TableView table;
  if (!ReadCountedTable(t.ctts, 0, 8, &table)) return false;
  std::size_t i = 0;
  for (std::uint32_t e = 0; e < table.count && i < samples.size(); ++e) {
    std::uint32_t count = ReadBe32(table.entries + 8 * std::size_t(e));
    std::int32_t offset = static_cast<std::int32_t>(ReadBe32(table.entries + 8 * std::size_t(e) + 4));
    std::size_t n = std::min<std::size_t>(count, samples.size() - i);
    for (std::size_t k = 0; k < n; ++k, ++i) samples[i].ctsOffset = offset;
  }
  return true;
}

// Sync samples from stss; without it every sample is a sync sample.
bool ApplySyncSamples(const SampleTables& t, std::vector<SampleRecord>& samples) {
  if (!t.present_stss) {
    for (auto& s : samples) s.sync = 1;
    return true;
  }
  TableView table;
  if (!ReadCountedTable(t.stss, 0, 4, &table)) return false;
  for (std::uint32_t e = 0; e < table.count; ++e) {
    std::uint32_t number = ReadBe32(table.entries + 4 * std::size_t(e));
    if (number >= 1 && number <= samples.size()) samples[number - 1].sync = 1;
  }
  return true;
}

// The edit list moves media times so that the presentation starts at the first edit
// with media, after any empty edits.
std::int64_t EditOffset(const MP4Spliter& reader, const Track& track) {
  if (!track.hasEdit || track.timescale == 0) return 0;
  __int128 empty = 0;
  if (reader.movieTimescale != 0)
    empty = static_cast<__int128>(track.emptyEditDuration) * track.timescale / reader.movieTimescale;
  __int128 offset = empty - track.editMediaTime;
  const __int128 limit = static_cast<__int128>(1) << 62;
  return static_cast<std::int64_t>(std::clamp(offset, -limit, limit));
}

}  // namespace

std::uint64_t SampleLimit(const MP4Spliter& reader) {
  if (reader.llStreamSize2 < 0) return kMaxSamplesUnknownSize;
  return std::min<std::uint64_t>(kMaxSamplesPerTrack, static_cast<std::uint64_t>(reader.llStreamSize2));
}

bool SampleInStream(const MP4Spliter& reader, std::uint64_t offset, std::uint32_t size) {
  if (reader.llStreamSize2 < 0) return offset <= UINT64_MAX - size;
  std::uint64_t end = static_cast<std::uint64_t>(reader.llStreamSize2);
  return offset <= end && size <= end - offset;
}

void AppendSample(Track& track, const SampleRecord& sample) {
  track.samples.push_back(sample);
  track.maxSampleSize = std::max(track.maxSampleSize, sample.size);
  track.totalBytes += sample.size;
}

bool BuildTableIndex(const MP4Spliter& reader, Track& track) {
  const SampleTables& t = track.tables;
  track.samples.clear();
  track.maxSampleSize = 0;
  track.totalBytes = 0;
  if (track.timescale == 0 || !track.hasDescription) return false;
  if (!t.present_stsz) return reader.fragmentsExpected;  // samples come from fragments only
  SampleSizes sizes;
  if (!sizes.Load(t)) return false;
  if (sizes.count() > 0 && (!t.present_stco || !t.present_stsc || !t.present_stts)) return false;
  // A constant sample size does not back its count with table bytes: the samples'
  // data must then fit in the stream.
  std::uint64_t limit = SampleLimit(reader);
  if (sizes.constant() != 0 && reader.llStreamSize2 >= 0)
    limit = std::min<std::uint64_t>(limit, static_cast<std::uint64_t>(reader.llStreamSize2) / sizes.constant());
  if (sizes.count() > limit) return false;
  std::vector<SampleRecord>& samples = track.samples;
  samples.reserve(sizes.count());
  if (sizes.count() > 0 && !PlaceSamples(reader, t, sizes, samples)) return false;
  if (!samples.empty() && !ApplyTimes(t, samples)) return false;
  if (!ApplyCompositionOffsets(t, samples) || !ApplySyncSamples(t, samples)) return false;
  for (const auto& s : samples) {
    track.maxSampleSize = std::max(track.maxSampleSize, s.size);
    track.totalBytes += s.size;
  }
  track.timeOffset = EditOffset(reader, track);
  if (!samples.empty()) {
    const SampleRecord& last = samples.back();
    track.fragmentDecodeEnd = static_cast<std::int64_t>(static_cast<std::uint64_t>(last.dts) + last.duration);
  }
  return true;
}

void BuildTrackIndexes(MP4Spliter& reader) {
  for (auto& track : reader.tracks) {
    if (track->indexed || track->handler == 0) continue;
    bool wanted = reader.mode == MP4_OPEN_ALL_TRACKS || track->handler == Fourcc("vide");
    if (wanted && BuildTableIndex(reader, *track)) {
      track->indexed = true;
    } else {
      track->handler = 0;
      track->samples.clear();
      track->samples.shrink_to_fit();
    }
    track->tables = SampleTables();  // the raw tables are no longer needed
  }
}

}  // namespace kv::mp4
