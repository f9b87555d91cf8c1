/*
 * Uploads the Y, U and V planes of I420 or NV12 pictures into one GL texture each and binds them
 * for drawing. Init picks the channel formats once, before any upload. Upload checks the picture,
 * allocates storage with glTexImage2D only when the format or size changes, and otherwise
 * overwrites it with glTexSubImage2D. Bind and Unbind put plane i on texture unit i. Release and
 * Forget both set the recorded format to -1, so the next Upload allocates again.
 */
#include "render/gl/video_textures.h"

#include <GL/glew.h>

#include "platform/log/log.h"
#include "render/gl/picture_reduction.h"
#include "render/gl/render_faults.h"

namespace kv {

void VideoTextures::Init() {
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  // Only the first character of the version string is read, so a version beginning with 3 through
  // 9 counts as OpenGL 3.0 or later.
  redGreen_ = (version && version[0] >= '3' && version[0] <= '9') || GLEW_ARB_texture_rg;
}

int VideoTextures::Upload(const VideoPicture& given, int halvings) {
  VideoPicture p = given;
  // A failed reduction falls back to the picture as given; reduced_ is handed over as the storage
  // for the reduced planes.
  if (halvings > 0 && !ReducePicture(given, halvings, &reduced_, &p)) p = given;
  if (p.format != kPixelsI420 && p.format != kPixelsNV12) return kNotPlanar;
  if (p.width <= 0 || p.height <= 0) return kNotPlanar;
  const int planes = PlaneCount(p.format);
  for (int i = 0; i < planes; ++i) {
    const int texelBytes = PlaneTexelBytes(p.format, i);
    const int width = i == 0 ? p.width : ChromaSide(p.width);
    // Every check returns before any GL call, so a rejected picture leaves the textures as they
    // were; the pitch is checked against the row width only, not the height.
    if (!p.planes[i] || p.pitches[i] < width * texelBytes || p.pitches[i] % texelBytes != 0) return kNotPlanar;
  }
  const bool allocate = p.format != format_ || p.width != width_ || p.height != height_;
  if (allocate) {
    Release();
    glGenTextures(planes, textures_);
    format_ = p.format;
    width_ = p.width;
    height_ = p.height;
    ++allocations_;
  }
  // Alignment 1 lets rows of any byte width, such as an odd chroma side, be read without padding
  // between them.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (allocate) {
    // Errors left by earlier calls are drained, so the glGetError after each glTexImage2D reports
    // only that allocation.
    while (glGetError() != GL_NO_ERROR) {
    }
  }
  int result = kUploaded;
  for (int i = 0; i < planes && result == kUploaded; ++i) {
    const int texelBytes = PlaneTexelBytes(p.format, i);
    const int width = i == 0 ? p.width : ChromaSide(p.width);
    const int height = i == 0 ? p.height : ChromaSide(p.height);
    const GLenum format = texelBytes == 2 ? (redGreen_ ? GL_RG : GL_LUMINANCE_ALPHA) : (redGreen_ ? GL_RED : GL_LUMINANCE);
    // Rows are read pitch apart: the engine's padding is skipped, not copied away.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, p.pitches[i] / texelBytes);
    glBindTexture(GL_TEXTURE_2D, textures_[i]);
    if (allocate) {
      const GLint internal = texelBytes == 2 ? (redGreen_ ? GL_RG8 : GL_LUMINANCE8_ALPHA8)
                                             : (redGreen_ ? GL_R8 : GL_LUMINANCE8);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      glTexImage2D(GL_TEXTURE_2D, 0, internal, width, height, 0, format, GL_UNSIGNED_BYTE, p.planes[i]);
      const GLenum error = InjectedRenderFault() == RenderFault::kNoTextureMemory ? GL_OUT_OF_MEMORY : glGetError();
      if (error != GL_NO_ERROR) {
        KV_LOG_ERROR("render", "the %dx%d picture's planes could not be made textures (GL error 0x%x)", p.width,
                     p.height, error);
        result = kNoTextureMemory;
      }
    } else {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, format, GL_UNSIGNED_BYTE, p.planes[i]);
    }
  }
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // The unpack state goes back to GL's defaults so that later uploads in this context are not read
  // with this picture's pitch.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
  // A failed allocation leaves no partial set: every plane is deleted and format_ becomes -1.
  if (result != kUploaded) Release();
  return result;
}

void VideoTextures::Bind() const {
  // Binding from the last unit down leaves unit 0 active; with no textures (format_ -1), one unit
  // gets texture 0.
  for (int i = PlaneCount(format_) - 1; i >= 0; --i) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
    glBindTexture(GL_TEXTURE_2D, textures_[i]);
  }
}

void VideoTextures::Unbind() const {
  for (int i = PlaneCount(format_) - 1; i >= 0; --i) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
    glBindTexture(GL_TEXTURE_2D, 0);
  }
}

void VideoTextures::Release() {
  for (unsigned& t : textures_) {
    if (t) glDeleteTextures(1, &t);
    t = 0;
  }
  format_ = -1;
  width_ = height_ = 0;
}

void VideoTextures::Forget() {
  for (unsigned& t : textures_) t = 0;
  format_ = -1;
  width_ = height_ = 0;
}

}  // namespace kv
