/*
 * Checks the sample generator against the calibration code. The synthetic camera view must see, at
 * each pixel a calibration grid points to, the sphere direction that grid point stands for. The
 * sample camera files must carry calibration blocks the readers find, and the drawn scene must put
 * its coloured markers on the horizon. AngleBetween and ExpectedScene turn scene coordinates and
 * lens directions into unit vectors, so the results are compared as angles in degrees.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "calib/calib_codes.h"
#include "calib/calibration.h"
#include "calib/fisheye_mapping.h"
#include "calib/record_scaling.h"
#include "support/test_folder.h"
#include "tools/samplegen/camera_view.h"
#include "tools/samplegen/sample_files.h"
#include "tools/samplegen/scene.h"

namespace kv {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Angle in degrees between two scene positions (u, v), each a direction on the sphere.
double AngleBetween(double u0, double v0, double u1, double v1) {
  // u runs over azimuth from -pi to pi and v over the polar angle from +z. For example, u = 0.5
  // and v = 0.5 give (1, 0, 0).
  auto dir = [](double u, double v, double out[3]) {
    const double az = u * 2 * kPi - kPi, polar = v * kPi;
    out[0] = std::sin(polar) * std::cos(az);
    out[1] = std::sin(polar) * std::sin(az);
    out[2] = std::cos(polar);
  };
  double a[3], b[3];
  dir(u0, v0, a);
  dir(u1, v1, b);
  // Clamped because rounding can push the dot product of two unit vectors just past ±1, where acos
  // returns NaN.
  const double dot = std::clamp(a[0] * b[0] + a[1] * b[1] + a[2] * b[2], -1.0, 1.0);
  return std::acos(dot) * 180 / kPi;
}

// The scene position of a sphere direction of the shape models (theta from +x, phi).
void ExpectedScene(double thetaDeg, double phiDeg, double* u, double* v) {
  const double t = thetaDeg * kPi / 180, p = phiDeg * kPi / 180;
  // theta is measured from the lens axis +x and phi turns around it. For theta 90 and phi 0 the
  // vector is (0, 0, 1), which maps to u = (pi/2 + pi) / 2pi = 0.75 and v = acos(0) / pi = 0.5.
  const double x = std::cos(t), y = std::sin(p) * std::sin(t), z = std::cos(p) * std::sin(t);
  // The first lens looks north (+x), the sphere's z axis points east and y up.
  *u = (std::atan2(z, x) + kPi) / (2 * kPi);
  *v = std::acos(std::clamp(y, -1.0, 1.0)) / kPi;
}

TEST(CameraView, DoubleFisheyePixelsSeeTheDirectionsOfTheGridPoints) {
  // Runs once with an empty seam table and once with six seam points, and the view must match the
  // grids both times.
  for (int seams : {0, 6}) {
    samplegen::CameraSetup setup = samplegen::DefaultSetup(2);
    samplegen::AddSeamTable(&setup.dual, seams);
    const int w = 1920, h = 960;
    samplegen::CameraView view(setup, w, h, false);
    std::vector<float> front(kDoubleGridFloats), back(kDoubleGridFloats);
    // Each grid holds 181 points a row as x, y pixel pairs, so point (row, col) starts at float
    // (row × 181 + col) × 2.
    BuildDoubleFisheyeGrids(setup.dual, w, h, 181, 52, front.data(), back.data(), false);
    double worst = 0;
    for (int lens = 0; lens < 2; ++lens) {
      const std::vector<float>& grid = lens == 0 ? front : back;
      // Samples rows 4 to 46 and every seventh column. Row r of a lens stands for theta base + 2r
      // and column c for phi 2c, where base is 0 for the front lens and 78 for the back. Row 4,
      // column 7 of the back lens is therefore theta 86 and phi 14.
      for (int row = 4; row < 48; row += 3) {
        for (int col = 0; col < 180; col += 7) {
          const size_t i = (static_cast<size_t>(row) * 181 + col) * 2;
          float u, v;
          ASSERT_TRUE(view.SceneCoordinates(static_cast<int>(grid[i]), static_cast<int>(grid[i + 1]), &u, &v));
          double eu, ev;
          ExpectedScene((lens == 0 ? 0.0 : 78.0) + row * 2.0, col * 2.0, &eu, &ev);
          worst = std::max(worst, AngleBetween(u, v, eu, ev));
        }
      }
    }
    EXPECT_LT(worst, 0.5) << "seam points " << seams;  // within a pixel or so of 1920 x 960
  }
}

// The centre of the scaled image circle must see the zenith. Along row 45 of the single grid,
// every ninth column must see the horizon at the azimuth its image angle gives.
TEST(CameraView, SingleFisheyeLooksUpAndSeesTheHorizonAtItsEdge) {
  samplegen::CameraSetup setup = samplegen::DefaultSetup(1);
  samplegen::CameraView view(setup, 1920, 1080, false);
  const ScaledCircle c = ScaleSingleRecordForVideo(setup.single, 1920, 1080);
  float u, v;
  ASSERT_TRUE(view.SceneCoordinates(c.x, c.y, &u, &v));
  EXPECT_LT(v, 0.01f) << "the centre sees the zenith";
  std::vector<float> grid(kSingleGridFloats);
  BuildSingleFisheyeGrid(1920, 1080, 180, 48, c.x, c.y, 192.0f, c.r, grid.data());
  for (int col = 0; col < 180; col += 9) {
    const size_t i = (static_cast<size_t>(45) * 181 + col) * 2;  // 90 degrees: the horizon
    ASSERT_TRUE(view.SceneCoordinates(static_cast<int>(grid[i] + 0.5f), static_cast<int>(grid[i + 1] + 0.5f), &u, &v));
    EXPECT_NEAR(v, 0.5, 0.004) << col;
    // Image angle 270 - 2 col degrees looks at azimuth 180 - (270 - 2 col).
    double az = (180.0 - (270.0 - 2 * col)) / 360.0 + 0.5;
    // Wraps the azimuth into [0, 1). For column 0, -90 / 360 + 0.5 gives 0.25; for column 90, 90 /
    // 360 + 0.5 gives 0.75.
    az -= std::floor(az);
    EXPECT_LT(AngleBetween(u, v, az, 0.5), 0.5) << col;
  }
  EXPECT_FALSE(view.SceneCoordinates(0, 0, &u, &v)) << "outside the image circle";
}

// A tiny camera video must read as camera type 2 and yield both lens meshes, and a one-lens photo
// must read as type 1 and load its calibration. Once the photo is rewritten with one segment
// before EXIF, the type is still found, but the JPEG mesh extractor reports its payload missing.
TEST(SampleFiles, CameraFilesCarryTheirBlockAndDecode) {
  test::TestFolder folder;
  samplegen::VideoSettings tiny;
  tiny.width = 320;
  tiny.height = 160;
  tiny.seconds = 0.2;
  const std::string video = folder.Path() + "camera.mp4";
  ASSERT_EQ(samplegen::WriteCameraVideo(video, samplegen::DefaultSetup(2), tiny), "");
  EXPECT_EQ(QueryCameraType(video.c_str()), 2);
  std::vector<float> front(kDoubleGridFloats), back(kDoubleGridFloats);
  EXPECT_EQ(ExtractDoubleFisheyeMesh(video.c_str(), 320, 160, front.data(), back.data()), 0);

  const std::string photo = folder.Path() + "camera.jpg";
  ASSERT_EQ(samplegen::WriteCameraPhoto(photo, samplegen::DefaultSetup(1), 640, 480), "");
  EXPECT_EQ(LoadPhotoCalibration(photo.c_str()), 1);
  samplegen::PhotoLayout late;
  late.segmentsBeforeExif = 1;
  ASSERT_EQ(samplegen::WriteCameraPhoto(photo, samplegen::DefaultSetup(1), 640, 480, late), "");
  EXPECT_EQ(QueryCameraType(photo.c_str()), 1);
  EXPECT_EQ(ExtractSingleFisheyeMeshJpeg(photo.c_str(), 640, 480, nullptr), kCalibJpegPayloadMissing);
}

// The 720 x 360 scene has 2 pixels a degree, so the horizon is row 180 and the compass markers sit
// at x 0, 180, 360 and 540. A sample passes when its three channel differences sum to less than
// 30.
TEST(Scene, MarkersSitOnTheHorizonAtTheCompassPoints) {
  const QImage scene = samplegen::DrawEquirectScene(720, 360);
  struct Case {
    int x;
    QRgb colour;
  };
  // Sample a corner of each marker's square, 11 degrees right and up from its middle,
  // clear of the letter.
  for (const Case& c : {Case{360, qRgb(220, 30, 30)}, Case{540, qRgb(30, 180, 40)},
                        Case{180, qRgb(240, 210, 20)}, Case{0, qRgb(40, 70, 230)}}) {
    const QColor got = scene.pixelColor(c.x + 22, 180 - 22);
    EXPECT_LT(std::abs(got.red() - qRed(c.colour)) + std::abs(got.green() - qGreen(c.colour)) +
                  std::abs(got.blue() - qBlue(c.colour)),
              30)
        << c.x;
  }
  // Row 20 lies near the top edge, where blue must outweigh red.
  EXPECT_GT(scene.pixelColor(100, 20).blue(), scene.pixelColor(100, 20).red()) << "sky at the top";
}

}  // namespace
}  // namespace kv
