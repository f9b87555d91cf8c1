#pragma once
// The export's frames drawn on the CPU: the same shape models and views the renderer
// would draw, set up and aimed the way it sets them up and aims them, drawn by the
// CPU drawer straight from the decoder's planes (or the decoded photo). Taken where
// the OpenGL is a software one or there is none. Inside this library only.
#include <cstdint>
#include <string>

#include <QImage>

#include "convert/reframe/view_path.h"
#include "render/cpu/cpu_view_drawer.h"
#include "render/gl/video_picture.h"
#include "render/models/model_set.h"

namespace kv::reframe {

struct Source;

class CpuFrames {
 public:
  // Readies the models for the source in the mode, turned over when flip; "" or why not.
  std::string Prepare(const Source& s, const std::string& input, bool flip, int mode, int width, int height);
  // Draws one frame into bgra (width x height x 4 bytes, top row first): the video
  // picture (null for the photo), the view v or, without one, the mode's home view.
  bool Draw(const VideoPicture* picture, const KeyView* v, std::uint8_t* bgra);
  // The same frame straight into the encoder's 4:2:0 planes (BT.601 matrix, limited
  // range, what the recording says): Y width a row, U and V (width + 1) / 2.
  bool DrawPlanes(const VideoPicture* picture, const KeyView* v, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v420);

 private:
  void Aim(const KeyView& v);
  // Aims and steps the view for the next frame; the picture to draw from.
  SourcePicture Next(const VideoPicture* picture, const KeyView* v);

  ShapeModelSet models_;
  CpuViewDrawer drawer_;
  QImage photo_;
  bool flip_ = false;
  int mode_ = kViewNone;
  int width_ = 0, height_ = 0;
};

}  // namespace kv::reframe
