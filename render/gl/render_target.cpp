/*
 * Implements the two render targets behind the factory functions. The window target forwards each
 * call to a GLX context for an X window. The off-screen target draws into a framebuffer object of
 * fixed size. It uses a hidden GLX context when DISPLAY is non-empty and that context can be made,
 * and a surfaceless EGL context otherwise. Release undoes whichever path Create took.
 */
#include "render/gl/render_target.h"

#include <GL/glew.h>
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdlib>

#include "render/context/gl_context.h"

namespace kv {
namespace {

// Each call forwards to the GLX context, and the destructor releases it, so the context is not
// left behind.
class WindowTarget : public RenderTarget {
 public:
  explicit WindowTarget(unsigned long window) : window_(window) {}
  ~WindowTarget() override { Release(); }
  bool Create() override { return context_.CreateGLContext(window_); }
  void Release() override { context_.ReleaseGLContext(); }
  bool IsCreated() const override { return context_.IsReady(); }
  bool MakeCurrent() override { return context_.MakeCurrent(); }
  void DoneCurrent() override { context_.DoneCurrent(); }
  void Present() override { context_.SwapBuffers(); }
  void Size(int* width, int* height) override { context_.WindowSize(width, height); }
  int ProbeMajorVersion() override { return ProbeGLMajorVersion(window_); }

 private:
  unsigned long window_;
  GLContext context_;
};

// A surfaceless EGL context with desktop OpenGL, for machines without a display.
class EglContext {
 public:
  ~EglContext() { Release(); }
  bool Create() {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return false;
    // A surfaceless display has no window system, so contexts are made current with EGL_NO_SURFACE
    // throughout.
    display_ = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    // display_ is reset on failure so that Release, which returns early on EGL_NO_DISPLAY, does
    // not terminate a display that was never initialised.
    if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, nullptr, nullptr)) {
      display_ = EGL_NO_DISPLAY;
      return false;
    }
    const EGLint attributes[] = {EGL_SURFACE_TYPE, 0, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // Desktop OpenGL must be bound on this thread before eglCreateContext, which makes a context
    // for the bound API.
    if (!eglBindAPI(EGL_OPENGL_API)) {
      Release();
      return false;
    }
    // A surfaceless display may offer no configurations at all; a context without
    // one serves, since all drawing goes to a framebuffer object.
    if (!eglChooseConfig(display_, attributes, &config, 1, &count) || count < 1) config = EGL_NO_CONFIG_KHR;
    context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, nullptr);
    if (context_ == EGL_NO_CONTEXT || !MakeCurrent()) {
      Release();
      return false;
    }
    return true;
  }
  void Release() {
    // After a first Release display_ is EGL_NO_DISPLAY, so later calls, the destructor's included,
    // do nothing.
    if (display_ == EGL_NO_DISPLAY) return;
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
    eglTerminate(display_);
    display_ = EGL_NO_DISPLAY;
    context_ = EGL_NO_CONTEXT;
  }
  bool IsReady() const { return context_ != EGL_NO_CONTEXT; }
  bool MakeCurrent() { return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_); }
  void DoneCurrent() {
    if (display_ != EGL_NO_DISPLAY) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }

 private:
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
};

// Draws into a framebuffer object with colour and depth storage of a fixed size.
class OffscreenTarget : public RenderTarget {
 public:
  OffscreenTarget(int width, int height) : width_(width), height_(height) {}
  ~OffscreenTarget() override { Release(); }

  bool Create() override {
    const char* display = std::getenv("DISPLAY");
    // GLX is not tried when DISPLAY is unset or empty; when GLX fails, EGL is tried next.
    useGlx_ = display && *display && glx_.CreateGLContext(0);
    if (!useGlx_ && !egl_.Create()) return false;
    // The framebuffer needs the extension entry points, so GL is loaded here; an
    // error about a missing GLX display (EGL) leaves the GL functions loaded.
    GLenum r = glewInit();
    // created_ is still false, so Release here frees only the context and deletes no framebuffer.
    if ((r != GLEW_OK && r != GLEW_ERROR_NO_GLX_DISPLAY) || !glGenFramebuffersEXT) {
      Release();
      return false;
    }
    glGenFramebuffersEXT(1, &fbo_);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbo_);
    // buffers_[0] takes the RGBA8 colour storage and buffers_[1] the 16-bit depth storage, both
    // width_ x height_.
    glGenRenderbuffersEXT(2, buffers_);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, buffers_[0]);
    glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, width_, height_);
    glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, buffers_[0]);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, buffers_[1]);
    glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT16, width_, height_);
    glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, buffers_[1]);
    if (glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) != GL_FRAMEBUFFER_COMPLETE_EXT) {
      Release();
      return false;
    }
    glViewport(0, 0, width_, height_);
    created_ = true;
    return true;
  }

  void Release() override {
    // GL names belong to the context, so they are deleted only when it can be made current;
    // otherwise only the fields are zeroed.
    if (created_ && MakeCurrent()) {
      glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
      glDeleteRenderbuffersEXT(2, buffers_);
      glDeleteFramebuffersEXT(1, &fbo_);
    }
    created_ = false;
    fbo_ = 0;
    buffers_[0] = buffers_[1] = 0;
    glx_.ReleaseGLContext();
    egl_.Release();
  }
  bool IsCreated() const override { return created_; }
  bool MakeCurrent() override {
    bool ok = useGlx_ ? glx_.MakeCurrent() : egl_.MakeCurrent();
    // Each MakeCurrent binds fbo_ again, so drawing always goes to the off-screen buffers.
    if (ok && created_) glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbo_);
    return ok;
  }
  void DoneCurrent() override { useGlx_ ? glx_.DoneCurrent() : egl_.DoneCurrent(); }
  // There are no buffers to swap; glFlush only submits the queued commands.
  void Present() override { glFlush(); }
  void Size(int* width, int* height) override {
    *width = width_;
    *height = height_;
  }
  // With a display, the GLX probe is used. Otherwise a temporary EGL context is made, its
  // GL_VERSION is parsed, and the context is released. The result is 0 when no context can be
  // made.
  int ProbeMajorVersion() override {
    const char* display = std::getenv("DISPLAY");
    if (display && *display) return ProbeGLMajorVersion(0);
    EglContext probe;
    if (!probe.Create()) return 0;
    int major = GLMajorFromVersionString(reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    probe.Release();
    return major;
  }

 private:
  int width_, height_;
  bool useGlx_ = false;
  bool created_ = false;
  GLContext glx_;
  EglContext egl_;
  GLuint fbo_ = 0;
  GLuint buffers_[2] = {0, 0};
};

}  // namespace

std::unique_ptr<RenderTarget> MakeWindowTarget(unsigned long xWindow) {
  return std::make_unique<WindowTarget>(xWindow);
}

std::unique_ptr<RenderTarget> MakeOffscreenTarget(int width, int height) {
  return std::make_unique<OffscreenTarget>(width, height);
}

}  // namespace kv
