// The reader against ffprobe: for files made by ffmpeg, every track's samples (count,
// sizes, decoding and presentation times, sync flags) agree with ffprobe's packets.
#include <gtest/gtest.h>

#include <cmath>

#include "mp4/mp4_file_stream.h"
#include "tests/mp4/mp4_fixtures.h"
#include "mp4/mp4_reader.h"

namespace kv::mp4test {

// Names the fixture in test listings.
void PrintTo(const FixtureInfo& info, std::ostream* os) { *os << info.name; }

namespace {

// Each parameter is one FixtureInfo from AllFixtures(); SetUp installs a null log function before
// every case, so each case starts from the same logging setting.
class ReaderAgreesWithFfprobe : public ::testing::TestWithParam<FixtureInfo> {
 protected:
  void SetUp() override { MP4SetLogFunction(nullptr); }
};

// Tracks are matched to ffprobe's streams by position: track t, with id t + 1, against packets[t],
// and sample i against packet i of that stream.
TEST_P(ReaderAgreesWithFfprobe, SamplesMatchPackets) {
  std::string path = FixturePath(GetParam().id);
  // An empty path means the fixture file could not be made, so the case stops before opening
  // anything.
  ASSERT_FALSE(path.empty()) << "ffmpeg could not make " << GetParam().name;
  auto packets = ProbePackets(path);
  ASSERT_FALSE(packets.empty());

  MP4StreamDesc stream;
  MP4LocalFileStream(path.c_str(), &stream);
  MP4Spliter* reader = nullptr;
  ASSERT_EQ(MP4SpliterOpen(&stream, MP4_OPEN_ALL_TRACKS, &reader, 0), 0);
  MP4TrackList list;
  ASSERT_EQ(MP4SpliterGetTrackList(reader, &list), 0);
  // The per-track loop indexes packets by list position, so both counts must agree before it runs.
  ASSERT_EQ(list.count, packets.size());  // ffmpeg writes its streams in trak order

  for (std::uint32_t t = 0; t < list.count; ++t) {
    SCOPED_TRACE("track " + std::to_string(t + 1));
    // Checks that ids run 1, 2, … in list order, which is what makes list position and ffprobe
    // stream index refer to the same track.
    EXPECT_EQ(list.tracks[t].trackId, t + 1);
    ASSERT_NE(list.tracks[t].handler, 0u);
    std::vector<MP4SampleInfo> samples;
    // ReadAllSamples reads every sample of the track into samples; a non-zero result stops this
    // track's checks.
    ASSERT_EQ(ReadAllSamples(reader, list.tracks[t].trackId, &samples), 0);
    const auto& expected = packets[t];
    ASSERT_EQ(samples.size(), expected.size());
    int mismatches = 0;
    // Reporting stops after five mismatched samples per track, so one shifted timeline yields a
    // few readable failures instead of one per sample.
    for (std::size_t i = 0; i < samples.size() && mismatches < 5; ++i) {
      const MP4SampleInfo& s = samples[i];
      const Packet& p = expected[i];
      // A sample matches when its size is equal, both times lie within 1.0 ms of ffprobe's
      // millisecond values (40 against 40.9 passes, 40 against 41.5 fails), and the key flags
      // agree, with any non-zero keyFrame counting as key.
      bool same = s.size == p.size && std::fabs(s.decodeTime - p.dtsMs) <= 1.0 &&
                  std::fabs(s.presentTime - p.ptsMs) <= 1.0 && (s.keyFrame != 0) == p.key;
      if (!same) {
        ++mismatches;
        ADD_FAILURE() << "sample " << i << ": ours size " << s.size << " dts " << s.decodeTime << " pts "
                      << s.presentTime << " key " << s.keyFrame << "; ffprobe size " << p.size << " dts " << p.dtsMs
                      << " pts " << p.ptsMs << " key " << p.key;
      }
    }
  }
  MP4SpliterClose(reader);
}

// Test names are fixture names with '.' turned into '_', for example "a.mp4" becomes "a_mp4",
// because gtest names take only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Fixtures, ReaderAgreesWithFfprobe, ::testing::ValuesIn(AllFixtures()),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (c == '.') c = '_';
                           return name;
                         });

// Descriptions of an H.264 + AAC file: what the sample entries and tables give.
TEST(ReaderDescriptions, VideoAndAudioOfH264Aac) {
  MP4SetLogFunction(nullptr);
  std::string path = FixturePath(Fixture::kH264Aac);
  ASSERT_FALSE(path.empty());
  MP4StreamDesc stream;
  MP4LocalFileStream(path.c_str(), &stream);
  MP4Spliter* reader = nullptr;
  ASSERT_EQ(MP4SpliterOpen(&stream, MP4_OPEN_ALL_TRACKS, &reader, 0), 0);

  MP4VideoDescription video;
  // Track 1 is this fixture's video and track 2 its sound; the buffer size goes with the call, and
  // the checks below show that a size too small is refused.
  ASSERT_EQ(MP4SpliterGetTrackInfo(reader, 1, &video, sizeof video), 0);
  EXPECT_EQ(video.codec, MP4_FOURCC('a', 'v', 'c', '1'));
  EXPECT_EQ(video.width, 160u);
  EXPECT_EQ(video.height, 120u);
  // 25 frames per second and 2000 ms, each within its tolerance.
  EXPECT_NEAR(video.frameRate, 25.0f, 0.01f);
  EXPECT_NEAR(video.durationMs, 2000u, 1);
  EXPECT_GT(video.bitRate, 0u);
  std::vector<MP4SampleInfo> samples;
  ASSERT_EQ(ReadAllSamples(reader, 1, &samples), 0);
  std::uint32_t largest = 0;
  for (const auto& s : samples) largest = std::max(largest, s.size);
  // The reported maximum is exactly 1024 above the largest sample read, e.g. a largest sample of
  // 5000 bytes gives 6024.
  EXPECT_EQ(video.maxSampleSize, largest + 1024);

  MP4AudioDescription audio;
  ASSERT_EQ(MP4SpliterGetTrackInfo(reader, 2, &audio, sizeof audio), 0);
  EXPECT_EQ(audio.codec, MP4_FOURCC('m', 'p', '4', 'a'));
  EXPECT_EQ(audio.channels, 1u);
  EXPECT_EQ(audio.sampleRate, 44100u);

  // Buffers smaller than a description, unknown tracks.
  EXPECT_EQ(MP4SpliterGetTrackInfo(reader, 1, &video, 31), MP4_ERR_DESC_BUFFER);
  EXPECT_EQ(MP4SpliterGetTrackInfo(reader, 2, &audio, 35), MP4_ERR_DESC_BUFFER);
  // Track 3 does not exist in this two-track file, which gives an argument error rather than a
  // buffer error.
  EXPECT_EQ(MP4SpliterGetTrackInfo(reader, 3, &audio, sizeof audio), MP4_ERR_ARGUMENT);

  // Property 100: the AudioSpecificConfig of the esds and the avcC record.
  MP4TrackData config{2, nullptr, 0};
  // size holds the byte count of the MP4TrackData passed in; the call fills data and length for
  // the track named in its first field.
  std::uint32_t size = sizeof config;
  ASSERT_EQ(MP4SpliterGetProperty(reader, MP4_PROPERTY_DECODER_CONFIG, &config, &size), 0);
  ASSERT_GE(config.length, 2u);
  // config.data is only read here, while the reader is still open.
  const auto* asc = static_cast<const std::uint8_t*>(config.data);
  EXPECT_EQ(asc[0], 0x12);  // AAC-LC, 44.1 kHz,
  EXPECT_EQ(asc[1], 0x08);  // mono
  // Resetting config with track 1 asks for the video track's decoder config, the avcC record.
  config = {1, nullptr, 0};
  ASSERT_EQ(MP4SpliterGetProperty(reader, MP4_PROPERTY_DECODER_CONFIG, &config, &size), 0);
  ASSERT_GT(config.length, 7u);
  EXPECT_EQ(static_cast<const std::uint8_t*>(config.data)[0], 1);  // configurationVersion
  // One byte less than an MP4TrackData makes the call fail with MP4_ERR_DESC_BUFFER.
  size = sizeof config - 1;
  EXPECT_EQ(MP4SpliterGetProperty(reader, MP4_PROPERTY_DECODER_CONFIG, &config, &size), MP4_ERR_DESC_BUFFER);
  MP4SpliterClose(reader);
}

// A small buffer gets 10 and the size needed; the same sample comes with a large one.
// Seek lands on the sample playing at the time, or on the sync sample before it.
TEST(ReaderSamples, SmallBufferAndSeek) {
  MP4SetLogFunction(nullptr);
  std::string path = FixturePath(Fixture::kH264BFrames);
  ASSERT_FALSE(path.empty());
  MP4StreamDesc stream;
  MP4LocalFileStream(path.c_str(), &stream);
  MP4Spliter* reader = nullptr;
  ASSERT_EQ(MP4SpliterOpen(&stream, MP4_OPEN_ALL_TRACKS, &reader, 0), 0);
  std::vector<MP4SampleInfo> all;
  // All 50 samples are read first, to serve as the reference for the seek targets and sizes below.
  ASSERT_EQ(ReadAllSamples(reader, 1, &all), 0);
  ASSERT_EQ(all.size(), 50u);

  std::int32_t time = -10000;
  // A time 10 s before the start lands on the first sample, and the call writes that sample's
  // decode time back into time.
  ASSERT_EQ(MP4SpliterSeek(reader, 1, &time, 0), 0);
  EXPECT_EQ(time, all[0].decodeTime);
  std::uint8_t tiny[4];
  MP4SampleInfo info;
  // A 4-byte buffer is refused, but info.size still reports the sample's size, so the caller can
  // allocate and read the same sample again.
  ASSERT_EQ(MP4SpliterReadSample(reader, 1, tiny, sizeof tiny, &info), MP4_ERR_SAMPLE_BUFFER);
  EXPECT_EQ(info.size, all[0].size);
  std::vector<std::uint8_t> buffer(info.size);
  // The read with a large enough buffer returns sample 0 again, so the refused read did not move
  // past it.
  ASSERT_EQ(MP4SpliterReadSample(reader, 1, buffer.data(), info.size, &info), 0);
  EXPECT_EQ(info.decodeTime, all[0].decodeTime);

  // Sample 20, and the sync sample before it.
  std::size_t sync = 20;
  while (sync > 0 && !all[sync].keyFrame) --sync;
  // sync walks back from sample 20 to the nearest key sample; this requires sample 20 itself not
  // to be one, so the two seek modes give different answers.
  ASSERT_LT(sync, 20u);
  // 10 ms after sample 20's decode time still falls within sample 20 (e.g. samples at 800 and 840
  // ms: 810 maps back to 800), so mode 0 reports 800.
  time = all[20].decodeTime + 10;
  ASSERT_EQ(MP4SpliterSeek(reader, 1, &time, 0), 0);
  EXPECT_EQ(time, all[20].decodeTime);
  // A zero-length buffer only asks for the size of the sample at the new position.
  ASSERT_EQ(MP4SpliterReadSample(reader, 1, buffer.data(), 0, &info), MP4_ERR_SAMPLE_BUFFER);
  EXPECT_EQ(info.size, all[20].size);
  time = all[20].decodeTime;
  // Mode 1 moves from sample 20 back to the sync sample before it.
  ASSERT_EQ(MP4SpliterSeek(reader, 1, &time, 1), 0);
  EXPECT_EQ(time, all[sync].decodeTime);

  // 60 s lies past the last sample, so seek gives MP4_ERR_NO_MORE; track 7 does not exist, which
  // is an argument error.
  time = 60000;
  EXPECT_EQ(MP4SpliterSeek(reader, 1, &time, 0), MP4_ERR_NO_MORE);
  EXPECT_EQ(MP4SpliterSeek(reader, 7, &time, 0), MP4_ERR_ARGUMENT);
  MP4SpliterClose(reader);
}

}  // namespace
}  // namespace kv::mp4test
