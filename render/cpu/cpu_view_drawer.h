#pragma once
// Draws the views of the shape models on the CPU: the same picture the OpenGL
// renderer draws of a model set, mode and flip, for a machine whose OpenGL is a slow
// software one (or that has none). The view's triangles are rasterised into a map
// of sample positions, made again only when the view changes; each picture is then
// sampled through the map, the rows shared out over the cores. One thread draws with
// a drawer at a time; the models must not change while it draws.
#include <cstdint>

#include "render/cpu/sample_map.h"
#include "render/cpu/source_picture.h"
#include "render/models/model_set.h"

namespace kv {

enum class [[nodiscard]] CpuDrawResult : int {
  kDrawn = 0,
  kBadPicture = 1,  // no size, a plane missing, or rows shorter than the picture
  kBadOutput = 2,   // no pixels, no size, or rows shorter than width pixels
  kNoView = 3,      // not a view mode (kView2D or a shape mode)
};

class CpuViewDrawer {
 public:
  // Draws the view of mode (a shape mode or kView2D) of models, turned over when
  // flipped, from picture into width x height pixels of 4-byte B, G, R, A at bgra
  // (rows pitch bytes apart, top row first). The models' views are used as they are:
  // step them (ShapeModelSet::StepView) as the renderer does once per frame.
  CpuDrawResult Draw(const ShapeModelSet& models, int mode, bool flipped, const SourcePicture& picture,
                     std::uint8_t* bgra, int pitch, int width, int height);
  // The same view as 4:2:0 planes for an encoder: Y at width x height, U and V at
  // (width + 1) / 2 x (height + 1) / 2, each row pitches[i] bytes on from the last,
  // converted with colour's matrix and range (the chroma of each 2 x 2 block is that
  // of its mean colour).
  struct I420Planes {
    std::uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    int pitches[3] = {0, 0, 0};
    YuvColour colour;
  };
  CpuDrawResult DrawI420(const ShapeModelSet& models, int mode, bool flipped, const SourcePicture& picture,
                         const I420Planes& out, int width, int height);
  // The same planes the quicker way for a YUV picture: straight from its planes,
  // without RGB between (yuv_sampler.h); a BGRA picture goes as DrawI420.
  CpuDrawResult DrawYuv420(const ShapeModelSet& models, int mode, bool flipped, const SourcePicture& picture,
                           const I420Planes& out, int width, int height);
  // Sample maps made since the drawer was made (one per change of view).
  int MapsBuilt() const { return mapsBuilt_; }

 private:
  // What a map was made for.
  struct MapKey {
    ViewGeometry view;
    unsigned meshRevision = 0;
    int width = 0, height = 0, pictureWidth = 0, pictureHeight = 0;
    bool operator==(const MapKey& other) const;
  };
  // Makes the map again when the view differs from the one it was made for.
  CpuDrawResult PrepareMap(const ShapeModelSet& models, int mode, bool flipped, const SourcePicture& picture,
                           int width, int height);

  SampleMap map_;
  MapKey key_;
  bool haveMap_ = false;
  int mapsBuilt_ = 0;
};

}  // namespace kv
