#pragma once
// Delivery of decoded pictures from the media engine to the renderer. The engine
// decodes every picture straight into one buffer owned by a MediaFrame record, and
// the renderer uploads it from there on the engine's video thread: no copy between.
#include <cstdint>

namespace kv {

class COpenglRender;

struct MediaFrame {
  COpenglRender* renderer;  // the callbacks' context at open; not owned
  unsigned width;
  unsigned height;
  unsigned size;            // width x height x 4
  std::uint8_t* pixels;     // B, G, R, unused per pixel, rows without padding
};

// The five callbacks, with the signatures libvlc expects. The context given to the
// engine is the renderer; the format callback replaces it with the frame record.
unsigned VideoFormatCallback(void** opaque, char* chroma, unsigned* width, unsigned* height,
                             unsigned* pitches, unsigned* lines);
void VideoCleanupCallback(void* opaque);
void* VideoLockCallback(void* opaque, void** planes);
void VideoUnlockCallback(void* opaque, void* picture, void* const* planes);
void VideoDisplayCallback(void* opaque, void* picture);

}  // namespace kv
