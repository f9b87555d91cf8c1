// kavoro360 reframe: the frames are the renderer's views along the path (compared
// with kavoro360 render of the same view and time), the count, duration and sound of
// the clip, and the refusals.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include "mp4/mp4_common.h"
#include "support/test_folder.h"
#include "tests/convert/convert_fixtures.h"

namespace kv {
namespace {

using converttest::Psnr;
using converttest::Quote;
using converttest::Run;

// Builds the path of a built program from KV_BIN_DIR, or from the current folder when that is
// unset.
std::string Bin(const std::string& name) {
  const char* dir = std::getenv("KV_BIN_DIR");
  return std::string(dir ? dir : ".") + "/" + name;
}

// status stays -1 unless Run sets it. out holds the program's stdout and err its stderr.
struct ToolRun {
  int status = -1;
  std::string out, err;
};

// Runs kavoro360 through the shell with stderr redirected to errPath. The file is read back whole
// after the run, and the 2> redirect replaces it on each call.
ToolRun Tool(const std::string& arguments, const std::string& errPath) {
  ToolRun r;
  r.out = Run(Quote(Bin("kavoro360")) + " " + arguments + " 2>" + Quote(errPath), &r.status);
  std::ifstream in(errPath);
  r.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return r;
}

class Reframe : public ::testing::Test {
 protected:
  // Source files are made once per suite by the sample generator, with its own output discarded.
  // They are a 3-second 960x480 camera video and a 1024x512 panorama photo.
  static void SetUpTestSuite() {
    folder_ = new test::TestFolder;
    // Paths with an apostrophe, spaces, accents and an emoji.
    camera_ = folder_->Path() + "Jo's caméra 🎥.mp4";
    converttest::Run(Quote(Bin("kavoro360-samplegen")) + " camera-video " + Quote(camera_) +
        " --type 2 --size 960x480 --seconds 3 >/dev/null 2>&1");
    panorama_ = folder_->Path() + "panorama.jpg";
    converttest::Run(Quote(Bin("kavoro360-samplegen")) + " panorama-photo " + Quote(panorama_) + " --size 1024x512 >/dev/null 2>&1");
  }
  static void TearDownTestSuite() { delete folder_; }

  // Runs reframe from in to out with the given options and collects stderr in the test's err.txt.
  ToolRun Reframe_(const std::string& in, const std::string& out, const std::string& options) {
    return Tool("reframe " + Quote(in) + " " + Quote(out) + " " + options, out_.Path() + "err.txt");
  }
  // The picture kavoro360 render draws for a view, at 256x128 RGB.
  std::vector<std::uint8_t> Rendered(const std::string& options) {
    // Renders at 512x256 but decodes at 256x128, the same size the reframed frames are decoded at,
    // so the two are compared at one scale.
    const std::string png = out_.Path() + "render.png";
    ToolRun r = Tool("render " + Quote(camera_) + " --out " + Quote(png) + " --size 512x256 --force " + options,
                     out_.Path() + "render-err.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    // Through 4:2:0 chroma as the video went, so that only the drawing is compared.
    auto pictures = converttest::DecodePictures(png, 256, 128, "format=yuv420p,");
    // An empty picture is returned when nothing decodes.
    return pictures.empty() ? std::vector<std::uint8_t>() : pictures[0];
  }

  static test::TestFolder* folder_;
  static std::string camera_, panorama_;
  test::TestFolder out_;
};
test::TestFolder* Reframe::folder_ = nullptr;
std::string Reframe::camera_, Reframe::panorama_;

TEST_F(Reframe, AFixedViewDrawsWhatRenderDraws) {
  const std::string out = out_.Path() + "fixed élan 🎬.mp4";
  // A single view key at time 0 (yaw 30, pitch 10, fov 100) over a 1-second clip, which must give
  // 30 frames.
  ToolRun r = Reframe_(camera_, out, "--mode sphere --view 0:30,10,100 --size 512x256 --length 1");
  ASSERT_EQ(r.status, 0) << r.err;
  // On success, stdout is a single JSON object describing the clip.
  auto json = nlohmann::json::parse(r.out);
  EXPECT_EQ(json["result"], 0);
  EXPECT_EQ(json["frames"], 30);
  EXPECT_EQ(json["width"], 512);
  EXPECT_EQ(json["height"], 256);
  EXPECT_NEAR(json["duration_ms"].get<double>(), 1000, 40);
  EXPECT_EQ(json["audio"], 1);
  const auto frames = converttest::DecodePictures(out, 256, 128);
  ASSERT_EQ(frames.size(), 30u);
  // Frame k is compared with the render at k * 1000 / 30 ms, which in integer division gives 0,
  // 500 and 966.
  for (int k : {0, 15, 29}) {
    const double psnr = Psnr(frames[static_cast<std::size_t>(k)],
                             Rendered("--mode sphere --yaw 30 --pitch 10 --fov 100 --time " +
                                      std::to_string(k * 1000 / 30)));
    EXPECT_GT(psnr, 35.0) << "frame " << k;
  }
  EXPECT_EQ(converttest::DecodeErrors(out), "");
}

TEST_F(Reframe, AMovingViewReachesEachKeyAtItsTime) {
  const std::string out = out_.Path() + "moving.mp4";
  // From yaw 340 to yaw 40: the short way, through 10 at the half-way time.
  ToolRun r = Reframe_(camera_, out,
                       "--mode sphere --view 0:340,0,100 --view 1:40,20,100 --view 2:40,20,80 --size 512x256 "
                       "--start 0.5 --length 2");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto frames = converttest::DecodePictures(out, 256, 128);
  // Two seconds gives 60 frames.
  ASSERT_EQ(frames.size(), 60u);
  struct Check {
    int frame;
    std::string view;
  } checks[] = {{0, "--yaw 340 --pitch 0 --fov 100 --time 500"},
                {15, "--yaw 10 --pitch 10 --fov 100 --time 1000"},
                {30, "--yaw 40 --pitch 20 --fov 100 --time 1500"},
                {59, "--yaw 40 --pitch 20 --fov 80.07 --time 2466"}};
  // Frame 15 is half way with the 3u²−2u³ easing the path tests expect: yaw 340 + 30 = 370, so 10,
  // and pitch 10. Frame 59 is u = 0.9667, which eases to about 0.9967, so fov is 100 − 20 × 0.9967
  // ≈ 80.07.
  for (const Check& c : checks) {
    EXPECT_GT(Psnr(frames[static_cast<std::size_t>(c.frame)], Rendered("--mode sphere " + c.view)), 35.0)
        << "frame " << c.frame << " against " << c.view;
  }
  // The half-way frame is not the long way round.
  EXPECT_LT(Psnr(frames[15], Rendered("--mode sphere --yaw 190 --pitch 10 --fov 100 --time 1000")), 25.0);
}

// Writes a keys file into the test's folder and returns its path.
std::string WriteFile(const test::TestFolder& folder, const std::string& name, const std::string& text) {
  // The temporary stream writes and closes the file before the path is returned.
  const std::string path = folder.Path() + name;
  std::ofstream(path) << text;
  return path;
}

TEST_F(Reframe, AKeysFileLeadsTheViewWithItsRollAndSpansTheClip) {
  // Source times 0.5 to 1.5 s, the size from the file, a roll on the second key; drawn
  // with no X display at all.
  const std::string keys = WriteFile(out_, "keys.json", R"({
  "version": 1, "width": 512, "height": 256,
  "keys": [
    {"time": 0.5, "mode": "sphere", "yaw": 20, "pitch": 0, "fov": 100},
    {"time": 1.0, "mode": "sphere", "yaw": 60, "pitch": 10, "roll": 30, "fov": 90, "arrive": "linear"},
    {"time": 1.5, "mode": "sphere", "yaw": 60, "pitch": 10, "roll": 30, "fov": 90, "hold": true}
  ]
})");
  const std::string out = out_.Path() + "keys.mp4";
  ToolRun r;
  // DISPLAY is removed from the environment for this run. stderr goes to err.txt but is not read
  // back, so a failure prints stdout.
  r.out = converttest::Run("env -u DISPLAY " + Quote(Bin("kavoro360")) + " reframe " + Quote(camera_) + " " + Quote(out) +
                  " --keys " + Quote(keys) + " 2>" + Quote(out_.Path() + "err.txt"),
              &r.status);
  ASSERT_EQ(r.status, 0) << r.out;
  auto json = nlohmann::json::parse(r.out);
  // The keys run from 0.5 to 1.5 s, which is one second, or 30 frames. The size comes from the
  // file.
  EXPECT_EQ(json["frames"], 30);
  EXPECT_EQ(json["width"], 512);
  EXPECT_EQ(json["height"], 256);
  const auto frames = converttest::DecodePictures(out, 256, 128);
  ASSERT_EQ(frames.size(), 30u);
  // The clip starts at the first key's time, so frame 0 is source time 500, and frame 15 is the
  // rolled second key at 1000.
  EXPECT_GT(Psnr(frames[0], Rendered("--mode sphere --yaw 20 --pitch 0 --fov 100 --time 500")), 35.0);
  EXPECT_GT(Psnr(frames[15], Rendered("--mode sphere --yaw 60 --pitch 10 --fov 90 --roll 30 --time 1000")), 35.0);
  // Without its roll the key's view is another picture.
  EXPECT_LT(Psnr(frames[15], Rendered("--mode sphere --yaw 60 --pitch 10 --fov 90 --time 1000")), 25.0);

  // Keys past the end of the 3-second source: said, and the clip ends with the source.
  const std::string late = WriteFile(out_, "late.json", R"({"version": 1, "keys": [
    {"time": 2, "mode": "sphere", "yaw": 0, "pitch": 0, "fov": 90},
    {"time": 5, "mode": "sphere", "yaw": 90, "pitch": 0, "fov": 90}]})");
  // These keys reach 5 s on a 3-second source, so the clip runs from 2 s to the source's end,
  // about 30 frames. A warning goes to stderr.
  r = Reframe_(camera_, out, "--keys " + Quote(late) + " --size 320x160 --force");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("past the end"), std::string::npos) << r.err;
  EXPECT_NEAR(nlohmann::json::parse(r.out)["frames"].get<int>(), 30, 1);
}

TEST_F(Reframe, ARollOfAQuarterTurnTurnsThePictureAQuarterTurn) {
  // A square view, so that the turned picture covers the same pixels.
  auto square = [&](const std::string& options) {
    const std::string png = out_.Path() + "square.png";
    ToolRun r = Tool("render " + Quote(camera_) + " --out " + Quote(png) +
                         " --size 256x256 --force --mode sphere --yaw 40 --pitch 20 --fov 90 " + options,
                     out_.Path() + "square-err.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    // Only the level render (no options) is turned clockwise through ffmpeg's transpose filter as
    // it is decoded. The rolled renders are decoded as drawn.
    auto pictures = converttest::DecodePictures(png, 256, 256, options.empty() ? "transpose=clock," : "");
    return pictures.empty() ? std::vector<std::uint8_t>() : pictures[0];
  };
  const auto turnedByHand = square("");  // drawn level, then turned clockwise
  // A roll of +90 must match the clockwise turn. A roll of −90 turns the other way and must not.
  EXPECT_GT(Psnr(square("--roll 90"), turnedByHand), 30.0);
  EXPECT_LT(Psnr(square("--roll -90"), turnedByHand), 20.0);
}

TEST_F(Reframe, ColourBarsComeBackAsDrawnUnderTheDescriptionTheStreamGivesInEitherCodec) {
  const std::string bars = out_.Path() + "bars.jpg";
  converttest::Run(Quote(Bin("kavoro360-samplegen")) + " panorama-photo " + Quote(bars) +
                   " --size 1024x512 --bars >/dev/null 2>&1");
  struct Case {
    std::string codec, tag;
  } cases[] = {{"", "avc1"}, {"hevc", "hvc1"}};
  for (const Case& c : cases) {
    const std::string out = out_.Path() + "bars " + c.codec + ".mp4";
    // A length of 0.1 s gives the 3 frames that are checked below.
    ToolRun r = Reframe_(bars, out, "--mode 2d --size 1280x640 --length 0.1" + (c.codec.empty() ? "" : " --codec " + c.codec));
    ASSERT_EQ(r.status, 0) << c.codec << ": " << r.err;
    // ffprobe prints the codec tag of the first video stream.
    EXPECT_EQ(converttest::Run("ffprobe -v error -select_streams v:0 -show_entries stream=codec_tag_string "
                               "-of csv=p=0 " + Quote(out)),
              c.tag + "\n");
    EXPECT_EQ(converttest::ProbedColour(out), "tv,smpte170m,bt709,bt709") << c.codec;
    const auto pictures = converttest::DecodePictures(out, 1280, 640);
    ASSERT_EQ(pictures.size(), 3u) << c.codec << ": every frame, the held ones too";
    EXPECT_LE(converttest::ColourBarsError(pictures[0], 1280, 640), 4) << c.codec;
  }
}

TEST_F(Reframe, CountDurationAndSoundOfVideoAndPhoto) {
  struct Case {
    std::string in;
    std::string options;
    int frames;
    int durationMs;
    int audio;
  } cases[] = {
      {camera_, "--size 320x160 --fps 20 --length 1.5", 30, 1500, 1},
      {camera_, "--size 320x160 --start 00:00:02", 30, 1000, 1},  // to the end of the 3-second clip
      {camera_, "--size 320x160 --fps 20 --length 1.5 --codec hevc", 30, 1500, 1},
      // The mode by the name the player shows.
      {panorama_, "--mode 'Little planet' --size 320x160 --length 1", 30, 1000, 0},
  };
  for (const Case& c : cases) {
    const std::string out = out_.Path() + "count.mp4";
    // --force lets each case replace the file the previous case wrote at the same path.
    ToolRun r = Reframe_(c.in, out, c.options + " --force");  // the previous case's clip is replaced
    ASSERT_EQ(r.status, 0) << c.options << ": " << r.err;
    auto json = nlohmann::json::parse(r.out);
    EXPECT_NEAR(json["frames"].get<int>(), c.frames, 1) << c.options;
    EXPECT_NEAR(json["duration_ms"].get<int>(), c.durationMs, 60) << c.options;
    EXPECT_EQ(json["audio"], c.audio) << c.options;
    const auto tracks = converttest::ReadTracks(out);
    const auto* sound = converttest::FindTrack(tracks, MP4_HANDLER_SOUND);
    EXPECT_EQ(sound != nullptr, c.audio == 1) << c.options;
    // Where there is sound, its last sample must end within 60 ms of the clip's duration.
    if (sound && !sound->samples.empty()) {
      const auto& last = sound->samples.back();
      EXPECT_NEAR(last.decodeTime + static_cast<int>(last.duration), c.durationMs, 60) << "the sound of the range";
    }
  }
}

TEST_F(Reframe, RefusesBadRequestsAndLeavesNothing) {
  const std::string out = out_.Path() + "refused.mp4";
  const std::string link = out_.Path() + "link.mp4";
  // The link points at the camera video and is used as the output. It must be refused without
  // being written through.
  ASSERT_EQ(symlink(camera_.c_str(), link.c_str()), 0);
  // The key "{time}" on the third line is not valid JSON.
  const std::string notJson = Quote(WriteFile(out_, "not-json.json", "{\"version\": 1,\n\"keys\": [\n{time}]}"));
  const std::string noHalfBall = Quote(WriteFile(out_, "halfball.json", R"({"version": 1, "keys": [
    {"time": 0, "mode": "sphere", "yaw": 0, "pitch": 0, "fov": 90},
    {"time": 1, "mode": "halfball", "yaw": 0, "pitch": 0, "fov": 90}]})"));
  struct Case {
    std::string in, out, options;
    int status;
    std::string mention;
  } cases[] = {
      {camera_, out, "--view 1:0,0,90 --view 1:10,0,90", 2, "--view"},
      {camera_, out, "--view 2:0,0,90 --view 1:10,0,90", 2, "--view"},
      {camera_, out, "--view 1:0,0", 2, "--view"},
      {camera_, out, "--size 641x360", 2, "--size"},
      {camera_, out, "--size 40000x20000", 2, "--size"},
      {camera_, out, "--size 9216x4608 --codec hevc", 2, "larger than HEVC takes (8192x4352 at most)"},
      {camera_, out, "--codec vp9", 2, "--codec"},
      {camera_, out, "--size wide", 2, "--size"},
      {camera_, out, "--fps abc", 2, "--fps"},
      {camera_, out, "--fps 0", 2, "--fps"},
      {camera_, out, "--length -1", 2, "--length"},
      {camera_, out, "--start 1:2", 2, "--start"},
      {camera_, out, "--mode cube", 2, "--mode"},
      {camera_, out, "--mode halfball", 2, "--mode"},  // a double fisheye has no half ball
      {camera_, out, "--keys " + notJson, 2, "not-json.json: line 3: not JSON"},
      {camera_, out, "--keys " + noHalfBall, 2, "halfball.json: line 3: key 2: \"mode\": the halfball mode does not suit"},
      {camera_, out, "--keys " + noHalfBall + " --view 0:0,0,90", 2, "--keys and --view"},
      {camera_, out, "--keys " + out_.Path() + "none.json", 2, "none.json"},
      {camera_, out, "--view 0:0,0,90,200", 2, "ROLL"},
      {panorama_, out, "", 2, "--length"},
      {camera_, link, "", 2, "overwrite"},
      {camera_, out, "--start 10", 1, "past the end"},
      {out_.Path() + "missing.mp4", out, "", 1, "missing.mp4"},
  };
  // Status 2 marks a usage error. Status 1 is a failure after the arguments were accepted, such as
  // a start past the end or a missing input.
  for (const Case& c : cases) {
    ToolRun r = Reframe_(c.in, c.out, c.options);
    EXPECT_EQ(r.status, c.status) << c.options << ": " << r.err;
    EXPECT_NE(r.err.find(c.mention), std::string::npos) << c.options << ": " << r.err;
    if (c.status == 2) {
      EXPECT_EQ(r.out, "") << c.options << ": a usage error is the line alone";
    } else {
      // Once the arguments are understood, the failure is a result object as well.
      const auto json = nlohmann::json::parse(r.out);
      // The mention must appear in the JSON error as well as on stderr.
      EXPECT_NE(json["result"], 0) << c.options;
      EXPECT_NE(json["error"].get<std::string>().find(c.mention), std::string::npos) << r.out;
    }
    // No case may leave a file at the plain output path.
    EXPECT_FALSE(std::ifstream(out).good()) << c.options;
  }
  // The input behind the link is untouched, and no scratch file is left in the folder.
  EXPECT_EQ(converttest::Run("ls -A " + Quote(out_.Path()) + " | grep -c kavoro360"), "0\n");
}

}  // namespace
}  // namespace kv
