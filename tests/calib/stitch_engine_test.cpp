// The stitching engine: stitcher geometry, the placement and mixing of the lenses,
// StitchPhotoFile's codes, copies and quality levels, bad input, and stitching from
// several threads at once.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "calib/calib_codes.h"
#include "calib/calibration.h"
#include "calib/jpeg_codec.h"
#include "calib/lens_match.h"
#include "calib/panorama_metadata.h"
#include "calib/photo_stitcher.h"
#include "calib/stitch_fixtures.h"
#include "calib/stitch_photo_file.h"
#include "calib/stitch_plan.h"
#include "support/test_folder.h"

namespace kv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Lets unique_ptr release a stitcher through DestroyStitcher, so each test frees it on every
// return path, including failed ASSERTs.
struct StitcherFree {
  void operator()(Stitcher* s) const { DestroyStitcher(s); }
};
using StitcherPtr = std::unique_ptr<Stitcher, StitcherFree>;

TEST(Stitcher, RegionsBandsAndMapsOfA3840PhotoWith200DegreeLenses) {
  const DoubleFisheyeCameraPara record = samplegen::DefaultDoubleRecord();
  // Source and output are both 3840 by 1920, I420, at rotation 0.
  StitcherPtr upright(CreateStitcher(&record, 3840, 1920, 3840, 1920, kStitchFormatI420, 0, false));
  ASSERT_TRUE(upright);
  EXPECT_EQ(upright->regionWidth, 2132);  // 1920 x 200 / 180 = 2133.3, made even
  EXPECT_EQ(upright->regionHeight, 1920);
  EXPECT_EQ(upright->regionWidth - upright->outputHeight, 212);  // the overlap
  EXPECT_EQ(upright->blendWidth, 48);
  // factors holds 3840 entries, the output's width.
  EXPECT_EQ(upright->factors.size(), 3840u);
  // Every entry samples inside its lens's half, with weights summing to 255.
  for (int lens = 0; lens < 2; ++lens) {
    // Each entry names x, y and x + 1, y + 1 with 8-bit weights per axis that sum to 255. Both
    // columns must stay within the lens's 1920-pixel half and both rows within the 1920 rows.
    for (const StitchMapEntry& e : upright->maps[lens]) {
      ASSERT_EQ(e.weightX + e.weightX1, 255);
      ASSERT_EQ(e.weightY + e.weightY1, 255);
      ASSERT_GE(e.x, lens * 1920);
      ASSERT_LE(e.x + 1, lens * 1920 + 1919);
      ASSERT_GE(e.y, 0);
      ASSERT_LE(e.y + 1, 1919);
    }
  }
  // The centre of each region looks along its lens's axis: the circle's centre.
  const StitchMapEntry centre = upright->maps[1][960 * 2132 + 1066];
  EXPECT_NEAR(centre.x + centre.weightX1 / 255.0, 1920 + 960, 1.0);
  EXPECT_NEAR(centre.y + centre.weightY1 / 255.0, 960, 1.0);

  StitcherPtr turned(CreateStitcher(&record, 3840, 1920, 3840, 1920, kStitchFormatI420, 180, false));
  ASSERT_TRUE(turned);
  for (int lens = 0; lens < 2; ++lens) {
    const std::vector<StitchMapEntry>& a = upright->maps[lens];
    const std::vector<StitchMapEntry>& b = turned->maps[lens];
    ASSERT_EQ(a.size(), b.size());
    // At 180 degrees each lens's map is the upright one reversed: the first entry matches the
    // last, and entry 12345 matches the one 12345 places from the end.
    EXPECT_EQ(std::memcmp(a.data(), &*b.rbegin(), sizeof(StitchMapEntry)), 0);
    EXPECT_EQ(std::memcmp(&a[12345], &b[b.size() - 1 - 12345], sizeof(StitchMapEntry)), 0);
  }

  // A quarter turn reshapes the region to the full width and a shorter height, while the blend
  // width stays 48.
  StitcherPtr tipped(CreateStitcher(&record, 3840, 1920, 3840, 1920, kStitchFormatI420, 90, false));
  ASSERT_TRUE(tipped);
  EXPECT_EQ(tipped->regionWidth, 3840);
  EXPECT_EQ(tipped->regionHeight, 1066);  // 1920 x 200 / 360 = 1066.7
  EXPECT_EQ(tipped->blendWidth, 48);
}

TEST(Stitcher, RefusesWhatItCannotStitch) {
  const DoubleFisheyeCameraPara good = samplegen::DefaultDoubleRecord();
  DoubleFisheyeCameraPara badFov = good, badSeams = good;
  badFov.fFov = 0;
  badSeams.lPointNum = 51;
  struct Case {
    const char* what;
    const DoubleFisheyeCameraPara* record;
    int sw, sh, ow, oh, format, rotation;
  };
  // Each case changes one thing from an otherwise valid call: a null record, a 960 by 400 output,
  // format 1, a 45 degree turn, one-pixel halves from a 2 by 2 source, a 20000-wide source, a zero
  // field of view, or 51 seam points.
  for (const Case& c : {Case{"no record", nullptr, 960, 480, 960, 480, 0, 0},
                        Case{"output not 2:1", &good, 960, 480, 960, 400, 0, 0},
                        Case{"24-bit pixels", &good, 960, 480, 960, 480, 1, 0},
                        Case{"rotation 45", &good, 960, 480, 960, 480, 0, 45},
                        Case{"halves of 1 pixel", &good, 2, 2, 2, 1, 0, 0},
                        Case{"source beyond 16384", &good, 20000, 480, 960, 480, 0, 0},
                        Case{"field of view 0", &badFov, 960, 480, 960, 480, 0, 0},
                        Case{"51 seam points", &badSeams, 960, 480, 960, 480, 0, 0}}) {
    StitcherPtr s(CreateStitcher(c.record, c.sw, c.sh, c.ow, c.oh, c.format, c.rotation, false));
    EXPECT_FALSE(s) << c.what;
  }
}

// The vector loops and the compact plans give the plain loops' result, for all
// rotations, turned or not, both samplings, with and without the lenses' tables, odd
// sizes, padded rows (a source cut from a larger picture, as decoders hand them out)
// and an output much smaller than its source (neighbouring samples far apart); runs
// of rows taken separately add up to the whole.
TEST(Stitcher, VectorLoopsPlansAndRowRangesGiveThePlainResult) {
  // Deleter for plans, doing what StitcherFree does for stitchers.
  struct PlanFree {
    void operator()(StitchPlan* p) const { DestroyStitchPlan(p); }
  };
  DoubleFisheyeCameraPara record = samplegen::DefaultDoubleRecord();
  samplegen::AddSeamTable(&record, 5);
  std::uint32_t seed = 12345;
  // A fixed linear congruential sequence, keeping the top byte of each step, so every run fills
  // the source with the same bytes.
  auto random = [&] { return static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24); };
  LensMatch match;
  // Gains and offsets are set for several lens and channel pairs, so running through the tables
  // changes samples of both lenses.
  match.gain[0][0] = 0.9;
  match.offset[0][0] = 1.6;
  match.gain[1][0] = 1.12;
  match.gain[0][2] = 0.8;
  match.offset[0][2] = 22;
  match.offset[1][1] = 4.5;
  LensTables tables;
  BuildLensTables(match, &tables);
  struct Size {
    int source, output;
  };
  // 962 gives odd 481-row halves, 1536 an even size, and 1536 into 386 an output about four times
  // smaller than its source.
  for (const Size& size : {Size{962, 962}, Size{1536, 1536}, Size{1536, 386}}) {
    // Each quarter turn alone, and two of them with a turn of the user's on top (every
    // output pixel then has its own entries and the seams cross the rows anywhere).
    struct Layout {
      int rotation;
      StitchTurn turn;
    };
    for (const Layout& layout : {Layout{0, {}}, Layout{90, {}}, Layout{180, {}}, Layout{270, {}},
                                 Layout{0, {35, -20, 12}}, Layout{270, {-150, 60, -45}}}) {
      const int rotation = layout.rotation;
      SCOPED_TRACE(std::to_string(size.source) + " to " + std::to_string(size.output) + " wide, rotation " +
                   std::to_string(rotation) + (layout.turn.IsTurned() ? ", turned" : ""));
      // At 962 wide the source has 481 rows, and its chroma planes are 481 by 241.
      const int width = size.source, height = width / 2, ow = size.output, oh = ow / 2;
      StitcherPtr stitcher(
          CreateStitcher(&record, width, height, ow, oh, kStitchFormatI420, rotation, true, layout.turn));
      ASSERT_TRUE(stitcher);
      std::unique_ptr<StitchPlan, PlanFree> plan(CreateStitchPlan(stitcher.get()));
      ASSERT_TRUE(plan);
      // A source with 40 bytes of padding at the end of each row.
      std::vector<std::uint8_t> buffer(static_cast<std::size_t>(width + 40) * height * 2);
      for (std::uint8_t& b : buffer) b = random();
      YuvPlanes source;
      std::uint8_t* at = buffer.data();
      for (int i = 0; i < 3; ++i) {
        source.width[i] = i ? (width + 1) / 2 : width;
        source.height[i] = i ? (height + 1) / 2 : height;
        source.stride[i] = source.width[i] + 40;
        source.plane[i] = at;
        at += static_cast<std::size_t>(source.stride[i]) * source.height[i];
      }
      OwnedYuvImage plain, other;
      ASSERT_TRUE(plain.Allocate(ow, oh, ChromaLayout::I420));
      ASSERT_TRUE(other.Allocate(ow, oh, ChromaLayout::I420));
      auto same = [&] { return std::memcmp(plain.Planes().plane[0], other.Planes().plane[0], plain.Bytes()) == 0; };
      // Every run starts from a filled output, so that a pixel left out shows.
      auto fresh = [&] {
        // Refills the output with 0x55 before each run and returns its planes for the next call.
        std::memset(other.Planes().plane[0], 0x55, other.Bytes());
        return other.Planes();
      };
      // Both samplings repeat every comparison, each against its own plain result.
      for (StitchSampling sampling : {StitchSampling::kBilinear, StitchSampling::kBicubic}) {
        SCOPED_TRACE(sampling == StitchSampling::kBicubic ? "bicubic" : "bilinear");
        SetStitchVectorLoops(false);
        // The plain loops, with vector loops off, write the reference into plain. Every other path
        // must then match it byte for byte.
        ASSERT_EQ(RunStitcher(stitcher.get(), source, plain.Planes(), sampling), StitchCode::kOk);
        ASSERT_EQ(RunStitchPlan(plan.get(), source, fresh(), sampling), StitchCode::kOk);
        EXPECT_TRUE(same()) << "plain plan";
        SetStitchVectorLoops(true);
        ASSERT_EQ(RunStitcher(stitcher.get(), source, fresh(), sampling), StitchCode::kOk);
        EXPECT_TRUE(same()) << "vector loops";
        ASSERT_EQ(RunStitchPlan(plan.get(), source, fresh(), sampling), StitchCode::kOk);
        EXPECT_TRUE(same()) << "vector plan";
        fresh();
        // Rows are stitched in runs of 34, an even number, so each run starts on an even row. min
        // trims the last run, so 481 rows end with rows 476 to 481.
        for (int begin = 0; begin < oh; begin += 34)
          ASSERT_EQ(RunStitcherRows(stitcher.get(), source, other.Planes(), begin, std::min(oh, begin + 34), sampling),
                    StitchCode::kOk);
        EXPECT_TRUE(same()) << "row ranges";
        fresh();
        for (int begin = 0; begin < oh; begin += 34)
          ASSERT_EQ(RunStitchPlanRows(plan.get(), source, other.Planes(), begin, std::min(oh, begin + 34), sampling),
                    StitchCode::kOk);
        EXPECT_TRUE(same()) << "row ranges of the plan";
        // Each lens's samples through its tables (matched lenses), before the bands mix.
        SetStitchVectorLoops(false);
        // The reference is recomputed with the tables, since they change the samples.
        ASSERT_EQ(RunStitcher(stitcher.get(), source, plain.Planes(), sampling, &tables), StitchCode::kOk);
        SetStitchVectorLoops(true);
        ASSERT_EQ(RunStitcher(stitcher.get(), source, fresh(), sampling, &tables), StitchCode::kOk);
        EXPECT_TRUE(same()) << "vector loops through the tables";
        ASSERT_EQ(RunStitchPlan(plan.get(), source, fresh(), sampling, &tables), StitchCode::kOk);
        EXPECT_TRUE(same()) << "plan through the tables";
      }
      EXPECT_NE(RunStitcherRows(stitcher.get(), source, other.Planes(), 1, 3), StitchCode::kOk);  // an odd first row
      EXPECT_NE(RunStitchPlanRows(plan.get(), source, other.Planes(), 1, 3), StitchCode::kOk);
      // A source two pixels narrower than the one the plan was built for must be refused.
      YuvPlanes narrower = source;
      narrower.width[0] -= 2;
      EXPECT_NE(RunStitchPlan(plan.get(), narrower, other.Planes()), StitchCode::kOk);
    }
  }
  // SetStitchVectorLoops takes no stitcher and so switches every later run. It is left on for the
  // tests that follow.
  SetStitchVectorLoops(true);
}

// A source whose first lens's half is one flat colour and the second's another: the
// output shows where each lens lands, where the bands lie and how they mix.
TEST(Stitcher, LensesLandInTheirPlacesAndMixAcrossTheBands) {
  struct Case {
    int width, rotation, blend;
  };
  const DoubleFisheyeCameraPara record = samplegen::DefaultDoubleRecord();
  for (const Case& c : {Case{960, 0, 48}, Case{960, 180, 48}, Case{384, 0, 20}, Case{960, 90, 48},
                        Case{960, 270, 48}}) {
    const int w = c.width, h = w / 2;
    OwnedYuvImage source, output;
    ASSERT_TRUE(source.Allocate(w, h, ChromaLayout::I420));
    ASSERT_TRUE(output.Allocate(w, h, ChromaLayout::I420));
    const YuvPlanes& s = source.Planes();
    // Constant Y, U and V per half: 200, 90 and 170 in the left half, which the first lens
    // samples, and 50, 160 and 60 in the right.
    const int first[3] = {200, 90, 170}, second[3] = {50, 160, 60};
    for (int i = 0; i < 3; ++i)
      for (int y = 0; y < s.height[i]; ++y)
        for (int x = 0; x < s.width[i]; ++x)
          s.plane[i][static_cast<size_t>(y) * s.stride[i] + x] =
              static_cast<std::uint8_t>(x < s.width[i] / 2 ? first[i] : second[i]);
    StitcherPtr stitcher(CreateStitcher(&record, w, h, w, h, kStitchFormatI420, c.rotation, false));
    ASSERT_TRUE(stitcher);
    EXPECT_EQ(stitcher->blendWidth, c.blend);
    ASSERT_EQ(RunStitcher(stitcher.get(), source.Planes(), output.Planes()), StitchCode::kOk);
    const YuvPlanes& o = output.Planes();

    // Along the seam axis: columns for 0 and 180, rows for 90 and 270.
    const bool tipped = c.rotation == 90 || c.rotation == 270;
    const int n = tipped ? h : w;
    std::vector<int> luma(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
      // luma follows one line across the seams, row h/3 or column w/3. The value at 2h/3 or 2w/3
      // must match it, so the output is constant along the other axis.
      luma[static_cast<size_t>(k)] = tipped ? o.plane[0][static_cast<size_t>(k) * o.stride[0] + w / 3]
                                            : o.plane[0][static_cast<size_t>(h / 3) * o.stride[0] + k];
      // The same along the other axis.
      const int other = tipped ? o.plane[0][static_cast<size_t>(k) * o.stride[0] + 2 * w / 3]
                               : o.plane[0][static_cast<size_t>(2 * h / 3) * o.stride[0] + k];
      ASSERT_EQ(other, luma[static_cast<size_t>(k)]) << c.rotation << " at " << k;
    }
    // Expected: (seam, lens on the low side, lens on the high side) per band.
    struct Seam {
      int at, low, high;
    };
    std::vector<Seam> seams;
    if (tipped) {
      const int up = c.rotation == 90 ? second[0] : first[0];  // at 90 the first lens looks down
      seams.push_back({h / 2, up, c.rotation == 90 ? first[0] : second[0]});
    } else {
      // Unturned, the seams lie at columns h/2 and 3h/2, a quarter and three quarters of the
      // width, with the second lens at both edges and the first in the middle.
      seams.push_back({h / 2, second[0], first[0]});
      seams.push_back({3 * h / 2, first[0], second[0]});
    }
    const int b = c.blend;
    for (int k = 0; k < n; ++k) {
      // A pixel takes the high side of every seam whose band it has passed. For 960 wide and blend
      // 48, the first band covers columns 216 to 263, so from column 264 the value is 200, and
      // from 744 it is 50 again.
      int expected = seams.front().low;
      for (const Seam& seam : seams) {
        if (k >= seam.at - b / 2 + b) expected = seam.high;
      }
      bool inBand = false;
      // Pixels inside a band are skipped here and checked in the loop below.
      for (const Seam& seam : seams) inBand |= k >= seam.at - b / 2 && k < seam.at - b / 2 + b;
      if (!inBand) {
        ASSERT_EQ(luma[static_cast<size_t>(k)], expected) << "rotation " << c.rotation << " at " << k;
      }
    }
    for (const Seam& seam : seams) {
      const int start = seam.at - b / 2;
      // The band starts exactly on the low lens and ends within |high - low| / b + 1 of the high
      // one: 150 / 48 + 1 = 4 for 200 against 50.
      EXPECT_EQ(luma[static_cast<size_t>(start)], seam.low) << c.rotation;
      EXPECT_LE(std::abs(luma[static_cast<size_t>(start + b - 1)] - seam.high), std::abs(seam.high - seam.low) / b + 1)
          << c.rotation;
      for (int k = start + 1; k < start + b; ++k) {
        // Multiplying by the direction turns every band into a climb, so each step must be at
        // least 0.
        const int step = (luma[static_cast<size_t>(k)] - luma[static_cast<size_t>(k - 1)]) * (seam.high > seam.low ? 1 : -1);
        ASSERT_GE(step, 0) << "the band ramps evenly, rotation " << c.rotation << " at " << k;
      }
    }
    // Chroma away from the bands is exactly the lens's.
    auto u = [&](int x, int y) { return o.plane[1][static_cast<size_t>(y / 2) * o.stride[1] + x / 2]; };
    // U is read at half resolution, at x / 2 and y / 2. Tipped, the rows near the top and bottom
    // each show one lens's chroma.
    if (tipped) {
      EXPECT_EQ(u(w / 3, 8), c.rotation == 90 ? second[1] : first[1]) << c.rotation;
      EXPECT_EQ(u(w / 3, h - 8), c.rotation == 90 ? first[1] : second[1]) << c.rotation;
    } else {
      // Column 8 lies in the second lens's outer part and w / 2 in the middle of the first lens.
      EXPECT_EQ(u(8, h / 3), second[1]) << c.rotation;
      EXPECT_EQ(u(w / 2, h / 3), first[1]) << c.rotation;
    }
  }
}

class StitchPhoto : public ::testing::Test {
 protected:
  // Each test gets its own TestFolder, and Path joins a file name onto it.
  std::string Path(const std::string& name) const { return folder_.Path() + name; }

  // A camera photo of the scene (the generator's own photo writer).
  std::string CameraPhoto(const std::string& name, const samplegen::CameraSetup& setup, int w, int h) {
    const std::string path = Path(name);
    // Uses EXPECT rather than ASSERT because the helper returns a value. An empty string from
    // WriteCameraPhoto means the photo was written.
    EXPECT_EQ(samplegen::WriteCameraPhoto(path, setup, w, h), "");
    return path;
  }

  std::string WriteBytes(const std::string& name, const Bytes& bytes) {
    const std::string path = Path(name);
    EXPECT_TRUE(samplegen::WriteFile(path, bytes));
    return path;
  }

  test::TestFolder folder_;
};

TEST_F(StitchPhoto, WritesTheReportedSizeWithThePanoramaSegment) {
  // 101 by 51 becomes 102 by 51 and 1 by 1 becomes 2 by 1. 960 by 200 still gives 960 by 480, and
  // the taller-than-wide 240 by 480 gives 240 by 120.
  struct Case {
    int type, w, h;
    int outW, outH;
  };
  // Odd sizes are rounded up to even; the output is as wide as that and half as high,
  // whatever the photo's shape (each lens is sampled inside its half of the photo as
  // decoded: side by side, or one above the other when taller than wide).
  for (const Case& c : {Case{2, 960, 480, 960, 480}, Case{2, 101, 51, 102, 51}, Case{2, 960, 200, 960, 480},
                        Case{2, 240, 480, 240, 120}, Case{1, 640, 480, 640, 320}, Case{1, 1, 1, 2, 1}}) {
    const std::string in = CameraPhoto("camera.jpg", samplegen::DefaultSetup(c.type), c.w, c.h);
    const std::string out = Path("out.jpg");
    StitchPhotoInfo info;
    // Rotation 0 and quality level 0. info reports the camera type found in the photo and the size
    // written.
    ASSERT_EQ(StitchPhotoFile(in.c_str(), out.c_str(), 0, 0, 0, &info), StitchCode::kOk) << c.w;
    EXPECT_EQ(info.cameraType, c.type);
    EXPECT_EQ(info.width, c.outW);
    EXPECT_EQ(info.height, c.outH);
    EXPECT_EQ(QImage(QString::fromStdString(out)).size(), QSize(c.outW, c.outH)) << c.w;
    EXPECT_EQ(IsPanoramaJpeg(out.c_str()), 1);
  }
}

TEST_F(StitchPhoto, SingleFisheyeRowsBeyondTheLensAreBlack) {
  const std::string in = CameraPhoto("single.jpg", samplegen::DefaultSetup(1), 640, 480);
  const std::string out = Path("out.jpg");
  // Quality level 2, which StitchQuality maps to 100.
  ASSERT_EQ(StitchPhotoFile(in.c_str(), out.c_str(), 0, 0, 2), StitchCode::kOk);
  const QImage image(QString::fromStdString(out));
  ASSERT_EQ(image.size(), QSize(640, 320));
  // The lens looks up and reaches 95 degrees: the lower rows see nothing.
  for (int y : {200, 260, 319})
    for (int x = 0; x < 640; x += 37) {
      const QColor p = image.pixelColor(x, y);
      // A sum of 9 over the three channels leaves room for coding noise around black.
      ASSERT_LE(p.red() + p.green() + p.blue(), 9) << x << "," << y;
    }
  // Row 40 is near the top, which the upward-looking lens does see.
  EXPECT_GT(image.pixelColor(320, 40).blue(), 100) << "sky above";
}

TEST_F(StitchPhoto, PhotoWithoutBlockIsWrittenUnchanged) {
  const QImage picture = samplegen::DrawEquirectScene(101, 75);
  const std::string in = WriteBytes("plain.jpg", test::EncodeWithLibjpeg(picture, test::JpegOptions()));
  const std::string out = Path("out.jpg");
  StitchPhotoInfo info;
  ASSERT_EQ(StitchPhotoFile(in.c_str(), out.c_str(), 0, 0, 2, &info), StitchCode::kOk);
  // cameraType 0 marks a photo in which no calibration block was found.
  EXPECT_EQ(info.cameraType, 0);
  const QImage written(QString::fromStdString(out)), original(QString::fromStdString(in));
  ASSERT_EQ(written.size(), QSize(101, 75));
  // The output must stay above 40 dB against the input and now carry the panorama segment.
  EXPECT_GT(test::Psnr(written, original, [](int, int) { return true; }), 40.0);
  EXPECT_EQ(IsPanoramaJpeg(out.c_str()), 1);
}

TEST_F(StitchPhoto, QualityLevelsGive90And99And100) {
  const std::string in = CameraPhoto("camera.jpg", samplegen::DefaultSetup(2), 320, 160);
  // Level 7 has no named quality. The check only needs the file's tables to follow whatever
  // StitchQuality gives for it.
  for (int level : {0, 1, 2, 7}) {
    const std::string out = Path("out.jpg");
    ASSERT_EQ(StitchPhotoFile(in.c_str(), out.c_str(), 0, 0, level), StitchCode::kOk);
    const Bytes jpeg = test::ReadBytes(out);
    std::uint16_t luma[64], chroma[64];
    JpegQuantTables(StitchQuality(level), luma, chroma);
    for (const test::Segment& s : test::JpegSegments(jpeg)) {
      if (s.marker != 0xDB) continue;
      // Within each DQT, +5 is the first luma entry, after the marker, length and table byte.
      // +4+64 is the last luma entry, and +4+65+64 is the last chroma entry, after the second
      // table byte.
      EXPECT_EQ(jpeg[s.offset + 5], luma[0]) << level;
      EXPECT_EQ(jpeg[s.offset + 4 + 64], luma[63]) << level;
      EXPECT_EQ(jpeg[s.offset + 4 + 65 + 64], chroma[63]) << level;
    }
  }
  EXPECT_EQ(StitchQuality(0), 90);
  EXPECT_EQ(StitchQuality(1), 99);
  EXPECT_EQ(StitchQuality(2), 100);
  EXPECT_EQ(StitchQuality(-1), 100);
}

// A flat grey photo stays exactly that grey, in the bands too: the 8-bit weights sum
// to 255 and are divided by 255, not shifted.
TEST_F(StitchPhoto, FlatPhotoKeepsItsValueAcrossTheBands) {
  QImage flat(960, 480, QImage::Format_RGB32);
  // White at the top of the range and a mid grey. The tolerance of 3 over three channels leaves
  // only rounding, even inside the bands.
  for (QRgb value : {qRgb(255, 255, 255), qRgb(128, 128, 128)}) {
    flat.fill(value);
    const std::string in = Path("flat.jpg"), out = Path("out.jpg");
    ASSERT_TRUE(test::WritePhoto(in, samplegen::DefaultSetup(2), flat));
    ASSERT_EQ(StitchPhotoFile(in.c_str(), out.c_str(), 0, 0, 2), StitchCode::kOk);
    const QImage stitched(QString::fromStdString(out));
    for (int x = 0; x < 960; x += 3) {
      const QColor p = stitched.pixelColor(x, 240);
      ASSERT_LE(std::abs(p.red() - qRed(value)) + std::abs(p.green() - qGreen(value)) + std::abs(p.blue() - qBlue(value)), 3)
          << x;
    }
  }
}

TEST_F(StitchPhoto, EverySamplingScanAndCodingGivesTheSamePanorama) {
  const samplegen::CameraSetup setup = samplegen::DefaultSetup(2);
  const QImage picture = samplegen::DrawCameraPhoto(setup, 480, 240);
  test::JpegOptions baseline, progressive, arithmetic, s422, s444;
  progressive.progressive = true;
  arithmetic.arithmetic = true;
  s422.lumaV = 1;
  s444.lumaH = s444.lumaV = 1;
  ASSERT_TRUE(test::WritePhoto(Path("baseline.jpg"), setup, picture, baseline));
  ASSERT_EQ(StitchPhotoFile(Path("baseline.jpg").c_str(), Path("baseline_out.jpg").c_str(), 0, 0, 2), StitchCode::kOk);
  const Bytes reference = test::ReadBytes(Path("baseline_out.jpg"));
  const QImage referenceImage(QString::fromStdString(Path("baseline_out.jpg")));
  struct Case {
    const char* what;
    test::JpegOptions options;
    bool identical;  // the same coefficients, so the same output bytes
  };
  // Progressive and arithmetic coding carry the same coefficients as baseline, so the stitched
  // bytes must equal the reference exactly. 4:2:2 and 4:4:4 decode to different chroma and need
  // only exceed 33 dB.
  for (const Case& c : {Case{"progressive", progressive, true}, Case{"arithmetic", arithmetic, true},
                        Case{"4:2:2", s422, false}, Case{"4:4:4", s444, false}}) {
    const std::string in = Path("photo.jpg"), out = Path("out.jpg");
    ASSERT_TRUE(test::WritePhoto(in, setup, picture, c.options));
    ASSERT_EQ(StitchPhotoFile(in.c_str(), out.c_str(), 0, 0, 2), StitchCode::kOk) << c.what;
    if (c.identical) {
      EXPECT_EQ(test::ReadBytes(out), reference) << c.what;
    } else {
      EXPECT_GT(test::Psnr(QImage(QString::fromStdString(out)), referenceImage, [](int, int) { return true; }), 33.0)
          << c.what;
    }
  }
}

TEST_F(StitchPhoto, CodesForEveryFailureAndNoOutputLeftBehind) {
  const samplegen::CameraSetup setup = samplegen::DefaultSetup(2);
  const std::string camera = CameraPhoto("camera.jpg", setup, 320, 160);
  const Bytes good = test::ReadBytes(camera);
  const QImage picture = samplegen::DrawCameraPhoto(setup, 320, 160);
  test::JpegOptions grey, cmyk, s440;
  grey.space = JCS_GRAYSCALE;
  cmyk.space = JCS_CMYK;
  s440.lumaH = 1;
  ASSERT_TRUE(test::WritePhoto(Path("grey.jpg"), setup, picture, grey));
  ASSERT_TRUE(test::WritePhoto(Path("cmyk.jpg"), setup, picture, cmyk));
  ASSERT_TRUE(test::WritePhoto(Path("s440.jpg"), setup, picture, s440));
  Bytes flipped = good;
  // Inverts every fifth byte from the middle on, keeping the final two bytes.
  for (size_t i = flipped.size() / 2; i + 2 < flipped.size(); i += 5) flipped[i] = static_cast<std::uint8_t>(~flipped[i]);
  struct Case {
    const char* what;
    std::string in, out;
    int rotation;
    StitchCode expected;
  };
  const std::string out = Path("out.jpg");
  // A missing output folder and a 45 degree rotation both give kNoResources. Greyscale, CMYK and
  // 4:4:0 are refused for their sampling, and an empty file counts as corrupt, not truncated.
  for (const Case& c : {
           Case{"missing input", Path("missing.jpg"), out, 0, StitchCode::kInputOpenFailed},
           Case{"output folder missing", camera, Path("no/such/folder/out.jpg"), 0, StitchCode::kNoResources},
           Case{"rotation 45", camera, out, 45, StitchCode::kNoResources},
           Case{"grey", Path("grey.jpg"), out, 0, StitchCode::kUnsupportedSampling},
           Case{"CMYK", Path("cmyk.jpg"), out, 0, StitchCode::kUnsupportedSampling},
           Case{"4:4:0", Path("s440.jpg"), out, 0, StitchCode::kUnsupportedSampling},
           Case{"cut short", WriteBytes("cut.jpg", Bytes(good.begin(), good.begin() + good.size() * 3 / 4)), out, 0,
                StitchCode::kJpegTruncated},
           Case{"corrupt scan", WriteBytes("flipped.jpg", flipped), out, 0, StitchCode::kJpegCorrupt},
           Case{"not a JPEG", WriteBytes("text.jpg", Bytes(1000, 'x')), out, 0, StitchCode::kJpegCorrupt},
           Case{"empty", WriteBytes("empty.jpg", Bytes()), out, 0, StitchCode::kJpegCorrupt},
       }) {
    // Removing the output first makes the check below about this run only.
    std::remove(c.out.c_str());
    EXPECT_EQ(StitchPhotoFile(c.in.c_str(), c.out.c_str(), c.rotation, 0, 0), c.expected) << c.what;
    EXPECT_FALSE(std::ifstream(c.out).good()) << c.what << ": output left behind";
  }
}

// Header sizes are checked before anything is allocated: beyond 16384 a side, or a
// photo whose output and maps would take more than 1 GiB (a 16384 x 16 double
// fisheye photo asks for a 16384 x 8192 panorama), is refused with 1004.
TEST_F(StitchPhoto, HugeClaimedSizesAreRefusedBeforeAllocating) {
  const samplegen::CameraSetup setup = samplegen::DefaultSetup(2);
  QImage thin(16384, 16, QImage::Format_RGB32);
  thin.fill(Qt::gray);
  ASSERT_TRUE(test::WritePhoto(Path("thin.jpg"), setup, thin));
  EXPECT_EQ(StitchPhotoFile(Path("thin.jpg").c_str(), Path("out.jpg").c_str(), 0, 0, 0), StitchCode::kNoResources);
  // The same photo without a block is only copied, which is small.
  thin = thin.copy(0, 0, 8192, 16);
  ASSERT_TRUE(samplegen::WriteFile(Path("plain.jpg"), test::EncodeWithLibjpeg(thin, test::JpegOptions())));
  EXPECT_EQ(StitchPhotoFile(Path("plain.jpg").c_str(), Path("out.jpg").c_str(), 0, 0, 0), StitchCode::kOk);

  // A camera photo whose frame header claims 60000 x 60000 pixels.
  Bytes claim = test::ReadBytes(CameraPhoto("camera.jpg", setup, 64, 32));
  for (const test::Segment& s : test::JpegSegments(claim)) {
    if (s.marker != 0xC0) continue;
    // SOF0 holds the marker (2 bytes), length (2) and precision (1), then the height at +5 and the
    // width at +7, high byte first. 60000 is written as 234 and 96.
    claim[s.offset + 5] = claim[s.offset + 7] = 60000 >> 8;
    claim[s.offset + 6] = claim[s.offset + 8] = 60000 & 0xFF;
  }
  EXPECT_EQ(StitchPhotoFile(WriteBytes("claim.jpg", claim).c_str(), Path("out.jpg").c_str(), 0, 0, 0),
            StitchCode::kNoResources);
}

TEST_F(StitchPhoto, CirclesOutsideThePictureStillGiveAPicture) {
  samplegen::CameraSetup setup = samplegen::DefaultSetup(2);
  QImage picture = samplegen::DrawCameraPhoto(setup, 320, 160);
  // Circle centres tens of thousands of pixels outside a 320 by 160 photo, with a radius of 90000,
  // must still give a full-size output at rotation 90.
  setup.dual.stPoint1 = {-5000.0f, 90000.0f};
  setup.dual.stPoint2 = {7000.0f, -3000.0f};
  setup.dual.fRadius2 = 90000.0f;
  ASSERT_TRUE(test::WritePhoto(Path("far.jpg"), setup, picture));
  EXPECT_EQ(StitchPhotoFile(Path("far.jpg").c_str(), Path("out.jpg").c_str(), 90, 0, 0), StitchCode::kOk);
  EXPECT_EQ(QImage(QString::fromStdString(Path("out.jpg"))).size(), QSize(320, 160));

  samplegen::CameraSetup single = samplegen::DefaultSetup(1);
  // A single lens centred far outside the picture is stitched at every rotation.
  single.single.stPfCenter = {-40000.0f, 50000.0f};
  ASSERT_TRUE(test::WritePhoto(Path("far1.jpg"), single, picture));
  for (int rotation : {0, 90, 180, 270})
    EXPECT_EQ(StitchPhotoFile(Path("far1.jpg").c_str(), Path("out.jpg").c_str(), rotation, 0, 0), StitchCode::kOk)
        << rotation;
}

// Photos of different cameras stitched on all threads at once give the files they
// give one at a time: each stitch uses the record of its own photo.
TEST_F(StitchPhoto, ManyAtOnceGiveTheSameFilesAsOneAtATime) {
  std::vector<samplegen::CameraSetup> setups = {samplegen::DefaultSetup(2), samplegen::DefaultSetup(1),
                                                samplegen::DefaultSetup(2), samplegen::DefaultSetup(1)};
  // Input 2 gets a seam table and a 190 degree field of view, and input 3 a moved centre, so all
  // four records differ.
  samplegen::AddSeamTable(&setups[2].dual, 6);
  setups[2].dual.fFov = 190.0f;
  setups[3].single.stPfCenter = {900.0f, 500.0f};
  // Small photos, many rounds: the loads of the records follow each other closely.
  const QImage picture = samplegen::DrawCameraPhoto(setups[0], 64, 32);
  std::vector<std::string> inputs, expected;
  for (size_t i = 0; i < setups.size(); ++i) {
    inputs.push_back(Path("in" + std::to_string(i) + ".jpg"));
    ASSERT_TRUE(test::WritePhoto(inputs.back(), setups[i], picture));
    const std::string out = Path("alone" + std::to_string(i) + ".jpg");
    ASSERT_EQ(StitchPhotoFile(inputs.back().c_str(), out.c_str(), 0, 0, 0), StitchCode::kOk);
    expected.push_back(out);
  }
  // 8 threads x 60 rounds = 480 stitches. Input (t + r) % 4 means neighbouring threads load
  // different records in the same round.
  const int threads = 8, rounds = 60;
  std::vector<int> failures(threads, 0);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int r = 0; r < rounds; ++r) {
        const size_t i = static_cast<size_t>(t + r) % inputs.size();
        const std::string out = Path("t" + std::to_string(t) + "_" + std::to_string(r) + ".jpg");
        // Each thread writes its own file names and counts in its own failures slot. The threads
        // share only the inputs and the expected files, which they only read.
        if (StitchPhotoFile(inputs[i].c_str(), out.c_str(), 0, 0, 0) != StitchCode::kOk ||
            test::ReadBytes(out) != test::ReadBytes(expected[i]))
          ++failures[static_cast<size_t>(t)];
      }
    });
  }
  for (std::thread& w : workers) w.join();
  // Every thread must have matched the one-at-a-time files in all 60 rounds.
  for (int t = 0; t < threads; ++t) EXPECT_EQ(failures[static_cast<size_t>(t)], 0) << "thread " << t;
}

}  // namespace
}  // namespace kv
