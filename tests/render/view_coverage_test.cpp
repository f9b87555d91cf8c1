#include "render/models/view_coverage.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "render/models/matrix_math.h"

namespace kv {

// The renderer's sphere views: a square viewport as wide as the window (its middle
// part visible in a wide window), the eye on the z axis looking at the centre, the
// sphere turned by yaw and pitch.
TEST(ViewCoverage, TheWindowLiesOnTheSphereOnlyWhenNoCornerSeesPastIt) {
  struct Case {
    float eyeZ, fov;
    int windowWidth, windowHeight;
    bool fills;
  };
  const Case cases[] = {
      {-0.5f, 90, 800, 600, true},    // from inside, always
      {-1.3f, 90, 384, 384, false},   // a square window sees the outline (corners at 54.7 degrees, the edge at 50.3)
      {-1.3f, 90, 1024, 512, true},   // a wide one shows the middle half: corners at 48.2 degrees
      {-1.3f, 120, 1024, 512, false},
      {-3.0f, 60, 1024, 512, false},  // the whole ball in view
  };
  for (const Case& c : cases) {
    for (float yaw : {0.0f, 37.0f}) {
      Mat4 projection, modelView, rotation;
      SetIdentityM(projection);
      PerspectiveM(projection, c.fov, 1.0f, 0.1f, 100);
      SetIdentityM(modelView);
      SetLookAtM(modelView, 0, 0, c.eyeZ, 0, 0, 0, 0, 1, 0);
      SetRotateM(rotation, 20, 1, 0, 0);
      MultiplyMM(modelView, modelView, rotation);
      SetRotateM(rotation, yaw, 0, 1, 0);
      MultiplyMM(modelView, modelView, rotation);
      const int side = std::max(c.windowWidth, c.windowHeight);
      const int viewport[4] = {(c.windowWidth - side) / 2, (c.windowHeight - side) / 2, side, side};
      EXPECT_EQ(SphereFillsWindow(projection, modelView, viewport, c.windowWidth, c.windowHeight, 1.0f), c.fills)
          << "eye " << c.eyeZ << ", fov " << c.fov << ", " << c.windowWidth << "x" << c.windowHeight << ", yaw " << yaw;
    }
  }
}

}  // namespace kv
