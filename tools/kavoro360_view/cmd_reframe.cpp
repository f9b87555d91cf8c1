// kavoro360 reframe IN OUT: a flat video along a path of views, drawn off-screen by
// the player's renderer frame after frame and encoded by the recording pipeline, with
// the source's sound for the same stretch. Runs as fast as the machine goes.
#include <GL/glew.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "calib/calib_codes.h"
#include "convert/core/recording_pipeline.h"
#include "mp4/mp4_file_stream.h"
#include "mp4/mp4_reader.h"
#include "playback/probe/media_probe.h"
#include "platform/strings/file_problem.h"
#include "platform/strings/strings.h"
#include "render/gl/opengl_render.h"
#include "render/gl/render_target.h"
#include "tools/cli_core/cli.h"
#include "tools/cli_core/output_file.h"
#include "tools/cli_core/progress_line.h"
#include "tools/kavoro360_view/video_reader.h"
#include "tools/kavoro360_view/view_mode_option.h"
#include "tools/kavoro360_view/view_path.h"

namespace kv::cli {
namespace {

struct ReframeOptions {
  std::string in, out;
  int mode = -1;
  std::vector<KeyView> views;
  int width = 1920, height = 1080;
  double fps = 0;      // 0: the source's
  double start = 0;    // seconds
  double length = -1;  // seconds; -1: to the end
  bool flip = false;
  bool force = false;
};

// Parses the options; false with the message of a usage error.
bool Parse(const Args& args, ReframeOptions* o, std::string* error) {
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--flip") {
      o->flip = true;
      continue;
    }
    if (a == "--force") {
      o->force = true;
      continue;
    }
    if (a.rfind("--", 0) != 0) {
      positional.push_back(a);
      continue;
    }
    if (i + 1 >= args.size()) return *error = a + " needs a value", false;
    const std::string& v = args[++i];
    char* end = nullptr;
    if (a == "--mode") {
      o->mode = ParseViewModeOption(v);
      if (o->mode == kViewNone)
        return *error = std::string("--mode takes ") + kViewModeChoices + ", not '" + v + "'", false;
    } else if (a == "--view") {
      KeyView key;
      if (!ParseKeyView(v, &key, error)) return false;
      if (!o->views.empty() && key.time <= o->views.back().time)
        return *error = "--view times must rise from one view to the next", false;
      o->views.push_back(key);
    } else if (a == "--size") {
      int w = 0, h = 0, used = 0;
      if (std::sscanf(v.c_str(), "%dx%d%n", &w, &h, &used) != 2 || static_cast<std::size_t>(used) != v.size() ||
          w < 16 || h < 16 || w > 65536 || h > 65536)
        return *error = "--size must be WxH between 16 and 65536", false;
      if (w % 2 || h % 2) return *error = "--size must be even in both directions (H.264 4:2:0)", false;
      o->width = w, o->height = h;
    } else if (a == "--fps") {
      const double f = std::strtod(v.c_str(), &end);
      if (end != v.c_str() + v.size() || !(f >= 1 && f <= 240)) return *error = "--fps must be a number from 1 to 240", false;
      o->fps = f;
    } else if (a == "--start") {
      if (!ParseTime(v, &o->start)) return *error = "--start must be seconds or HH:MM:SS[.mmm]", false;
    } else if (a == "--length") {
      if (!ParseTime(v, &o->length) || o->length <= 0)
        return *error = "--length must be a positive time in seconds or HH:MM:SS[.mmm]", false;
    } else {
      return *error = "unknown option '" + a + "'", false;
    }
  }
  if (positional.size() != 2) return *error = "usage: kavoro360 reframe IN OUT [options] (see --help)", false;
  o->in = positional[0];
  o->out = positional[1];
  return true;
}

// The largest picture side the renderer can draw off-screen, and the largest texture.
void GLLimits(int* drawable, int* texture) {
  *drawable = *texture = 0;
  std::unique_ptr<RenderTarget> probe = MakeOffscreenTarget(16, 16);
  if (!probe->Create()) return;
  GLint renderbuffer = 0, viewport[2] = {0, 0}, tex = 0;
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE_EXT, &renderbuffer);
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &tex);
  *drawable = std::min<int>(renderbuffer, std::min(viewport[0], viewport[1]));
  *texture = tex;
  probe->Release();
}

// What the renderer's recording sink shares with the loop that drives it.
struct ReframeRun {
  RecordingOptions options;
  std::int64_t tickMs = 0;
  std::uint32_t audioEndMs = 0xFFFFFFFF;
  long long framesWritten = 0;
  bool audio = false;
  int pushFailures = 0;
};
ReframeRun* g_run = nullptr;

// The recording pipeline as the renderer's sink, stamping each frame with the output
// time of the frame being drawn.
class ReframeSink : public RecordingSink {
 public:
  int Open(const std::string& source, const std::string& output) override {
    return pipeline_.Open(source, output, g_run->options).Code();
  }
  bool NeedsSecondStep() const override { return pipeline_.HasAudio(); }
  int SecondStep(long long startMs) override {
    pipeline_.SetAudioEndLimit(g_run->audioEndMs);
    return pipeline_.SeekAudio(static_cast<std::int32_t>(startMs)).Code();
  }
  int WriteFrame(const std::uint8_t* bgra, int width, int height) override {
    const int result = ToCode(pipeline_.PushFrameAt(bgra, width, height, g_run->tickMs));
    if (result != 0) ++g_run->pushFailures;
    return result;
  }
  int Close() override {
    const int result = pipeline_.Close().Code();
    g_run->framesWritten = pipeline_.FramesWritten();
    g_run->audio = pipeline_.AudioSamplesWritten() > 0;
    return result;
  }

 private:
  RecordingPipeline pipeline_;
};
std::unique_ptr<RecordingSink> MakeReframeSink() { return std::make_unique<ReframeSink>(); }

volatile std::sig_atomic_t g_interrupted = 0;
void OnInterrupt(int) { g_interrupted = 1; }

// Duration of the video track of a written file, in milliseconds.
long long VideoDurationMs(const std::string& path) {
  MP4StreamDesc stream;
  MP4LocalFileStream(path.c_str(), &stream);
  MP4Spliter* reader = nullptr;
  if (MP4SpliterOpen(&stream, MP4_OPEN_ALL_TRACKS, &reader, 0) != 0) return 0;
  long long duration = 0;
  MP4TrackList list{};
  if (MP4SpliterGetTrackList(reader, &list) == 0) {
    for (std::uint32_t i = 0; i < list.count; ++i) {
      MP4VideoDescription video{};
      if (list.tracks[i].handler == MP4_HANDLER_VIDEO &&
          MP4SpliterGetTrackInfo(reader, list.tracks[i].trackId, &video, sizeof video) == 0)
        duration = video.durationMs;
    }
  }
  MP4SpliterClose(reader);
  return duration;
}

}  // namespace

// The source as the player would open it: its probe, and for a video the reader at the
// start, the frame rate and the number of frames to draw.
struct ReframeSource {
  ProbeResult probe;
  VideoReader reader;
  bool photo = false;
  double fps = 0, length = 0;
  long long frames = 0;
  int width = 0, height = 0;
};

// Opens the source; "" when it can be drawn, else why not.
std::string OpenSource(const ReframeOptions& o, int textureLimit, ReframeSource* s) {
  s->probe = ProbeMediaFile(o.in);
  const ProbeResult& probe = s->probe;
  if (probe.showable == kProbeNoMemory) return LoadString(IDS_OUT_OF_MEMORY);
  if (probe.refusal == kRefusalUnreadable) return "cannot read " + o.in + ": " + FileProblemText(probe.problem);
  if (probe.showable != kProbeShowable) return o.in + ": " + LoadString(IDS_NOT_QUALIFIED_CAMERA);
  s->fps = o.fps;
  s->length = o.length;
  if (!s->photo) {
    const std::string error = s->reader.Open(o.in, static_cast<std::int64_t>(std::llround(o.start * 1000)));
    if (!error.empty()) return error;
    if (s->fps <= 0) s->fps = s->reader.FrameRate() > 0 ? s->reader.FrameRate() : 30;
    if (s->length < 0) s->length = s->reader.DurationMs() / 1000.0 - o.start;
    if (s->length <= 0) return "--start lies at or past the end of " + o.in;
  } else if (s->fps <= 0) {
    s->fps = 30;
  }
  s->frames = std::max(1LL, std::llround(s->length * s->fps));
  bool changed = false;
  if (!s->photo && !s->reader.Advance(o.start * 1000, &changed)) return "no picture could be decoded from " + o.in;
  s->width = s->photo ? probe.width : s->reader.Current().width;
  s->height = s->photo ? probe.height : s->reader.Current().height;
  if (std::max(s->width, s->height) > textureLimit)
    return o.in + " is larger than this OpenGL takes as a texture (" + std::to_string(textureLimit) + ")";
  return std::string();
}

// Readies the renderer for the source in the view mode; "" on success, else why not.
std::string PrepareRenderer(COpenglRender& renderer, const ReframeSource& s, const ReframeOptions& o, int mode) {
  if (renderer.InitShaders() != InitShadersResult::kReady) return "no OpenGL 2.0 context could be made for drawing";
  if (s.photo) {
    if (renderer.LoadImageFile(o.in) != LoadImageResult::kLoaded) return "cannot decode " + o.in;
  } else {
    renderer.SetVideoFrames(true);
    renderer.SetFrameSize(s.width, s.height);
  }
  if (o.flip) renderer.SetFlipped(1);
  renderer.SetViewMode(mode);
  if (mode != kView2D) renderer.AimView(mode, ViewAim{true, {}, {}, {}});
  return std::string();
}

// Draws the frames into the running recording, the view following the key views;
// returns how many were drawn (fewer when the video ends early or on an interrupt).
long long DrawFrames(COpenglRender& renderer, const CShapeModel* model, ReframeSource& s, const ReframeOptions& o,
                     ReframeRun& run) {
  ProgressLine progress("reframing");
  long long drawn = 0;
  bool changed = false;
  for (long long k = 0; k < s.frames && !g_interrupted; ++k) {
    const double t = static_cast<double>(k) / s.fps;
    const VideoPicture* picture = nullptr;
    if (!s.photo) {
      if (!s.reader.Advance(o.start * 1000 + t * 1000, &changed)) break;  // the video ended
      // An unchanged picture is drawn again from the textures without an upload.
      if (changed || k == 0) picture = &s.reader.Current();
    }
    if (model && !o.views.empty()) {
      const KeyView v = ViewAt(o.views, t);
      // The models take a yaw from 0 to 360 (beyond, they snap back to 0).
      float yaw = std::fmod(v.yaw, 360.0f);
      if (yaw < 0) yaw += 360.0f;
      renderer.AimView(renderer.RequestedMode(), ViewAim{false, yaw, v.pitch, v.fov});
    }
    run.tickMs = std::llround(t * 1000);
    if (s.photo) {
      renderer.RenderFrame(nullptr);  // the loaded photo
    } else {
      renderer.RenderPicture(picture);
    }
    ++drawn;
    progress.Update(100.0 * static_cast<double>(drawn) / static_cast<double>(s.frames));
  }
  progress.End();
  return drawn;
}

int RunReframe(const Args& args) {
  ReframeOptions o;
  std::string error;
  if (!Parse(args, &o, &error)) return Fail(error);
  if (OutputFile::Check(o.out, {o.in}, o.force, &error) != OutputCheck::kOk) return Fail(error);
  const auto began = std::chrono::steady_clock::now();
  ReframeSource source;
  source.photo = IsPhotoFileName(o.in);
  if (source.photo && o.length < 0) return Fail("a photo needs --length");
  Json out;
  out["result"] = 0;
  out["frames"] = 0;
  out["width"] = o.width;
  out["height"] = o.height;
  out["duration_ms"] = 0;
  out["audio"] = 0;
  out["ms"] = 0;
  const FileProblem problem = CheckFileOpens(o.in);
  if (problem != FileProblem::kNone)
    return FailWithResult(kResultFailed, "cannot read " + o.in + ": " + FileProblemText(problem), out);

  int drawable = 0, textureLimit = 0;
  GLLimits(&drawable, &textureLimit);
  if (drawable <= 0) return FailWithResult(kResultFailed, "no OpenGL context could be made for drawing", out);
  if (std::max(o.width, o.height) > drawable)
    return Fail("--size " + std::to_string(o.width) + "x" + std::to_string(o.height) + " is larger than this OpenGL draws (" +
                std::to_string(drawable) + ")");
  error = OpenSource(o, textureLimit, &source);
  if (!error.empty()) return FailWithResult(kResultFailed, error, out);

  const ProbeResult& probe = source.probe;
  const int layout = probe.layout;
  COpenglRender renderer(MakeOffscreenTarget(o.width, o.height), kNoWindow, o.width, o.height);
  renderer.SetSourceLayout(layout, probe.GridA(), probe.GridB(), source.width, source.height);
  const int mode = o.mode >= 0 ? o.mode
                   : ViewModeSupported(layout, source.width, source.height, probe.modelIndex)
                       ? probe.modelIndex
                       : FirstViewMode(layout, source.width, source.height);
  if (!ViewModeSupported(layout, source.width, source.height, mode))
    return Fail(std::string("--mode ") + ViewModeName(mode) + " does not suit " + o.in + "; it can be shown in: " +
                SupportedViewModeNames(layout, source.width, source.height));
  error = PrepareRenderer(renderer, source, o, mode);
  if (!error.empty()) return FailWithResult(kResultFailed, error, out);

  // The file is written under a private name beside OUT and takes OUT's name only
  // when it is complete.
  OutputFile output;
  if (!output.Create(o.out, o.force, &error)) return FailWithResult(kResultFailed, error, out);
  const std::string& temp = output.WorkPath();

  ReframeRun run;
  run.options.outputWidth = o.width;
  run.options.outputHeight = o.height;
  run.options.encoderFrameRate = static_cast<float>(source.fps);
  run.options.waitWhenFull = true;
  run.options.queueFrames = 6;
  run.options.frameDurationMs = static_cast<std::uint32_t>(std::lround(1000.0 / source.fps));
  run.audioEndMs = static_cast<std::uint32_t>(std::llround(source.length * 1000));
  g_run = &run;
  SetRecordingSinkFactory(&MakeReframeSink);
  const StartRecordingResult started = renderer.StartRecording(o.in, temp, std::llround(o.start * 1000));
  if (started != StartRecordingResult::kStarted) {
    g_run = nullptr;
    return FailWithResult(ToCode(started), "the recording pipeline could not start on " + o.out + " (code " +
                                               std::to_string(ToCode(started)) + ")",
                          out);
  }

  auto* oldInt = std::signal(SIGINT, OnInterrupt);
  auto* oldTerm = std::signal(SIGTERM, OnInterrupt);
  DrawFrames(renderer, mode == kView2D ? nullptr : renderer.Model(mode), source, o, run);
  renderer.StopRecording();
  renderer.WaitForFinishedRecording();
  std::signal(SIGINT, oldInt);
  std::signal(SIGTERM, oldTerm);
  SetRecordingSinkFactory(nullptr);
  g_run = nullptr;

  out["ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
  if (g_interrupted) return FailWithResult(kResultStopped, "stopped; nothing was written", out);
  if (run.framesWritten == 0 || run.pushFailures > 0 || access(temp.c_str(), F_OK) != 0)
    return FailWithResult(kResultFailed, "nothing could be written to " + o.out, out);
  out["frames"] = run.framesWritten;
  out["audio"] = run.audio ? 1 : 0;
  out["duration_ms"] = VideoDurationMs(temp);
  if (!output.Commit(&error)) return FailWithResult(kResultFailed, error, out);
  out["ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
  return PrintResult(out);
}

}  // namespace kv::cli
