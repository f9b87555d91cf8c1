#pragma once
// The Reframe window's preview: the frame an export would write at a time of the
// source, drawn the same way (the same off-screen renderer, view and read-back), only
// smaller. Going forward decodes on; going back seeks. One thread uses it at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "convert/reframe/view_path.h"

namespace kv {
class COpenglRender;
struct ProbeResult;
}

namespace kv::reframe {

struct Source;
class PreviewCapture;

class FramePreview {
 public:
  FramePreview();
  ~FramePreview();
  FramePreview(const FramePreview&) = delete;
  FramePreview& operator=(const FramePreview&) = delete;

  // Opens the source for pictures of width x height; "" or why not.
  std::string Open(const std::string& input, int width, int height);
  // Another picture size (the output's aspect changed); "" or why not.
  std::string Resize(int width, int height);
  bool IsOpen() const { return renderer_ != nullptr; }

  const ProbeResult& Probe() const;
  bool Photo() const;
  int SourceWidth() const;
  int SourceHeight() const;
  // Seconds of the video (0 for a photo) and its frame rate (30 for a photo).
  double Duration() const;
  double FrameRate() const;
  // The mode the player starts the file in.
  int StartMode() const;
  int Width() const { return width_; }
  int Height() const { return height_; }

  // Draws the view at time t (seconds of the source) into *bgra: Width() x Height()
  // pixels, B, G, R, A bytes, top row first. "" or why not.
  std::string Draw(double t, const KeyView& view, std::vector<std::uint8_t>* bgra);

 private:
  std::string MakeRenderer();
  void DropRenderer();

  std::string input_;
  std::unique_ptr<Source> source_;
  std::unique_ptr<COpenglRender> renderer_;
  PreviewCapture* capture_ = nullptr;  // owned by the renderer while it records
  int width_ = 0, height_ = 0;
  int textureLimit_ = 0;
  double readerMs_ = -1;  // the time the reader last advanced to
};

}  // namespace kv::reframe
