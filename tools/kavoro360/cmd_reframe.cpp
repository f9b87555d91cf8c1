// kavoro360 reframe IN OUT: a flat video along a path of views, drawn off-screen by
// the player's renderer frame after frame and encoded by the recording pipeline, with
// the source's sound for the same stretch. Runs as fast as the machine goes.
#include <GL/glew.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "calib/calib_codes.h"
#include "convert/recording_pipeline.h"
#include "mp4/mp4_file_stream.h"
#include "mp4/mp4_reader.h"
#include "playback/media_probe.h"
#include "platform/strings.h"
#include "render/opengl_render.h"
#include "render/render_target.h"
#include "tools/kavoro360/cli.h"
#include "tools/kavoro360/video_reader.h"
#include "tools/kavoro360/view_path.h"

namespace kv::cli {
namespace {

// The names --mode accepts, mapped to the renderer's view constants.
const std::map<std::string, int> kModes = {{"sphere", kViewSphere},   {"tile", kViewTile},
                                           {"planet", kViewPlanet},   {"halfball", kViewHalfball},
                                           {"indome", kViewIndome},   {"layer", kViewLayer},
                                           {"2d", kView2D}};

// mode -1 leaves the choice to the file and the probe; views are kept in strictly rising time
// order.
struct ReframeOptions {
  std::string in, out;
  int mode = -1;
  std::vector<KeyView> views;
  int width = 1920, height = 1080;
  double fps = 0;      // 0: the source's
  double start = 0;    // seconds
  double length = -1;  // seconds; -1: to the end
  bool flip = false;
};

// Parses the options; false with the message of a usage error.
bool Parse(const Args& args, ReframeOptions* o, std::string* error) {
  // --flip is the only option without a value; every other argument starting with "--" takes the
  // next argument as its value, even one that starts with "--" itself.
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--flip") {
      o->flip = true;
      continue;
    }
    if (a.rfind("--", 0) != 0) {
      positional.push_back(a);
      continue;
    }
    // The comma expression stores the message and returns false in one statement, as each refusal
    // below does.
    if (i + 1 >= args.size()) return *error = a + " needs a value", false;
    const std::string& v = args[++i];
    char* end = nullptr;
    if (a == "--mode") {
      auto it = kModes.find(v);
      if (it == kModes.end()) return *error = "--mode must be sphere, tile, planet, halfball, indome, layer or 2d", false;
      o->mode = it->second;
    } else if (a == "--view") {
      KeyView key;
      if (!ParseKeyView(v, &key, error)) return false;
      // Each view must come strictly later than the one before it; two views at the same time are
      // refused.
      if (!o->views.empty() && key.time <= o->views.back().time)
        return *error = "--view times must rise from one view to the next", false;
      o->views.push_back(key);
    } else if (a == "--size") {
      int w = 0, h = 0, used = 0;
      // %n checks that the whole text was consumed: "1920x1080p" stops at 9 of its 10 characters
      // and is refused.
      if (std::sscanf(v.c_str(), "%dx%d%n", &w, &h, &used) != 2 || static_cast<std::size_t>(used) != v.size() ||
          w < 16 || h < 16 || w > 65536 || h > 65536)
        return *error = "--size must be WxH between 16 and 65536", false;
      if (w % 2 || h % 2) return *error = "--size must be even in both directions (H.264 4:2:0)", false;
      o->width = w, o->height = h;
    } else if (a == "--fps") {
      const double f = std::strtod(v.c_str(), &end);
      // The negated range test also refuses NaN, which fails both comparisons.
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

// The resolved path of a file that may not exist yet (its folder must).
std::string Resolved(const std::string& path) {
  // The full path is resolved first; for a file that does not exist yet, its folder is resolved
  // and the name added, so "out.mp4" becomes the current folder plus "/out.mp4"; failing both, the
  // path is returned as given.
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer)) return buffer;
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (realpath(folder.c_str(), buffer)) return std::string(buffer) + "/" + name;
  return path;
}

// Two existing files are compared by device and inode, which sees through links; otherwise, for
// example when OUT does not exist yet, the resolved paths are compared.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return Resolved(a) == Resolved(b);
}

// The largest picture side the renderer can draw off-screen, and the largest texture.
void GLLimits(int* drawable, int* texture) {
  *drawable = *texture = 0;
  // A 16×16 off-screen target exists only to give a context for the queries and is released after
  // them; when it cannot be made, both limits stay 0.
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
// Set only while a recording runs; the sink's methods dereference it, so they must not be called
// before it is set or after it is cleared.
ReframeRun* g_run = nullptr;

// The recording pipeline as the renderer's sink, stamping each frame with the output
// time of the frame being drawn.
class ReframeSink : public RecordingSink {
 public:
  int Open(const std::string& source, const std::string& output) override {
    return pipeline_.Open(source, output, g_run->options);
  }
  bool NeedsSecondStep() const override { return pipeline_.HasAudio(); }
  // When the source has audio, the end limit is set first and the sound is then moved to the
  // starting time.
  int SecondStep(long long startMs) override {
    pipeline_.SetAudioEndLimit(g_run->audioEndMs);
    return pipeline_.SeekAudio(static_cast<std::int32_t>(startMs));
  }
  int WriteFrame(const std::uint8_t* bgra, int width, int height) override {
    // Each frame is stamped with the output time the loop set, not with a time of its own; any
    // failed push makes the run fail later.
    const int result = pipeline_.PushFrameAt(bgra, width, height, g_run->tickMs);
    if (result != 0) ++g_run->pushFailures;
    return result;
  }
  int Close() override {
    const int result = pipeline_.Close();
    g_run->framesWritten = pipeline_.FramesWritten();
    g_run->audio = pipeline_.AudioSamplesWritten() > 0;
    return result;
  }

 private:
  RecordingPipeline pipeline_;
};
std::unique_ptr<RecordingSink> MakeReframeSink() { return std::make_unique<ReframeSink>(); }

// Written only by the handler and read by the drawing loop, which stops at the next frame once it
// is set.
volatile std::sig_atomic_t g_interrupted = 0;
void OnInterrupt(int) { g_interrupted = 1; }

// Progress on standard error: a bar on a terminal, else a line every few seconds.
class Progress {
 public:
  // last_ starts at the clock's epoch, so the first Update always prints.
  explicit Progress(long long total) : total_(total), tty_(isatty(STDERR_FILENO)), start_(Clock::now()) {}
  void Update(long long done) {
    const auto now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    // Updates come at most every 250 ms on a terminal or every 5 s otherwise, but the final one,
    // with done at total, always prints.
    if (now - last_ < std::chrono::milliseconds(tty_ ? 250 : 5000) && done < total_) return;
    last_ = now;
    const double fraction = total_ > 0 ? static_cast<double>(done) / total_ : 1.0;
    // The time left scales elapsed time by the remaining share: 10 s spent at 25% leaves 10 / 0.25
    // − 10 = 30 s.
    const double left = fraction > 0 ? elapsed / fraction - elapsed : 0;
    if (tty_) {
      char bar[31];
      // The bar has 30 cells; 40% fills 12 of them.
      const int filled = static_cast<int>(fraction * 30);
      for (int i = 0; i < 30; ++i) bar[i] = i < filled ? '#' : '.';
      bar[30] = '\0';
      std::fprintf(stderr, "\rreframe [%s] %3d%% %lld/%lld frames, %.0f s left ", bar,
                   static_cast<int>(fraction * 100), done, total_, left);
      if (done >= total_) std::fprintf(stderr, "\n");
    } else {
      std::fprintf(stderr, "reframe: %d%% (%lld/%lld frames), %.0f s left\n", static_cast<int>(fraction * 100), done,
                   total_, left);
    }
  }

 private:
  using Clock = std::chrono::steady_clock;
  long long total_;
  bool tty_;
  Clock::time_point start_;
  Clock::time_point last_{};
};

// Duration of the video track of a written file, in milliseconds.
long long VideoDurationMs(const std::string& path) {
  MP4StreamDesc stream;
  MP4LocalFileStream(path.c_str(), &stream);
  MP4Spliter* reader = nullptr;
  // 0 when the file cannot be opened as MP4; with several video tracks, the last one's duration is
  // kept.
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

// Checks the input, OUT and the OpenGL limits, then sets up the off-screen renderer and the
// recording sink, draws each output frame in turn, and gives the private file OUT's name only
// after a complete, uninterrupted run.
int RunReframe(const Args& args) {
  ReframeOptions o;
  std::string error;
  if (!Parse(args, &o, &error)) return Fail(error);
  const auto began = std::chrono::steady_clock::now();
  // The input is only tested for opening here; its content is judged by the probe below.
  if (std::FILE* f = std::fopen(o.in.c_str(), "rb")) {
    std::fclose(f);
  } else {
    return Fail("cannot open " + o.in, 1);
  }
  // The test runs before anything is made, so OUT can never replace the file being read.
  if (SameFile(o.in, o.out)) return Fail("the output would overwrite the input");
  const bool photo = IsPhotoFileName(o.in);
  // A photo has no duration of its own, so the number of frames can only come from --length.
  if (photo && o.length < 0) return Fail("a photo needs --length");

  int drawable = 0, textureLimit = 0;
  GLLimits(&drawable, &textureLimit);
  if (drawable <= 0) return Fail("no OpenGL context could be made for drawing", 1);
  if (std::max(o.width, o.height) > drawable)
    return Fail("--size " + std::to_string(o.width) + "x" + std::to_string(o.height) + " is larger than this OpenGL draws (" +
                std::to_string(drawable) + ")");

  // What the player would decide about the file.
  const ProbeResult probe = ProbeMediaFile(o.in);
  if (probe.showable == kProbeNoMemory) return Fail(LoadString(IDS_OUT_OF_MEMORY), 1);
  if (probe.showable != kProbeShowable)
    return Fail(o.in + ": " +
                    LoadString(probe.refusal == kRefusalUnreadable ? IDS_FILE_UNREADABLE : IDS_NOT_QUALIFIED_CAMERA),
                1);
  VideoReader reader;
  double fps = o.fps;
  double length = o.length;
  if (!photo) {
    // The reader opens at the start time in milliseconds.
    error = reader.Open(o.in, static_cast<std::int64_t>(std::llround(o.start * 1000)));
    if (!error.empty()) return Fail(error, 1);
    // Without --fps the source's rate is used, or 30 when the source reports none.
    if (fps <= 0) fps = reader.FrameRate() > 0 ? reader.FrameRate() : 30;
    // Without --length the output runs from the start to the end of the source.
    if (length < 0) length = reader.DurationMs() / 1000.0 - o.start;
    if (length <= 0) return Fail("--start lies at or past the end of " + o.in, 1);
  } else if (fps <= 0) {
    fps = 30;
  }
  // Frame count rounded to the nearest whole frame, at least 1: 10 s at 29.97 fps gives 299.7, so
  // 300.
  const long long frames = std::max(1LL, std::llround(length * fps));

  const int layout = probe.layout;
  bool changed = false;
  // The first picture is decoded now, so that the source size is known before the renderer is
  // built and can be checked against the texture limit.
  if (!photo && !reader.Advance(o.start * 1000, &changed)) return Fail("no picture could be decoded from " + o.in, 1);
  const int sourceWidth = photo ? probe.width : reader.Current().width;
  const int sourceHeight = photo ? probe.height : reader.Current().height;
  if (std::max(sourceWidth, sourceHeight) > textureLimit)
    return Fail(o.in + " is larger than this OpenGL takes as a texture (" + std::to_string(textureLimit) + ")", 1);

  COpenglRender renderer(MakeOffscreenTarget(o.width, o.height), kNoWindow, o.width, o.height);
  renderer.SetSourceLayout(layout, probe.GridA(), probe.GridB(), sourceWidth, sourceHeight);
  // An explicit --mode wins; otherwise the probe's model index is used when it suits the picture,
  // else the first mode that does. Either way the mode is tested again just below.
  const int mode = o.mode >= 0 ? o.mode
                   : ViewModeSupported(layout, sourceWidth, sourceHeight, probe.modelIndex)
                       ? probe.modelIndex
                       : FirstViewMode(layout, sourceWidth, sourceHeight);
  if (!ViewModeSupported(layout, sourceWidth, sourceHeight, mode))
    return Fail(std::string("--mode ") + ViewModeName(mode) + " does not suit " + o.in + "; it can be shown in: " +
                SupportedViewModeNames(layout, sourceWidth, sourceHeight));
  // The 2D view has no model, so --view is ignored there.
  CShapeModel* model = mode == kView2D ? nullptr : renderer.Model(mode);
  if (renderer.InitShaders() != 0) return Fail("no OpenGL 2.0 context could be made for drawing", 1);
  if (photo) {
    if (renderer.LoadImageFile(o.in) != 0) return Fail("cannot decode " + o.in, 1);
  } else {
    renderer.SetVideoFrames(true);
    renderer.SetFrameSize(sourceWidth, sourceHeight);
  }
  if (o.flip) renderer.SetFlipped(1);
  renderer.SetViewMode(mode);
  if (model) model->ResetView();

  // The file is written under a private name beside OUT and takes OUT's name only
  // when it is complete.
  const std::size_t slash = o.out.rfind('/');
  // The private file sits in OUT's folder, so that the final rename stays within one file system;
  // mkstemp replaces the XXXXXX.
  std::string temp = (slash == std::string::npos ? std::string() : o.out.substr(0, slash + 1)) + ".kavoro360-reframe-XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return Fail("cannot write in the folder of " + o.out + ": " + std::strerror(errno), 1);
  // The umask can only be read by setting it, so it is set and put straight back; the file then
  // gets the permissions a plainly created file would have: with umask 022, 0666 & ~022 is 0644.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  // Only the name is kept; the recording pipeline opens the file by that name.
  close(fd);

  ReframeRun run;
  run.options.outputWidth = o.width;
  run.options.outputHeight = o.height;
  run.options.encoderFrameRate = static_cast<float>(fps);
  run.options.waitWhenFull = true;
  run.options.queueFrames = 6;
  // One output frame's length, rounded: 30 fps gives 33 ms.
  run.options.frameDurationMs = static_cast<std::uint32_t>(std::lround(1000.0 / fps));
  // The sound is limited to the output length, so it ends with the last frame.
  run.audioEndMs = static_cast<std::uint32_t>(std::llround(length * 1000));
  g_run = &run;
  SetRecordingSinkFactory(&MakeReframeSink);
  // The renderer asks the factory set just above for its sink, so g_run must already be in place.
  const int started = renderer.StartRecording(o.in, temp, std::llround(o.start * 1000));
  if (started != 0) {
    ::unlink(temp.c_str());
    g_run = nullptr;
    return Fail("the recording pipeline could not start on " + o.out + " (code " + std::to_string(started) + ")", 1);
  }

  // The handlers are in place only for the drawing loop, and the old ones are restored after it.
  auto* oldInt = std::signal(SIGINT, OnInterrupt);
  auto* oldTerm = std::signal(SIGTERM, OnInterrupt);
  Progress progress(frames);
  long long drawn = 0;
  for (long long k = 0; k < frames && !g_interrupted; ++k) {
    // t is the output time from 0; the source is read at the start time plus t.
    const double t = static_cast<double>(k) / fps;
    const VideoPicture* picture = nullptr;
    if (!photo) {
      // When the source runs out early, the loop ends with fewer frames drawn than planned.
      if (!reader.Advance(o.start * 1000 + t * 1000, &changed)) break;  // the video ended
      // An unchanged picture is drawn again from the textures without an upload.
      if (changed || k == 0) picture = &reader.Current();
    }
    if (model && !o.views.empty()) {
      const KeyView v = ViewAt(o.views, t);
      // The models take a yaw from 0 to 360 (beyond, they snap back to 0).
      float yaw = std::fmod(v.yaw, 360.0f);
      // fmod keeps the sign, so −30 becomes 330.
      if (yaw < 0) yaw += 360.0f;
      model->yaw = yaw;
      model->pitch = v.pitch;
      model->SetFov(v.fov);
    }
    // Set before the frame is drawn, because the sink stamps the frame with it.
    run.tickMs = std::llround(t * 1000);
    if (photo) {
      renderer.RenderFrame(nullptr);  // the loaded photo
    } else {
      renderer.RenderPicture(picture);
    }
    ++drawn;
    progress.Update(drawn);
  }
  // The wait lets the sink's Close run and fill framesWritten and audio before g_run is cleared.
  renderer.StopRecording();
  renderer.WaitForFinishedRecording();
  std::signal(SIGINT, oldInt);
  std::signal(SIGTERM, oldTerm);
  SetRecordingSinkFactory(nullptr);
  g_run = nullptr;

  // An interrupted run removes the private file, leaves OUT untouched and exits with status 130.
  if (g_interrupted) {
    ::unlink(temp.c_str());
    return Fail("stopped; nothing was written", 130);
  }
  Json out;
  out["result"] = 0;
  out["frames"] = run.framesWritten;
  out["width"] = o.width;
  out["height"] = o.height;
  out["duration_ms"] = 0;
  out["audio"] = run.audio ? 1 : 0;
  out["ms"] = 0;
  // No frames, any failed push or a missing private file counts as failure; the JSON is still
  // printed, with result 1 and 0 frames, after the message.
  if (run.framesWritten == 0 || run.pushFailures > 0 || access(temp.c_str(), F_OK) != 0) {
    ::unlink(temp.c_str());
    out["result"] = 1;
    out["frames"] = 0;
    Fail("nothing could be written to " + o.out, 1);
    return PrintResult(out);
  }
  // rename puts the finished file in OUT's place in one step.
  if (std::rename(temp.c_str(), o.out.c_str()) != 0) {
    ::unlink(temp.c_str());
    return Fail("cannot write " + o.out + ": " + std::strerror(errno), 1);
  }
  // The duration is read back from the written file itself.
  out["duration_ms"] = VideoDurationMs(o.out);
  out["ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
  return PrintResult(out);
}

}  // namespace kv::cli
