#pragma once
// The sample files: camera videos and photos with a calibration block, a
// spherical-video MP4 and a panorama JPEG.
#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

#include "calib/camera_para.h"
#include "tools/samplegen/video_encoder.h"

namespace kv::samplegen {

// What the calibration block of a sample says.
struct CameraSetup {
  int cameraType = 2;                // 1 single, 2 double fisheye
  std::uint32_t typeValue = 0;       // value written in the camera type entry; 0 = cameraType
  SingleFisheyeCameraPara single{};  // used for type 1
  DoubleFisheyeCameraPara dual{};    // used for type 2
  std::size_t paraLength = 0;        // bytes of the parameter entry; 0 = 28 or 1652
  std::string uuid = "KV360-SAMPLE-0000-0000-000000000001";
  bool withUuid = true;
  bool withType = true;
  bool withPara = true;
  // The second lens's picture scaled per red, green and blue: a lens that exposed or
  // balanced its white differently from the first (double fisheye only).
  double secondLens[3] = {1.0, 1.0, 1.0};
};

// A camera's usual records: a double fisheye with two 200-degree lenses side by side
// in a 1920 x 960 reference frame (lens model 4, no seam table), and a single fisheye
// centred in 1920 x 1080 with a radius of 550.
DoubleFisheyeCameraPara DefaultDoubleRecord();
SingleFisheyeCameraPara DefaultSingleRecord();
CameraSetup DefaultSetup(int cameraType);

// Gives the record `seamPoints` seam lines (0 to 50): steep lines spread over the
// reference panorama, the source lines slightly shifted from the destination lines.
void AddSeamTable(DoubleFisheyeCameraPara* record, int seamPoints);

// The calibration block the setup describes.
std::vector<std::uint8_t> BlockFor(const CameraSetup& setup);

// The picture a camera takes of the scene (the photo scaling of the record).
QImage DrawCameraPhoto(const CameraSetup& setup, int width, int height);

// How a camera photo is written.
struct PhotoLayout {
  int segmentsBeforeExif = 0;  // extra APP2 segments between JFIF and EXIF
  // The picture is drawn at 1/drawDivisor of the photo's size and scaled up while it
  // is encoded: very large photos (72 megapixels) in a second, with less detail.
  int drawDivisor = 1;
};

std::string WriteCameraVideo(const std::string& path, const CameraSetup& setup,
                             const VideoSettings& settings);
std::string WriteCameraPhoto(const std::string& path, const CameraSetup& setup, int width,
                             int height, const PhotoLayout& layout = PhotoLayout());
std::string WriteSphericalVideo(const std::string& path, const VideoSettings& settings);
// drawDivisor as in PhotoLayout. bars: eight upright colour bars at 75 % (white, yellow,
// cyan, green, magenta, red, blue, black) instead of the scene, for colour checks.
std::string WritePanoramaPhoto(const std::string& path, int width, int height, int drawDivisor = 1,
                               bool bars = false);
// The colours of those bars, left to right, as 0xRRGGBB, and a width x height picture
// of them (bar i over the columns x with x * 8 / width == i).
extern const unsigned kColourBars[8];
QImage DrawColourBars(int width, int height);

}  // namespace kv::samplegen
