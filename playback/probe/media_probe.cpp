#include "playback/probe/media_probe.h"

#include <cctype>
#include <mutex>
#include <new>

extern "C" {
#include <libavformat/avformat.h>
}

#include "calib/calib_codes.h"
#include "calib/calibration.h"
#include "calib/panorama_metadata.h"
#include "calib/photo_stitcher.h"
#include "playback/probe/media_info.h"
#include "render/models/shape_models.h"
#include "render/models/view_modes.h"
#include "render/models/yuv_colour.h"

namespace kv {
namespace {

bool EndsWithNoCase(const std::string& text, const char* suffix) {
  const std::string s(suffix);
  if (text.size() < s.size()) return false;
  for (size_t i = 0; i < s.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[text.size() - s.size() + i])) != s[i]) return false;
  return true;
}

// The picture size FFmpeg's demuxers find, for a machine without MediaInfo. False
// when the file cannot be opened or holds no picture.
bool PictureSizeFromFfmpeg(const std::string& path, int* width, int* height) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return false;
  bool found = false;
  if (avformat_find_stream_info(format, nullptr) >= 0) {
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream >= 0) {
      const AVCodecParameters* codec = format->streams[stream]->codecpar;
      *width = codec->width;
      *height = codec->height;
      found = codec->width > 0 && codec->height > 0;
    }
  }
  avformat_close_input(&format);
  return found;
}

// Fills the grids of a camera file; the extraction's code.
int ExtractGrids(ProbeResult& r) {
  const char* p = r.path.c_str();
  r.gridA.assign(kTextureGridFloats, 0.0f);
  if (r.cameraType == CAMERA_TYPE_SINGLE_FISHEYE) {
    return r.photo ? ExtractSingleFisheyeMeshJpeg(p, r.width, r.height, r.gridA.data())
                   : ExtractSingleFisheyeMesh(p, r.width, r.height, r.gridA.data());
  }
  r.gridB.assign(kTextureGridFloats, 0.0f);
  return r.photo ? ExtractDoubleFisheyeMeshJpeg(p, r.width, r.height, r.gridA.data(), r.gridB.data())
                 : ExtractDoubleFisheyeMesh(p, r.width, r.height, r.gridA.data(), r.gridB.data());
}

}  // namespace

bool IsPhotoFileName(const std::string& path) {
  return EndsWithNoCase(path, ".jpg") || EndsWithNoCase(path, ".jpeg") || EndsWithNoCase(path, ".bmp");
}

ProbeResult ProbeMediaFile(const std::string& path, bool photo, void* mediaInfo) {
  ProbeResult r;
  r.path = path;
  r.photo = photo;
  r.problem = CheckFileOpens(path);
  if (r.problem != FileProblem::kNone) return r;  // refused as unreadable
  r.problem = FileProblem::kNotMedia;  // until a picture is found in it
  r.cameraType = QueryCameraType(path.c_str());
  int width = 0, height = 0;
  MediaInfoColour colour;
  if (MediaInfoPictureSize(mediaInfo, path, photo, &width, &height, &colour)) {
    r.width = width;
    r.height = height;
    r.colourMatrix = YuvMatrixFromName(colour.matrix.c_str());
    r.colourRange = YuvRangeFromName(colour.range.c_str());
    // MediaInfo knows the file but finds no picture in it: nothing could be shown.
    if (width <= 0 || height <= 0) return r;
  } else if (!mediaInfo) {
    // Without MediaInfo the picture size comes from FFmpeg's demuxers.
    if (!PictureSizeFromFfmpeg(path, &width, &height)) return r;
    r.width = width;
    r.height = height;
  }
  r.layout = LayoutForCameraType(r.cameraType);
  r.modelIndex = r.cameraType == CAMERA_TYPE_SINGLE_FISHEYE ? kViewHalfball : kViewPlanet;
  r.refusal = kRefusalNone;
  r.problem = FileProblem::kNone;
  if (r.cameraType == CAMERA_TYPE_SINGLE_FISHEYE || r.cameraType == CAMERA_TYPE_DOUBLE_FISHEYE) {
    try {
      r.gridCode = ExtractGrids(r);
    } catch (const std::bad_alloc&) {
      r.gridA.clear();
      r.gridB.clear();
      r.showable = kProbeNoMemory;
      return r;
    }
    r.showable = IsCalibFailure(r.gridCode) ? kProbeRefused : kProbeShowable;
    // A double-fisheye video's overlap pairs, for matching its lenses as it plays
    // (as a conversion of it takes the record).
    CameraRecord record;
    if (r.showable == kProbeShowable && !photo && r.cameraType == CAMERA_TYPE_DOUBLE_FISHEYE &&
        ReadCameraRecord(path.c_str(), &record) == 0 && record.hasDouble)
      CreateLensOverlap(&record.dual, r.width, r.height, record.dual.lLensModel >= 300, &r.overlap);
  } else if (r.cameraType == CAMERA_TYPE_UNKNOWN) {
    r.showable = kProbeShowable;
  } else {
    const bool panorama = photo ? IsPanoramaJpeg(path.c_str()) : IsSphericalMp4(path.c_str());
    r.showable = panorama ? kProbeShowable : kProbeRefused;
  }
  if (r.showable == kProbeRefused) {
    r.refusal = kRefusalNotQualified;
    r.gridA.clear();
    r.gridB.clear();
  }
  return r;
}

ProbeResult ProbeMediaFile(const std::string& path) {
  // One MediaInfo object for the process; it answers one file at a time.
  static std::mutex mutex;
  static void* const mediaInfo = LoadMediaInfoLibrary() ? CreateMediaInfo() : nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  return ProbeMediaFile(path, IsPhotoFileName(path), mediaInfo);
}

}  // namespace kv
