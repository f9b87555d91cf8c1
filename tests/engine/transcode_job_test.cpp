// The transcoder on camera videos of the sample scene: stitching at each quality
// against the scene's truth, with the sound in step and both spherical marks; a
// turned camera; cuts; joins; stopping; and bad input.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "calib/metadata_readers.h"
#include "calib/panorama_metadata.h"
#include "convert/core/concat_list_file.h"
#include "engine/api/convert_api.h"
#include "engine/transcode_fixtures.h"
#include "support/test_folder.h"

namespace kv {
namespace {

using convert::Quality;
using test::Quoted;

constexpr int kWidth = 1920, kHeight = 960;
constexpr double kTurn = 45.0;  // degrees a second: 240 pixels a second at 1920
// One frame at 30 frames a second; the tolerance for video durations and the step to the
// neighbouring frames in the cut test.
constexpr double kFrame = 1.0 / 30;

// The top-level boxes of a file, in order.
std::vector<std::string> TopLevelBoxes(const std::string& path) {
  // Walks the file box by box. Each header is a 4-byte big-endian size followed by a 4-byte type,
  // and a size of 1 means a 64-bit size follows in bytes 8 to 15. For example, a 32-byte ftyp at
  // offset 0 moves the walk to offset 32, where the next header is read.
  std::vector<std::string> boxes;
  std::ifstream in(path, std::ios::binary);
  in.seekg(0, std::ios::end);
  const std::int64_t size = in.tellg();
  std::int64_t at = 0;
  // A box needs at least its 8-byte header to be read.
  while (at + 8 <= size) {
    unsigned char h[16];
    in.seekg(at);
    in.read(reinterpret_cast<char*>(h), 16);
    // h[0] is widened to 64 bits before the shift by 24, so a first byte of 0x80 or more cannot
    // overflow a signed int.
    std::uint64_t box = (std::uint64_t{h[0]} << 24) | (h[1] << 16) | (h[2] << 8) | h[3];
    if (box == 1) {
      box = 0;
      for (int i = 8; i < 16; ++i) box = (box << 8) | h[i];
    }
    // A size of 0 (box runs to the end of the file) or any size below a header's 8 bytes ends the
    // walk instead of looping in place.
    if (box < 8) break;
    // The type is bytes 4 to 7 of the header.
    boxes.emplace_back(reinterpret_cast<char*>(h + 4), 4);
    at += static_cast<std::int64_t>(box);
  }
  return boxes;
}

// What ffprobe says of the video stream's spherical side data.
std::string ProbedProjection(const nlohmann::json& probe) {
  // Returns the projection of the first "Spherical Mapping" entry on a video stream, or "" when no
  // video stream carries one.
  for (const auto& s : probe["streams"])
    if (s["codec_type"] == "video" && s.contains("side_data_list"))
      for (const auto& d : s["side_data_list"])
        if (d["side_data_type"] == "Spherical Mapping") return d.value("projection", "");
  return "";
}

// Returns a pointer into probe for the first stream of the given codec_type, or nullptr. It is
// valid only while probe lives.
const nlohmann::json* Stream(const nlohmann::json& probe, const char* type) {
  for (const auto& s : probe["streams"])
    if (s["codec_type"] == type) return &s;
  return nullptr;
}

// ffprobe's JSON gives durations as strings; this accepts both strings and numbers.
double Number(const nlohmann::json& v) { return v.is_string() ? std::stod(v.get<std::string>()) : v.get<double>(); }

// The whole suite shares one folder, a 2 s camera video turning at kTurn, and its Medium
// conversion, made once here. Later tests reuse medium_ as a ready stitched output, for joins,
// copies and stops.
class Transcode : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new test::TestFolder;
    camera_ = folder_->Path() + "camera.mp4";
    medium_ = folder_->Path() + "medium.mp4";
    // The writers return "" on success and error text otherwise.
    ASSERT_EQ(test::WriteCameraVideo(camera_, kWidth, kHeight, 2.0, kTurn), "");
    // The range is a start and a length in milliseconds, and the last argument chooses copying
    // over stitching. This is the whole 2 s, stitched.
    ASSERT_EQ(test::RunJob(convert::BuildConvertRequest(camera_, medium_, Quality::kMedium, {0, 2000}, false)), 0);
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  static std::string Path(const std::string& name) { return folder_->Path() + name; }

  static test::TestFolder* folder_;
  static std::string camera_, medium_;
};
test::TestFolder* Transcode::folder_ = nullptr;
std::string Transcode::camera_, Transcode::medium_;

// For the Medium case, the suite's existing output is checked. Stats exist only for the runs made
// here, so they are checked only for Low and High.
TEST_F(Transcode, EachQualityStitchesTheSceneWithSoundInStepAndBothSphericalMarks) {
  struct Case {
    Quality quality;
    const char* name;
    // Expected frame count over 2 s: Low gives 30 (15 a second), Medium and High give 60.
    int frames;
    const char* profile;
  };
  // The scene as it should look at 1 s, where every case's frame is compared.
  const QImage truth = test::TruthAt(kWidth, kHeight, 1.0, kTurn);
  for (const Case& c : {Case{Quality::kLow, "low", 30, "Main"}, Case{Quality::kMedium, "medium", 60, "Main"},
                        Case{Quality::kHigh, "high", 60, "High"}}) {
    SCOPED_TRACE(c.name);
    const std::string out = c.quality == Quality::kMedium ? medium_ : Path(std::string(c.name) + ".mp4");
    transcode::JobStats stats;
    if (c.quality != Quality::kMedium) {
      ASSERT_EQ(test::RunJob(convert::BuildConvertRequest(camera_, out, c.quality, {0, 2000}, false), &stats), 0);
      EXPECT_EQ(stats.frames, c.frames);
      // 34 ms is just over one frame at 30 frames a second (33.3 ms).
      EXPECT_NEAR(stats.durationMs, 2000, 34);
      EXPECT_EQ(stats.width, kWidth);
      EXPECT_EQ(stats.height, kHeight);
    }
    const nlohmann::json probe = test::Probe(out);
    const nlohmann::json* video = Stream(probe, "video");
    const nlohmann::json* audio = Stream(probe, "audio");
    ASSERT_TRUE(video && audio);
    EXPECT_EQ((*video)["codec_name"], "h264");
    EXPECT_EQ((*video)["profile"], c.profile);
    EXPECT_EQ((*video)["width"], kWidth);
    // nb_read_frames comes as a string, so it is parsed before comparing.
    EXPECT_EQ(std::stoi((*video)["nb_read_frames"].get<std::string>()), c.frames);
    EXPECT_NEAR(Number((*video)["duration"]), 2.0, kFrame);
    EXPECT_EQ((*audio)["codec_name"], "aac");
    // Sound ends within 30 ms of 2 s, so it does not run past the pictures.
    EXPECT_NEAR(Number((*audio)["duration"]), 2.0, 0.03);
    // Both spherical marks: ffprobe reads the sv3d box, our recogniser the XML.
    EXPECT_EQ(ProbedProjection(probe), "equirectangular");
    EXPECT_EQ(IsSphericalMp4(out.c_str()), 1);
    const std::vector<std::string> boxes = TopLevelBoxes(out);
    ASSERT_GE(boxes.size(), 3u);
    EXPECT_EQ(boxes[0], "ftyp");
    EXPECT_EQ(boxes[1], "moov");  // in front: the file streams at once
    // The frame at one second against the scene's truth there.
    const QImage frame = test::FrameAt(out, 1.0, Path(std::string(c.name) + ".png"));
    ASSERT_EQ(frame.size(), truth.size());
    // The blend bands around the seams are excluded, since stitching there cannot match the truth
    // exactly.
    const double psnr = test::PsnrOutsideBands(frame, truth);
    std::printf("%s: PSNR %.2f dB outside the blend bands at 1 s\n", c.name, psnr);
    EXPECT_GT(psnr, 28.0);
    // The ticks of the sound at 0 and 1 s, where the pictures of 0 and 1 s are.
    const std::vector<double> ticks = test::TickTimes(out);
    // One tick a second over 2 s: one at 0 and one at 1.
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_NEAR(ticks[0], 0.0, 0.005);
    EXPECT_NEAR(ticks[1], 1.0, 0.005);
  }
}

TEST_F(Transcode, RotationHalfTurnStitchesAnUpsideDownCamera) {
  // This matrix is a half turn about the first axis: the second and third axes flip while the
  // first stays.
  const test::CameraTurn upsideDown{{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
  const std::string camera = Path("upside_down.mp4");
  ASSERT_EQ(test::WriteCameraVideo(camera, kWidth, kHeight, 0.5, 0.0, &upsideDown), "");
  // The scene does not turn here, so the truth at time 0 serves for the frame at 0.2 s.
  const QImage truth = test::TruthAt(kWidth, kHeight, 0.0, 0.0);
  // figures[0] holds the result with rotation 180 and figures[1] the one with 0, through the index
  // rotation == 0.
  double figures[2] = {};
  for (int rotation : {180, 0}) {
    const std::string out = Path("rotation" + std::to_string(rotation) + ".mp4");
    ASSERT_EQ(test::RunJob(convert::BuildConvertRequest(camera, out, Quality::kMedium, {0, 500}, false, rotation)), 0);
    // Only the frame at 0.2 s is compared, outside the blend bands.
    figures[rotation == 0] = test::PsnrOutsideBands(test::FrameAt(out, 0.2, out + ".png"), truth);
  }
  std::printf("upside-down camera: PSNR %.2f dB stitched with rotation 180, %.2f dB with 0\n", figures[0], figures[1]);
  // The right rotation must reach 28 dB and the wrong one stay below 22 dB, so the two cannot be
  // confused.
  EXPECT_GT(figures[0], 28.0);
  EXPECT_LT(figures[1], 22.0);
}

// A camera held turned and converted with the turn that undoes it: the scene as the
// upright camera's conversion shows it (over the whole picture, since the seams have
// moved); the same file converted without the turn is far off.
TEST_F(Transcode, ATurnedCameraConvertedWithItsTurnMatchesTheUprightOne) {
  // The same three values both hold the camera turned and, set on the request, undo the turn.
  const StitchTurn turn{-60, 20, 12};
  const test::CameraTurn upright = test::Upright(), held = test::HeldAs(turn);
  constexpr int kW = 960, kH = 480;
  const QImage truth = test::TruthAt(kW, kH, 0.0, 0.0);
  // Mask that takes every pixel into the comparison.
  auto all = [](int, int) { return true; };
  double figures[3] = {};
  // k = 0 is the upright camera converted plainly. k = 1 is the turned camera converted with the
  // turn. k = 2 converts the same turned file, written at k = 1, without the turn.
  for (int k = 0; k < 3; ++k) {
    const std::string camera = Path(k == 0 ? "held_upright.mp4" : "held_turned.mp4");
    const std::string out = Path("turn" + std::to_string(k) + ".mp4");
    if (k < 2) {
      ASSERT_EQ(test::WriteCameraVideo(camera, kW, kH, 0.5, 0.0, k == 0 ? &upright : &held), "");
    }
    transcode::TranscodeRequest request = convert::BuildConvertRequest(camera, out, Quality::kMedium, {0, 500}, false);
    if (k == 1) request.turn = turn;
    ASSERT_EQ(test::RunJob(request), 0);
    figures[k] = test::Psnr(test::FrameAt(out, 0.2, out + ".png"), truth, all);
  }
  std::printf("held upright: PSNR %.2f dB; held turned: %.2f dB converted with the turn, %.2f without\n", figures[0],
              figures[1], figures[2]);
  // Undoing the turn must come within 1 dB of the upright camera.
  EXPECT_GT(figures[1], figures[0] - 1.0);
  // Leaving the turn in must cost at least 6 dB.
  EXPECT_LT(figures[2], figures[0] - 6.0);
}

// A second lens tinted and exposed ever darker (as its own exposure follows the sun
// coming into view): matched, the two halves of the output agree all along, and the
// picture changes only as smoothly as the light does; unmatched, they drift apart.
// Lenses that agree give the same output with matching as without.
TEST_F(Transcode, MatchedLensesFollowTheLightWithoutFlicker) {
  // Frames are compared as 240 by 120 grey pictures, one byte a pixel.
  constexpr int kW = 640, kH = 320, kGreyW = 240, kGreyH = 120;
  constexpr double kSeconds = 3.0;
  const std::string equal = Path("equal_lenses.mp4"), drifting = Path("drifting_lens.mp4");
  // The equal lenses have three factors of 1, so the second lens is left as it is.
  ASSERT_EQ(test::WriteCameraVideoWithSecondLens(equal, kW, kH, kSeconds,
                                                 [](double, double f[3]) { f[0] = f[1] = f[2] = 1.0; }),
            "");
  ASSERT_EQ(test::WriteCameraVideoWithSecondLens(drifting, kW, kH, kSeconds,
                                                 [&](double t, double f[3]) {
                                                   // Gain falls linearly from 0.92 at 0 s to 0.72 at 3
                                                   // s. At 2 s it is 0.92 - 0.2 * 2 / 3, about 0.787.
                                                   // The first and third factors add a tint on top.
                                                   const double gain = 0.92 - 0.2 * t / kSeconds;
                                                   f[0] = gain * 1.06;
                                                   f[1] = gain;
                                                   f[2] = gain * 0.9;
                                                 }),
            "");
  // Converts one file with or without lens matching. It names the output after the input's file
  // name (the part after the last '/') and returns all grey frames end to end.
  auto convert = [&](const std::string& in, bool match) {
    const std::string out = Path((match ? "matched_" : "unmatched_") + in.substr(in.rfind('/') + 1));
    transcode::TranscodeRequest request =
        convert::BuildConvertRequest(in, out, Quality::kMedium, {0, static_cast<std::int64_t>(kSeconds * 1000)}, false);
    request.matchLenses = match;
    EXPECT_EQ(test::RunJob(request), 0);
    return test::GreyFrames(out, kGreyW, kGreyH);
  };
  // 240 * 120 = 28800 bytes per grey frame.
  const std::size_t frameBytes = static_cast<std::size_t>(kGreyW) * kGreyH;
  // The reference is the equal lenses without matching. Its first frame is the brightness every
  // half is measured against.
  const std::vector<std::uint8_t> reference = convert(equal, false), equalMatched = convert(equal, true);
  ASSERT_GE(reference.size(), 60 * frameBytes);
  ASSERT_EQ(equalMatched.size(), reference.size());
  double difference = 0;
  // Mean absolute difference per byte. Under half a level means matching leaves lenses that
  // already agree practically unchanged.
  for (std::size_t i = 0; i < reference.size(); ++i) difference += std::abs(reference[i] - equalMatched[i]);
  std::printf("equal lenses: matched against unmatched, mean difference %.3f levels\n", difference / reference.size());
  EXPECT_LT(difference / reference.size(), 0.5);

  // Each frame's halves (the first lens's between the seams' bands, the second's
  // outside them) against the same halves of the equal lenses' first frame.
  struct Halves {
    double first, second;
  };
  // Sums rows from 1/6 to 5/6 of the height, leaving out the poles. The middle columns run from 68
  // to 171 and the outer ones are below 52 or from 188 on. Columns 52 to 67 and 172 to 187, around
  // the seams at 60 and 180, are skipped. Each half's sum is divided by the same half of the
  // reference's first frame, so 1.0 means as bright as that frame.
  auto halves = [&](const std::vector<std::uint8_t>& frames, std::size_t k) {
    double sum[2] = {}, ref[2] = {};
    for (int y = kGreyH / 6; y < kGreyH * 5 / 6; ++y)
      for (int x = 0; x < kGreyW; ++x) {
        const bool middle = x >= kGreyW / 4 + 8 && x < 3 * kGreyW / 4 - 8;
        const bool outer = x < kGreyW / 4 - 8 || x >= 3 * kGreyW / 4 + 8;
        if (!middle && !outer) continue;
        // sum and ref are indexed by outer: 0 is the middle (first lens), 1 is the outside (second
        // lens).
        sum[outer] += frames[k * frameBytes + static_cast<std::size_t>(y) * kGreyW + x];
        ref[outer] += reference[static_cast<std::size_t>(y) * kGreyW + x];
      }
    return Halves{sum[0] / ref[0], sum[1] / ref[1]};
  };
  for (bool match : {true, false}) {
    const std::vector<std::uint8_t> frames = convert(drifting, match);
    const std::size_t count = frames.size() / frameBytes;
    ASSERT_GE(count, 60u);
    double worstRatio = 0, largestStep = 0;
    // Starting from frame 0 makes the first step 0.
    Halves last = halves(frames, 0);
    for (std::size_t k = 0; k < count; ++k) {
      const Halves h = halves(frames, k);
      // Up to the last key frame (2 s), the last picture sampled: from there on the
      // match stays as it was (the drift here is far faster than light changes).
      if (k <= count * 2 / 3) worstRatio = std::max(worstRatio, std::fabs(h.first / h.second - 1));
      // Largest change of either half between neighbouring frames, in units of the reference's
      // brightness.
      largestStep = std::max({largestStep, std::fabs(h.first - last.first), std::fabs(h.second - last.second)});
      last = h;
    }
    const Halves end = halves(frames, count - 1);
    std::printf("drifting lens %s: halves differ by %.1f %% at most; largest change between frames %.2f %%; at the "
                "end %.3f / %.3f\n",
                match ? "matched" : "unmatched", 100 * worstRatio, 100 * largestStep, end.first, end.second);
    if (match) {
      // Matched, the halves stay within 2% of each other and no frame jumps by 1% or more.
      EXPECT_LT(worstRatio, 0.02);
      EXPECT_LT(largestStep, 0.01);
    } else {
      // Unmatched, the lens's drift (about 21% down by 2 s) must show as a gap of more than 10%.
      EXPECT_GT(worstRatio, 0.1);
    }
  }
}

TEST_F(Transcode, ASingleFisheyeCameraIsStitchedToo) {
  samplegen::VideoSettings settings;
  settings.width = 1920;
  settings.height = 1080;
  settings.seconds = 0.5;
  settings.sceneTurn = 0;
  // A low CRF keeps coding loss from weighing on the comparison.
  settings.crf = 16;
  const std::string camera = Path("single.mp4"), out = Path("single_out.mp4");
  // The test's name says this is a single fisheye camera. Its frame is 1920 by 1080.
  ASSERT_EQ(samplegen::WriteCameraVideo(camera, samplegen::DefaultSetup(1), settings), "");
  transcode::JobStats stats;
  ASSERT_EQ(test::RunJob(convert::BuildConvertRequest(camera, out, Quality::kMedium, {0, 500}, false), &stats), 0);
  // 1920 is the longer side of the 1920 by 1080 input, and the height is half of it.
  EXPECT_EQ(stats.width, 1920);  // as wide as the longer side, half as high
  EXPECT_EQ(stats.height, 960);
  // The lens looks up: the sky half of the sphere against the truth.
  const QImage truth = test::TruthAt(1920, 960, 0.0, 0.0);
  // Only rows above 480, the upper half, are compared.
  const double psnr = test::Psnr(test::FrameAt(out, 0.2, out + ".png"), truth, [](int, int y) { return y < 480; });
  std::printf("single fisheye: PSNR %.2f dB over the lens's half of the sphere\n", psnr);
  EXPECT_GT(psnr, 28.0);
  EXPECT_EQ(IsSphericalMp4(out.c_str()), 1);
}

TEST_F(Transcode, PcmSoundFromAMovIsEncodedToAacInStep) {
  // The space in the name makes the command line's quoting matter.
  const std::string mov = Path("camera pcm.mov"), out = Path("from_mov.mp4");
  // Video is copied unchanged and the sound becomes 16-bit little-endian PCM in a .mov.
  ASSERT_EQ(test::Shell("ffmpeg -v error -y -i " + Quoted(camera_) + " -c:v copy -c:a pcm_s16le " + Quoted(mov)).status, 0);
  // Puts a user-data box, built from DefaultSetup(2)'s block, first in the mov's moov.
  ASSERT_EQ(samplegen::InsertFirstInMoov(mov, samplegen::MakeUserDataBox(samplegen::BlockFor(samplegen::DefaultSetup(2)))),
            "");
  // From 0.5 s for 1 s: the output is 1.5 s long and starts after the tick at 0 s.
  ASSERT_EQ(test::RunJob(convert::BuildConvertRequest(mov, out, Quality::kLow, {500, 1500}, false)), 0);
  const nlohmann::json probe = test::Probe(out);
  ASSERT_TRUE(Stream(probe, "audio"));
  EXPECT_EQ((*Stream(probe, "audio"))["codec_name"], "aac");
  EXPECT_NEAR(Number((*Stream(probe, "audio"))["duration"]), 1.5, 0.03);
  const std::vector<double> ticks = test::TickTimes(out);
  ASSERT_EQ(ticks.size(), 1u);
  // The tick at 1 s of the source lands 0.5 s into the cut.
  EXPECT_NEAR(ticks[0], 0.5, 0.005);
}

TEST_F(Transcode, ACutStartsAtTheFrameShownAtTheStartWithTheSoundInStep) {
  // Stitched: from 0.5 s for one second. The first picture is the one of 0.5 s, not
  // a frame before or after it, and the tick of 1 s sounds at 0.5 s.
  const std::string out = Path("cut.mp4");
  transcode::JobStats stats;
  ASSERT_EQ(test::RunJob(convert::BuildConvertRequest(camera_, out, Quality::kMedium, {500, 1000}, false), &stats),
            0);
  // One second at 30 frames a second.
  EXPECT_EQ(stats.frames, 30);
  const QImage first = test::FrameAt(out, 0.0, Path("cut.png"));
  // The first picture is measured against the truth at 0.5 s and at the frames either side. It
  // must beat both neighbours by 3 dB, so an off-by-one start fails.
  const double at = test::PsnrOutsideBands(first, test::TruthAt(kWidth, kHeight, 0.5, kTurn));
  const double before = test::PsnrOutsideBands(first, test::TruthAt(kWidth, kHeight, 0.5 - kFrame, kTurn));
  const double after = test::PsnrOutsideBands(first, test::TruthAt(kWidth, kHeight, 0.5 + kFrame, kTurn));
  std::printf("cut from 0.5 s: first picture %.2f dB against 0.5 s, %.2f against the frame before, %.2f after\n", at,
              before, after);
  EXPECT_GT(at, 28.0);
  EXPECT_GT(at, before + 3);
  EXPECT_GT(at, after + 3);
  const std::vector<double> ticks = test::TickTimes(out);
  ASSERT_EQ(ticks.size(), 1u);
  EXPECT_NEAR(ticks[0], 0.5, 0.005);
  EXPECT_EQ(ProbedProjection(test::Probe(out)), "equirectangular");

  // Copied: from the key frame at or before 1.5 s (the generator puts one at every
  // second), up to 2 s: the input's own frames from 1 s on.
  const std::string copy = Path("copy.mp4");
  // Copying from 1.5 s for 0.5 s starts at the key frame at 1 s. That gives 1 s to 2 s, 30 frames,
  // untouched.
  ASSERT_EQ(test::RunJob(convert::BuildConvertRequest(camera_, copy, Quality::kHigh, {1500, 500}, true), &stats), 0);
  EXPECT_EQ(stats.frames, 30);
  const QImage copied = test::FrameAt(copy, 0.0, Path("copy.png"));
  const QImage source = test::FrameAt(camera_, 1.0, Path("source.png"));
  // Over 60 dB against the source's own frame at 1 s means the frame was copied, not re-encoded.
  EXPECT_GT(test::Psnr(copied, source, [](int, int) { return true; }), 60.0);
  const std::vector<double> copiedTicks = test::TickTimes(copy);
  ASSERT_EQ(copiedTicks.size(), 1u);
  // The source's tick at 1 s is the copy's first instant.
  EXPECT_NEAR(copiedTicks[0], 0.0, 0.005);
  EXPECT_EQ(IsSphericalMp4(copy.c_str()), 1);
  EXPECT_EQ(ProbedProjection(test::Probe(copy)), "equirectangular");
}

TEST_F(Transcode, AJoinOfTwoOutputsOneWithAnApostropheInItsPath) {
  // An apostrophe, an accented letter and an emoji in the path, all of which the list file must
  // carry through to the join.
  const std::string second = Path("it's a copy é 😀.mp4"), out = Path("joined.mp4");
  ASSERT_EQ(test::Shell("cp " + Quoted(medium_) + " " + Quoted(second)).status, 0);
  convert::ConcatListFile list;
  std::string error;
  // Writes a concat list of both files into the folder. On failure, error says why.
  ASSERT_TRUE(list.Write(folder_->Path(), {medium_, second}, &error)) << error;
  transcode::JobStats stats;
  ASSERT_EQ(test::RunJob(convert::BuildMergeRequest(list.Path(), out), &stats), 0);
  EXPECT_EQ(stats.inputs, 2);
  // Two outputs of 60 frames each.
  EXPECT_EQ(stats.frames, 120);
  EXPECT_NEAR(stats.durationMs, 4000, 34);
  const nlohmann::json probe = test::Probe(out);
  ASSERT_TRUE(Stream(probe, "video") && Stream(probe, "audio"));
  EXPECT_EQ(std::stoi((*Stream(probe, "video"))["nb_read_frames"].get<std::string>()), 120);
  EXPECT_NEAR(Number((*Stream(probe, "video"))["duration"]), 4.0, kFrame);
  // Sound gets a looser 50 ms, since two pieces of sound are joined.
  EXPECT_NEAR(Number((*Stream(probe, "audio"))["duration"]), 4.0, 0.05);
  EXPECT_EQ(ProbedProjection(probe), "equirectangular");
  EXPECT_EQ(IsSphericalMp4(out.c_str()), 1);
  EXPECT_EQ(TopLevelBoxes(out)[1], "moov");
  // Continuous time: the second input's pictures and ticks follow the first's.
  const std::vector<double> ticks = test::TickTimes(out);
  ASSERT_EQ(ticks.size(), 4u);
  // The copy's ticks at 0 and 1 s come out at 2 and 3 s.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(ticks[static_cast<std::size_t>(i)], i, 0.03);
  // At 3 s the joined file shows the second copy's 1 s, so it is compared with the truth at 1 s.
  EXPECT_GT(test::PsnrOutsideBands(test::FrameAt(out, 3.0, Path("joined.png")), test::TruthAt(kWidth, kHeight, 1.0, kTurn)),
            28.0);

  // A copy FFmpeg's own muxer writes keeps the sv3d box but not our XML: still spherical
  // to our recogniser, and still joined.
  const std::string other = Path("sv3d only.mp4"), joinedOther = Path("joined_other.mp4");
  // FFmpeg's MP4 muxer writes spherical side data as sv3d only under -strict unofficial.
  ASSERT_EQ(test::Shell("ffmpeg -v error -y -i " + Quoted(medium_) + " -c copy -strict unofficial " + Quoted(other)).status,
            0);
  CalibrationPayload xml;
  // ReadMp4SphericalUuid must fail here, showing the XML is gone.
  EXPECT_NE(ReadMp4SphericalUuid(other.c_str(), &xml), ReaderCode::kOk);
  EXPECT_EQ(IsSphericalMp4(other.c_str()), 1);
  convert::ConcatListFile otherList;
  ASSERT_TRUE(otherList.Write(folder_->Path(), {other, medium_}, &error)) << error;
  ASSERT_EQ(test::RunJob(convert::BuildMergeRequest(otherList.Path(), joinedOther)), 0);
  EXPECT_EQ(IsSphericalMp4(joinedOther.c_str()), 1);
  // The join writes the XML again even though its first input lacked it.
  EXPECT_EQ(ReadMp4SphericalUuid(joinedOther.c_str(), &xml), ReaderCode::kOk);  // both marks again
  EXPECT_EQ(ProbedProjection(test::Probe(joinedOther)), "equirectangular");
}

// The entry points of libconvert.so, opened by name as the player does.
struct Companion {
  int (*synthTrans)(int, char**, int, int, int) = nullptr;
  void (*stop)() = nullptr;
  void (*setPosition)(kv_progress_callback, void*) = nullptr;
  Companion() {
    const char* dir = std::getenv("KV_BIN_DIR");
    void* library = dlopen((std::string(dir ? dir : ".") + "/libconvert.so").c_str(), RTLD_NOW);
    if (!library) return;
    synthTrans = reinterpret_cast<decltype(synthTrans)>(dlsym(library, "synth_trans"));
    stop = reinterpret_cast<decltype(stop)>(dlsym(library, "stop_transcoding"));
    setPosition = reinterpret_cast<decltype(setPosition)>(dlsym(library, "setposition_callback"));
  }
  // Turns the request into command-line arguments and passes them with rotation, a 0 and flag.
  // argv points into args, so args must live until the call returns.
  int Run(const transcode::TranscodeRequest& request, int rotation, int flag) const {
    std::vector<std::string> args = transcode::TranscodeArgs(request);
    std::vector<char*> argv = test::ArgvOf(args);
    return synthTrans(static_cast<int>(args.size()), argv.data(), rotation, 0, flag);
  }
};

// calls is guarded by mutex. last is atomic so the main thread can poll it without the lock while
// the callback writes.
struct ProgressLog {
  std::mutex mutex;
  std::vector<std::pair<float, std::thread::id>> calls;
  std::atomic<float> last{0};
};

// Records each report with the thread it arrived on and keeps the latest value for polling.
void RecordProgress(float percent, void* context) {
  ProgressLog* log = static_cast<ProgressLog*>(context);
  std::lock_guard<std::mutex> lock(log->mutex);
  log->calls.emplace_back(percent, std::this_thread::get_id());
  log->last.store(percent);
}

TEST_F(Transcode, AStopEndsTheConversionQuicklyAndLeavesAJoinBesideItAlone) {
  Companion c;
  ASSERT_TRUE(c.synthTrans && c.stop && c.setPosition);
  ProgressLog log;
  // Registers the callback for every job of the library until it is cleared.
  c.setPosition(&RecordProgress, &log);
  // A long join (the medium output 40 times) runs beside a High conversion.
  std::vector<std::string> copies(40, medium_);
  convert::ConcatListFile list;
  std::string error;
  ASSERT_TRUE(list.Write(folder_->Path(), copies, &error)) << error;
  const std::string converted = Path("stopped.mp4"), joined = Path("long_join.mp4");

  std::thread::id converter;
  std::atomic<int> convertResult{1}, joinResult{1};
  std::chrono::steady_clock::time_point returned;
  std::thread conversion([&] {
    converter = std::this_thread::get_id();
    // A High conversion of the whole 2 s with rotation 0 and flag 1.
    convertResult = c.Run(convert::BuildConvertRequest(camera_, converted, Quality::kHigh, {0, 2000}, false), 0, 1);
    returned = std::chrono::steady_clock::now();
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Waits until the conversion reports 5%, or gives up after 60 s, so the stop comes mid-work.
  while (log.last.load() < 5.0f && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GE(log.last.load(), 5.0f);
  // The join starts only once the conversion is under way, with flag 0.
  std::thread join([&] { joinResult = c.Run(convert::BuildMergeRequest(list.Path(), joined), 0, 0); });
  // A short pause so the join is running when stop_transcoding is called.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const auto stopped = std::chrono::steady_clock::now();
  const float percentAtStop = log.last.load();
  // stop_transcoding takes no job. The test expects it to end the conversion and leave the join to
  // finish.
  c.stop();
  conversion.join();
  join.join();
  // Clears the callback before log goes out of scope.
  c.setPosition(nullptr, nullptr);
  const double latency = std::chrono::duration<double>(returned - stopped).count();
  std::printf("stopped at %.1f %%: the conversion returned %.3f s later\n", log.last.load(), latency);
  EXPECT_EQ(convertResult.load(), KV_TRANSCODE_STOPPED);
  // Quickly, counted in work rather than time (a busy machine slows both alike): the
  // job wrote at most a few more frames of its 60 after the stop was asked for.
  EXPECT_LE(log.last.load() - percentAtStop, 10.0f);
  EXPECT_EQ(joinResult.load(), KV_TRANSCODE_OK);
  // The join ran to its end: 40 * 60 frames.
  EXPECT_EQ(std::stoi((*Stream(test::Probe(joined), "video"))["nb_read_frames"].get<std::string>()), 40 * 60);
  // Progress came on the conversion's own thread only, rising; the join reported none.
  std::lock_guard<std::mutex> lock(log.mutex);
  ASSERT_GE(log.calls.size(), 2u);
  for (std::size_t i = 0; i < log.calls.size(); ++i) {
    // Every report came on the conversion's thread, so the join reported none.
    EXPECT_EQ(log.calls[i].second, converter);
    if (i) {
      EXPECT_GE(log.calls[i].first, log.calls[i - 1].first);
    }
    // Below 100 because the conversion was stopped before its end.
    EXPECT_LT(log.calls[i].first, 100.0f);
  }
}

// ffprobe's matrix, range, primaries and transfer of a file's video.
std::string ProbedColour(const std::string& path) {
  // The four fields are joined with "/", and each missing one reads "none", e.g.
  // "bt709/tv/bt709/bt709".
  const nlohmann::json probe = test::Probe(path);
  const nlohmann::json* v = Stream(probe, "video");
  if (!v) return "no video";
  std::string colour;
  for (const char* key : {"color_space", "color_range", "color_primaries", "color_transfer"})
    colour += (colour.empty() ? "" : "/") + v->value(key, std::string("none"));
  return colour;
}

TEST_F(Transcode, EveryOutputSaysItsColoursAsItsSourceDoesOrAsThePlayerAssumes) {
  // Camera files whose streams say nothing of their colours: an HD one (the player
  // draws it with BT.709) and a smaller one (BT.601).
  samplegen::VideoSettings quiet;
  quiet.seconds = 1;
  quiet.describeColour = false;
  // 1280 by 640 is treated as HD and 640 by 320 as small.
  quiet.width = 1280, quiet.height = 640;
  const std::string hd = Path("undescribed-hd.mp4"), small = Path("undescribed-small.mp4");
  ASSERT_EQ(samplegen::WriteCameraVideo(hd, samplegen::DefaultSetup(2), quiet), "");
  quiet.width = 640, quiet.height = 320;
  ASSERT_EQ(samplegen::WriteCameraVideo(small, samplegen::DefaultSetup(2), quiet), "");
  ASSERT_EQ(ProbedColour(hd), "none/none/none/none") << "ffprobe leaves out what a stream does not say";
  convert::ConcatListFile list;
  std::string error;
  // A join of the undescribed HD file with itself.
  ASSERT_TRUE(list.Write(folder_->Path(), {hd, hd}, &error)) << error;

  // The tags the test expects for HD when the source says nothing.
  const std::string assumedHd = "bt709/tv/bt709/bt709";
  struct Case {
    const char* what;
    transcode::TranscodeRequest request;
    std::string expected;
  } cases[] = {
      {"a conversion keeps the source's", convert::BuildConvertRequest(camera_, Path("c1.mp4"), Quality::kLow, {0, 500}, false),
       "smpte170m/tv/smpte170m/smpte170m"},
      {"a conversion of an undescribed HD file", convert::BuildConvertRequest(hd, Path("c2.mp4"), Quality::kLow, {0, 1000}, false),
       assumedHd},
      {"a conversion of an undescribed small file",
       convert::BuildConvertRequest(small, Path("c3.mp4"), Quality::kLow, {0, 1000}, false), "smpte170m/tv/bt709/bt709"},
      {"a copied cut", convert::BuildConvertRequest(hd, Path("c4.mp4"), Quality::kLow, {0, 500}, true), assumedHd},
      {"a join", convert::BuildMergeRequest(list.Path(), Path("c5.mp4")), assumedHd},
  };
  // Each case must succeed and tag its output's colours as expected.
  for (const Case& c : cases) {
    ASSERT_EQ(test::RunJob(c.request), 0) << c.what;
    EXPECT_EQ(ProbedColour(c.request.output), c.expected) << c.what;
  }
}

TEST_F(Transcode, AnHevcConversionIsHvc1WithBothSphericalMarksAndJoinsLikeH264) {
  const std::string out = Path("hevc.mp4");
  transcode::JobStats stats;
  // The two trailing arguments are rotation 0 and HEVC in place of the default codec.
  ASSERT_EQ(test::RunJob(convert::BuildConvertRequest(camera_, out, Quality::kMedium, {0, 1000}, false, 0,
                                                      transcode::VideoCodec::kHevc),
                         &stats),
            0);
  EXPECT_EQ(stats.frames, 30);
  const nlohmann::json probe = test::Probe(out);
  const nlohmann::json* video = Stream(probe, "video");
  ASSERT_TRUE(video && Stream(probe, "audio")) << "sound kept";
  EXPECT_EQ((*video)["codec_name"], "hevc");
  // hvc1, not hev1, is the sample entry the output must carry.
  EXPECT_EQ((*video)["codec_tag_string"], "hvc1");
  EXPECT_EQ(ProbedProjection(probe), "equirectangular");
  EXPECT_EQ(IsSphericalMp4(out.c_str()), 1);
  CalibrationPayload xml;
  EXPECT_EQ(ReadMp4SphericalUuid(out.c_str(), &xml), ReaderCode::kOk);
  // One second holds only the tick at 0.
  EXPECT_EQ(test::TickTimes(out).size(), 1u);
  EXPECT_GT(test::PsnrOutsideBands(test::FrameAt(out, 0.5, Path("hevc.png")), test::TruthAt(kWidth, kHeight, 0.5, kTurn)),
            28.0);

  // Joined with itself, still HEVC in 'hvc1'; with an H.264 file, refused naming it.
  convert::ConcatListFile list, mixed;
  std::string error;
  ASSERT_TRUE(list.Write(folder_->Path(), {out, out}, &error)) << error;
  const std::string joined = Path("hevc joined.mp4");
  ASSERT_EQ(test::RunJob(convert::BuildMergeRequest(list.Path(), joined), &stats), 0);
  EXPECT_EQ(stats.frames, 60);
  const nlohmann::json joinedProbe = test::Probe(joined);
  EXPECT_EQ((*Stream(joinedProbe, "video"))["codec_tag_string"], "hvc1");
  EXPECT_EQ(IsSphericalMp4(joined.c_str()), 1);
  ASSERT_TRUE(mixed.Write(folder_->Path(), {out, medium_}, &error)) << error;
  // A join of HEVC with H.264 fails with the inputs-differ code.
  EXPECT_EQ(test::RunJob(convert::BuildMergeRequest(mixed.Path(), Path("mixed.mp4"))),
            transcode::ResultCode(transcode::TranscodeResult::kInputsDiffer));
}

TEST_F(Transcode, ProgressReachesAHundredOnTheJobsThreadAtTheEnd) {
  // Runs a Job in-process rather than through the shared library.
  transcode::Job job;
  std::vector<std::pair<float, std::thread::id>> calls;
  // The callback records each value and the thread it came on.
  job.SetProgress([&](float p) { calls.emplace_back(p, std::this_thread::get_id()); });
  ASSERT_EQ(job.Run(convert::BuildConvertRequest(camera_, Path("progress.mp4"), Quality::kLow, {0, 2000}, false)),
            transcode::TranscodeResult::kOk);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().first, 100.0f);
  // Run is synchronous, so every report must come on this test's own thread.
  for (const auto& call : calls) EXPECT_EQ(call.second, std::this_thread::get_id());
}

TEST_F(Transcode, BadInputsGetTheirCodesAndLeaveNoOutput) {
  // Fixtures: a plain movie, a camera file cut short, sound without pictures, a small
  // stitched output of another picture size.
  const std::string plain = Path("plain.mp4"), truncated = Path("truncated.mp4"), sound = Path("sound.m4a");
  // Makes a 1 s test pattern with no camera data and 1 s of a 440 Hz tone with no video. It also
  // keeps only the camera file's first 200000 bytes.
  ASSERT_EQ(test::Shell("ffmpeg -v error -y -f lavfi -i testsrc2=size=640x320:rate=30 -t 1 -pix_fmt yuv420p " +
                        Quoted(plain) + " && ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1 " +
                        Quoted(sound) + " && head -c 200000 " + Quoted(camera_) + " > " + Quoted(truncated))
                .status,
            0);
  const std::string smallCamera = Path("small_camera.mp4"), small = Path("small.mp4");
  // A 640 by 320 camera gives an output that differs in size from the 1920 by 960 medium_.
  ASSERT_EQ(test::WriteCameraVideo(smallCamera, 640, 320, 0.5, 0.0), "");
  ASSERT_EQ(test::RunJob(convert::BuildConvertRequest(smallCamera, small, Quality::kMedium, {0, 500}, false)), 0);
  convert::ConcatListFile missing, differing;
  std::string error;
  // gone.mp4 is never created.
  ASSERT_TRUE(missing.Write(folder_->Path(), {medium_, Path("gone.mp4")}, &error));
  ASSERT_TRUE(differing.Write(folder_->Path(), {medium_, small}, &error));
  const std::string malformed = Path("malformed.txt");
  // The file name's opening quote is never closed.
  std::ofstream(malformed) << "file '" << medium_ << "\n";

  // Every case writes to the same path, which must still be absent after each case.
  const std::string out = Path("bad_out.mp4");
  const convert::TimeRange whole{0, 2000};
  struct Case {
    const char* what;
    transcode::TranscodeRequest request;
    int code;
  };
  const std::vector<Case> cases = {
      {"a plain movie", convert::BuildConvertRequest(plain, out, Quality::kLow, whole, false), KV_TRANSCODE_NOT_CAMERA},
      {"a camera file cut short", convert::BuildConvertRequest(truncated, out, Quality::kLow, whole, false),
       KV_TRANSCODE_INPUT_UNREADABLE},
      {"no video stream", convert::BuildConvertRequest(sound, out, Quality::kLow, whole, false), KV_TRANSCODE_NO_VIDEO},
      {"a missing input", convert::BuildConvertRequest(Path("none.mp4"), out, Quality::kLow, whole, false),
       KV_TRANSCODE_INPUT_UNREADABLE},
      {"a missing output folder", convert::BuildConvertRequest(camera_, Path("no/such/folder/out.mp4"), Quality::kLow, whole,
                                                           false),
       KV_TRANSCODE_OUTPUT_FAILED},
      {"the output onto the input", convert::BuildConvertRequest(camera_, camera_, Quality::kLow, whole, false),
       KV_TRANSCODE_OUTPUT_FAILED},
      {"a range past the end", convert::BuildConvertRequest(camera_, out, Quality::kLow, {5000, 1000}, false),
       KV_TRANSCODE_EMPTY_RANGE},
      {"a list naming a missing file", convert::BuildMergeRequest(missing.Path(), out), KV_TRANSCODE_INPUT_UNREADABLE},
      {"inputs of different sizes", convert::BuildMergeRequest(differing.Path(), out), KV_TRANSCODE_INPUTS_DIFFER},
      {"a malformed list", convert::BuildMergeRequest(malformed, out), KV_TRANSCODE_BAD_LIST},
      {"a missing list", convert::BuildMergeRequest(Path("no_list.txt"), out), KV_TRANSCODE_BAD_LIST},
  };
  // The camera file's size before the cases, or -1 if stat fails. It lets the test show the case
  // that names the input as output did not overwrite it.
  const std::int64_t cameraSize = [&] {
    struct stat st{};
    return ::stat(camera_.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
  }();
  for (const Case& c : cases) {
    EXPECT_EQ(test::RunJob(c.request), c.code) << c.what;
    // A failed job must leave nothing at the output path, not even a partial file.
    EXPECT_FALSE(test::Exists(out)) << c.what << ": something was left at the output";
  }
  struct stat st{};
  ASSERT_EQ(::stat(camera_.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, cameraSize);  // the input survived being named as the output
}

}  // namespace
}  // namespace kv
