/*
 * Decides whether the Converter may take an input from its camera type: types 1 and 2 must yield
 * their lens grids from the photo or video, passing when the extraction returns below 1000; type
 * 512 passes without extraction, and any other type is refused. A passing video may be marked
 * copy-only, and a refused input gets one of two message ids depending on whether it already reads
 * as a panorama photo or spherical video.
 */
#include "convert/core/converter_check.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "calib/calibration.h"
#include "calib/panorama_metadata.h"

namespace kv::convert {

bool IsPhotoPath(const std::string& path) {
  // A name shorter than four characters holds no such extension; ".jpeg" is not matched either,
  // its last four characters being "jpeg".
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == ".jpg" || tail == ".bmp";
}

InputCheck CheckConverterInput(const std::string& path, bool photo, int width, int height) {
  InputCheck check;
  const char* p = path.c_str();
  check.cameraType = QueryCameraType(p);
  if (check.cameraType == 1) {
    std::vector<float> grid(kSingleGridFloats);
    const int r = photo ? ExtractSingleFisheyeMeshJpeg(p, width, height, grid.data())
                        : ExtractSingleFisheyeMesh(p, width, height, grid.data());
    check.passes = r < 1000;
  } else if (check.cameraType == 2) {
    std::vector<float> front(kDoubleGridFloats), back(kDoubleGridFloats);
    const int r = photo ? ExtractDoubleFisheyeMeshJpeg(p, width, height, front.data(), back.data())
                        : ExtractDoubleFisheyeMesh(p, width, height, front.data(), back.data());
    check.passes = r < 1000;
  } else if (check.cameraType == 512) {
    check.passes = true;
  }
  if (check.passes) {
    check.copyOnly = !photo && ExtractDoubleFisheyeMesh(p, 0, 0, nullptr, nullptr) == 1;
    return check;
  }
  const bool stitched = photo ? IsPanoramaJpeg(p) == 1 : IsSphericalMp4(p) == 1;
  check.messageId = stitched ? 482 : 481;
  return check;
}

}  // namespace kv::convert
