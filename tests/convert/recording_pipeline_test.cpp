// The recording pipeline: timing, key frames, sound, the end of the recording, the
// bounded queue, the encoder settings and the shape of the recorded picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "convert/core/frame_converter.h"
#include "convert/core/recording_pipeline.h"
#include "mp4/mp4_file_stream.h"
#include "mp4/mp4_reader.h"
#include "support/test_folder.h"
#include "tests/convert/convert_fixtures.h"
#include "tools/samplegen/sample_files.h"

namespace kv {
namespace {

using converttest::DecodePictures;
using converttest::FindTrack;
using converttest::ReadTracks;

RecordingOptions Options() {
  RecordingOptions o;
  const char* dir = std::getenv("KV_BIN_DIR");
  o.converterLibrary = std::string(dir ? dir : ".") + "/libconvert.so";
  return o;
}

// A frame of solid colour (B, G, R bytes).
std::vector<std::uint8_t> Solid(int w, int h, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
  std::vector<std::uint8_t> p(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < p.size(); i += 4) p[i] = b, p[i + 1] = g, p[i + 2] = r, p[i + 3] = 255;
  return p;
}

class Pipeline : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new test::TestFolder;
    withSound_ = converttest::MakeSource(folder_->Path() + "sound.mp4", 320, 160, 30, 6.0, true);
    silent_ = converttest::MakeSource(folder_->Path() + "silent.mp4", 320, 160, 12, 2.0, false);
  }
  static void TearDownTestSuite() { delete folder_; }
  static test::TestFolder* folder_;
  static std::string withSound_, silent_;
  test::TestFolder out_;
};
test::TestFolder* Pipeline::folder_ = nullptr;
std::string Pipeline::withSound_, Pipeline::silent_;

// Every frame must reach the file with its own timing. Key frames fall every 30 frames. The sound
// must start at the seek point and end with the pictures.
TEST_F(Pipeline, TimesKeyFramesSoundAndTheLastFrame) {
  ASSERT_FALSE(withSound_.empty());
  const std::string path = out_.Path() + "record.mp4";
  RecordingPipeline p;
  RecordingOptions o = Options();
  o.outputWidth = 320, o.outputHeight = 160;
  o.waitWhenFull = true;  // this test wants every frame
  // A source with sound has to open and report a sound track before anything is pushed.
  ASSERT_EQ(p.Open(withSound_, path, o).result, RecordingResult::kOk);
  ASSERT_TRUE(p.HasAudio());
  // This is the same halving that RecordingEncoderFrameRate(30) gives in the video-only test.
  EXPECT_EQ(p.EncoderFrameRate(), 15.0f) << "a 30 frames/s source";
  // The recording's sound is taken from the source's 2000 ms point onward; the byte comparison
  // below checks this.
  ASSERT_EQ(p.SeekAudio(2000).result, RecordingResult::kOk);
  // 75 frames with uneven spacing starting at an arbitrary tick; the last one red.
  const auto blue = Solid(320, 160, 200, 40, 40), red = Solid(320, 160, 40, 40, 220);
  std::vector<std::int64_t> ticks;
  // The first tick is far from zero, so the recorded times must be offsets from it rather than raw
  // ticks.
  std::int64_t tick = 987654;
  for (int i = 0; i < 75; ++i) {
    ticks.push_back(tick);
    ASSERT_EQ(p.PushFrameAt(i == 74 ? red.data() : blue.data(), 320, 160, tick), FrameQueue::PushResult::kQueued);
    // The gap is 40 when i is a multiple of 3 and 30 otherwise. Over the 74 gaps that makes 25
    // gaps of 40 and 49 of 30, so the last tick is 2470 after the first.
    tick += i % 3 == 0 ? 40 : 30;
  }
  ASSERT_EQ(p.Close().result, RecordingResult::kOk);
  EXPECT_EQ(p.FramesWritten(), 75);
  EXPECT_EQ(p.FramesDropped(), 0);

  const auto tracks = ReadTracks(path, true);
  const auto* video = FindTrack(tracks, MP4_HANDLER_VIDEO);
  const auto* sound = FindTrack(tracks, MP4_HANDLER_SOUND);
  ASSERT_NE(video, nullptr);
  ASSERT_NE(sound, nullptr);
  ASSERT_EQ(video->samples.size(), 75u) << "the encoder's held-back pictures are written at close";
  for (std::size_t i = 0; i < video->samples.size(); ++i) {
    // Presentation times count from the first push, e.g. 0, 40, 70, 100 for the first four frames.
    EXPECT_EQ(video->samples[i].presentTime, ticks[i] - ticks[0]) << "frame " << i;
    // Frames 0, 30 and 60 are the only key frames among the 75.
    EXPECT_EQ(video->samples[i].keyFrame, i % 30 == 0 ? 1u : 0u) << "frame " << i;
  }
  // The sound begins with the source's sample at two seconds and lasts as the video.
  std::vector<std::uint8_t> buffer(1 << 16);
  MP4StreamDesc stream;
  // The source is opened again through the MP4 reader so the expected first sound sample can be
  // read straight from it.
  MP4LocalFileStream(withSound_.c_str(), &stream);
  MP4Spliter* reader = nullptr;
  ASSERT_EQ(MP4SpliterOpen(&stream, MP4_OPEN_ALL_TRACKS, &reader, 0), 0);
  MP4TrackList list{};
  MP4SpliterGetTrackList(reader, &list);
  std::uint32_t soundId = 0;
  for (std::uint32_t i = 0; i < list.count; ++i)
    if (list.tracks[i].handler == MP4_HANDLER_SOUND) soundId = list.tracks[i].trackId;
  std::int32_t at = 2000;
  ASSERT_EQ(MP4SpliterSeek(reader, soundId, &at, 0), 0);
  MP4SampleInfo info{};
  ASSERT_EQ(MP4SpliterReadSample(reader, soundId, buffer.data(), 1 << 16, &info), 0);
  MP4SpliterClose(reader);
  ASSERT_FALSE(sound->samples.empty());
  // Although it came from two seconds into the source, the first sound sample sits at decode time
  // 0 in the recording.
  EXPECT_EQ(sound->samples[0].decodeTime, 0);
  EXPECT_EQ(sound->data[0], std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + info.size))
      << "the first sound sample is the one playing at the start time";
  const MP4SampleInfo& lastSound = sound->samples.back();
  // The video ends one 30-tick spacing after the last frame starts: 2470 + 30 = 2500. The sound's
  // end must fall within 25 of that.
  const std::int64_t videoEnd = video->samples.back().presentTime + 30;
  EXPECT_NEAR(lastSound.decodeTime + static_cast<std::int64_t>(lastSound.duration), videoEnd, 25)
      << "the sound ends with the pictures";

  // An empty string means decoding the file reported no errors.
  EXPECT_EQ(converttest::DecodeErrors(path), "");
  // Each picture is scaled to 8x4, and its first byte is read from the top-left pixel. The red
  // frame was pushed with 220 in its R byte and the blue frames with 40.
  const auto pictures = DecodePictures(path, 8, 4);
  ASSERT_EQ(pictures.size(), 75u);
  EXPECT_GT(pictures.back()[0], 180) << "the last frame is the red one";
  EXPECT_LT(pictures.front()[0], 90);
}

TEST_F(Pipeline, SourcesWithoutSoundGiveVideoOnly) {
  ASSERT_FALSE(silent_.empty());
  // A silent video, a photo and a path that is not there: video only, timed by the pushes.
  const std::string photo = out_.Path() + "photo.jpg";
  // ffmpeg draws a single 256x128 test picture and saves it as a one-frame JPEG.
  converttest::Run("ffmpeg -v error -f lavfi -i testsrc2=size=256x128 -frames:v 1 -y " + converttest::Quote(photo));
  struct Case {
    std::string source;
    float encoderRate;
  } cases[] = {{silent_, 12.0f}, {photo, 30.0f}, {out_.Path() + "missing.mp4", 30.0f}};
  for (const Case& c : cases) {
    // Every case writes to this same path, and its checks read the file before the next case
    // opens.
    const std::string path = out_.Path() + "video-only.mp4";
    RecordingPipeline p;
    RecordingOptions o = Options();
    o.outputWidth = 256, o.outputHeight = 128;
    o.waitWhenFull = true;
    ASSERT_EQ(p.Open(c.source, path, o).result, RecordingResult::kOk) << c.source;
    EXPECT_FALSE(p.HasAudio());
    EXPECT_EQ(p.EncoderFrameRate(), c.encoderRate) << c.source;
    // Seeking sound on a pipeline with no sound still succeeds.
    EXPECT_EQ(p.SeekAudio(500).result, RecordingResult::kOk);
    const auto frame = Solid(256, 128, 10, 200, 10);
    for (int i = 0; i < 20; ++i)
      ASSERT_EQ(p.PushFrameAt(frame.data(), 256, 128, 100 + i * 25), FrameQueue::PushResult::kQueued);
    ASSERT_EQ(p.Close().result, RecordingResult::kOk);
    const auto tracks = ReadTracks(path);
    ASSERT_EQ(tracks.size(), 1u) << c.source;
    EXPECT_EQ(tracks[0].handler, MP4_HANDLER_VIDEO);
    ASSERT_EQ(tracks[0].samples.size(), 20u);
    EXPECT_EQ(tracks[0].samples[19].presentTime, 19 * 25) << "the draw rate";
    EXPECT_EQ(converttest::DecodeErrors(path), "");
  }
  // In the cases shown, 30 and 25 are halved, 20 and 12 are kept, and 0 gives 30.
  EXPECT_EQ(RecordingEncoderFrameRate(30.0f), 15.0f);
  EXPECT_EQ(RecordingEncoderFrameRate(25.0f), 12.5f);
  EXPECT_EQ(RecordingEncoderFrameRate(20.0f), 20.0f);
  EXPECT_EQ(RecordingEncoderFrameRate(12.0f), 12.0f);
  EXPECT_EQ(RecordingEncoderFrameRate(0.0f), 30.0f);
}

// Returns the process's resident size in kB from the VmRSS line of /proc/self/status. If that line
// is not found, the result is 0.
long long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long long value = 0;
  // Whitespace-separated tokens are read until the "VmRSS:" key, and the number after it is taken.
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      return value;
    }
  }
  return 0;
}

TEST_F(Pipeline, ASlowEncoderDropsFramesInsteadOfGrowing) {
  // Frames of 1920x960 pushed as fast as memory copies go into an encoder that takes
  // at least 40 ms a frame.
  const std::string path = out_.Path() + "fast.mp4";
  RecordingPipeline p;
  RecordingOptions o = Options();
  // waitWhenFull is left at its default here, unlike the tests that want every frame, and this
  // test expects drops.
  o.encodeDelayMs = 40;
  ASSERT_EQ(p.Open(withSound_, path, o).result, RecordingResult::kOk);
  ASSERT_EQ(p.QueueCapacity(), 30u) << "one second of a 30 frames/s source";
  const auto frame = Solid(1920, 960, 90, 90, 90);
  const long long before = ResidentKiB();
  long long peak = before;
  int dropped = 0;
  for (int i = 0; i < 160; ++i) {
    // Ticks 4 ms apart are 250 frames a second, far faster than an encoder taking 40 ms a frame
    // can keep up with.
    const FrameQueue::PushResult r = p.PushFrameAt(frame.data(), 1920, 960, i * 4);
    ASSERT_TRUE(r == FrameQueue::PushResult::kQueued || r == FrameQueue::PushResult::kDropped);
    dropped += r == FrameQueue::PushResult::kDropped;
    // The resident size is sampled on every eighth push, so /proc is read 20 times in 160 pushes.
    if (i % 8 == 0) peak = std::max(peak, ResidentKiB());
  }
  ASSERT_EQ(p.Close().result, RecordingResult::kOk);
  EXPECT_GT(dropped, 0);
  EXPECT_EQ(p.FramesDropped(), dropped);
  EXPECT_LE(p.QueuePeak(), p.QueueCapacity());
  // Frames dropped at push time are the only ones lost; everything queued is written, including
  // what is drained at close.
  EXPECT_EQ(p.FramesWritten() + dropped, 160) << "every frame queued is written, the drain included";
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
  // (A sanitizer's shadow memory would swamp the figure.)
  const long long frameKiB = 1920LL * 960 * 4 / 1024;
  EXPECT_LT(peak - before, (static_cast<long long>(p.QueueCapacity()) + 8) * frameKiB + 200 * 1024)
      << "memory stays within the queue";
#endif
}

TEST_F(Pipeline, AFrameOfAnotherShapeKeepsItsAspect) {
  // A 1280x400 picture scaled by 1.5 fills the 1920 width at 600 high. That leaves (960 - 600) / 2
  // = 180 rows above it.
  const FitRect wide = FitInside(1280, 400, 1920, 960);
  EXPECT_EQ(wide.width, 1920);
  EXPECT_EQ(wide.height, 600);
  EXPECT_EQ(wide.y, 180);
  // 801x900 fitted to a height of 960 would be about 854.4 wide. Width and x offset must both come
  // out even.
  const FitRect tall = FitInside(801, 900, 1920, 960);
  EXPECT_EQ(tall.height, 960);
  EXPECT_EQ(tall.width % 2, 0);
  EXPECT_EQ(tall.x % 2, 0);

  const std::string path = out_.Path() + "bars.mp4";
  RecordingPipeline p;
  RecordingOptions o = Options();
  o.waitWhenFull = true;
  // An empty source path is accepted, and the output size is left unset.
  ASSERT_EQ(p.Open("", path, o).result, RecordingResult::kOk);
  const auto white = Solid(1280, 400, 255, 255, 255);
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(p.PushFrameAt(white.data(), 1280, 400, i * 40), FrameQueue::PushResult::kQueued);
  ASSERT_EQ(p.Close().result, RecordingResult::kOk);
  const auto pictures = DecodePictures(path, 192, 96);
  ASSERT_EQ(pictures.size(), 3u);
  // Reads the first byte of pixel (x, y) in the first picture, which is 192 pixels wide at 3 bytes
  // a pixel.
  auto at = [&](int x, int y) { return static_cast<int>(pictures[0][(static_cast<std::size_t>(y) * 192 + x) * 3]); };
  EXPECT_LT(at(96, 5), 30) << "black bar above";
  EXPECT_LT(at(96, 90), 30) << "black bar below";
  EXPECT_GT(at(96, 48), 220) << "the picture in the middle, not stretched over the bars";
  EXPECT_GT(at(2, 48), 220) << "and as wide as the output";
}

TEST_F(Pipeline, ColourBarsComeBackAsDrawnUnderTheDescriptionTheStreamGives) {
  // An HD picture, which a player would otherwise decode with the BT.709 matrix.
  constexpr int kW = 1280, kH = 720;
  // 32-bit RGB pixels are B, G, R, A bytes on this little-endian machine.
  const QImage bars = samplegen::DrawColourBars(kW, kH);
  const std::string path = out_.Path() + "colour bars.mp4";
  RecordingPipeline p;
  RecordingOptions o = Options();
  o.outputWidth = kW, o.outputHeight = kH;
  o.waitWhenFull = true;
  ASSERT_EQ(p.Open("", path, o).result, RecordingResult::kOk);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(p.PushFrameAt(bars.constBits(), kW, kH, i * 40), FrameQueue::PushResult::kQueued);
  ASSERT_EQ(p.Close().result, RecordingResult::kOk);
  // The stream must label itself with this range and these colour descriptions, and the bars are
  // judged decoded under them.
  EXPECT_EQ(converttest::ProbedColour(path), "tv,smpte170m,bt709,bt709");
  const auto pictures = DecodePictures(path, kW, kH);
  ASSERT_FALSE(pictures.empty());
  EXPECT_LE(converttest::ColourBarsError(pictures[0], kW, kH), 4);
}

TEST_F(Pipeline, NothingPushedLeavesNoFile) {
  const std::string path = out_.Path() + "empty.mp4";
  RecordingPipeline p;
  ASSERT_EQ(p.Open(withSound_, path, Options()).result, RecordingResult::kOk);
  // With no frames pushed, Close reports kNothingWritten and must not leave an empty file.
  EXPECT_EQ(p.Close().result, RecordingResult::kNothingWritten);
  EXPECT_FALSE(std::ifstream(path).good());
  EXPECT_EQ(p.PushFrameAt(Solid(4, 4, 0, 0, 0).data(), 4, 4, 0), FrameQueue::PushResult::kRefused)
      << "a closed pipeline refuses frames";
  // Bad arguments and an output folder that does not exist leave nothing behind.
  RecordingPipeline bad;
  // A missing output folder makes Open fail.
  EXPECT_NE(bad.Open(withSound_, out_.Path() + "no/such/folder.mp4", Options()).result, RecordingResult::kOk);
  RecordingOptions odd = Options();
  // An odd output width is refused as a bad argument, and no file is created at the path.
  odd.outputWidth = 321;
  EXPECT_EQ(bad.Open(withSound_, path, odd).result, RecordingResult::kBadArgument);
  EXPECT_FALSE(std::ifstream(path).good());
}

}  // namespace
}  // namespace kv
