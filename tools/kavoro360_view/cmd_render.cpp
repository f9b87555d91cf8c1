/*
 * Draws one view of a photo, or of one video frame, into an image file and prints the result as
 * JSON. The options are parsed, the output path is checked, and the file is probed the way the
 * player would. For a video, the frame at --time is decoded. A view mode is chosen and drawn
 * offscreen by the OpenGL renderer into a private working file, which takes OUT's name only after
 * it has been written. The JSON reports the angles the view ended with and the size of the picture
 * drawn.
 */
#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "playback/probe/media_probe.h"
#include "platform/strings/file_problem.h"
#include "platform/strings/strings.h"
#include "render/gl/opengl_render.h"
#include "render/gl/render_target.h"
#include "tools/cli_core/cli.h"
#include "tools/cli_core/cli_options.h"
#include "tools/cli_core/output_file.h"
#include "tools/kavoro360_view/video_frame.h"
#include "tools/kavoro360_view/view_mode_option.h"

namespace kv::cli {
namespace {

// The has* flags mark the angles given on the command line, because only those are set on the
// view's aim. A mode of -1 lets the file decide. timeMs is the time of the video frame to draw.
struct RenderOptions {
  std::string path, out;
  int mode = -1;
  bool hasYaw = false, hasPitch = false, hasFov = false, hasRoll = false, flip = false, force = false;
  double yaw = 0, pitch = 0, fov = 0, roll = 0;
  int width = 1024, height = 512;
  long long timeMs = 0;
};

// An option that takes a value only matches when a value follows it. Otherwise it falls through to
// the last branch, so a trailing "--out" is reported as an unexpected argument. The first argument
// not starting with "--" becomes FILE, and a second such argument is refused.
bool ParseRender(const Args& args, RenderOptions* o, std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--flip") {
      o->flip = true;
    } else if (a == "--force") {
      o->force = true;
    } else if (a == "--out" && hasValue) {
      o->out = args[++i];
    } else if (a == "--mode" && hasValue) {
      o->mode = ParseViewModeOption(args[++i]);
      if (o->mode == kViewNone)
        return *error = std::string("--mode takes ") + kViewModeChoices + ", not '" + args[i] + "'", false;
    } else if (a == "--yaw" && hasValue) {
      if (!ParseReal(a, args[++i], -36000, 36000, &o->yaw, error)) return false;
      o->hasYaw = true;
    } else if (a == "--pitch" && hasValue) {
      if (!ParseReal(a, args[++i], -36000, 36000, &o->pitch, error)) return false;
      o->hasPitch = true;
    } else if (a == "--roll" && hasValue) {
      if (!ParseReal(a, args[++i], -180, 180, &o->roll, error)) return false;
      o->hasRoll = true;
    } else if (a == "--fov" && hasValue) {
      if (!ParseReal(a, args[++i], 1, 179, &o->fov, error)) return false;
      o->hasFov = true;
    } else if (a == "--size" && hasValue) {
      if (!ParseSize(a, args[++i], 16, 8192, &o->width, &o->height, error)) return false;
    } else if (a == "--time" && hasValue) {
      // --time is whole milliseconds, from 0 up to 1000*3600*24*365 = 31,536,000,000 (one year),
      // which needs the long long bounds.
      if (!ParseWhole(a, args[++i], 0LL, 1000LL * 3600 * 24 * 365, &o->timeMs, error)) return false;
    } else if (o->path.empty() && a.rfind("--", 0) != 0) {
      o->path = a;
    } else {
      return *error = "unexpected argument '" + a + "'", false;
    }
  }
  if (o->path.empty() || o->out.empty()) return *error = "usage: kavoro360 render FILE --out IMAGE [options]", false;
  return true;
}

}  // namespace

int RunRender(const Args& args) {
  RenderOptions o;
  std::string error;
  if (!ParseRender(args, &o, &error)) return Fail(error);
  // The output is checked before the input is probed or decoded, so a refused OUT costs no
  // decoding.
  if (OutputFile::Check(o.out, {o.path}, o.force, &error) != OutputCheck::kOk) return Fail(error);

  // What the player would decide: whether it may be shown, its layout and grids.
  const ProbeResult probe = ProbeMediaFile(o.path);
  // Out of memory is tested first, then an unreadable file, then any other reason the probe gives
  // for not showing it.
  if (probe.showable == kProbeNoMemory) return FailWithResult(kResultFailed, LoadString(IDS_OUT_OF_MEMORY));
  if (probe.refusal == kRefusalUnreadable)
    return FailWithResult(kResultFailed, "cannot read " + o.path + ": " + FileProblemText(probe.problem));
  if (probe.showable != kProbeShowable)
    return FailWithResult(kResultFailed, o.path + ": " + LoadString(IDS_NOT_QUALIFIED_CAMERA));
  VideoFrame frame;
  if (!probe.photo) {
    error = DecodeVideoFrame(o.path, o.timeMs, &frame);
    // A time past the end is reported through Fail, as a usage error. Any other decoding failure
    // is reported as a failed result.
    if (!error.empty()) return frame.timePastEnd ? Fail(error) : FailWithResult(kResultFailed, error);
    // The layout and grids come from the probe's size, while the renderer is given the decoded
    // size, so the two must agree.
    if (frame.width != probe.width || frame.height != probe.height)
      return FailWithResult(kResultFailed, "the decoded picture is not the size the file declares");
  }
  // The mode is --mode when given; otherwise the file's own model when its layout and size support
  // it; otherwise the first supported mode. For example, with no --mode and an unsupported
  // modelIndex, FirstViewMode decides.
  const int mode = o.mode >= 0 ? o.mode
                   : ViewModeSupported(probe.layout, probe.width, probe.height, probe.modelIndex)
                       ? probe.modelIndex
                       : FirstViewMode(probe.layout, probe.width, probe.height);
  // Checked again because a mode named by --mode may not suit this layout and size.
  if (!ViewModeSupported(probe.layout, probe.width, probe.height, mode))
    return Fail(std::string("this file cannot be shown in the ") + ViewModeName(mode) + " mode; it can be shown in: " +
                SupportedViewModeNames(probe.layout, probe.width, probe.height));

  // The target has the output's size and there is no window, so drawing happens entirely
  // offscreen.
  COpenglRender renderer(MakeOffscreenTarget(o.width, o.height), kNoWindow, o.width, o.height);
  renderer.SetSourceLayout(probe.layout, probe.GridA(), probe.GridB(), probe.width, probe.height);
  const InitShadersResult init = renderer.InitShaders();
  if (init != InitShadersResult::kReady)
    return FailWithResult(ToCode(init), "no OpenGL 2.0 context could be made for drawing (code " +
                                            std::to_string(ToCode(init)) + ")");
  if (probe.photo) {
    const LoadImageResult loaded = renderer.LoadImageFile(o.path);
    // A missing texture is reported as a drawing failure; any other failure to load is reported as
    // an unreadable file.
    if (loaded == LoadImageResult::kNoTexture) return FailWithResult(ToCode(loaded), LoadString(IDS_DRAWING_FAILED));
    if (loaded != LoadImageResult::kLoaded)
      return FailWithResult(ToCode(loaded), o.path + ": " + LoadString(IDS_FILE_UNREADABLE));
  } else {
    // For a video, the renderer is told to expect frames of the decoded size; the BGRA pixels
    // themselves are handed over in RenderFrame.
    renderer.SetVideoFrames(true);
    renderer.SetFrameSize(frame.width, frame.height);
  }
  if (o.flip) renderer.SetFlipped(1);
  renderer.SetViewMode(mode);
  // The 2D mode has no aim. In the other modes, only the angles given on the command line are set.
  if (mode != kView2D) {
    ViewAim aim;
    aim.home = true;
    if (o.hasYaw) aim.yaw = static_cast<float>(o.yaw);
    if (o.hasPitch) aim.pitch = static_cast<float>(o.pitch);
    if (o.hasFov) aim.fov = static_cast<float>(o.fov);
    if (o.hasRoll) aim.roll = static_cast<float>(o.roll);
    renderer.AimView(mode, aim);
  }
  // The picture is saved under a private name (same extension, which chooses the
  // format) and takes OUT's name once it is whole; a failed save removes its file.
  OutputFile output;
  if (!output.Create(o.out, o.force, &error)) return FailWithResult(kResultFailed, error);
  // The snapshot is requested before RenderFrame so that the frame drawn next is the one saved.
  renderer.RequestSnapshot(output.WorkPath());
  renderer.RenderFrame(probe.photo ? nullptr : frame.bgra.data());
  // Whether the save worked is judged only by the working file existing with a non-zero size.
  struct stat saved {};
  if (::stat(output.WorkPath().c_str(), &saved) != 0 || saved.st_size == 0)
    return FailWithResult(kResultFailed, "the view could not be written to " + o.out);
  if (!output.Commit(&error)) return FailWithResult(kResultFailed, error);

  Json out;
  out["result"] = 0;
  out["width"] = o.width;
  out["height"] = o.height;
  out["mode"] = ViewModeName(mode);
  // With no model (2D), the JSON reports yaw, pitch and roll as 0 and the fov as 90.
  const CShapeModel* model = mode == kView2D ? nullptr : renderer.Model(mode);
  out["yaw"] = model ? model->GetYaw() : 0.0f;
  out["pitch"] = model ? model->GetPitch() : 0.0f;
  out["fov"] = model ? model->View().fov : 90.0f;
  out["roll"] = model ? model->View().roll : 0.0f;
  // The picture drawn: a large photo may have been decoded at a reduced size to fit
  // the graphics (1/scale of its stored size).
  out["picture_width"] = probe.photo ? renderer.PhotoWidth() : frame.width;
  out["picture_height"] = probe.photo ? renderer.PhotoHeight() : frame.height;
  // A video frame is drawn at its decoded size, so its scale is always 1.
  out["picture_scale"] = probe.photo ? renderer.PhotoScale() : 1;
  return PrintResult(out);
}

}  // namespace kv::cli
