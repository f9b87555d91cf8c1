/*
 * Checks the rescale_csconvert entry of the companion library, looked up at run time, which scales
 * a BGRA picture to another size and writes it as I420: a full-size Y plane followed by
 * quarter-size U and V planes. Each test loads the function again, builds a BGRA source with
 * SolidBgra and reads chosen output bytes to check studio-range colours, which side of the picture
 * each part lands on, and the -1 returned for bad arguments.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using RescaleFn = int (*)(const unsigned char*, unsigned char*, int, int, int, int, int, int);
constexpr int kBgra = 2;

// The companion library is opened by name at run time, as the player does.
RescaleFn LoadRescale() {
  const char* dir = std::getenv("KV_BIN_DIR");
  std::string path = std::string(dir ? dir : ".") + "/libconvert.so";
  void* lib = dlopen(path.c_str(), RTLD_NOW);
  // A missing library or symbol gives null, which each test's ASSERT_NE turns into a failure
  // rather than a crash.
  return lib ? reinterpret_cast<RescaleFn>(dlsym(lib, "rescale_csconvert")) : nullptr;
}

// Bytes are stored in B, G, R, A order with alpha 0, the layout that kBgra selects.
std::vector<unsigned char> SolidBgra(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = b;
    px[i + 1] = g;
    px[i + 2] = r;
    px[i + 3] = 0;
  }
  return px;
}

TEST(RescaleCsconvert, ConvertsColoursToI420WithStudioRange) {
  RescaleFn rescale = LoadRescale();
  ASSERT_NE(rescale, nullptr);
  struct Case {
    uint8_t r, g, b;
    int y, u, v;
  };
  const Case cases[] = {
      {255, 255, 255, 235, 128, 128},
      {0, 0, 0, 16, 128, 128},
      {255, 0, 0, 81, 90, 240},
      {0, 0, 255, 41, 240, 110},
  };
  const int w = 1920, h = 960;
  for (const Case& c : cases) {
    auto src = SolidBgra(64, 32, c.r, c.g, c.b);
    // I420 holds w*h luma bytes plus two quarter-size chroma planes, so 1920x960 needs 1843200 +
    // 921600 = 2764800 bytes.
    const size_t bytes = static_cast<size_t>(w) * h * 3 / 2;
    // Sixteen guard bytes of 0xA5 after the picture show any write past its end.
    std::vector<unsigned char> dst(bytes + 16, 0xA5);
    ASSERT_EQ(rescale(src.data(), dst.data(), 64, 32, kBgra, w, h, 0), 0);
    // These are the first and last luma bytes, the first U byte just after the Y plane, and the
    // last V byte at the end of the picture.
    EXPECT_NEAR(dst[0], c.y, 2);
    EXPECT_NEAR(dst[static_cast<size_t>(w) * h - 1], c.y, 2);
    EXPECT_NEAR(dst[static_cast<size_t>(w) * h], c.u, 2);
    EXPECT_NEAR(dst[bytes - 1], c.v, 2);
    for (size_t i = bytes; i < dst.size(); ++i) ASSERT_EQ(dst[i], 0xA5) << "wrote past the picture";
  }
}

TEST(RescaleCsconvert, KeepsLeftAndRightAndTopAndBottom) {
  RescaleFn rescale = LoadRescale();
  ASSERT_NE(rescale, nullptr);
  // Top half: left red, right blue; bottom half white.
  const int w = 40, h = 20;
  auto src = SolidBgra(w, h, 255, 0, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* p = &src[(static_cast<size_t>(y) * w + x) * 4];
      // In BGRA the first byte is blue, so 255 there with green and red at 0 makes the top-right
      // quarter blue.
      if (y >= h / 2) p[0] = p[1] = p[2] = 255;
      else if (x >= w / 2) p[0] = 255, p[1] = 0, p[2] = 0;
    }
  std::vector<unsigned char> dst(8 * 4 * 3 / 2);
  // When 40x20 is scaled to 8x4, dst[7] is the last luma byte of the top row and dst[24] starts
  // row 3, the bottom row.
  ASSERT_EQ(rescale(src.data(), dst.data(), w, h, kBgra, 8, 4, 0), 0);
  EXPECT_NEAR(dst[0], 81, 4);           // top-left red
  EXPECT_NEAR(dst[7], 41, 4);           // top-right blue
  EXPECT_NEAR(dst[3 * 8 + 0], 235, 4);  // bottom row white
}

TEST(RescaleCsconvert, RefusesBadArguments) {
  RescaleFn rescale = LoadRescale();
  ASSERT_NE(rescale, nullptr);
  auto src = SolidBgra(4, 4, 1, 2, 3);
  std::vector<unsigned char> dst(4 * 4 * 3 / 2);
  // Null buffers, a zero source width, a negative output height and an unknown format code each
  // return -1.
  EXPECT_EQ(rescale(nullptr, dst.data(), 4, 4, kBgra, 4, 4, 0), -1);
  EXPECT_EQ(rescale(src.data(), nullptr, 4, 4, kBgra, 4, 4, 0), -1);
  EXPECT_EQ(rescale(src.data(), dst.data(), 0, 4, kBgra, 4, 4, 0), -1);
  EXPECT_EQ(rescale(src.data(), dst.data(), 4, 4, kBgra, 4, -4, 0), -1);
  EXPECT_EQ(rescale(src.data(), dst.data(), 4, 4, 7, 4, 4, 0), -1);
}

}  // namespace
