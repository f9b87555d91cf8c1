/*
 * Renders one view of a photo or video from the player's viewpoint into an image file. ParseRender
 * fills RenderOptions from the arguments. RunRender then checks the paths, probes the file the way
 * the player would, and, for a video, decodes one frame at the requested time. It picks a view
 * mode and sets up an offscreen OpenGL renderer with the probe's layout, applying only the angles
 * that were given. It asks for a snapshot, draws a single frame, checks that the image file now
 * exists, and prints the view actually used as JSON.
 */
#include <cstdio>
#include <memory>

#include "playback/media_probe.h"
#include "platform/strings.h"
#include "render/opengl_render.h"
#include "render/render_target.h"
#include "tools/kavoro360/cli.h"
#include "tools/kavoro360/cli_options.h"
#include "tools/kavoro360/video_frame.h"

namespace kv::cli {
namespace {

struct RenderOptions {
  std::string path, out;
  // -1 means no --mode was given, and RunRender picks the mode itself.
  int mode = -1;
  // The has flags separate given angles from defaults, so only given ones replace the model's
  // reset view.
  bool hasYaw = false, hasPitch = false, hasFov = false, flip = false;
  double yaw = 0, pitch = 0, fov = 0;
  int width = 1024, height = 512;
  long long timeMs = 0;
};

bool ParseRender(const Args& args, RenderOptions* o, std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option that needs a value only matches when another argument follows; otherwise it starts
    // with "--" and ends as an unexpected argument.
    const bool hasValue = i + 1 < args.size();
    if (a == "--flip") {
      o->flip = true;
    } else if (a == "--out" && hasValue) {
      o->out = args[++i];
    } else if (a == "--mode" && hasValue) {
      o->mode = ViewModeFromName(args[++i]);
      // The comma operator stores the message and returns false in one statement.
      if (o->mode == kViewNone) return *error = "unknown mode '" + args[i] + "'", false;
    } else if (a == "--yaw" && hasValue) {
      if (!ParseReal(a, args[++i], -36000, 36000, &o->yaw, error)) return false;
      o->hasYaw = true;
    } else if (a == "--pitch" && hasValue) {
      if (!ParseReal(a, args[++i], -36000, 36000, &o->pitch, error)) return false;
      o->hasPitch = true;
    } else if (a == "--fov" && hasValue) {
      if (!ParseReal(a, args[++i], 1, 179, &o->fov, error)) return false;
      o->hasFov = true;
    } else if (a == "--size" && hasValue) {
      if (!ParseSize(a, args[++i], 16, 8192, &o->width, &o->height, error)) return false;
    } else if (a == "--time" && hasValue) {
      // One year in milliseconds, 1000*3600*24*365 = 31,536,000,000, which needs 64 bits and so
      // uses long long literals.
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
  if (!IsRegularFile(o.path)) return Fail("cannot open " + o.path, 1);
  if (SameFile(o.path, o.out)) return Fail("the output would overwrite the input");
  if (IsFolder(o.out)) return Fail(o.out + " is a folder, not an image file");

  // What the player would decide: whether it may be shown, its layout and grids.
  const ProbeResult probe = ProbeMediaFile(o.path);
  if (probe.showable == kProbeNoMemory) return Fail(LoadString(IDS_OUT_OF_MEMORY), 1);
  if (probe.showable != kProbeShowable)
    return Fail(LoadString(probe.refusal == kRefusalUnreadable ? IDS_FILE_UNREADABLE : IDS_NOT_QUALIFIED_CAMERA), 1);
  VideoFrame frame;
  if (!probe.photo) {
    error = DecodeVideoFrame(o.path, o.timeMs, &frame);
    // Exit code 2 marks a requested time past the end of the video; other decode failures give 1.
    if (!error.empty()) return Fail(error, frame.timePastEnd ? 2 : 1);
    // Layout and grids come from the probe, so a frame of another size is refused rather than
    // drawn against them.
    if (frame.width != probe.width || frame.height != probe.height)
      return Fail("the decoded picture is not the size the file declares", 1);
  }
  // An explicit --mode wins. Otherwise the probe's modelIndex is used when it is supported, and
  // failing that the first supported mode. Every choice is checked below.
  const int mode = o.mode >= 0 ? o.mode
                   : ViewModeSupported(probe.layout, probe.width, probe.height, probe.modelIndex)
                       ? probe.modelIndex
                       : FirstViewMode(probe.layout, probe.width, probe.height);
  if (!ViewModeSupported(probe.layout, probe.width, probe.height, mode))
    return Fail(std::string("this file cannot be shown in the ") + ViewModeName(mode) + " mode; it can be shown in: " +
                SupportedViewModeNames(probe.layout, probe.width, probe.height));

  // The drawing target has the --size dimensions, independent of the picture's own size.
  COpenglRender renderer(MakeOffscreenTarget(o.width, o.height), kNoWindow, o.width, o.height);
  renderer.SetSourceLayout(probe.layout, probe.GridA(), probe.GridB(), probe.width, probe.height);
  const int init = renderer.InitShaders();
  if (init != 0) return Fail("no OpenGL 2.0 context could be made for drawing (code " + std::to_string(init) + ")", 1);
  if (probe.photo) {
    const int loaded = renderer.LoadImageFile(o.path);
    if (loaded == kImageNoTexture) return Fail(LoadString(IDS_DRAWING_FAILED), 1);
    if (loaded != kImageLoaded) return Fail(LoadString(IDS_FILE_UNREADABLE), 1);
  } else {
    renderer.SetVideoFrames(true);
    renderer.SetFrameSize(frame.width, frame.height);
  }
  if (o.flip) renderer.SetFlipped(1);
  renderer.SetViewMode(mode);
  // The 2D mode has no model, so --yaw, --pitch and --fov have no effect there.
  if (mode != kView2D) {
    CShapeModel* model = renderer.Model(mode);
    model->ResetView();
    if (o.hasYaw) model->yaw = static_cast<float>(o.yaw);
    if (o.hasPitch) model->pitch = static_cast<float>(o.pitch);
    if (o.hasFov) model->SetFov(static_cast<float>(o.fov));
  }
  // A stale file of the same name must not pass for this view.
  std::remove(o.out.c_str());
  renderer.RequestSnapshot(o.out);
  renderer.RenderFrame(probe.photo ? nullptr : frame.bgra.data());
  // Success is judged by the file existing, which is why any old file was removed before drawing.
  if (!IsRegularFile(o.out)) return Fail("the view could not be written to " + o.out, 1);

  Json out;
  out["result"] = 0;
  out["width"] = o.width;
  out["height"] = o.height;
  out["mode"] = ViewModeName(mode);
  const CShapeModel* model = mode == kView2D ? nullptr : renderer.Model(mode);
  // With no model, as in 2D, the report gives yaw 0, pitch 0 and fov 90.
  out["yaw"] = model ? model->GetYaw() : 0.0f;
  out["pitch"] = model ? model->GetPitch() : 0.0f;
  out["fov"] = model ? model->fov : 90.0f;
  // The picture drawn: a large photo may have been decoded at a reduced size to fit
  // the graphics (1/scale of its stored size).
  out["picture_width"] = probe.photo ? renderer.PhotoWidth() : frame.width;
  out["picture_height"] = probe.photo ? renderer.PhotoHeight() : frame.height;
  // A video frame is always drawn at its decoded size, so its scale is 1.
  out["picture_scale"] = probe.photo ? renderer.PhotoScale() : 1;
  return PrintResult(out);
}

}  // namespace kv::cli
