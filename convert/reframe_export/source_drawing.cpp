/*
 * Holds what the export and the preview share. It finds whether only a software OpenGL is to be
 * had, probes the GL's limits and renderer name, opens a source and reads its first picture, picks
 * the mode it starts in, and readies and aims the renderer. OpenSource fills the Source that
 * PrepareRenderer and the drawing later read, so it comes first.
 */
#include "convert/reframe_export/source_drawing.h"

#include <GL/glew.h>

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/strings/file_problem.h"
#include "platform/strings/strings.h"
#include "render/gl/opengl_render.h"
#include "render/gl/render_target.h"

namespace kv::reframe {

bool OnlySoftwareGL() {
  const char* forced = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  // LIBGL_ALWAYS_SOFTWARE set to anything but empty, "0" or "false" counts as software only.
  if (forced && *forced && std::strcmp(forced, "0") != 0 && std::strcmp(forced, "false") != 0) return true;
  DIR* dri = opendir("/dev/dri");
  // Without /dev/dri there is no device to draw on, so only a software GL can be had.
  if (!dri) return true;
  bool renderNode = false;
  while (const dirent* entry = readdir(dri))
    if (std::strncmp(entry->d_name, "renderD", 7) == 0) renderNode = true;
  closedir(dri);
  return !renderNode;
}

GLInfo ProbeGL() {
  GLInfo info;
  std::unique_ptr<RenderTarget> probe = MakeOffscreenTarget(16, 16);
  // When no context can be made, drawable and texture stay 0 and hardware false.
  if (!probe->Create()) return info;
  GLint renderbuffer = 0, viewport[2] = {0, 0}, tex = 0;
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE_EXT, &renderbuffer);
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &tex);
  // The drawable limit is the smallest of the renderbuffer size and both viewport dimensions.
  info.drawable = std::min<int>(renderbuffer, std::min(viewport[0], viewport[1]));
  info.texture = tex;
  // Mesa's software renderers name themselves so.
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const std::string name = renderer ? renderer : "";
  // An empty renderer name counts as software.
  info.hardware = !name.empty() && name.find("llvmpipe") == std::string::npos &&
                  name.find("softpipe") == std::string::npos && name.find("swrast") == std::string::npos &&
                  name.find("Software Rasterizer") == std::string::npos;
  probe->Release();
  return info;
}

std::string OpenSource(const std::string& input, double start, double length, double fps, int textureLimit,
                       Source* s) {
  s->photo = IsPhotoFileName(input);
  s->probe = ProbeMediaFile(input);
  const ProbeResult& probe = s->probe;
  // Running out of memory is checked first, then an unreadable file, then a file the player cannot
  // show.
  if (probe.showable == kProbeNoMemory) return LoadString(IDS_OUT_OF_MEMORY);
  if (probe.refusal == kRefusalUnreadable) return "cannot read " + input + ": " + FileProblemText(probe.problem);
  if (probe.showable != kProbeShowable) return input + ": " + LoadString(IDS_NOT_QUALIFIED_CAMERA);
  s->fps = fps;
  s->length = length;
  if (!s->photo) {
    const std::string error = s->reader.Open(input, static_cast<std::int64_t>(std::llround(start * 1000)));
    if (!error.empty()) return error;
    // Without a rate asked for or read from the video, 30 is taken.
    if (s->fps <= 0) s->fps = s->reader.FrameRate() > 0 ? s->reader.FrameRate() : 30;
    // A length of -1 runs to the end of the video from start: a 10 s video from start 4 gives 6 s.
    if (s->length < 0) s->length = s->reader.DurationMs() / 1000.0 - start;
    if (s->length <= 0) return "the clip would start at or past the end of " + input;
  } else if (s->fps <= 0) {
    s->fps = 30;
  }
  // There is always at least one frame: 2.5 s at 29.97 gives llround(74.925) = 75.
  s->frames = std::max(1LL, std::llround(s->length * s->fps));
  bool changed = false;
  // The reader is brought to the start so that the first picture gives the frame size.
  if (!s->photo && !s->reader.Advance(start * 1000, &changed)) return "no picture could be decoded from " + input;
  s->width = s->photo ? probe.width : s->reader.Current().width;
  s->height = s->photo ? probe.height : s->reader.Current().height;
  // The longer side must fit one texture.
  if (std::max(s->width, s->height) > textureLimit)
    return input + " is larger than this OpenGL takes as a texture (" + std::to_string(textureLimit) + ")";
  return std::string();
}

int StartModeOf(const Source& s) {
  const ProbeResult& p = s.probe;
  // The mode the probe names is taken when the source can be shown in it; otherwise the first mode
  // that suits the layout and size is taken.
  return ViewModeSupported(p.layout, s.width, s.height, p.modelIndex) ? p.modelIndex
                                                                      : FirstViewMode(p.layout, s.width, s.height);
}

std::string PrepareRenderer(COpenglRender& renderer, const Source& s, const std::string& input, bool flip, int mode) {
  if (renderer.InitShaders() != InitShadersResult::kReady) return "no OpenGL 2.0 context could be made for drawing";
  if (s.photo) {
    if (renderer.LoadImageFile(input) != LoadImageResult::kLoaded) return "cannot decode " + input;
  } else {
    renderer.SetVideoFrames(true);
    renderer.SetFrameSize(s.width, s.height);
  }
  if (flip) renderer.SetFlipped(1);
  renderer.SetViewMode(mode);
  // The 2D mode is not aimed here or in AimAt.
  if (mode != kView2D) renderer.AimView(mode, ViewAim{true, {}, {}, {}, {}});
  return std::string();
}

void AimAt(COpenglRender& renderer, const KeyView& v) {
  // The mode is set only when it differs from the one the renderer was last asked for.
  if (v.mode != renderer.RequestedMode()) renderer.SetViewMode(v.mode);
  if (v.mode == kView2D) return;
  renderer.AimView(v.mode, ViewAim{false, v.yaw, v.pitch, v.fov, v.roll});
}

}  // namespace kv::reframe
