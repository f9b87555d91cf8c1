/*
 * Checks how the GL probe turns a version string into a major number, and how the probe and
 * GLContext behave with and without an X display. The parsing cases need no display. The other
 * tests either skip when DISPLAY is unset, or clear it themselves and put it back. The window test
 * makes a real X window, creates a context on it and draws one frame, then checks that an id
 * naming no window fails without ending the process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "render/context/gl_context.h"

// Last: Xlib's macros must not meet GoogleTest's names.
#include <X11/Xlib.h>

namespace kv {
namespace {

TEST(GLProbe, MajorVersionIsTheFirstCharacterOfTheVersionString) {
  struct Case {
    const char* version;
    int major;
  };
  // The first character decides: a string that starts with no digit, an empty string and null all
  // give 0.
  const Case cases[] = {
      {"4.5.0 NVIDIA 535.1", 4},
      {"2.1 Mesa 22.3.6", 2},
      {"1.1.0", 1},
      {"4.5 (Compatibility Profile) Mesa 22.3.6", 4},
      {"OpenGL ES 3.2", 0},
      {"", 0},
      {nullptr, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(GLMajorFromVersionString(c.version), c.major) << (c.version ? c.version : "null");
}

bool HaveDisplay() {
  const char* d = std::getenv("DISPLAY");
  return d && *d;
}

TEST(GLProbe, WithoutADisplayTheProbeAnswersZero) {
  const char* old = std::getenv("DISPLAY");
  std::string saved = old ? old : "";
  // EXPECT rather than ASSERT keeps the restore of DISPLAY reachable, so later tests still see a
  // display.
  unsetenv("DISPLAY");
  EXPECT_EQ(ProbeGLMajorVersion(0), 0);
  GLContext context;
  EXPECT_FALSE(context.CreateGLContext(0));
  EXPECT_FALSE(context.IsReady());
  context.ReleaseGLContext();  // harmless when nothing was made
  if (old) setenv("DISPLAY", saved.c_str(), 1);
}

TEST(GLProbe, SoftwareOpenGLOffersVersionTwoOrMore) {
  if (!HaveDisplay()) GTEST_SKIP() << "needs an X display (the test command runs one)";
  EXPECT_GE(ProbeGLMajorVersion(0), 2);
}

TEST(GLProbe, ContextOnAWindowDrawsAndReleasesCleanly) {
  if (!HaveDisplay()) GTEST_SKIP() << "needs an X display";
  Display* dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  Window window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 64, 64, 0, 0, 0);
  // XSync makes the server create the window before its id is handed to the probe.
  XSync(dpy, False);
  EXPECT_GE(ProbeGLMajorVersion(window), 2);
  {
    // The inner scope destroys the context while its window still exists.
    GLContext context;
    ASSERT_TRUE(context.CreateGLContext(window));
    EXPECT_TRUE(context.IsReady());
    context.SwapBuffers();
    context.DoneCurrent();
    EXPECT_TRUE(context.MakeCurrent());
  }
  // A window that does not exist gives a failure, not an X error that ends the process.
  GLContext bad;
  EXPECT_FALSE(bad.CreateGLContext(0x7FFFFFF));
  XDestroyWindow(dpy, window);
  XCloseDisplay(dpy);
}

}  // namespace
}  // namespace kv
