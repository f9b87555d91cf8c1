/*
 * Draws preview pictures through an off-screen renderer whose recording read-back goes to an
 * in-memory PreviewCapture instead of a file. Open opens the source and calls MakeRenderer, and
 * Resize rebuilds the renderer only when the size changes. The capture belongs to the renderer
 * while it records, so DropRenderer stops that recording before the renderer goes. Draw brings the
 * reader to the time, seeking or decoding forward, aims the view and renders. The capture copies
 * the frame into the caller's buffer only while Draw has pointed it there.
 */
#include "convert/reframe_export/frame_preview.h"

#include <algorithm>
#include <cmath>

#include "convert/reframe_export/source_drawing.h"
#include "render/gl/opengl_render.h"
#include "render/gl/render_target.h"

namespace kv::reframe {

// The renderer's recording read-back, kept in memory: the preview takes its pictures
// where the export takes its frames, so both see the same pixels.
class PreviewCapture : public RecordingSink {
 public:
  int Open(const std::string&, const std::string&) override { return 0; }
  bool NeedsSecondStep() const override { return false; }
  int SecondStep(long long) override { return 0; }
  int WriteFrame(const std::uint8_t* bgra, int width, int height) override {
    // Outside Draw, target is null and any frame read back is dropped.
    if (!target) return 0;
    // The frame is copied whole, width * height * 4 bytes, replacing what the buffer held.
    target->assign(bgra, bgra + static_cast<size_t>(width) * height * 4);
    return 0;
  }
  int Close() override { return 0; }

  std::vector<std::uint8_t>* target = nullptr;
};

FramePreview::FramePreview() = default;

FramePreview::~FramePreview() { DropRenderer(); }

void FramePreview::DropRenderer() {
  // The read-back sink is the renderer's until its recording stops.
  if (renderer_) {
    renderer_->StopRecording();
    renderer_->WaitForFinishedRecording();
  }
  renderer_.reset();
  // The capture went with the renderer, so the pointer to it is cleared.
  capture_ = nullptr;
}

std::string FramePreview::Open(const std::string& input, int width, int height) {
  // The old renderer is stopped and dropped before the source it draws from is replaced.
  DropRenderer();
  input_ = input;
  const GLInfo gl = ProbeGL();
  textureLimit_ = gl.texture;
  if (gl.drawable <= 0) return "no OpenGL context could be made for drawing";
  source_ = std::make_unique<Source>();
  // The preview opens the whole video from its start, at the source's own frame rate.
  const std::string error = OpenSource(input, 0, -1, 0, textureLimit_, source_.get());
  if (!error.empty()) {
    source_.reset();
    return error;
  }
  // OpenSource has already advanced the reader to time 0.
  readerMs_ = 0;
  width_ = width;
  height_ = height;
  return MakeRenderer();
}

std::string FramePreview::Resize(int width, int height) {
  if (!source_) return "nothing is open";
  // The same size with a live renderer needs no rebuild.
  if (width == width_ && height == height_ && renderer_) return std::string();
  width_ = width;
  height_ = height;
  return MakeRenderer();
}

std::string FramePreview::MakeRenderer() {
  DropRenderer();
  renderer_ = std::make_unique<COpenglRender>(MakeOffscreenTarget(width_, height_), kNoWindow, width_, height_);
  const ProbeResult& probe = source_->probe;
  renderer_->SetSourceLayout(probe.layout, probe.GridA(), probe.GridB(), source_->width, source_->height);
  std::string error = PrepareRenderer(*renderer_, *source_, input_, false, StartModeOf(*source_));
  if (error.empty()) {
    auto capture = std::make_unique<PreviewCapture>();
    PreviewCapture* raw = capture.get();
    // An empty output path: the frames go only to the capture.
    if (renderer_->StartRecording(input_, std::string(), 0, std::move(capture)) == StartRecordingResult::kStarted)
      capture_ = raw;
    else
      error = "the preview could not read its pictures back";
  }
  // On any failure no renderer is kept, so IsOpen reports false and Draw refuses.
  if (!error.empty()) renderer_.reset();
  return error;
}

const ProbeResult& FramePreview::Probe() const { return source_->probe; }
bool FramePreview::Photo() const { return source_ && source_->photo; }
int FramePreview::SourceWidth() const { return source_ ? source_->width : 0; }
int FramePreview::SourceHeight() const { return source_ ? source_->height : 0; }
double FramePreview::Duration() const { return source_ && !source_->photo ? source_->reader.DurationMs() / 1000.0 : 0; }
double FramePreview::FrameRate() const { return source_ ? source_->fps : 30; }
int FramePreview::StartMode() const { return source_ ? StartModeOf(*source_) : kViewNone; }

std::string FramePreview::Draw(double t, const KeyView& view, std::vector<std::uint8_t>* bgra) {
  if (!renderer_ || !capture_) return "nothing is open";
  const VideoPicture* picture = nullptr;
  if (!source_->photo) {
    const double ms = std::max(0.0, t * 1000);
    // Back in time, or far ahead: seek rather than decode every picture between.
    if (ms < readerMs_ - 0.5 || ms > readerMs_ + 2000) {
      if (!source_->reader.Seek(static_cast<std::int64_t>(std::llround(ms)))) return "the video cannot seek there";
    }
    bool changed = false;
    if (!source_->reader.Advance(ms, &changed)) return "the video has ended before that time";
    // readerMs_ records the time asked for, which sets the window for the next Draw's seek test.
    readerMs_ = ms;
    picture = &source_->reader.Current();
  }
  KeyView v = view;
  if (v.mode == kViewNone) v.mode = StartModeOf(*source_);
  AimAt(*renderer_, v);
  bgra->clear();
  // The capture writes into bgra only for the render below, and is pointed away again right after
  // it.
  capture_->target = bgra;
  if (picture) renderer_->RenderPicture(picture);
  else renderer_->RenderFrame(nullptr);
  capture_->target = nullptr;
  // The buffer was cleared first, so if no frame was read back its size shows that.
  if (bgra->size() != static_cast<size_t>(width_) * height_ * 4) return "the preview could not be drawn";
  return std::string();
}

}  // namespace kv::reframe
