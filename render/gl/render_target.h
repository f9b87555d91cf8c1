#pragma once
// Where the renderer draws: the view window, or an off-screen surface of a given
// size (the command-line tool's views, tests). A target owns the OpenGL context; the
// thread that draws makes it current for the frame and lets it go afterwards, so that
// the engine's video thread and the window thread can both draw (never at once).
#include <memory>

namespace kv {

class RenderTarget {
 public:
  virtual ~RenderTarget() = default;
  // Creates the context and makes it current on the calling thread. False when no
  // context can be had; nothing is left behind then.
  virtual bool Create() = 0;
  // Destroys the context (made current first where needed).
  virtual void Release() = 0;
  virtual bool IsCreated() const = 0;
  virtual bool MakeCurrent() = 0;
  virtual void DoneCurrent() = 0;
  // Shows the frame just drawn: swaps a window's buffers; nothing off-screen.
  virtual void Present() = 0;
  // The drawing area in pixels (the window's current size).
  virtual void Size(int* width, int* height) = 0;
  // The driver's major OpenGL version, measured without keeping a context.
  virtual int ProbeMajorVersion() = 0;
};

// The X11 window of the video area, through GLX.
std::unique_ptr<RenderTarget> MakeWindowTarget(unsigned long xWindow);

// An off-screen surface of width x height: a framebuffer object on a context of a
// hidden GLX window when an X display is there, else on a surfaceless EGL context.
std::unique_ptr<RenderTarget> MakeOffscreenTarget(int width, int height);

}  // namespace kv
