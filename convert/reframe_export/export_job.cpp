#include "convert/reframe_export/export_job.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "convert/core/recording_pipeline.h"
#include "convert/reframe_export/cpu_frames.h"
#include "convert/reframe_export/source_drawing.h"
#include "mp4/mp4_file_stream.h"
#include "mp4/mp4_reader.h"
#include "render/gl/opengl_render.h"
#include "render/gl/render_target.h"

namespace kv::reframe {
namespace {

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
  // A frame drawn by fill straight into the encoder's planes.
  int WritePlanes(int width, int height, const FrameQueue::PlaneFiller& fill) {
    const int result = ToCode(pipeline_.PushPlanesAt(width, height, state_.tickMs, fill));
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

}  // namespace

ExportResult ExportJob::Run(const ExportRequest& r, const Progress& progress, ExportStats* stats, std::string* error) {
  *stats = ExportStats{};
  // A software OpenGL draws slower than the CPU drawer does, and without any the CPU
  // drawer is the only way; the picture is the same. Where only a software one can be
  // had the GL is not even probed: its driver would stay loaded, unused.
  const bool skipGL = r.drawing == ExportDrawing::kCpu || (r.drawing == ExportDrawing::kAuto && OnlySoftwareGL());
  const GLInfo gl = skipGL ? GLInfo() : ProbeGL();
  const bool cpu = skipGL || (r.drawing == ExportDrawing::kAuto && !gl.hardware);
  if (!cpu && gl.drawable <= 0) return *error = "no OpenGL context could be made for drawing", ExportResult::kNoDrawing;
  const int drawable = cpu ? kLargestCpuFrame : gl.drawable;
  if (std::max(r.width, r.height) > drawable)
    return *error = std::to_string(r.width) + "x" + std::to_string(r.height) + " is larger than this " +
                    (cpu ? "export" : "OpenGL") + " draws (" + std::to_string(drawable) + ")",
           ExportResult::kTooLarge;
  Source source;
  *error = OpenSource(r.input, r.start, r.length, r.fps, cpu ? kLargestCpuFrame : gl.texture, &source);
  if (!error->empty()) return ExportResult::kSourceUnusable;

  const ProbeResult& probe = source.probe;
  const int layout = probe.layout;
  const int mode = r.mode >= 0 ? r.mode : StartModeOf(source);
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
  const int firstMode = path.empty() ? mode : path.front().mode;

  SinkState sink;
  sink.options.outputWidth = r.width;
  sink.options.outputHeight = r.height;
  sink.options.encoderFrameRate = static_cast<float>(source.fps);
  sink.options.waitWhenFull = true;
  sink.options.queueFrames = 6;
  sink.options.frameDurationMs = static_cast<std::uint32_t>(std::lround(1000.0 / source.fps));
  sink.options.codec = r.codec;
  if (r.codec == transcode::VideoCodec::kHevc) sink.options.bitRate = sink.options.bitRate / 3 * 2;
  sink.audioEndMs = static_cast<std::uint32_t>(std::llround(source.length * 1000));

  // The drawing: the renderer off-screen, its frames read back into the sink; or the
  // CPU drawer, its frames handed to the sink here.
  std::unique_ptr<COpenglRender> renderer;
  std::unique_ptr<CpuFrames> frames;
  std::unique_ptr<ExportSink> cpuSink;
  const long long startMs = std::llround(r.start * 1000);
  int startCode = 0;
  if (cpu) {
    frames = std::make_unique<CpuFrames>();
    *error = frames->Prepare(source, r.input, r.flip, firstMode, r.width, r.height);
    if (!error->empty()) return ExportResult::kNoDrawing;
    cpuSink = std::make_unique<ExportSink>(sink);
    if (cpuSink->Open(r.input, r.output) != 0) startCode = ToCode(StartRecordingResult::kOpenFailed);
    else if (cpuSink->NeedsSecondStep() && cpuSink->SecondStep(startMs) != 0)
      startCode = ToCode(StartRecordingResult::kSetupFailed);
  } else {
    renderer = std::make_unique<COpenglRender>(MakeOffscreenTarget(r.width, r.height), kNoWindow, r.width, r.height);
    renderer->SetSourceLayout(layout, probe.GridA(), probe.GridB(), source.width, source.height);
    *error = PrepareRenderer(*renderer, source, r.input, r.flip, firstMode);
    if (!error->empty()) return ExportResult::kNoDrawing;
    const StartRecordingResult started =
        renderer->StartRecording(r.input, r.output, startMs, std::make_unique<ExportSink>(sink));
    if (started != StartRecordingResult::kStarted) startCode = ToCode(started);
  }
  if (startCode != 0) {
    stats->recordingCode = startCode;
    *error = "the recording pipeline could not start on " + r.output + " (code " + std::to_string(startCode) + ")";
    if (cpuSink) cpuSink->Close();
    return ExportResult::kNotStarted;
  }

  // Every frame at its output time; the view follows the path. An unchanged picture is
  // drawn again without an upload (OpenGL) or through the same map (CPU).
  long long drawn = 0;
  bool changed = false;
  for (long long k = 0; k < source.frames && !stop_.load(); ++k) {
    const double t = static_cast<double>(k) / source.fps;
    const VideoPicture* picture = nullptr;
    if (!source.photo) {
      if (!source.reader.Advance(r.start * 1000 + t * 1000, &changed)) break;  // the video ended
      if (changed || k == 0 || cpu) picture = &source.reader.Current();
    }
    sink.tickMs = std::llround(t * 1000);
    KeyView view;
    if (!path.empty()) view = ViewAt(path, r.start + t);
    if (cpu) {
      // Drawn straight into the queue's planes for the encoder: no RGB between.
      bool drawnFrame = false;
      cpuSink->WritePlanes(r.width, r.height, [&](std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) {
        drawnFrame = frames->DrawPlanes(picture, path.empty() ? nullptr : &view, y, u, v);
      });
      if (!drawnFrame) {
        *error = "a frame could not be drawn";
        break;
      }
    } else {
      if (!path.empty()) AimAt(*renderer, view);
      if (source.photo) renderer->RenderFrame(nullptr);  // the loaded photo
      else renderer->RenderPicture(picture);
    }
    ++drawn;
    if (progress) progress(100.0 * static_cast<double>(drawn) / static_cast<double>(source.frames));
  }
  if (cpu) {
    cpuSink->Close();
  } else {
    renderer->StopRecording();
    renderer->WaitForFinishedRecording();
  }

  if (stop_.load()) return *error = "stopped", ExportResult::kStopped;
  if (sink.framesWritten == 0 || sink.pushFailures > 0 || access(r.output.c_str(), F_OK) != 0)
    return *error = "nothing could be written to " + r.output, ExportResult::kNothingWritten;
  stats->frames = sink.framesWritten;
  stats->audio = sink.audio;
  stats->durationMs = VideoDurationMs(r.output);
  stats->drewOnCpu = cpu;
  return ExportResult::kOk;
}

}  // namespace kv::reframe
