// The reader on damaged and forged files: every count is checked against the bytes
// its box holds, a broken track is dropped (or the open fails with a documented code),
// and nothing crashes or reads outside the stream.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "mp4/mp4_file_stream.h"
#include "mp4/mp4_reader.h"
#include "tests/fuzz/mp4_memory_stream.h"
#include "tests/mp4/box_builder.h"
#include "tests/mp4/mp4_fixtures.h"

namespace kv::mp4test {
namespace {

// Collects every line logged while CaptureLog is installed; only the mdat logging test installs
// it, and it clears this first.
std::string g_log;
void CaptureLog(const char* line) { g_log += line; }

// TearDown closes whatever reader_ holds at the end, so a test that opens several times must close
// and null the earlier reader itself.
class ReaderBadInput : public ::testing::Test {
 protected:
  void SetUp() override { MP4SetLogFunction(nullptr); }
  void TearDown() override {
    if (reader_) MP4SpliterClose(reader_);
  }

  // The file is copied into bytes_, and the stream and descriptor are kept as members, so the
  // memory the reader reads from lives as long as the test. Tests that open again pass desc_ and
  // reader_ back in. `local` picks the descriptor of a local file or of a network stream; the
  // tests show a local open frees the reader on failure, while a network open keeps it.
  int Open(const Bytes& file, int mode = MP4_OPEN_ALL_TRACKS, bool local = true) {
    bytes_ = file;
    stream_ = std::make_unique<MemoryStream>(bytes_.data(), bytes_.size());
    desc_ = stream_->Descriptor(local);
    return MP4SpliterOpen(&desc_, mode, &reader_, 0);
  }

  std::vector<MP4TrackEntry> Tracks() {
    MP4TrackList list;
    EXPECT_EQ(MP4SpliterGetTrackList(reader_, &list), 0);
    return std::vector<MP4TrackEntry>(list.tracks, list.tracks + list.count);
  }

  Bytes bytes_;
  std::unique_ptr<MemoryStream> stream_;
  MP4StreamDesc desc_{};
  MP4Spliter* reader_ = nullptr;
};

// Two tracks of four 10-byte samples each; the second one gets a forged box.
struct ForgedCase {
  const char* name;
  std::function<void(TrackSpec&)> forge;
  // The number of samples the forged audio track must still yield.
  int samplesLeft;  // -1: the track is dropped
};

// Four 10-byte samples at file offset 24, media bytes 0 to 39.
TrackSpec GoodVideo() {
  TrackSpec t;
  t.handler = "vide";
  t.fileTrackId = 1;
  t.offset = kMovieDataStart;
  return t;
}

// Samples start 40 bytes later (media bytes 40 to 79), which is why the forged movies carry an
// 80-byte mdat.
TrackSpec GoodAudio() {
  TrackSpec t;
  t.handler = "soun";
  t.fileTrackId = 2;
  t.offset = kMovieDataStart + 40;
  return t;
}

// Each case replaces one box of the audio track. In the first, size 0 selects a per-sample table
// and the count claims 0xFFFFFFFF entries, yet only one 4-byte entry follows, so the track must be
// dropped.
const ForgedCase kForgedCases[] = {
    {"stsz_count_beyond_table", [](TrackSpec& t) { t.stsz = FullBox("stsz", 0, 0, Cat({Be32(0), Be32(0xFFFFFFFF), Be32(10)})); }, -1},
    {"stsz_constant_size_huge_count", [](TrackSpec& t) { t.stsz = FullBox("stsz", 0, 0, Cat({Be32(1), Be32(0xFFFFFFFF)})); }, -1},
    {"stsz_missing", [](TrackSpec& t) { t.omitStsz = true; }, -1},
    {"stz2_count_beyond_table", [](TrackSpec& t) { t.stsz = FullBox("stz2", 0, 0, Cat({Be32(8), Be32(0x7FFFFFFF), Bytes{10}})); }, -1},
    {"stco_count_beyond_table", [](TrackSpec& t) { t.stco = FullBox("stco", 0, 0, Cat({Be32(0x40000000), Be32(64)})); }, -1},
    {"co64_count_beyond_table", [](TrackSpec& t) { t.stco = FullBox("co64", 0, 0, Cat({Be32(0x20000000), Be64(64)})); }, -1},
    {"stts_count_beyond_table", [](TrackSpec& t) { t.stts = FullBox("stts", 0, 0, Cat({Be32(0x20000000), Be32(4), Be32(40)})); }, -1},
    {"stsc_count_beyond_table", [](TrackSpec& t) { t.stsc = FullBox("stsc", 0, 0, Cat({Be32(0x10000000), Be32(1), Be32(4), Be32(1)})); }, -1},
    {"stsc_first_chunk_zero", [](TrackSpec& t) { t.stsc = FullBox("stsc", 0, 0, Cat({Be32(1), Be32(0), Be32(4), Be32(1)})); }, -1},
    {"stsc_chunks_going_back", [](TrackSpec& t) {
       // Two chunks, with the second stsc entry starting at chunk 1 after the first starts at
       // chunk 2.
       t.stco = FullBox("stco", 0, 0, Cat({Be32(2), Be32(64), Be32(84)}));
       t.stsc = FullBox("stsc", 0, 0, Cat({Be32(2), Be32(2), Be32(2), Be32(1), Be32(1), Be32(2), Be32(1)}));
     }, -1},
    {"ctts_count_beyond_table", [](TrackSpec& t) { t.ctts = FullBox("ctts", 0, 0, Cat({Be32(0x10000000), Be32(4), Be32(0)})); }, -1},
    {"stsd_without_entries", [](TrackSpec& t) { t.stsd = FullBox("stsd", 0, 0, Be32(0)); }, -1},
    // Runs that claim more samples than the track has are bounded by the sample count.
    {"stts_run_longer_than_track", [](TrackSpec& t) { t.stts = FullBox("stts", 0, 0, Cat({Be32(1), Be32(0xFFFFFFFF), Be32(40)})); }, 4},
    {"stsc_huge_samples_per_chunk", [](TrackSpec& t) { t.stsc = FullBox("stsc", 0, 0, Cat({Be32(1), Be32(1), Be32(0xFFFFFFFF), Be32(1)})); }, 4},
    {"ctts_run_longer_than_track", [](TrackSpec& t) { t.ctts = FullBox("ctts", 0, 0, Cat({Be32(1), Be32(0xFFFFFFFF), Be32(80)})); }, 4},
    {"stss_number_beyond_samples", [](TrackSpec& t) { t.stss = FullBox("stss", 0, 0, Cat({Be32(2), Be32(1), Be32(0xFFFFFFFF)})); }, 4},
    {"elst_count_beyond_table", [](TrackSpec& t) {
       // The edit list claims 0x10000000 entries but holds one; the track is kept with all four
       // samples.
       t.edts = Box("edts", FullBox("elst", 0, 0, Cat({Be32(0x10000000), Be32(160), Be32(0), Be32(0x10000)})));
     }, 4},
    // Samples whose data lies outside the stream are not indexed.
    {"chunk_offset_beyond_end", [](TrackSpec& t) { t.stco = FullBox("stco", 0, 0, Cat({Be32(1), Be32(0xFFFFFF00)})); }, 0},
    {"co64_offset_overflowing", [](TrackSpec& t) { t.stco = FullBox("co64", 0, 0, Cat({Be32(1), Be64(~0ull - 5)})); }, 0},
    {"sample_size_beyond_end", [](TrackSpec& t) {
       // The second sample's size, 0xFFFFFFF0, reaches past the end of the stream, so only the
       // first sample stays indexed.
       t.stsz = FullBox("stsz", 0, 0, Cat({Be32(0), Be32(4), Be32(10), Be32(0xFFFFFFF0), Be32(10), Be32(10)}));
     }, 1},
};

class ForgedTable : public ReaderBadInput, public ::testing::WithParamInterface<ForgedCase> {};

// The intact video track reads four samples, and media byte i holds i, so sample 1 begins with 10.
// Sample 2 decodes at 80, that is 2 × 40 ms. A dropped track stays in the list with handler 0, and
// reading it gives MP4_ERR_ARGUMENT; a bounded track yields exactly samplesLeft samples.
TEST_P(ForgedTable, DropsOrBoundsTheTrackAndKeepsTheOther) {
  TrackSpec forged = GoodAudio();
  GetParam().forge(forged);
  ASSERT_EQ(Open(MovieFile({GoodVideo(), forged}, 80)), 0);
  auto tracks = Tracks();
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks[0].handler, MP4_HANDLER_VIDEO);

  // The good track reads its four samples with the right bytes.
  std::vector<MP4SampleInfo> infos;
  std::vector<Bytes> data;
  ASSERT_EQ(ReadAllSamples(reader_, 1, &infos, &data), 0);
  ASSERT_EQ(infos.size(), 4u);
  EXPECT_EQ(data[1][0], 10);  // media byte i holds i
  EXPECT_EQ(infos[2].decodeTime, 80);

  if (GetParam().samplesLeft < 0) {
    EXPECT_EQ(tracks[1].handler, 0u);
    MP4SampleInfo info;
    std::uint8_t buffer[16];
    EXPECT_EQ(MP4SpliterReadSample(reader_, 2, buffer, sizeof buffer, &info), MP4_ERR_ARGUMENT);
  } else {
    EXPECT_EQ(tracks[1].handler, MP4_HANDLER_SOUND);
    infos.clear();
    EXPECT_EQ(ReadAllSamples(reader_, 2, &infos), 0);
    EXPECT_EQ(infos.size(), static_cast<std::size_t>(GetParam().samplesLeft));
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, ForgedTable, ::testing::ValuesIn(kForgedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// When the only track is unusable, the whole open fails and no reader is handed out.
TEST_F(ReaderBadInput, OnlyTrackUnusableFailsWithFormatError) {
  TrackSpec forged = GoodVideo();
  forged.stco = FullBox("stco", 0, 0, Cat({Be32(0x40000000), Be32(24)}));
  EXPECT_EQ(Open(MovieFile({forged}, 40)), MP4_ERR_FORMAT);
  EXPECT_EQ(reader_, nullptr);
}

// Unlike a broken track, a trak with an unknown handler gets no list entry at all, so the audio
// track, third in the file, takes id 2.
TEST_F(ReaderBadInput, TrakWithoutKnownHandlerIsDroppedAndIdsStayContiguous) {
  TrackSpec timecode = GoodVideo();
  timecode.handler = "tmcd";
  ASSERT_EQ(Open(MovieFile({GoodVideo(), timecode, GoodAudio()}, 80)), 0);
  auto tracks = Tracks();
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks[0].trackId, 1u);
  EXPECT_EQ(tracks[0].handler, MP4_HANDLER_VIDEO);
  EXPECT_EQ(tracks[1].trackId, 2u);
  EXPECT_EQ(tracks[1].handler, MP4_HANDLER_SOUND);
}

// In video-only mode the audio track keeps its slot but with handler 0.
TEST_F(ReaderBadInput, VideoOnlyModeLeavesOtherTracksUnusable) {
  ASSERT_EQ(Open(MovieFile({GoodVideo(), GoodAudio()}, 80), MP4_OPEN_VIDEO_ONLY), 0);
  auto tracks = Tracks();
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks[0].handler, MP4_HANDLER_VIDEO);
  EXPECT_EQ(tracks[1].handler, 0u);
}

// Top-level layouts and the code each one gives.
struct LayoutCase {
  const char* name;
  std::function<Bytes()> build;
  int result;
};

// The same 16-byte ftyp that MovieFile writes.
Bytes Ftyp() { return Box("ftyp", Cat({Text("isom"), Be32(0)})); }
// Skips the 16-byte ftyp and the 8 + 40 byte mdat. Its sample offsets of 24 still point into
// Ftyp() followed by MdatOf(40), since 16 + 8 = 24.
Bytes MoovOnly() {
  TrackSpec t = GoodVideo();
  Bytes file = MovieFile({t}, 40);
  return Bytes(file.begin() + 24 + 40, file.end());  // the moov box alone
}
Bytes MdatOf(std::size_t n) { return Box("mdat", Bytes(n, 7)); }

// A size of 0 extends a box to the end of the stream, so before the moov it swallows it, while
// after the moov it does no harm. A 64-bit size of 56 covers the 16-byte header and 40 data bytes.
// A moov cut 30 bytes short gives MP4_ERR_BOX_CUT. Three stray bytes after the moov are ignored.
const LayoutCase kLayoutCases[] = {
    {"zero_bytes", [] { return Bytes(); }, MP4_ERR_FORMAT},
    {"ftyp_only", [] { return Ftyp(); }, MP4_ERR_FORMAT},
    {"size_zero_box_before_moov", [] { return Cat({Ftyp(), Be32(0), Text("free"), MoovOnly()}); }, MP4_ERR_FORMAT},
    {"size_zero_box_after_moov", [] { return Cat({Ftyp(), MdatOf(40), MoovOnly(), Be32(0), Text("free")}); }, 0},
    {"size_one_box_before_moov", [] { return Cat({Ftyp(), Be32(1), Text("free"), Be64(16), MoovOnly()}); }, MP4_ERR_FORMAT},
    {"size_below_header", [] { return Cat({Ftyp(), Be32(5), Text("free"), MoovOnly()}); }, MP4_ERR_FORMAT},
    {"box_past_the_end_after_moov", [] { return Cat({Ftyp(), MdatOf(40), MoovOnly(), Be32(0x40000000), Text("free")}); }, 0},
    {"mdat_past_the_end", [] { return Cat({Ftyp(), Be32(0x40000000), Text("mdat"), Bytes(40, 0), MoovOnly()}); }, MP4_ERR_FORMAT},
    {"moov_inside_mdat", [] { return Cat({Ftyp(), Box("mdat", Cat({Bytes(40, 0), MoovOnly()}))}); }, MP4_ERR_FORMAT},
    {"large_mdat_then_moov", [] { return Cat({Ftyp(), Be32(1), Text("mdat"), Be64(56), Bytes(40, 0), MoovOnly()}); }, 0},
    {"large_mdat_past_the_end", [] { return Cat({Ftyp(), Be32(1), Text("mdat"), Be64(1ull << 40), MoovOnly()}); }, MP4_ERR_FORMAT},
    {"large_mdat_size_below_header", [] { return Cat({Ftyp(), Be32(1), Text("mdat"), Be64(3), MoovOnly()}); }, MP4_ERR_FORMAT},
    {"moov_cut_short", [] {
       Bytes moov = MoovOnly();
       return Cat({Ftyp(), MdatOf(40), Bytes(moov.begin(), moov.end() - 30)});
     }, MP4_ERR_BOX_CUT},
    {"trailing_partial_header", [] { return Cat({Ftyp(), MoovOnly(), Bytes{0, 0, 1}}); }, 0},
    {"moov_without_tracks", [] { return Cat({Ftyp(), Box("moov", Bytes())}); }, MP4_ERR_FORMAT},
};

class Layout : public ReaderBadInput, public ::testing::WithParamInterface<LayoutCase> {};

// Open uses a local stream here, so reader_ must be set exactly when the open succeeded.
TEST_P(Layout, GivesItsCode) {
  int result = Open(GetParam().build());
  EXPECT_EQ(result, GetParam().result) << std::hex << result;
  EXPECT_EQ(reader_ != nullptr, result == 0);  // a local file's reader is released on failure
}

INSTANTIATE_TEST_SUITE_P(TopLevel, Layout, ::testing::ValuesIn(kLayoutCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Expects the open's log text, each line ending in "\r\n": the 64-bit mdat size of 56, and a seek
// to 72, the moov's offset (16-byte ftyp + 56-byte mdat).
TEST_F(ReaderBadInput, LargeMdatIsSkippedWithOneSeekAndLogged) {
  g_log.clear();
  MP4SetLogFunction(&CaptureLog);
  int result = Open(Cat({Ftyp(), Be32(1), Text("mdat"), Be64(56), Bytes(40, 0), MoovOnly()}));
  MP4SetLogFunction(nullptr);
  ASSERT_EQ(result, 0);
  EXPECT_NE(g_log.find("pMP4Spliter->llStreamSize2 = "), std::string::npos);
  EXPECT_NE(g_log.find("llDataSize = 56\r\n"), std::string::npos);
  EXPECT_NE(g_log.find("seek length2 = 72\r\n"), std::string::npos);
  EXPECT_NE(g_log.find("ReadAtom begin: \r\n"), std::string::npos);
  EXPECT_NE(g_log.find("pMP4Spliter->bMoovFound = 1, pMP4Spliter->bMdatFound = 1\r\n"), std::string::npos);
}

// Containers nested far deeper than any real file do not exhaust the stack.
TEST_F(ReaderBadInput, DeeplyNestedContainersAreBounded) {
  // Each 8-byte edts header at index i claims 8 × (depth − i) bytes, so every box encloses all the
  // boxes after it; the outermost claims 1,600,000 bytes, and the open must still succeed.
  const std::size_t depth = 200000;
  Bytes nested(8 * depth);
  for (std::size_t i = 0; i < depth; ++i) {
    Bytes header = Cat({Be32(static_cast<std::uint32_t>(8 * (depth - i))), Text("edts")});
    std::copy(header.begin(), header.end(), nested.begin() + 8 * i);
  }
  TrackSpec t = GoodVideo();
  t.edts = nested;
  EXPECT_EQ(Open(MovieFile({t}, 40)), 0);
}

// Fragments with forged runs: a run is taken only when its samples are backed by the
// bytes of the trun and the data lies inside the stream.
struct RunCase {
  const char* name;
  Bytes traf;
  int result;
  // The number of samples the track must yield after the open.
  std::size_t samples;
};

// Always carries track id 1; the flags say which optional fields follow it.
Bytes Tfhd(std::uint32_t flags, const Bytes& fields) { return FullBox("tfhd", 0, flags, Cat({Be32(1), fields})); }

std::vector<RunCase> RunCases() {
  // 0x20000 is default-base-is-moof, so data offsets count from the moof's start. 0x10 adds a
  // default sample size field to the tfhd. In the trun flags, 0x1 adds the data offset and 0x200
  // adds a size per sample.
  const std::uint32_t kBaseIsMoof = 0x20000, kDefaultSize = 0x10;
  // moof is 8 + mfhd 16 + traf; the data offsets below point into the mdat after it.
  auto trun = [](std::uint32_t flags, std::uint32_t count, const Bytes& fields) {
    return FullBox("trun", 0, flags, Cat({Be32(count), fields}));
  };
  // In the valid run the moof is 80 bytes (8 + mfhd 16 + traf 56), and its mdat's header adds 8
  // more, so offset 100 lands 12 bytes into the mdat payload.
  Bytes threeSizes = Cat({Be32(100), Be32(10), Be32(10), Be32(10)});  // data offset, three sizes
  return {
      {"valid_run", Box("traf", Cat({Tfhd(kBaseIsMoof, {}), trun(0x201, 3, threeSizes)})), 0, 3},
      {"count_beyond_entries", Box("traf", Cat({Tfhd(kBaseIsMoof, {}), trun(0x201, 0xFFFFFFFF, threeSizes)})), 0, 0},
      {"count_without_entries_zero_size",
       Box("traf", Cat({Tfhd(kBaseIsMoof | kDefaultSize, Be32(0)), trun(0x1, 0xFFFFFFFF, Be32(100))})), 0, 0},
      {"count_without_entries",
       Box("traf", Cat({Tfhd(kBaseIsMoof | kDefaultSize, Be32(10)), trun(0x1, 0xFFFFFFFF, Be32(100))})), 0, 0},
      {"data_offset_outside", Box("traf", Cat({Tfhd(kBaseIsMoof, {}), trun(0x201, 3, Cat({Be32(0x7FFFFFF0), Be32(10), Be32(10), Be32(10)}))})), 0, 0},
      {"negative_data_offset", Box("traf", Cat({Tfhd(kBaseIsMoof, {}), trun(0x201, 3, Cat({Be32(0xF0000000), Be32(10), Be32(10), Be32(10)}))})), 0, 0},
      {"traf_without_tfhd", Box("traf", trun(0x201, 3, threeSizes)), MP4_ERR_FORMAT, 0},
  };
}

class ForgedRun : public ReaderBadInput, public ::testing::WithParamInterface<RunCase> {};

// The moov's sample tables are empty, so every sample comes from the fragment. The trex gives a
// default duration of 40, hence the second sample's decode time. The moof and a 200-byte mdat of
// 7s follow the moov.
TEST_P(ForgedRun, IsTakenOnlyWhenBacked) {
  TrackSpec t = GoodVideo();
  t.stsz = FullBox("stsz", 0, 0, Cat({Be32(0), Be32(0)}));
  t.stco = FullBox("stco", 0, 0, Be32(0));
  t.stsc = FullBox("stsc", 0, 0, Be32(0));
  t.stts = FullBox("stts", 0, 0, Be32(0));
  Bytes mvex = Box("mvex", FullBox("trex", 0, 0, Cat({Be32(1), Be32(1), Be32(40), Be32(0), Be32(0)})));
  Bytes moof = Box("moof", Cat({FullBox("mfhd", 0, 0, Be32(1)), GetParam().traf}));
  Bytes file = MovieFile({t}, 0, mvex, Cat({moof, MdatOf(200)}));
  int result = Open(file);
  ASSERT_EQ(result, GetParam().result);
  if (result != 0) return;
  std::vector<MP4SampleInfo> infos;
  std::vector<Bytes> data;
  ASSERT_EQ(ReadAllSamples(reader_, 1, &infos, &data), 0);
  ASSERT_EQ(infos.size(), GetParam().samples);
  if (!infos.empty()) {
    EXPECT_EQ(infos[1].decodeTime, 40);
    EXPECT_EQ(data[0][0], 7);  // inside the mdat after the moof
  }
}

INSTANTIATE_TEST_SUITE_P(Fragments, ForgedRun, ::testing::ValuesIn(RunCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Files cut anywhere: the open gives a documented code, and an opened file reads every
// sample it still indexes.
TEST_F(ReaderBadInput, FilesCutAnywhere) {
  for (Fixture fixture : {Fixture::kH264Aac, Fixture::kMoovFirst, Fixture::kFragmented}) {
    std::string path = FixturePath(fixture);
    ASSERT_FALSE(path.empty());
    Bytes whole = ReadFileBytes(path);
    std::size_t step = std::max<std::size_t>(1, whole.size() / 300);
    for (std::size_t cut = 0; cut < whole.size(); cut += step) {
      SCOPED_TRACE(path + " cut at " + std::to_string(cut));
      // Open overwrites reader_, and TearDown closes only the last reader, so each earlier reader
      // is closed here.
      if (reader_) MP4SpliterClose(reader_);
      reader_ = nullptr;
      int result = Open(Bytes(whole.begin(), whole.begin() + cut));
      ASSERT_TRUE(result == 0 || result == MP4_ERR_STREAM_END || result == MP4_ERR_BOX_CUT || result == MP4_ERR_FORMAT)
          << std::hex << result;
      if (result != 0) continue;
      for (const auto& track : Tracks()) {
        if (track.handler == 0) continue;
        std::vector<MP4SampleInfo> infos;
        ASSERT_EQ(ReadAllSamples(reader_, track.trackId, &infos), 0);
      }
    }
  }
}

// A moov larger than 64 KiB behind 100 kB of media data, streamed over a network in
// video-only mode: open asks to be called again (0x81005), then reads it.
Bytes LargeMoovAfterMdat() {
  // 20000 samples of 5 bytes make a 100000-byte mdat, and their size table alone takes 80000
  // bytes, putting the moov past 64 KiB.
  const std::uint32_t count = 20000;
  TrackSpec t = GoodVideo();
  t.count = count;
  Bytes sizes = Cat({Be32(0), Be32(count)});
  for (std::uint32_t i = 0; i < count; ++i) sizes = Cat({sizes, Be32(5)});
  t.stsz = FullBox("stsz", 0, 0, sizes);
  return MovieFile({t}, 5 * count);
}

// On a network stream in video-only mode, the first open returns MP4_ERR_MOOV_LATER and keeps the
// reader. Passing the same reader_ back in finishes the open.
TEST_F(ReaderBadInput, StreamedMoovAfterMediaIsDeferredOnce) {
  ASSERT_EQ(Open(LargeMoovAfterMdat(), MP4_OPEN_VIDEO_ONLY, false), MP4_ERR_MOOV_LATER);
  ASSERT_NE(reader_, nullptr);  // kept for the next call
  ASSERT_EQ(MP4SpliterOpen(&desc_, MP4_OPEN_VIDEO_ONLY, &reader_, 0), 0);
  std::vector<MP4SampleInfo> infos;
  ASSERT_EQ(ReadAllSamples(reader_, 1, &infos), 0);
  EXPECT_EQ(infos.size(), 20000u);
}

// A local file, or all-tracks mode over a network stream, reads the large moov in the first call.
TEST_F(ReaderBadInput, LocalFileOrAllTracksReadsTheMoovAtOnce) {
  EXPECT_EQ(Open(LargeMoovAfterMdat(), MP4_OPEN_VIDEO_ONLY, true), 0);
  MP4SpliterClose(reader_);
  reader_ = nullptr;
  EXPECT_EQ(Open(LargeMoovAfterMdat(), MP4_OPEN_ALL_TRACKS, false), 0);
}

// A network stream whose data has not all arrived: the open fails with the stream's
// code, keeps the reader, and succeeds once the rest is there.
TEST_F(ReaderBadInput, NetworkStreamOpensWhenTheDataHasArrived) {
  // The mdat spans file bytes 16 to 63, so 60 visible bytes end inside it and give
  // MP4_ERR_STREAM_END. Visible up to 20 bytes before the end, the moov is cut and gives
  // MP4_ERR_BOX_CUT. Each time the reader is kept and passed back.
  Bytes file = MovieFile({GoodVideo()}, 40);
  bytes_ = file;
  stream_ = std::make_unique<MemoryStream>(bytes_.data(), bytes_.size());
  stream_->SetSizeUnknown(true);
  stream_->SetVisible(60);  // inside the mdat
  desc_ = stream_->Descriptor(false);
  EXPECT_EQ(MP4SpliterOpen(&desc_, MP4_OPEN_ALL_TRACKS, &reader_, 0), MP4_ERR_STREAM_END);
  ASSERT_NE(reader_, nullptr);
  stream_->SetVisible(bytes_.size() - 20);  // inside the moov
  EXPECT_EQ(MP4SpliterOpen(&desc_, MP4_OPEN_ALL_TRACKS, &reader_, 0), MP4_ERR_BOX_CUT);
  ASSERT_NE(reader_, nullptr);
  stream_->SetVisible(bytes_.size());
  ASSERT_EQ(MP4SpliterOpen(&desc_, MP4_OPEN_ALL_TRACKS, &reader_, 0), 0);
  std::vector<MP4SampleInfo> infos;
  ASSERT_EQ(ReadAllSamples(reader_, 1, &infos), 0);
  EXPECT_EQ(infos.size(), 4u);
}

// Mode 3 and a null read function are rejected as argument errors. A missing file and a zero-byte
// file both fail without handing out a reader.
TEST_F(ReaderBadInput, ArgumentsAndMissingFile) {
  MP4StreamDesc stream;
  MP4LocalFileStream("/nonexistent/kavoro-test.mp4", &stream);
  MP4Spliter* reader = nullptr;
  EXPECT_EQ(MP4SpliterOpen(&stream, 3, &reader, 0), MP4_ERR_ARGUMENT);
  EXPECT_NE(MP4SpliterOpen(&stream, MP4_OPEN_ALL_TRACKS, &reader, 0), 0);
  EXPECT_EQ(reader, nullptr);
  stream.read = nullptr;
  EXPECT_EQ(MP4SpliterOpen(&stream, MP4_OPEN_ALL_TRACKS, &reader, 0), MP4_ERR_ARGUMENT);
  // A zero-byte local file.
  std::string empty = TempPath("empty.mp4");
  WriteFileBytes(empty, {});
  MP4LocalFileStream(empty.c_str(), &stream);
  EXPECT_EQ(MP4SpliterOpen(&stream, MP4_OPEN_ALL_TRACKS, &reader, 0), MP4_ERR_FORMAT);
  EXPECT_EQ(reader, nullptr);
}

}  // namespace
}  // namespace kv::mp4test
