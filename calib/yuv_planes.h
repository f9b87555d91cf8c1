#pragma once
// Planar 8-bit YUV pictures of the photo stitcher: a view of three planes with their
// strides, and a picture that owns its planes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace kv {

// Three planes and their sizes. For I420 the chroma planes are half the luma size
// in both directions, rounded up.
struct YuvPlanes {
  std::uint8_t* plane[3] = {nullptr, nullptr, nullptr};
  int stride[3] = {0, 0, 0};
  int width[3] = {0, 0, 0};
  int height[3] = {0, 0, 0};
};

// Whether p is an I420 picture of width x height: every plane present, chroma half
// the size rounded up, no stride shorter than its plane's width.
inline bool IsI420Of(const YuvPlanes& p, int width, int height) {
  if (p.width[0] != width || p.height[0] != height) return false;
  for (int i = 0; i < 3; ++i)
    if (!p.plane[i] || p.stride[i] < p.width[i]) return false;
  for (int i = 1; i < 3; ++i)
    if (p.width[i] != (width + 1) / 2 || p.height[i] != (height + 1) / 2) return false;
  return true;
}

// Chroma layout of a picture, as the photo's JPEG samples it.
enum class ChromaLayout { I420, I422, I444 };

// A picture that owns one zero-filled buffer holding its three planes.
class OwnedYuvImage {
 public:
  // Allocates a width x height picture with the chroma layout; false when the memory
  // cannot be had. The planes are zero-filled.
  bool Allocate(int width, int height, ChromaLayout layout);
  const YuvPlanes& Planes() const { return planes_; }
  YuvPlanes& Planes() { return planes_; }
  std::size_t Bytes() const { return bytes_; }

  // Bytes a picture of that size and layout takes.
  static std::size_t BytesFor(int width, int height, ChromaLayout layout);

  // Keeps every other chroma row (4:2:2) or every other sample of every other row
  // (4:4:4), in place, so that the planes become I420.
  void ConvertToI420();

 private:
  struct Free {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<std::uint8_t, Free> buffer_;
  std::size_t bytes_ = 0;
  ChromaLayout layout_ = ChromaLayout::I420;
  YuvPlanes planes_;
};

}  // namespace kv
