#include "playback/engine/frame_delivery.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/log/log.h"
#include "render/gl/opengl_render.h"

namespace kv {
namespace {

constexpr unsigned long long kAlign = 32;       // pitches and line counts
constexpr unsigned long long kPlaneAlign = 64;  // plane start addresses
constexpr unsigned kAlignmentSlack = 64;         // most a decoder pads a picture side by

unsigned long long RoundUp(unsigned long long value, unsigned long long step) {
  return (value + step - 1) / step * step;
}

bool Is(const char* chroma, const char* code) { return std::strncmp(chroma, code, 4) == 0; }

}  // namespace

FrameFormatChoice ChooseFrameFormat(const char* decoderChroma, unsigned width, unsigned height) {
  char c[5] = {};
  if (decoderChroma) std::memcpy(c, decoderChroma, strnlen(decoderChroma, 4));
  FrameFormatChoice choice{kPixelsI420, "I420", false};
  // RGB pictures have no YUV form: the engine converts them to 4-byte pixels.
  static const char* const kRgb[] = {"RV32", "RV24", "RV16", "RV15", "RGBA", "ARGB", "BGRA", "RGBP", "RGB8",
                                     "BGR8", "XRGB", "BGRX", "RGBX", "XBGR", "ABGR"};
  for (const char* rgb : kRgb) {
    if (Is(c, rgb)) {
      choice = {kPixelsBGRA, "RV32", false};
      return choice;
    }
  }
  if (Is(c, "NV12")) {
    choice = {kPixelsNV12, "NV12", false};
  } else if (c[0] == 'J' && (Is(c, "J420") || Is(c, "J422") || Is(c, "J440") || Is(c, "J444") || Is(c, "J411"))) {
    // The full-range forms stay full range: asking for I420 would make the engine
    // rescale every value on the CPU.
    choice = {kPixelsI420, "J420", true};
  } else if (static_cast<unsigned long>(width) * height <= kInterleavedChromaMaxPixels) {
    choice = {kPixelsNV12, "NV12", false};
  }
  return choice;
}

unsigned VideoFormatCallback(void** opaque, char* chroma, unsigned* width, unsigned* height,
                             unsigned* pitches, unsigned* lines) {
  auto* renderer = static_cast<COpenglRender*>(*opaque);
  const FrameFormatChoice choice = ChooseFrameFormat(chroma, *width, *height);
  KV_LOG_DEBUG("video", "format negotiated: %.4s %ux%u, asking for %s", chroma, *width, *height, choice.chroma);
  if (*width == 0 || *height == 0) return 0;
  // A decoder's pictures are often a few lines larger than the file's (an H.264
  // decoder's buffers are aligned), and the engine offers that size. Taken as it is,
  // the engine would scale every picture to it; asked for the file's own size, it
  // only copies the visible part.
  const int fileWidth = renderer ? renderer->FilePictureWidth() : 0;
  const int fileHeight = renderer ? renderer->FilePictureHeight() : 0;
  if (fileWidth > 0 && fileHeight > 0 && static_cast<unsigned>(fileWidth) <= *width &&
      static_cast<unsigned>(fileHeight) <= *height && *width - fileWidth < kAlignmentSlack &&
      *height - fileHeight < kAlignmentSlack) {
    *width = static_cast<unsigned>(fileWidth);
    *height = static_cast<unsigned>(fileHeight);
  }
  auto* frame = new (std::nothrow) MediaFrame{renderer, *width, *height, 0, nullptr, VideoPicture(), {0, 0, 0}};
  if (!frame) return 0;
  VideoPicture& picture = frame->picture;
  picture.format = choice.format;
  picture.width = static_cast<int>(*width);
  picture.height = static_cast<int>(*height);
  unsigned long long offsets[3] = {0, 0, 0}, total = 0;
  const int planeCount = PlaneCount(choice.format);
  for (int i = 0; i < planeCount; ++i) {
    const unsigned long long w = i == 0 ? *width : ChromaSide(static_cast<int>(*width));
    const unsigned long long h = i == 0 ? *height : ChromaSide(static_cast<int>(*height));
    const unsigned long long pitch = RoundUp(w * PlaneTexelBytes(choice.format, i), kAlign);
    const unsigned long long rows = RoundUp(h, kAlign);
    offsets[i] = total;
    total = RoundUp(total + pitch * rows, kPlaneAlign);
    pitches[i] = static_cast<unsigned>(pitch < 0x7FFFFFFF ? pitch : 0);
    lines[i] = static_cast<unsigned>(rows);
    picture.pitches[i] = static_cast<int>(pitches[i]);
    frame->lines[i] = lines[i];
  }
  frame->pixels = total && total <= 0xFFFFFFFFull
                      ? static_cast<std::uint8_t*>(std::aligned_alloc(kPlaneAlign, total))
                      : nullptr;
  if (!frame->pixels) {
    // Nothing is kept of a failed negotiation: the engine keeps the renderer as context.
    KV_LOG_ERROR("video", "no buffer for %ux%u pictures", *width, *height);
    delete frame;
    return 0;
  }
  frame->size = static_cast<unsigned>(total);
  for (int i = 0; i < planeCount; ++i) picture.planes[i] = frame->pixels + offsets[i];
  if (renderer) {
    renderer->SetVideoFrames(true);
    // A failure is logged by the renderer, which then draws nothing; the pictures still come.
    static_cast<void>(renderer->InitShaders());
    const int limit = renderer->MaxTextureSize();
    if (limit > 0 && (*width > static_cast<unsigned>(limit) || *height > static_cast<unsigned>(limit))) {
      KV_LOG_ERROR("video", "%ux%u pictures are larger than the graphics takes (%d a side)", *width, *height, limit);
      std::free(frame->pixels);
      delete frame;
      return 0;
    }
    picture.colour = ResolveYuvColour(renderer->FileColourMatrix(), renderer->FileColourRange(), choice.fullRange,
                                      picture.width, picture.height);
  } else {
    picture.colour = ResolveYuvColour(kYuvMatrixUnknown, kYuvRangeUnknown, choice.fullRange, picture.width,
                                      picture.height);
  }
  KV_LOG_DEBUG("video", "pictures of %dx%d as %s, %s %s range", picture.width, picture.height, choice.chroma,
               picture.colour.matrix == kYuvMatrixBT601 ? "BT.601" : "BT.709", picture.colour.fullRange ? "full" : "limited");
  *opaque = frame;
  std::memcpy(chroma, choice.chroma, 5);
  return 1;
}

void* VideoLockCallback(void* opaque, void** planes) {
  const auto* frame = static_cast<MediaFrame*>(opaque);
  for (int i = 0; i < PlaneCount(frame->picture.format); ++i)
    planes[i] = const_cast<std::uint8_t*>(frame->picture.planes[i]);
  return nullptr;
}

void VideoUnlockCallback(void*, void*, void* const*) {}

// How long a paused picture holds the engine's video thread at most. Each release
// costs a copy of the picture through the engine's filters, and after a few idle
// seconds that copy is slow (about 80 ms for a 4K picture whose memory went cold), so
// the hold lasts until the engine binding wakes it (play, seek, frame step, stop); the
// bound only keeps a forgotten wake from stalling the engine for good.
constexpr int kPausedHoldMs = 30000;

void VideoDisplayCallback(void* opaque, void*) {
  auto* frame = static_cast<MediaFrame*>(opaque);
  if (!frame->renderer) return;
  // The engine shows a paused picture again several times a second, copying it into
  // the buffer each time: drawing it again is only worth it when the view would look
  // different, and holding the engine's thread here spares most of the copies.
  if (!frame->renderer->WantsVideoPicture()) {
    frame->renderer->HoldPausedVideoThread(kPausedHoldMs);
    return;
  }
  frame->renderer->SetFrameSize(frame->picture.width, frame->picture.height);
  frame->renderer->SetFrameReady();
  frame->renderer->RenderPicture(&frame->picture);
}

void VideoCleanupCallback(void* opaque) {
  KV_LOG_DEBUG("video", "video output cleaned up");
  auto* frame = static_cast<MediaFrame*>(opaque);
  if (!frame) return;
  // The renderer keeps its context and textures: the engine negotiates again as a file
  // starts, and the next file plays in the same view.
  std::free(frame->pixels);
  delete frame;
}

}  // namespace kv
