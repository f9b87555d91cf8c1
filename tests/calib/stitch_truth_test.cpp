// The stitched photos against the scene's true equirectangular picture: camera
// photos of the sample scene, taken with the camera turned as each rotation says,
// must come back as the scene itself.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "calib/calib_codes.h"
#include "calib/stitch_fixtures.h"
#include "calib/stitch_photo_file.h"
#include "support/test_folder.h"

namespace kv {
namespace {

using test::CameraTurn;

// How each rotation turns the camera (rows: the world direction of the camera's
// north, east and up axes), as photo_stitcher.h and single_fisheye_stitch.h describe.
CameraTurn DoubleTurn(int rotation) {
  switch (rotation) {
    case 180: return {{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};  // upside down about the first lens's axis
    case 90: return {{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}};    // first lens down, top north
    case 270: return {{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}};   // first lens up, top south
    default: return test::Upright();
  }
}

// A single fisheye's image: up is the camera's west, right its south. At 90 it looks
// north with its image upright and east to the right; at 270 the same, upside down.
CameraTurn SingleTurn(int rotation) {
  switch (rotation) {
    case 180: return {{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};  // looking down
    case 90: return {{{0, -1, 0}, {0, 0, -1}, {1, 0, 0}}};
    case 270: return {{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}};
    default: return test::Upright();
  }
}

// World direction of an output pixel (scene conventions, pixel centres).
void Direction(int x, int y, int w, int h, double d[3]) {
  const double az = (x + 0.5) / w * 2 * test::kPi - test::kPi, polar = (y + 0.5) / h * test::kPi;
  d[0] = std::sin(polar) * std::cos(az);
  d[1] = std::sin(polar) * std::sin(az);
  d[2] = std::cos(polar);
}

struct Figures {
  double outside = 0;  // PSNR outside the blend bands
  double inside = 0;   // inside them
};

class StitchTruth : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { scene_ = new QImage(samplegen::DrawEquirectScene(4096, 2048)); }
  static void TearDownTestSuite() {
    delete scene_;
    scene_ = nullptr;
  }

  // Takes the photo with the camera turned for `taken`, stitches it with rotation
  // `stitched`, and returns the output (null on failure).
  QImage Stitch(const samplegen::CameraSetup& setup, int width, int height, int taken, int stitched) {
    const std::string photo = folder_.Path() + "photo.jpg", out = folder_.Path() + "out.jpg";
    const CameraTurn turn = setup.cameraType == 1 ? SingleTurn(taken) : DoubleTurn(taken);
    if (!test::WriteTurnedPhoto(photo, setup, width, height, *scene_, turn)) return QImage();
    return StitchAgain(stitched);
  }

  // Takes the photo with the camera held as `turn` says.
  bool TakeHeld(const samplegen::CameraSetup& setup, int width, int height, const CameraTurn& turn) {
    return test::WriteTurnedPhoto(folder_.Path() + "photo.jpg", setup, width, height, *scene_, turn);
  }

  // Takes the photo upright with the second lens's picture scaled by the factors
  // per colour channel: another exposure and white balance.
  bool TakeWithSecondLens(samplegen::CameraSetup setup, int width, int height, double red, double green,
                          double blue) {
    setup.secondLens[0] = red;
    setup.secondLens[1] = green;
    setup.secondLens[2] = blue;
    return TakeHeld(setup, width, height, test::Upright());
  }

  // Stitches the last photo again with the given rotation and turn, its lenses
  // matched or not.
  QImage StitchAgain(int rotation, const StitchTurn& turn = {}, bool match = true, StitchPhotoInfo* info = nullptr) {
    const std::string photo = folder_.Path() + "photo.jpg", out = folder_.Path() + "out.jpg";
    StitchPhotoOptions options;
    options.turn = turn;
    options.matchLenses = match;
    if (StitchPhotoFile(photo.c_str(), out.c_str(), rotation, 0, 2, info, options) != StitchCode::kOk)
      return QImage();
    return QImage(QString::fromStdString(out));
  }

  // Double fisheye: PSNR against the truth outside and inside the 48-wide bands on
  // the seams (columns at one and three quarters for 0 and 180, the horizon row for
  // 90 and 270).
  static Figures DoubleFigures(const QImage& out, const QImage& truth, int rotation) {
    const int w = truth.width(), h = truth.height();
    auto inBand = [&](int x, int y) {
      if (rotation == 90 || rotation == 270) return y >= h / 2 - 24 && y < h / 2 + 24;
      return (x >= w / 4 - 24 && x < w / 4 + 24) || (x >= 3 * w / 4 - 24 && x < 3 * w / 4 + 24);
    };
    return {test::Psnr(out, truth, [&](int x, int y) { return !inBand(x, y); }),
            test::Psnr(out, truth, inBand)};
  }

  // Single fisheye: PSNR over the directions within 90 degrees of the lens's axis.
  static double SingleFigure(const QImage& out, const QImage& truth, int rotation) {
    const CameraTurn t = SingleTurn(rotation);
    const double* axis = t.m[2];  // the lens looks along the camera's up
    return test::Psnr(out, truth, [&](int x, int y) {
      double d[3];
      Direction(x, y, truth.width(), truth.height(), d);
      return d[0] * axis[0] + d[1] * axis[1] + d[2] * axis[2] > 0.0;
    });
  }

  static QImage* scene_;
  test::TestFolder folder_;
};
QImage* StitchTruth::scene_ = nullptr;

// Thresholds: the right pictures score about 32 to 33 dB outside the bands, 29 to 32
// inside and 31 to 34 for a single fisheye (figures in the log); the truth's mirror
// image, the two lenses swapped and a photo stitched with another rotation than it
// was taken with score below 22 outside the bands, 16 inside and 24 for a single
// fisheye. The ground under the camera, the last 4 % of the rows, scores 26.3 dB (its
// lines drawn finer than the lenses' pixels there); sampled half a pixel off in the
// lenses, its lines bend into ripples and it scores 25.0.
constexpr double kOutsideBands = 30.0, kInsideBands = 26.0, kSingleLens = 29.0, kNadir = 25.7;

// Saves a picture into the folder named by KV_STITCH_PICTURES, for looking at.
void Keep(const QImage& image, const std::string& name) {
  if (const char* folder = std::getenv("KV_STITCH_PICTURES")) image.save(QString::fromStdString(std::string(folder) + "/" + name));
}

// The output turned half round: what swapping the two lenses gives.
QImage HalfTurned(const QImage& image) {
  QImage out(image.size(), QImage::Format_RGB32);
  const QImage in = image.convertToFormat(QImage::Format_RGB32);
  const int half = in.width() / 2;
  for (int y = 0; y < in.height(); ++y) {
    const QRgb* src = reinterpret_cast<const QRgb*>(in.constScanLine(y));
    auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < in.width(); ++x) dst[x] = src[(x + half) % in.width()];
  }
  return out;
}

TEST_F(StitchTruth, DoubleFisheyeEveryRotationMatchesTheScene) {
  const samplegen::CameraSetup setup = samplegen::DefaultSetup(2);
  const QImage truth = test::TruthAtPixelCentres(1920, 960);
  for (int rotation : {0, 90, 180, 270}) {
    SCOPED_TRACE("rotation " + std::to_string(rotation));
    const QImage out = Stitch(setup, 1920, 960, rotation, rotation);
    ASSERT_EQ(out.size(), truth.size());
    Keep(out, "double_" + std::to_string(rotation) + ".png");
    const Figures f = DoubleFigures(out, truth, rotation);
    std::printf("double fisheye, rotation %3d: PSNR %.2f dB outside the blend bands, %.2f dB inside\n", rotation,
                f.outside, f.inside);
    EXPECT_GT(f.outside, kOutsideBands);
    EXPECT_GT(f.inside, kInsideBands);
    if (rotation == 0) {
      // Near the nadir each output row circles one point of the lens's image within a
      // few pixels, so a small error there bends the ground's straight lines.
      const double nadir = test::Psnr(out, truth, [&](int, int y) { return y >= truth.height() * 24 / 25; });
      std::printf("  the nadir (the last 4 %% of the rows): PSNR %.2f dB\n", nadir);
      EXPECT_GT(nadir, kNadir);
    }

    const Figures wrong = DoubleFigures(StitchAgain((rotation + 90) % 360), truth, rotation);
    const Figures mirror = DoubleFigures(out.mirrored(true, false), truth, rotation);
    const Figures swapped = DoubleFigures(HalfTurned(out), truth, rotation);
    std::printf("  wrong pictures: rotation %d: %.2f / %.2f dB, mirror image %.2f / %.2f, lenses swapped %.2f / %.2f\n",
                (rotation + 90) % 360, wrong.outside, wrong.inside, mirror.outside, mirror.inside, swapped.outside,
                swapped.inside);
    for (const Figures& bad : {wrong, mirror, swapped}) EXPECT_LT(bad.outside, kOutsideBands - 4);
  }
}

TEST_F(StitchTruth, DoubleFisheyeLensModelsAndSeamWarpMatchTheScene) {
  struct Case {
    const char* what;
    int code;
    int seamPoints;
  };
  const QImage truth = test::TruthAtPixelCentres(1920, 960);
  for (const Case& c : {Case{"seam warp", 4, 6}, Case{"near/far parallax", 300, 0}, Case{"vertical offset", 1001, 0},
                        Case{"quarter-turned origin", 2501, 0}, Case{"curve C7", 1901, 0},
                        Case{"C6, parallax and seams", 2202, 8}}) {
    samplegen::CameraSetup setup = samplegen::DefaultSetup(2);
    setup.dual.lLensModel = c.code;
    samplegen::AddSeamTable(&setup.dual, c.seamPoints);
    const QImage out = Stitch(setup, 1920, 960, 0, 0);
    ASSERT_EQ(out.size(), truth.size()) << c.what;
    const Figures f = DoubleFigures(out, truth, 0);
    std::printf("double fisheye, lens model %d (%s): PSNR %.2f dB outside the blend bands, %.2f dB inside\n", c.code,
                c.what, f.outside, f.inside);
    EXPECT_GT(f.outside, kOutsideBands) << c.what;
    EXPECT_GT(f.inside, kInsideBands) << c.what;
  }
}

TEST_F(StitchTruth, SingleFisheyeEveryRotationMatchesTheScene) {
  const samplegen::CameraSetup setup = samplegen::DefaultSetup(1);
  const QImage truth = test::TruthAtPixelCentres(1440, 720);
  for (int rotation : {0, 90, 180, 270}) {
    SCOPED_TRACE("rotation " + std::to_string(rotation));
    const QImage out = Stitch(setup, 1440, 1080, rotation, rotation);
    ASSERT_EQ(out.size(), truth.size());
    Keep(out, "single_" + std::to_string(rotation) + ".png");
    const double psnr = SingleFigure(out, truth, rotation);
    std::printf("single fisheye, rotation %3d: PSNR %.2f dB over the lens's half of the sphere\n", rotation, psnr);
    EXPECT_GT(psnr, kSingleLens);
    const double wrong = SingleFigure(StitchAgain((rotation + 90) % 360), truth, rotation);
    const double mirror = SingleFigure(out.mirrored(true, false), truth, rotation);
    std::printf("  wrong pictures: rotation %d: %.2f dB, mirror image %.2f\n", (rotation + 90) % 360, wrong, mirror);
    EXPECT_LT(wrong, kSingleLens - 4);
    EXPECT_LT(mirror, kSingleLens - 4);
  }
}

// A camera held turned (pointed off the front, tilted, rolled) and stitched with the
// turn that undoes it gives the scene as the upright camera's stitch does: the turn
// is baked into the maps exactly, whatever the seams now cross.
TEST_F(StitchTruth, TurnedCameraStitchedWithItsTurnMatchesTheUprightStitch) {
  const samplegen::CameraSetup setup = samplegen::DefaultSetup(2);
  const QImage truth = test::TruthAtPixelCentres(1920, 960);
  auto all = [](int, int) { return true; };
  const double upright = test::Psnr(Stitch(setup, 1920, 960, 0, 0), truth, all);
  std::printf("double fisheye held upright: PSNR %.2f dB\n", upright);
  for (const StitchTurn& turn : {StitchTurn{40, 25, -15}, StitchTurn{-135, -50, 30}, StitchTurn{0, 0, 90}}) {
    SCOPED_TRACE("yaw " + std::to_string(turn.yaw) + ", pitch " + std::to_string(turn.pitch) + ", roll " +
                 std::to_string(turn.roll));
    ASSERT_TRUE(TakeHeld(setup, 1920, 960, test::HeldAs(turn)));
    const QImage out = StitchAgain(0, turn);
    ASSERT_EQ(out.size(), truth.size());
    Keep(out, "turned_" + std::to_string(static_cast<int>(turn.yaw)) + ".png");
    const double turned = test::Psnr(out, truth, all);
    const QImage asTaken = StitchAgain(0);
    Keep(asTaken, "held_" + std::to_string(static_cast<int>(turn.yaw)) + ".png");
    const double unturned = test::Psnr(asTaken, truth, all);
    std::printf("  held turned by %g / %g / %g: stitched with the turn %.2f dB, without it %.2f dB\n", turn.yaw,
                turn.pitch, turn.roll, turned, unturned);
    EXPECT_GT(turned, upright - 1.0);
    EXPECT_LT(unturned, upright - 6.0);
  }
}

// Luma (channel -1) or one of red, green and blue (0, 1, 2) of each column of a
// picture over the rows within 60 degrees of the horizon, against the same of a
// reference picture.
std::vector<double> ColumnBrightness(const QImage& picture, const QImage& reference, int channel = -1) {
  const QImage a = picture.convertToFormat(QImage::Format_RGB32), b = reference.convertToFormat(QImage::Format_RGB32);
  auto luma = [channel](QRgb p) {
    const double rgb[3] = {static_cast<double>(qRed(p)), static_cast<double>(qGreen(p)), static_cast<double>(qBlue(p))};
    return channel < 0 ? 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2] : rgb[channel];
  };
  std::vector<double> sumA(static_cast<std::size_t>(a.width())), sumB(sumA.size());
  for (int y = a.height() / 6; y < a.height() * 5 / 6; ++y) {
    const QRgb* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const QRgb* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      sumA[static_cast<std::size_t>(x)] += luma(ra[x]);
      sumB[static_cast<std::size_t>(x)] += luma(rb[x]);
    }
  }
  for (std::size_t x = 0; x < sumA.size(); ++x) sumA[x] /= sumB[x];
  return sumA;
}

// What the columns [begin, end) of a brightness profile say: their mean, and the
// largest step between the means of 8-column stretches (a ramp shows as steps).
struct Stretch {
  double mean = 0, spread = 0;
};
Stretch Profile(const std::vector<double>& columns, int begin, int end) {
  Stretch s;
  double low = 1e9, high = -1e9;
  for (int x = begin; x < end; x += 8) {
    double sum = 0;
    for (int k = 0; k < 8; ++k) sum += columns[static_cast<std::size_t>((x + k) % static_cast<int>(columns.size()))];
    low = std::min(low, sum / 8);
    high = std::max(high, sum / 8);
    s.mean += sum / 8;
  }
  s.mean /= (end - begin + 7) / 8;
  s.spread = high - low;
  return s;
}

// A second lens exposed 20 % darker and tinted: matched, the two halves of the
// panorama are as bright as the equal lenses' (each against the same stitch of an
// untouched photo), with no ramp across the seams; unmatched, the ramp shows.
// Lenses that agree are left exactly as they are.
TEST_F(StitchTruth, MatchedLensesAgreeAcrossTheSeams) {
  const samplegen::CameraSetup setup = samplegen::DefaultSetup(2);
  const int w = 1920, h = 960;
  ASSERT_TRUE(TakeWithSecondLens(setup, w, h, 1, 1, 1));
  StitchPhotoInfo equalInfo;
  const QImage reference = StitchAgain(0, {}, false);
  const QImage equal = StitchAgain(0, {}, true, &equalInfo);
  ASSERT_EQ(reference.size(), QSize(w, h));
  ASSERT_EQ(equal.size(), reference.size());
  double largest = 0, sum = 0;
  const QImage ra = reference.convertToFormat(QImage::Format_RGB32), ea = equal.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int shift : {16, 8, 0}) {
        const double d = std::abs(static_cast<int>((ra.pixel(x, y) >> shift) & 0xFF) -
                                  static_cast<int>((ea.pixel(x, y) >> shift) & 0xFF));
        largest = std::max(largest, d);
        sum += d;
      }
  std::printf("equal lenses: matched against unmatched: mean difference %.3f levels, largest %.0f (%d pairs)\n",
              sum / (3.0 * w * h), largest, equalInfo.match.samples);
  EXPECT_LT(sum / (3.0 * w * h), 0.5);
  EXPECT_TRUE(equalInfo.match.IsIdentity());

  ASSERT_TRUE(TakeWithSecondLens(setup, w, h, 0.84, 0.8, 0.7));
  StitchPhotoInfo info;
  const QImage matched = StitchAgain(0, {}, true, &info);
  const QImage unmatched = StitchAgain(0, {}, false);
  Keep(matched, "matched.png");
  Keep(unmatched, "unmatched.png");
  const LensMatch& m = info.match;
  std::printf("darker, tinted second lens: gains Y %.3f / %.3f, U %.3f / %.3f, V %.3f / %.3f (%d pairs)\n", m.gain[0][0],
              m.gain[1][0], m.gain[0][1], m.gain[1][1], m.gain[0][2], m.gain[1][2], m.samples);
  for (const QImage* out : {&matched, &unmatched}) {
    const bool isMatched = out == &matched;
    const std::vector<double> columns = ColumnBrightness(*out, reference);
    // The first lens's half between the seams' bands, the second's outside them.
    const double first = Profile(columns, w / 4 + 48, 3 * w / 4 - 48).mean;
    const double second = Profile(columns, 3 * w / 4 + 48, w + w / 4 - 48).mean;
    const Stretch seam1 = Profile(columns, w / 4 - 64, w / 4 + 64), seam2 = Profile(columns, 3 * w / 4 - 64, 3 * w / 4 + 64);
    std::printf("  %s: halves %.3f and %.3f of the equal lenses' brightness; across the seams steps of %.3f and %.3f\n",
                isMatched ? "matched" : "unmatched", first, second, seam1.spread, seam2.spread);
    // The colour too: each of red, green and blue across the seams.
    double worstColour = 0;
    for (int channel = 0; channel < 3; ++channel) {
      const std::vector<double> c = ColumnBrightness(*out, reference, channel);
      const double a = Profile(c, w / 4 + 48, 3 * w / 4 - 48).mean, b = Profile(c, 3 * w / 4 + 48, w + w / 4 - 48).mean;
      worstColour = std::max({worstColour, std::fabs(a / b - 1), Profile(c, w / 4 - 64, w / 4 + 64).spread,
                              Profile(c, 3 * w / 4 - 64, 3 * w / 4 + 64).spread});
    }
    std::printf("    red, green and blue: the halves or a seam differ by %.1f %% at most\n", 100 * worstColour);
    if (isMatched) {
      EXPECT_NEAR(first / second, 1.0, 0.02);
      EXPECT_LT(seam1.spread, 0.02);
      EXPECT_LT(seam2.spread, 0.02);
      EXPECT_LT(worstColour, 0.04);
    } else {
      EXPECT_GT(first / second, 1.15);
      EXPECT_GT(seam1.spread, 0.1);
    }
  }
}

// A turn picked on the picture the player shows (the unrotated stitch's) shows the
// same whatever quarter-turn rotation the photo is stitched with, once carried
// through it; the same turn taken as it is shows something else.
TEST_F(StitchTruth, ATurnPickedOnThePictureHoldsThroughEveryRotation) {
  const samplegen::CameraSetup setup = samplegen::DefaultSetup(2);
  const StitchTurn picked{50, -20, 10};
  ASSERT_TRUE(TakeHeld(setup, 1920, 960, test::Upright()));
  const QImage reference = StitchAgain(0, picked);
  ASSERT_FALSE(reference.isNull());
  auto all = [](int, int) { return true; };
  for (int rotation : {90, 180, 270}) {
    const double carried = test::Psnr(StitchAgain(rotation, TurnOnRotation(picked, rotation)), reference, all);
    const double asIs = test::Psnr(StitchAgain(rotation, picked), reference, all);
    std::printf("rotation %d: the picked turn carried through it %.2f dB from the unrotated stitch, as it is %.2f\n",
                rotation, carried, asIs);
    EXPECT_GT(carried, 30.0) << rotation;
    EXPECT_LT(asIs, 20.0) << rotation;
  }
}

}  // namespace
}  // namespace kv
