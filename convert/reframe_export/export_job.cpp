#include "convert/reframe_export/export_job.h"

#include <GL/glew.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "convert/core/recording_pipeline.h"
#include "convert/reframe_export/video_reader.h"
#include "mp4/mp4_file_stream.h"
#include "mp4/mp4_reader.h"
#include "playback/probe/media_probe.h"
#include "platform/strings/file_problem.h"
#include "platform/strings/strings.h"
#include "render/gl/opengl_render.h"
#include "render/gl/render_target.h"

namespace kv::reframe {
namespace {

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

// What the sink shares with the loop that draws: the output time of the frame being
// drawn, and what the pipeline wrote.
struct SinkState {
  RecordingOptions options;
  std::int64_t tickMs = 0;
  std::uint32_t audioEndMs = 0xFFFFFFFF;
  long long framesWritten = 0;
  bool audio = false;
  int pushFailures = 0;
};

// The recording pipeline as the renderer's sink, stamping each frame with the output
// time of the frame being drawn.
class ExportSink : public RecordingSink {
 public:
  explicit ExportSink(SinkState& state) : state_(state) {}
  int Open(const std::string& source, const std::string& output) override {
    return pipeline_.Open(source, output, state_.options).Code();
  }
  bool NeedsSecondStep() const override { return pipeline_.HasAudio(); }
  int SecondStep(long long startMs) override {
    pipeline_.SetAudioEndLimit(state_.audioEndMs);
    return pipeline_.SeekAudio(static_cast<std::int32_t>(startMs)).Code();
  }
  int WriteFrame(const std::uint8_t* bgra, int width, int height) override {
    const int result = ToCode(pipeline_.PushFrameAt(bgra, width, height, state_.tickMs));
    if (result != 0) ++state_.pushFailures;
    return result;
  }
  int Close() override {
    const int result = pipeline_.Close().Code();
    state_.framesWritten = pipeline_.FramesWritten();
    state_.audio = pipeline_.AudioSamplesWritten() > 0;
    return result;
  }

 private:
  SinkState& state_;
  RecordingPipeline pipeline_;
};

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

// The source as the player would open it: its probe, and for a video the reader at the
// start, the frame rate and the number of frames to draw.
struct Source {
  ProbeResult probe;
  VideoReader reader;
  bool photo = false;
  double fps = 0, length = 0;
  long long frames = 0;
  int width = 0, height = 0;
};

// Opens the source; "" when it can be drawn, else why not.
std::string OpenSource(const ExportRequest& r, int textureLimit, Source* s) {
  s->probe = ProbeMediaFile(r.input);
  const ProbeResult& probe = s->probe;
  if (probe.showable == kProbeNoMemory) return LoadString(IDS_OUT_OF_MEMORY);
  if (probe.refusal == kRefusalUnreadable) return "cannot read " + r.input + ": " + FileProblemText(probe.problem);
  if (probe.showable != kProbeShowable) return r.input + ": " + LoadString(IDS_NOT_QUALIFIED_CAMERA);
  s->fps = r.fps;
  s->length = r.length;
  if (!s->photo) {
    const std::string error = s->reader.Open(r.input, static_cast<std::int64_t>(std::llround(r.start * 1000)));
    if (!error.empty()) return error;
    if (s->fps <= 0) s->fps = s->reader.FrameRate() > 0 ? s->reader.FrameRate() : 30;
    if (s->length < 0) s->length = s->reader.DurationMs() / 1000.0 - r.start;
    if (s->length <= 0) return "the clip would start at or past the end of " + r.input;
  } else if (s->fps <= 0) {
    s->fps = 30;
  }
  s->frames = std::max(1LL, std::llround(s->length * s->fps));
  bool changed = false;
  if (!s->photo && !s->reader.Advance(r.start * 1000, &changed)) return "no picture could be decoded from " + r.input;
  s->width = s->photo ? probe.width : s->reader.Current().width;
  s->height = s->photo ? probe.height : s->reader.Current().height;
  if (std::max(s->width, s->height) > textureLimit)
    return r.input + " is larger than this OpenGL takes as a texture (" + std::to_string(textureLimit) + ")";
  return std::string();
}

// Readies the renderer for the source in the view mode; "" on success, else why not.
std::string PrepareRenderer(COpenglRender& renderer, const Source& s, const ExportRequest& r, int mode) {
  if (renderer.InitShaders() != InitShadersResult::kReady) return "no OpenGL 2.0 context could be made for drawing";
  if (s.photo) {
    if (renderer.LoadImageFile(r.input) != LoadImageResult::kLoaded) return "cannot decode " + r.input;
  } else {
    renderer.SetVideoFrames(true);
    renderer.SetFrameSize(s.width, s.height);
  }
  if (r.flip) renderer.SetFlipped(1);
  renderer.SetViewMode(mode);
  if (mode != kView2D) renderer.AimView(mode, ViewAim{true, {}, {}, {}, {}});
  return std::string();
}

// Turns the renderer to the path's view at time t of the source: a key in another mode
// is a cut to that mode.
void FollowPath(COpenglRender& renderer, const std::vector<KeyView>& path, double t) {
  const KeyView v = ViewAt(path, t);
  if (v.mode != renderer.RequestedMode()) renderer.SetViewMode(v.mode);
  if (v.mode == kView2D) return;
  // The models take a yaw from 0 to 360 (beyond, they snap back to 0).
  float yaw = std::fmod(v.yaw, 360.0f);
  if (yaw < 0) yaw += 360.0f;
  renderer.AimView(v.mode, ViewAim{false, yaw, v.pitch, v.fov, v.roll});
}

}  // namespace

ExportResult ExportJob::Run(const ExportRequest& r, const Progress& progress, ExportStats* stats, std::string* error) {
  *stats = ExportStats{};
  int drawable = 0, textureLimit = 0;
  GLLimits(&drawable, &textureLimit);
  if (drawable <= 0) return *error = "no OpenGL context could be made for drawing", ExportResult::kNoDrawing;
  if (std::max(r.width, r.height) > drawable)
    return *error = std::to_string(r.width) + "x" + std::to_string(r.height) + " is larger than this OpenGL draws (" +
                    std::to_string(drawable) + ")",
           ExportResult::kTooLarge;
  Source source;
  source.photo = IsPhotoFileName(r.input);
  *error = OpenSource(r, textureLimit, &source);
  if (!error->empty()) return ExportResult::kSourceUnusable;

  const ProbeResult& probe = source.probe;
  const int layout = probe.layout;
  const int mode = r.mode >= 0 ? r.mode
                   : ViewModeSupported(layout, source.width, source.height, probe.modelIndex)
                       ? probe.modelIndex
                       : FirstViewMode(layout, source.width, source.height);
  auto unsuitable = [&](int badMode, int key) {
    stats->badKey = key;
    *error = std::string("the ") + ViewModeName(badMode) + " mode does not suit " + r.input +
             "; it can be shown in: " + SupportedViewModeNames(layout, source.width, source.height);
    return ExportResult::kModeUnsuitable;
  };
  if (!ViewModeSupported(layout, source.width, source.height, mode)) return unsuitable(mode, -1);
  std::vector<KeyView> path = r.path;
  for (std::size_t k = 0; k < path.size(); ++k) {
    if (path[k].mode == kViewNone) path[k].mode = mode;
    if (!ViewModeSupported(layout, source.width, source.height, path[k].mode))
      return unsuitable(path[k].mode, static_cast<int>(k));
  }
  const double sourceEnd = source.reader.DurationMs() / 1000.0;
  if (!path.empty() && !source.photo && path.back().time > sourceEnd + 1e-3) {
    char text[512];
    std::snprintf(text, sizeof text, "the keys reach %.3f s, past the end of %s (%.3f s): the clip ends there",
                  path.back().time, r.input.c_str(), sourceEnd);
    stats->warning = text;
  }

  COpenglRender renderer(MakeOffscreenTarget(r.width, r.height), kNoWindow, r.width, r.height);
  renderer.SetSourceLayout(layout, probe.GridA(), probe.GridB(), source.width, source.height);
  *error = PrepareRenderer(renderer, source, r, path.empty() ? mode : path.front().mode);
  if (!error->empty()) return ExportResult::kNoDrawing;

  SinkState sink;
  sink.options.outputWidth = r.width;
  sink.options.outputHeight = r.height;
  sink.options.encoderFrameRate = static_cast<float>(source.fps);
  sink.options.waitWhenFull = true;
  sink.options.queueFrames = 6;
  sink.options.frameDurationMs = static_cast<std::uint32_t>(std::lround(1000.0 / source.fps));
  sink.audioEndMs = static_cast<std::uint32_t>(std::llround(source.length * 1000));
  const StartRecordingResult started = renderer.StartRecording(r.input, r.output, std::llround(r.start * 1000),
                                                               std::make_unique<ExportSink>(sink));
  if (started != StartRecordingResult::kStarted) {
    stats->recordingCode = ToCode(started);
    *error = "the recording pipeline could not start on " + r.output + " (code " + std::to_string(ToCode(started)) + ")";
    return ExportResult::kNotStarted;
  }

  // Every frame at its output time; the view follows the path, and an unchanged
  // picture is drawn again from the textures without an upload.
  long long drawn = 0;
  bool changed = false;
  for (long long k = 0; k < source.frames && !stop_.load(); ++k) {
    const double t = static_cast<double>(k) / source.fps;
    const VideoPicture* picture = nullptr;
    if (!source.photo) {
      if (!source.reader.Advance(r.start * 1000 + t * 1000, &changed)) break;  // the video ended
      if (changed || k == 0) picture = &source.reader.Current();
    }
    if (!path.empty()) FollowPath(renderer, path, r.start + t);
    sink.tickMs = std::llround(t * 1000);
    if (source.photo) {
      renderer.RenderFrame(nullptr);  // the loaded photo
    } else {
      renderer.RenderPicture(picture);
    }
    ++drawn;
    if (progress) progress(100.0 * static_cast<double>(drawn) / static_cast<double>(source.frames));
  }
  renderer.StopRecording();
  renderer.WaitForFinishedRecording();

  if (stop_.load()) return *error = "stopped", ExportResult::kStopped;
  if (sink.framesWritten == 0 || sink.pushFailures > 0 || access(r.output.c_str(), F_OK) != 0)
    return *error = "nothing could be written to " + r.output, ExportResult::kNothingWritten;
  stats->frames = sink.framesWritten;
  stats->audio = sink.audio;
  stats->durationMs = VideoDurationMs(r.output);
  return ExportResult::kOk;
}

}  // namespace kv::reframe
