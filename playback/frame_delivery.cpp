#include "playback/frame_delivery.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/log.h"
#include "render/opengl_render.h"

namespace kv {

unsigned VideoFormatCallback(void** opaque, char* chroma, unsigned* width, unsigned* height,
                             unsigned* pitches, unsigned* lines) {
  auto* renderer = static_cast<COpenglRender*>(*opaque);
  KV_LOG_DEBUG("video", "format negotiated: %ux%u", *width, *height);
  auto* frame = new (std::nothrow) MediaFrame{renderer, *width, *height, 0, nullptr};
  if (!frame) return 0;
  const unsigned long long size = static_cast<unsigned long long>(*width) * *height * 4;
  frame->pixels = size && size <= 0xFFFFFFFFull ? static_cast<std::uint8_t*>(std::malloc(size)) : nullptr;
  if (!frame->pixels) {
    // Nothing is kept of a failed negotiation: the engine keeps the renderer as context.
    delete frame;
    return 0;
  }
  frame->size = static_cast<unsigned>(size);
  *opaque = frame;
  if (renderer) {
    renderer->SetVideoFrames(true);
    renderer->InitShaders();
  }
  std::memcpy(chroma, "RV32", 5);
  pitches[0] = *width * 4;
  lines[0] = *height;
  return 1;
}

void* VideoLockCallback(void* opaque, void** planes) {
  planes[0] = static_cast<MediaFrame*>(opaque)->pixels;
  return nullptr;
}

void VideoUnlockCallback(void*, void*, void* const*) {}

void VideoDisplayCallback(void* opaque, void*) {
  auto* frame = static_cast<MediaFrame*>(opaque);
  if (!frame->renderer) return;
  // The engine shows a paused picture again several times a second: drawing it again
  // is only worth it when the view would look different.
  if (!frame->renderer->WantsVideoPicture()) return;
  frame->renderer->SetFrameSize(static_cast<int>(frame->width), static_cast<int>(frame->height));
  frame->renderer->SetFrameReady();
  frame->renderer->RenderFrame(frame->pixels);
}

void VideoCleanupCallback(void* opaque) {
  KV_LOG_DEBUG("video", "video output cleaned up");
  auto* frame = static_cast<MediaFrame*>(opaque);
  if (!frame) return;
  if (frame->renderer) frame->renderer->ReleaseGL();
  std::free(frame->pixels);
  delete frame;
}

}  // namespace kv
