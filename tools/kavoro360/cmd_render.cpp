#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "calib/calib_codes.h"
#include "playback/media_engine.h"
#include "render/opengl_render.h"
#include "render/render_target.h"
#include "tools/kavoro360/cli.h"
#include "tools/kavoro360/video_frame.h"

namespace kv::cli {
namespace {

const std::map<std::string, int> kModes = {{"sphere", kViewSphere},   {"tile", kViewTile},
                                           {"planet", kViewPlanet},   {"halfball", kViewHalfball},
                                           {"indome", kViewIndome},   {"layer", kViewLayer},
                                           {"2d", kView2D}};

std::string ModeName(int mode) {
  for (const auto& [name, value] : kModes)
    if (value == mode) return name;
  return "?";
}

struct RenderOptions {
  std::string path, out;
  int mode = -1;
  bool hasYaw = false, hasPitch = false, hasFov = false, flip = false;
  float yaw = 0, pitch = 0, fov = 0;
  int width = 1024, height = 512;
  long long timeMs = 0;
};

bool ParseRender(const Args& args, RenderOptions* o, std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
    const std::string* v = nullptr;
    if (a == "--flip") {
      o->flip = true;
    } else if (a == "--out" && (v = value())) {
      o->out = *v;
    } else if (a == "--mode" && (v = value())) {
      auto it = kModes.find(*v);
      if (it == kModes.end()) return *error = "unknown mode '" + *v + "'", false;
      o->mode = it->second;
    } else if (a == "--yaw" && (v = value())) {
      o->yaw = std::strtof(v->c_str(), nullptr), o->hasYaw = true;
    } else if (a == "--pitch" && (v = value())) {
      o->pitch = std::strtof(v->c_str(), nullptr), o->hasPitch = true;
    } else if (a == "--fov" && (v = value())) {
      o->fov = std::strtof(v->c_str(), nullptr), o->hasFov = true;
    } else if (a == "--size" && (v = value())) {
      if (std::sscanf(v->c_str(), "%dx%d", &o->width, &o->height) != 2 || o->width < 16 || o->height < 16 ||
          o->width > 8192 || o->height > 8192)
        return *error = "--size must be WxH between 16 and 8192", false;
    } else if (a == "--time" && (v = value())) {
      o->timeMs = std::atoll(v->c_str());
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
  if (std::FILE* f = std::fopen(o.path.c_str(), "rb")) {
    std::fclose(f);
  } else {
    return Fail("cannot open " + o.path, 1);
  }

  // What the player would decide: camera type, grids, shape model.
  CMediaEngine engine;
  const bool photo = IsPhotoFileName(o.path);
  const int showable = engine.ProbeCalibration(photo, o.path);
  if (showable < 0) return Fail("out of memory", 1);
  VideoFrame frame;
  if (!photo) {
    error = DecodeVideoFrame(o.path, o.timeMs, &frame);
    if (!error.empty()) return Fail(error, 1);
  }
  const int type = engine.m_calibrationType;
  const int layout = type == CAMERA_TYPE_SINGLE_FISHEYE   ? kLayoutSingleFisheye
                     : type == CAMERA_TYPE_DOUBLE_FISHEYE ? kLayoutDoubleFisheye
                                                          : kLayoutEquirect;
  const bool fisheye = layout != kLayoutEquirect;
  const int width = photo ? engine.m_pictureWidth : frame.width;
  const int height = photo ? engine.m_pictureHeight : frame.height;

  COpenglRender renderer(MakeOffscreenTarget(o.width, o.height), kNoWindow, o.width, o.height);
  renderer.SetSourceLayout(layout, fisheye ? reinterpret_cast<const float*>(engine.m_calibTables[0]) : nullptr,
                           fisheye ? reinterpret_cast<const float*>(engine.m_calibTables[1]) : nullptr, width,
                           height);
  const int init = renderer.InitShaders();
  if (init != 0) return Fail("no OpenGL 2.0 context could be made for drawing (code " + std::to_string(init) + ")", 1);
  if (photo) {
    if (renderer.LoadImageFile(o.path) != 0) return Fail("cannot decode " + o.path, 1);
  } else {
    renderer.SetVideoFrames(true);
    renderer.SetFrameSize(frame.width, frame.height);
  }
  const int mode = o.mode >= 0 ? o.mode : engine.m_modelIndex;
  if (o.flip) renderer.SetFlipped(1);
  renderer.SetViewMode(mode);
  if (mode != kView2D) {
    CShapeModel* model = renderer.Model(mode);
    model->ResetView();
    if (o.hasYaw) model->yaw = o.yaw;
    if (o.hasPitch) model->pitch = o.pitch;
    if (o.hasFov) model->SetFov(o.fov);
  }
  renderer.RequestSnapshot(o.out);
  renderer.RenderFrame(photo ? nullptr : frame.bgra.data());

  Json out;
  out["result"] = 0;
  out["width"] = o.width;
  out["height"] = o.height;
  out["mode"] = ModeName(mode);
  const CShapeModel* model = mode == kView2D ? nullptr : renderer.Model(mode);
  out["yaw"] = model ? model->GetYaw() : 0.0f;
  out["pitch"] = model ? model->GetPitch() : 0.0f;
  out["fov"] = model ? model->fov : 90.0f;
  if (std::FILE* f = std::fopen(o.out.c_str(), "rb")) {
    std::fclose(f);
  } else {
    return Fail("the view could not be written to " + o.out, 1);
  }
  return PrintResult(out);
}

}  // namespace kv::cli
