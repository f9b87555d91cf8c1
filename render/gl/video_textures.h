#pragma once
// The textures of a YUV video picture: one single-channel texture per plane (luma at
// the picture's size, chroma at half size; two channels for NV12's interleaved
// chroma). Uploaded straight from the engine's planes, rows read with the planes'
// pitches, so no repacking copy is made unless the picture is reduced. Storage is
// allocated when the format or the size changes, and updated in place for every other
// picture. All calls need the renderer's context current.
#include <cstdint>
#include <vector>

#include "render/gl/video_picture.h"

namespace kv {

class VideoTextures {
 public:
  // Chooses the texture formats this context offers: red and red-green textures from
  // OpenGL 3.0 (or ARB_texture_rg) on, luminance and luminance-alpha before.
  void Init();
  bool RedGreen() const { return redGreen_; }
  // Uploads every plane of a YUV picture (UploadResult), its sides halved `halvings`
  // times (0 .. 2) on the way (Width and Height are then the reduced texture's).
  enum UploadResult {
    kUploaded = 0,
    kNotPlanar = 1,       // not a picture this can show (BGRA, no planes, rows shorter than
                          // the width); nothing changed
    kNoTextureMemory = 2, // the driver could not hold the planes; the textures are gone
  };
  int Upload(const VideoPicture& picture, int halvings = 0);
  // Binds the planes to texture units 0, 1 (and 2); Unbind leaves unit 0 active.
  void Bind() const;
  void Unbind() const;
  // Deletes the textures; the next upload allocates anew.
  void Release();
  // Forgets the textures without touching GL (their context is gone).
  void Forget();
  int Format() const { return format_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Allocations() const { return allocations_; }

 private:
  unsigned textures_[3] = {0, 0, 0};
  int format_ = -1;
  int width_ = 0, height_ = 0;
  bool redGreen_ = false;
  int allocations_ = 0;
  std::vector<std::uint8_t> reduced_;  // the planes of a reduced picture
};

}  // namespace kv
