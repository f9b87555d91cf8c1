#pragma once
// A smaller picture to draw the view into, scaled up to the full drawing area with
// linear filtering: a framebuffer object with a colour buffer, kept from frame to
// frame and made again only when its size changes. The scaling is a framebuffer blit,
// so no program or vertex array of the renderer's is touched.
//
// Used by the thread that draws, with the context current.
namespace kv {

class ReducedView {
 public:
  ReducedView() = default;
  ReducedView(const ReducedView&) = delete;
  ReducedView& operator=(const ReducedView&) = delete;

  // Draws go to a width x height picture from here on; false (and nothing changed)
  // when the GL has no framebuffer objects or blits, or cannot make the picture.
  bool Begin(int width, int height);
  // Scales the picture up to the x, y, width, height rectangle of the framebuffer
  // that was bound before Begin, and binds that one again.
  void End(int x, int y, int width, int height);
  // Frees the framebuffer (the context current).
  void Release();
  // Forgets the framebuffer of a context that is gone.
  void Forget();

 private:
  unsigned framebuffer_ = 0, colour_ = 0;
  int width_ = 0, height_ = 0;
  int previous_ = 0;  // the framebuffer bound before Begin (an off-screen target's own)
  bool unavailable_ = false;
};

}  // namespace kv
