#pragma once
// Delivery of decoded pictures from the media engine to the renderer. The engine
// writes every picture straight into one buffer owned by a MediaFrame record, and the
// renderer uploads it from there on the engine's video thread: no copy between.
//
// The format asked for is planar YUV 4:2:0 whenever the source has a YUV form: NV12
// (the two chroma planes interleaved) for pictures up to 1920 x 1088 and whenever the
// decoder gives it, I420 for larger ones, J420 (the full-range form of I420) when the
// decoder gives full range; the renderer converts to RGB in its shaders. A source with
// no YUV form (RGB pictures) gets "RV32", 4 bytes a pixel. Pitches and line counts are
// multiples of 32 and every plane starts on a 64-byte boundary, as the engine's
// optimised decoders and converters assume.
#include <cstdint>

#include "render/gl/video_picture.h"

namespace kv {

class COpenglRender;

struct MediaFrame {
  COpenglRender* renderer;  // the callbacks' context at open; not owned
  unsigned width;
  unsigned height;
  unsigned size;            // bytes of the buffer: all planes with their padding
  std::uint8_t* pixels;     // the buffer; the planes lie in it
  VideoPicture picture;     // format, planes, pitches and colours of each picture
  unsigned lines[3];        // lines allocated per plane
};

// The format the engine is asked for when its decoder gives chroma (a four-character
// code) for width x height pictures: a VideoPixelFormat, the code to answer with
// ("I420", "J420", "NV12", "RV32"), and whether the decoder's chroma is full range.
// NV12 saves the renderer one texture read per sample (both chroma values in one),
// which pays for the engine interleaving the chroma while it copies each picture;
// above about two million pixels the interleaving costs more than it saves.
struct FrameFormatChoice {
  int format;
  char chroma[5];
  bool fullRange;
};
constexpr unsigned long kInterleavedChromaMaxPixels = 1920ul * 1088ul;
FrameFormatChoice ChooseFrameFormat(const char* decoderChroma, unsigned width, unsigned height);

// The five callbacks, with the signatures libvlc expects. The context given to the
// engine is the renderer; the format callback replaces it with the frame record.
// The format callback refuses (0, the context left as it was) a picture it cannot
// buffer or that is larger than the renderer's GL takes as a texture.
unsigned VideoFormatCallback(void** opaque, char* chroma, unsigned* width, unsigned* height,
                             unsigned* pitches, unsigned* lines);
void VideoCleanupCallback(void* opaque);
void* VideoLockCallback(void* opaque, void** planes);
void VideoUnlockCallback(void* opaque, void* picture, void* const* planes);
void VideoDisplayCallback(void* opaque, void* picture);

}  // namespace kv
