/*
 * Prints the lens mesh grids of one photo or video as JSON, for the kavoro360 grid command. The
 * picture size comes from --width and --height, and MediaInfo fills in any side left out; the
 * camera type then decides whether a single- or double-fisheye extractor runs, choosing between
 * the JPEG and the video form by the file's name. The printed object always has rows, cols, front
 * and back, with the grids as flat float arrays, and a nonzero result ends in FailWithResult with
 * the same object.
 */
#include <cstdlib>
#include <vector>

#include "calib/calib_codes.h"
#include "calib/calibration.h"
#include "playback/probe/media_info.h"
#include "playback/probe/media_probe.h"
#include "platform/strings/file_problem.h"
#include "tools/cli_core/cli.h"
#include "tools/cli_core/cli_options.h"

namespace kv::cli {
namespace {

// The floats are copied in order into a flat JSON array.
Json Points(const std::vector<float>& grid) {
  Json points = Json::array();
  for (float v : grid) points.push_back(v);
  return points;
}

}  // namespace

int RunGrid(const Args& args) {
  std::string path;
  int width = 0, height = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    // Only a size option followed by a value is parsed here; one given last falls through to the
    // usage error.
    if ((args[i] == "--width" || args[i] == "--height") && i + 1 < args.size()) {
      const std::string& option = args[i];
      const std::string& text = args[++i];
      std::string error;
      // Each side must be a whole number from 1 to 65536, and the option's name picks the variable
      // it goes into.
      if (!ParseWhole(option, text, 1, 65536, option == "--width" ? &width : &height, &error)) return Fail(error);
    } else if (path.empty() && args[i].rfind("--", 0) != 0) {
      path = args[i];
    } else {
      return Fail("usage: kavoro360 grid FILE [--width W] [--height H]");
    }
  }
  if (path.empty()) return Fail("usage: kavoro360 grid FILE [--width W] [--height H]");
  const FileProblem problem = CheckFileOpens(path);
  if (problem != FileProblem::kNone)
    return FailWithResult(kCalibFileOpenFailed, "cannot read " + path + ": " + FileProblemText(problem));
  const bool photo = IsPhotoFileName(path);
  // MediaInfo is asked only when a side is missing, and a side given on the command line is kept
  // over its answer.
  if (width <= 0 || height <= 0) {
    int w = 0, h = 0;
    void* info = LoadMediaInfoLibrary() ? CreateMediaInfo() : nullptr;
    MediaInfoPictureSize(info, path, photo, &w, &h);
    DeleteMediaInfo(info);
    if (width <= 0) width = w;
    if (height <= 0) height = h;
  }

  // result starts as the camera type, so a file of neither fisheye type keeps that value and fails
  // below unless the type is 0.
  const int type = QueryCameraType(path.c_str());
  Json out;
  out["result"] = type;
  out["camera_type"] = type;
  out["rows"] = 0;
  out["cols"] = kGridColumns;
  out["front"] = nullptr;
  out["back"] = nullptr;
  if (type == CAMERA_TYPE_SINGLE_FISHEYE) {
    std::vector<float> grid(kSingleGridFloats);
    int r = photo ? ExtractSingleFisheyeMeshJpeg(path.c_str(), width, height, grid.data())
                  : ExtractSingleFisheyeMesh(path.c_str(), width, height, grid.data());
    // Both success values mean the grid was filled (one says the circle changed).
    out["result"] = IsCalibFailure(r) ? r : 0;
    out["rows"] = kSingleGridRows;
    if (!IsCalibFailure(r)) out["front"] = Points(grid);
  } else if (type == CAMERA_TYPE_DOUBLE_FISHEYE) {
    std::vector<float> front(kDoubleGridFloats), back(kDoubleGridFloats);
    int r = photo ? ExtractDoubleFisheyeMeshJpeg(path.c_str(), width, height, front.data(), back.data())
                  : ExtractDoubleFisheyeMesh(path.c_str(), width, height, front.data(), back.data());
    // For a double fisheye the code is stored as it is, and both grids are printed only when it
    // equals kDoubleGridMade.
    out["result"] = r;
    out["rows"] = kDoubleGridRows;
    if (r == kDoubleGridMade) {
      out["front"] = Points(front);
      out["back"] = Points(back);
    }
  }
  const int result = out["result"].get<int>();
  if (result != 0) {
    // The message tells a fisheye file whose grids failed from a file whose type is neither
    // fisheye type.
    const bool camera = type == CAMERA_TYPE_SINGLE_FISHEYE || type == CAMERA_TYPE_DOUBLE_FISHEYE;
    return FailWithResult(result,
                          "no grids for " + path + ": " +
                              (camera ? "the lens grids could not be made" : "it carries no usable camera record") +
                              " (code " + std::to_string(result) + ")",
                          out);
  }
  // Success prints the object with both the camera type and a result of 0.
  return PrintResult(out);
}

}  // namespace kv::cli
