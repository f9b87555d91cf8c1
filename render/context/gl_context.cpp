/*
 * Creates, binds and tears down a GLX rendering context on an X11 window, or on a small hidden
 * window it makes itself, each through a display connection of its own. ErrorTrap wraps every
 * group of X calls so that X errors turn into a false result instead of going to Xlib's default
 * handler. ChooseConfig picks the framebuffer configuration, CreateGLContext builds the context
 * and makes it current, and ReleaseGLContext undoes everything in reverse order. The free
 * functions use the same pieces for one-off questions about a window's size or the GL version.
 */
#include "render/context/gl_context.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <mutex>

namespace kv {
namespace {

// X errors during creation (a visual that does not match the window, say) must not
// end the process through Xlib's default handler; they are trapped and turn the
// creation into a failure.
std::mutex g_trapMutex;
// Written only by TrapError and read only in Failed, while an ErrorTrap holds g_trapMutex, because
// the X error handler is process-wide.
bool g_trappedError = false;
int TrapError(Display*, XErrorEvent*) {
  g_trappedError = true;
  return 0;
}

class ErrorTrap {
 public:
  // The lock is taken before the handler is swapped in, and it is released only after the
  // destructor has restored the previous handler, so two traps never overlap.
  explicit ErrorTrap(Display* d) : lock_(g_trapMutex), display_(d) {
    g_trappedError = false;
    previous_ = XSetErrorHandler(&TrapError);
  }
  ~ErrorTrap() { XSetErrorHandler(previous_); }
  bool Failed() {
    // XSync makes the server report any errors for requests already sent before the flag is read.
    XSync(display_, False);
    return g_trappedError;
  }

 private:
  std::lock_guard<std::mutex> lock_;
  Display* display_;
  int (*previous_)(Display*, XErrorEvent*);
};

GLXFBConfig ChooseConfig(Display* dpy, Window window) {
  const int attributes[] = {GLX_X_RENDERABLE, True,
                            GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT,
                            GLX_RENDER_TYPE, GLX_RGBA_BIT,
                            GLX_DOUBLEBUFFER, True,
                            GLX_RED_SIZE, 8,
                            GLX_GREEN_SIZE, 8,
                            GLX_BLUE_SIZE, 8,
                            GLX_DEPTH_SIZE, 16,
                            None};
  int count = 0;
  GLXFBConfig* configs = glXChooseFBConfig(dpy, DefaultScreen(dpy), attributes, &count);
  if (!configs || count == 0) {
    if (configs) XFree(configs);
    return nullptr;
  }
  // The first match is the fallback. It is kept when there is no window, or when no configuration
  // has the window's visual.
  GLXFBConfig chosen = configs[0];
  if (window) {
    // A context drawing on an existing window must use the window's own visual.
    XWindowAttributes wa{};
    if (XGetWindowAttributes(dpy, window, &wa) && wa.visual) {
      for (int i = 0; i < count; ++i) {
        XVisualInfo* vi = glXGetVisualFromFBConfig(dpy, configs[i]);
        bool same = vi && vi->visualid == XVisualIDFromVisual(wa.visual);
        if (vi) XFree(vi);
        if (same) {
          chosen = configs[i];
          break;
        }
      }
    }
  }
  XFree(configs);
  return chosen;
}

}  // namespace

bool GLContext::CreateGLContext(unsigned long window) {
  // Starts from nothing, so calling this again on a live context replaces it instead of leaking
  // it.
  ReleaseGLContext();
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return false;
  display_ = dpy;

  bool ok = false;
  GLXFBConfig config = nullptr;
  {
    ErrorTrap trap(dpy);
    config = ChooseConfig(dpy, window);
    if (config) {
      if (window) {
        window_ = window;
      } else if (XVisualInfo* vi = glXGetVisualFromFBConfig(dpy, config)) {
        Window root = RootWindow(dpy, vi->screen);
        XSetWindowAttributes swa{};
        colormap_ = XCreateColormap(dpy, root, vi->visual, AllocNone);
        swa.colormap = colormap_;
        swa.border_pixel = 0;
        // A 16 x 16 window is enough because nothing drawn here is shown. It is never mapped.
        ownWindow_ = XCreateWindow(dpy, root, 0, 0, 16, 16, 0, vi->depth, InputOutput, vi->visual,
                                   CWColormap | CWBorderPixel, &swa);
        window_ = ownWindow_;
        XFree(vi);
      }
      if (window_) {
        // The last argument asks for direct rendering. The context shares no objects with any
        // other.
        GLXContext ctx = glXCreateNewContext(dpy, config, GLX_RGBA_TYPE, nullptr, True);
        context_ = ctx;
        ok = ctx != nullptr;
      }
    }
    if (trap.Failed()) ok = false;
  }
  if (ok) {
    // A GLX window of its own for the X window: the driver keeps its buffers from one
    // MakeCurrent to the next. Bound as a bare X window, the drawable is let go at
    // every release and its buffers made and cleared again at every picture.
    ErrorTrap trap(dpy);
    const GLXWindow drawable = glXCreateWindow(dpy, config, window_, nullptr);
    // If this step fails it does not fail the context: glxWindow_ stays 0 and Drawable falls back
    // to the bare X window.
    if (!trap.Failed()) glxWindow_ = drawable;
  }
  if (ok) {
    ErrorTrap trap(dpy);
    ok = MakeCurrent();
    if (trap.Failed()) ok = false;
  }
  // Any failure after the display was opened undoes the whole setup, so a false result leaves
  // every field at 0 or null.
  if (!ok) ReleaseGLContext();
  return ok;
}

void GLContext::ReleaseGLContext() {
  auto* dpy = static_cast<Display*>(display_);
  if (!dpy) return;
  {
    ErrorTrap trap(dpy);
    if (context_) {
      // The context is unbound first if it is current on this thread, so it is not destroyed while
      // bound.
      if (glXGetCurrentContext() == static_cast<GLXContext>(context_)) glXMakeCurrent(dpy, None, nullptr);
      glXDestroyContext(dpy, static_cast<GLXContext>(context_));
    }
    if (glxWindow_) glXDestroyWindow(dpy, glxWindow_);
    if (ownWindow_) XDestroyWindow(dpy, ownWindow_);
    if (colormap_) XFreeColormap(dpy, colormap_);
    // Called only to flush and absorb errors from the destroy requests before the old handler
    // returns and the display closes.
    trap.Failed();
  }
  XCloseDisplay(dpy);
  display_ = nullptr;
  context_ = nullptr;
  window_ = ownWindow_ = colormap_ = glxWindow_ = 0;
}

bool GLContext::MakeCurrent() {
  return context_ && glXMakeCurrent(static_cast<Display*>(display_), Drawable(), static_cast<GLXContext>(context_));
}

void GLContext::DoneCurrent() {
  if (display_) glXMakeCurrent(static_cast<Display*>(display_), None, nullptr);
}

void GLContext::SwapBuffers() {
  if (context_) glXSwapBuffers(static_cast<Display*>(display_), Drawable());
}

void GLContext::WindowSize(int* width, int* height) const {
  *width = *height = 0;
  XWindowAttributes wa{};
  if (display_ && window_ && XGetWindowAttributes(static_cast<Display*>(display_), window_, &wa)) {
    *width = wa.width;
    *height = wa.height;
  }
}

bool XWindowSize(unsigned long window, int* width, int* height) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return false;
  bool ok = false;
  {
    ErrorTrap trap(dpy);
    XWindowAttributes wa{};
    ok = window && XGetWindowAttributes(dpy, window, &wa);
    if (trap.Failed()) ok = false;
    if (ok) {
      *width = wa.width;
      *height = wa.height;
    }
  }
  XCloseDisplay(dpy);
  return ok;
}

int GLMajorFromVersionString(const char* version) {
  if (!version) return 0;
  char c = version[0];
  // For example, "4.6 Mesa" gives 4.
  return (c >= '0' && c <= '9') ? c - '0' : 0;
}

int ProbeGLMajorVersion(unsigned long window) {
  GLContext context;
  if (!context.CreateGLContext(window)) return 0;
  // glGetString answers here because CreateGLContext has just made the context current on this
  // thread.
  int major = GLMajorFromVersionString(reinterpret_cast<const char*>(glGetString(GL_VERSION)));
  context.ReleaseGLContext();
  return major;
}

}  // namespace kv
