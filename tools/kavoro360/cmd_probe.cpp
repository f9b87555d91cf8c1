/*
 * Prints as one JSON object what is known of one FILE: the media probe's verdict, its size and
 * view model, the two panorama metadata checks and the camera record read from the file. Only a
 * file the probe finds unreadable and that has no camera type is refused with kResultFailed. Every
 * other file is printed, and because the object has no "result" key, PrintResult then returns 0.
 */
#include <algorithm>

#include "calib/calib_codes.h"
#include "calib/calibration.h"
#include "calib/panorama_metadata.h"
#include "playback/probe/media_probe.h"
#include "platform/strings/file_problem.h"
#include "tools/cli_core/cli.h"

namespace kv::cli {
namespace {

// A single-fisheye record is reported even if the double flag is also set, and a record with
// neither flag becomes JSON null.
Json RecordJson(const CameraRecord& record) {
  if (record.hasSingle) {
    const SingleFisheyeCameraPara& s = record.single;
    return Json{{"type", 1}, {"center", {s.stPfCenter.x, s.stPfCenter.y}}, {"radius", s.fRadius}};
  }
  if (record.hasDouble) {
    const DoubleFisheyeCameraPara& d = record.dual;
    Json points1 = Json::array(), points2 = Json::array();
    // The seam points are copied only up to kMaxSeamPoints, and never below zero, while point_num
    // shows the stored count as it is.
    const int n = std::clamp(d.lPointNum, 0, kMaxSeamPoints);
    for (int i = 0; i < n; ++i) {
      points1.push_back({d.mstPf1[i].x1, d.mstPf1[i].y1, d.mstPf1[i].x2, d.mstPf1[i].y2});
      points2.push_back({d.mstPf2[i].x1, d.mstPf2[i].y1, d.mstPf2[i].x2, d.mstPf2[i].y2});
    }
    return Json{{"type", 2},
                {"fov", d.fFov},
                {"lens_model", d.lLensModel},
                {"circle1", {d.stPoint1.x, d.stPoint1.y, d.fRadius1}},
                {"circle2", {d.stPoint2.x, d.stPoint2.y, d.fRadius2}},
                {"ratio", d.fRatio},
                {"point_num", d.lPointNum},
                {"points1", points1},
                {"points2", points2}};
  }
  return Json(nullptr);
}

}  // namespace

int RunProbe(const Args& args) {
  if (args.size() != 1) return Fail("usage: kavoro360 probe FILE");
  const std::string& path = args[0];
  const ProbeResult probe = ProbeMediaFile(path);
  if (probe.refusal == kRefusalUnreadable && probe.cameraType == 0)
    return FailWithResult(kResultFailed, "cannot read " + path + ": " + FileProblemText(probe.problem));
  CameraRecord record;
  // The return value is not checked; RecordJson goes only by the record's two flags.
  ReadCameraRecord(path.c_str(), &record);

  Json out;
  out["path"] = path;
  out["photo"] = probe.photo;
  out["camera_type"] = probe.cameraType;
  out["width"] = probe.width;
  out["height"] = probe.height;
  out["showable"] = probe.showable;
  // False when the file holds no picture that could be shown (MediaInfo finds none).
  out["readable"] = probe.refusal != kRefusalUnreadable;
  out["model_index"] = probe.modelIndex;
  out["panorama_jpeg"] = IsPanoramaJpeg(path.c_str());
  out["spherical_mp4"] = IsSphericalMp4(path.c_str());
  out["record"] = RecordJson(record);
  return PrintResult(out);
}

}  // namespace kv::cli
