#pragma once
// An OpenGL context on an X11 window through GLX. Each context has a display
// connection of its own, so the thread that draws (the engine's video thread) can
// make it current independently of the window thread.

namespace kv {

class GLContext {
 public:
  GLContext() = default;
  ~GLContext() { ReleaseGLContext(); }
  GLContext(const GLContext&) = delete;
  GLContext& operator=(const GLContext&) = delete;

  // Creates a double-buffered RGBA context (24 colour bits, 16 depth bits) on the
  // X11 window, or on a hidden window of its own when window is 0, and makes it
  // current on the calling thread. False when there is no display, no suitable
  // pixel format or the context cannot be made; nothing is left behind then.
  bool CreateGLContext(unsigned long window);

  // Makes no context current, destroys the context, the hidden window if any and the
  // display connection. Harmless when nothing was created.
  void ReleaseGLContext();

  bool MakeCurrent();
  void DoneCurrent();
  void SwapBuffers();
  bool IsReady() const { return context_ != nullptr; }
  // The current size of the window drawn on (0 x 0 without one).
  void WindowSize(int* width, int* height) const;

 private:
  // What the context draws on: the GLX window when one could be made, else the X window.
  unsigned long Drawable() const { return glxWindow_ ? glxWindow_ : window_; }

  void* display_ = nullptr;  // Display*
  void* context_ = nullptr;  // GLXContext
  unsigned long window_ = 0;
  unsigned long ownWindow_ = 0;
  unsigned long colormap_ = 0;
  unsigned long glxWindow_ = 0;  // GLXWindow
};

// The size of an X11 window, through a display connection of its own. False when
// there is no display or no such window.
bool XWindowSize(unsigned long window, int* width, int* height);

// The major version in a GL_VERSION string: its first character read as a decimal
// digit, 0 for any other character or a null string.
int GLMajorFromVersionString(const char* version);

// Creates a context (on the window, or hidden when 0), reads GL_VERSION, and releases
// everything again. 0 when no context can be had, for example without a display.
int ProbeGLMajorVersion(unsigned long window = 0);

}  // namespace kv
