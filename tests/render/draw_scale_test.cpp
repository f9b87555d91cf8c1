// A playing view drawn smaller while pictures are lost: when the size steps down and
// back up, and the smaller picture scaled up onto the framebuffer it was drawn for.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "render/gl/reduced_view.h"
#include "render/gl/render_target.h"
#include "render/models/draw_scale.h"

namespace kv {
namespace {

// One reading of the engine's lost count, at a time after the file opened.
struct Reading {
  long long ms;
  int lost;
  int step;  // expected after it
};

void Follow(const char* name, const std::vector<Reading>& readings, bool enabled = true) {
  SCOPED_TRACE(name);
  DrawScale scale;
  scale.SetEnabled(enabled);
  scale.Reset(0);
  for (const Reading& r : readings) {
    scale.OnLostPictures(r.ms, r.lost);
    EXPECT_EQ(scale.Step(), r.step) << "at " << r.ms << " ms with " << r.lost << " lost";
  }
}

TEST(DrawScale, StepsDownWhileLosingAndBackUpAfterACalmStretch) {
  // Losses as the file starts do not count.
  Follow("start", {{500, 3, 0}, {1000, 6, 0}, {2000, 6, 0}, {2500, 6, 0}});
  // One lost picture alone is chance; one in each of two readings is not.
  Follow("chance", {{2000, 0, 0}, {2500, 1, 0}, {3000, 1, 0}, {3500, 2, 0}, {4000, 2, 0}});
  Follow("steady", {{2000, 0, 0}, {2500, 1, 0}, {3000, 2, 1}});
  // Down a step at a time, a second apart, never below two thirds.
  Follow("down", {{2000, 0, 0}, {2500, 4, 1}, {3000, 8, 1}, {3500, 12, 2}, {4500, 16, 2}, {6000, 20, 2}});
  // Up a step after five seconds without a loss.
  Follow("up", {{2000, 0, 0}, {2500, 4, 1}, {5000, 4, 1}, {7000, 4, 1}, {7500, 4, 0}, {20000, 4, 0}});
  // A step up that brings the losses back asks for twice the calm the next time.
  Follow("relapse", {{2000, 0, 0}, {2500, 4, 1}, {7500, 4, 0}, {8000, 8, 1}, {13000, 8, 1}, {17500, 8, 1},
                     {18000, 8, 0}});
  // The count starts again with a new file: nothing is lost by it.
  Follow("new file", {{2000, 30, 0}, {2500, 0, 0}, {3000, 0, 0}});
  Follow("off", {{2000, 0, 0}, {2500, 40, 0}, {3500, 80, 0}}, false);
}

TEST(DrawScale, StepsAreWholeThreeQuartersAndTwoThirds) {
  EXPECT_FLOAT_EQ(DrawScale::ScaleOfStep(0), 1.0f);
  EXPECT_FLOAT_EQ(DrawScale::ScaleOfStep(1), 3.0f / 4.0f);
  EXPECT_FLOAT_EQ(DrawScale::ScaleOfStep(2), 2.0f / 3.0f);
  EXPECT_FLOAT_EQ(DrawScale::ScaleOfStep(7), 2.0f / 3.0f);
}

// The off-screen target draws into a framebuffer object of its own: the smaller
// picture goes back onto that one, scaled up to the rectangle asked for.
TEST(ReducedView, ScalesUpOntoTheFramebufferBoundBefore) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "needs an X display (the test command runs one)";
  constexpr int kWidth = 300, kHeight = 150;
  std::unique_ptr<RenderTarget> target = MakeOffscreenTarget(kWidth, kHeight);
  ASSERT_TRUE(target->Create());
  const GLenum glew = glewInit();
  ASSERT_TRUE(glew == GLEW_OK || glew == GLEW_ERROR_NO_GLX_DISPLAY);
  GLint own = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &own);
  glViewport(0, 0, kWidth, kHeight);
  glClearColor(0, 0, 1, 1);  // blue where the scaled picture must not reach
  glClear(GL_COLOR_BUFFER_BIT);

  ReducedView view;
  ASSERT_TRUE(view.Begin(200, 100));
  glViewport(0, 0, 200, 100);
  glClearColor(1, 0, 0, 1);  // red, with a green right half
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  glScissor(100, 0, 100, 100);
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  view.End(0, 0, 240, 150);  // the left 240 columns of the target

  GLint after = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &after);
  EXPECT_EQ(after, own);
  std::vector<std::uint8_t> rgba(4 * kWidth * kHeight);
  glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  auto at = [&](int x, int y) { return &rgba[4 * (y * kWidth + x)]; };
  const struct {
    int x, y, r, g, b;
  } probes[] = {{10, 10, 255, 0, 0},    {100, 140, 255, 0, 0}, {130, 75, 0, 255, 0},
                {235, 5, 0, 255, 0},    {245, 75, 0, 0, 255},  {299, 149, 0, 0, 255}};
  for (const auto& p : probes) {
    const std::uint8_t* c = at(p.x, p.y);
    EXPECT_EQ(c[0], p.r) << p.x << "," << p.y;
    EXPECT_EQ(c[1], p.g) << p.x << "," << p.y;
    EXPECT_EQ(c[2], p.b) << p.x << "," << p.y;
  }
  // A second frame of another size makes the picture again.
  EXPECT_TRUE(view.Begin(150, 75));
  view.End(0, 0, kWidth, kHeight);
  view.Release();
  target->Release();
}

}  // namespace
}  // namespace kv
