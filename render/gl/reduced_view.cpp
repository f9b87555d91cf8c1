/*
 * Draws a frame into a smaller off-screen colour buffer, then stretches it onto the framebuffer
 * that was bound before. Begin records that framebuffer, makes or resizes the buffer and binds it.
 * End blits the buffer back and binds the recorded one again, so End belongs only after a Begin
 * that returned true. Once blits are found missing, unavailable_ makes every later Begin return
 * false at once.
 */
#include "render/gl/reduced_view.h"

#include <GL/glew.h>

#include "platform/log/log.h"

namespace kv {

bool ReducedView::Begin(int width, int height) {
  if (unavailable_ || width <= 0 || height <= 0) return false;
  // The first failure is remembered in unavailable_, so this check and its log line do not repeat.
  if (!(GLEW_VERSION_3_0 || GLEW_ARB_framebuffer_object) || !glBlitFramebuffer) {
    unavailable_ = true;
    KV_LOG_INFO("render", "no framebuffer blits: the view is always drawn whole");
    return false;
  }
  GLint bound = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
  previous_ = bound;
  if (!framebuffer_) {
    glGenFramebuffers(1, &framebuffer_);
    glGenRenderbuffers(1, &colour_);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  if (width != width_ || height != height_) {
    // Clears errors left by earlier calls, so the check below sees only those of the storage and
    // attachment.
    while (glGetError() != GL_NO_ERROR) {
    }
    glBindRenderbuffer(GL_RENDERBUFFER, colour_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (glGetError() != GL_NO_ERROR || glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      KV_LOG_WARNING("render", "no %dx%d picture to draw the view into: drawn whole", width, height);
      // Rebinds the caller's framebuffer before this one is deleted, and Release zeroes the names
      // and size, so the next Begin makes fresh ones.
      glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous_));
      Release();
      return false;
    }
    width_ = width;
    height_ = height;
  }
  return true;
}

void ReducedView::End(int x, int y, int width, int height) {
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previous_));
  // Reads the whole width_ x height_ buffer, which Begin sized.
  glBlitFramebuffer(0, 0, width_, height_, x, y, x + width, y + height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous_));
}

void ReducedView::Release() {
  if (colour_) glDeleteRenderbuffers(1, &colour_);
  if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
  Forget();
}

void ReducedView::Forget() {
  colour_ = framebuffer_ = 0;
  width_ = height_ = 0;
}

}  // namespace kv
