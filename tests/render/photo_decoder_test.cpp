// Photos decoded for display: the scale chosen for the texture limit and the memory
// budget, pictures at every scale against the full picture shrunk, and files that
// cannot be decoded.
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "render/photo/photo_decoder.h"
#include "support/large_photos.h"
#include "support/test_folder.h"
#include "tools/samplegen/sample_files.h"
#include "tools/samplegen/scene.h"

namespace kv {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
// A value no call returns: a result left unwritten fails the checks.
constexpr auto kNotSet = static_cast<PhotoDecodeResult>(-1);

double Psnr(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 0;
  double squared = 0;
  for (int y = 0; y < a.height(); ++y) {
    const QRgb* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const QRgb* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x)
      for (int shift : {0, 8, 16}) {
        const int d = static_cast<int>((p[x] >> shift) & 0xFF) - static_cast<int>((q[x] >> shift) & 0xFF);
        squared += d * d;
      }
  }
  const double mse = squared / (3.0 * a.width() * a.height());
  return 10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-9));
}

TEST(PhotoScale, LargestScaleThatFitsTheTextureLimitAndTheBudget) {
  struct Case {
    int width, height;
    std::size_t working;
    int maxSide;
    std::size_t budget;
    int expected;
  };
  const Case cases[] = {
      {11968, 5984, 0, 16384, kPhotoBudgetBytes, 1},  // 72 MP whole on a 16384 GL: about 273 MiB
      {11968, 5984, 0, 8192, kPhotoBudgetBytes, 2},   // 5984 x 2992
      {11968, 5984, 0, 4096, kPhotoBudgetBytes, 4},   // 2992 x 1496
      {11968, 5984, 0, 16384, 200 * kMiB, 2},         // the budget alone halves it
      {11968, 5984, 205 * kMiB, 16384, kPhotoBudgetBytes, 2},  // a progressive photo's coefficients count too
      {12000, 6000, 0, 0, kPhotoBudgetBytes, 1},      // no texture limit known
      {16384, 16384, 0, 16384, kPhotoBudgetBytes, 2},  // a side at the limit fits; 1 GiB does not
      {8193, 100, 0, 8192, kPhotoBudgetBytes, 2},     // ceil(8193 / 2) = 4097
      {65500, 65500, 0, 4096, kPhotoBudgetBytes, 0},  // 8188 a side even at 1/8
      {0, 100, 0, 16384, kPhotoBudgetBytes, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChoosePhotoScale(c.width, c.height, c.working, {c.maxSide, c.budget}), c.expected)
        << c.width << "x" << c.height << " limit " << c.maxSide;
}

TEST(PhotoDecoder, EveryScaleShowsTheFullPictureShrunk) {
  test::TestFolder folder;
  const std::string path = folder.Path() + "pano.jpg";
  ASSERT_EQ(samplegen::WritePanoramaPhoto(path, 1024, 512), "");
  PhotoDecodeResult result = kNotSet;
  const QImage full = DecodePhotoImage(path, {}, &result);
  ASSERT_EQ(result, PhotoDecodeResult::kOk);
  ASSERT_EQ(full.size(), QSize(1024, 512));
  // Qt's reader, through the same library, gives the same picture.
  EXPECT_GT(Psnr(full, QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32)), 45.0);
  for (int d : {2, 4, 8}) {
    const QImage scaled = DecodePhotoImage(path, {1024 / d, kPhotoBudgetBytes}, &result);
    ASSERT_EQ(result, PhotoDecodeResult::kOk) << d;
    ASSERT_EQ(scaled.size(), QSize(1024 / d, 512 / d)) << d;
    const QImage reference = full.scaled(scaled.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double psnr = Psnr(scaled, reference);
    std::printf("decoded at 1/%d against the full picture shrunk: PSNR %.1f dB\n", d, psnr);
    EXPECT_GT(psnr, 30.0) << d;
  }

  // Odd sizes round up at every scale; a limit that not even 1/8 meets refuses.
  ASSERT_EQ(samplegen::WritePanoramaPhoto(path, 1001, 501), "");
  struct Case {
    int maxSide, width, height;
  };
  for (const Case& c : {Case{1000, 501, 251}, Case{400, 251, 126}, Case{200, 126, 63}}) {
    EXPECT_EQ(DecodePhotoImage(path, {c.maxSide, kPhotoBudgetBytes}, &result).size(), QSize(c.width, c.height))
        << c.maxSide;
    EXPECT_EQ(result, PhotoDecodeResult::kOk);
  }
  EXPECT_TRUE(DecodePhotoImage(path, {100, kPhotoBudgetBytes}, &result).isNull());
  EXPECT_EQ(result, PhotoDecodeResult::kTooLarge) << "126 pixels at 1/8 exceed a limit of 100";

  // A grey photo comes out grey in all three colours.
  const QImage grey = full.convertToFormat(QImage::Format_Grayscale8);
  ASSERT_TRUE(grey.save(QString::fromStdString(path), "JPEG", 95));
  const QImage decodedGrey = DecodePhotoImage(path, {512, kPhotoBudgetBytes}, &result);
  ASSERT_EQ(result, PhotoDecodeResult::kOk);
  ASSERT_EQ(decodedGrey.size(), QSize(512, 256));
  EXPECT_GT(Psnr(decodedGrey, grey.convertToFormat(QImage::Format_RGB32)
                                  .scaled(512, 256, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)),
            30.0);
}

TEST(PhotoDecoder, LargeCameraPhotoFitsATextureLimitOf8192AtHalfSize) {
  test::TestFolder folder;
  const std::string path = folder.Path() + "camera.jpg";
  ASSERT_EQ(test::WriteLargeCameraPhoto(path), "");
  struct Case {
    int maxSide, width, height, denominator;
  };
  for (const Case& c : {Case{16384, 11968, 5984, 1}, Case{8192, 5984, 2992, 2}, Case{4096, 2992, 1496, 4}}) {
    PhotoDecoder decoder;
    ASSERT_EQ(decoder.Open(path, {c.maxSide, kPhotoBudgetBytes}), PhotoDecodeResult::kOk);
    EXPECT_TRUE(decoder.IsJpeg());
    EXPECT_EQ(decoder.StoredWidth(), 11968);
    EXPECT_EQ(decoder.Width(), c.width) << c.maxSide;
    EXPECT_EQ(decoder.Height(), c.height) << c.maxSide;
    EXPECT_EQ(decoder.Denominator(), c.denominator) << c.maxSide;
  }
  // When the texture cannot be had, the next scale down; once rows were read, none.
  PhotoDecoder decoder;
  ASSERT_EQ(decoder.Open(path, {8192, kPhotoBudgetBytes}), PhotoDecodeResult::kOk);
  ASSERT_TRUE(decoder.ReduceScale());
  EXPECT_EQ(decoder.Width(), 2992);
  std::vector<std::uint8_t> rows(2992 * 4 * 8);
  int got = 0;
  ASSERT_EQ(decoder.ReadRows(rows.data(), 2992 * 4, 8, &got), PhotoDecodeResult::kOk);
  EXPECT_EQ(got, 8);
  EXPECT_FALSE(decoder.ReduceScale());
}

TEST(PhotoDecoder, DamagedOrForeignFilesAreUnreadableOtherPicturesGoThroughQt) {
  test::TestFolder folder;
  const std::string f = folder.Path();
  ASSERT_EQ(samplegen::WritePanoramaPhoto(f + "good.jpg", 800, 400), "");
  std::ifstream in(f + "good.jpg", std::ios::binary);
  const std::string jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string corrupt = jpeg;
  for (size_t i = corrupt.size() / 2; i < corrupt.size() / 2 + 64; ++i) corrupt[i] = static_cast<char>(0xFF);
  std::string noise(20000, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
  ASSERT_TRUE(test::WriteFile(f + "corrupt.jpg", corrupt));
  ASSERT_TRUE(test::WriteFile(f + "noise.jpg", noise));
  ASSERT_TRUE(test::WriteFile(f + "header.jpg", jpeg.substr(0, 700)));
  ASSERT_TRUE(test::WriteFile(f + "soi.jpg", jpeg.substr(0, 3)));
  ASSERT_TRUE(test::WriteFile(f + "empty.jpg", ""));
  ASSERT_TRUE(test::WriteTruncatedCopy(f + "good.jpg", f + "cut.jpg", 0.6));
  for (const char* name : {"corrupt.jpg", "noise.jpg", "header.jpg", "soi.jpg", "empty.jpg", "cut.jpg", "missing.jpg"}) {
    PhotoDecodeResult result = kNotSet;
    EXPECT_TRUE(DecodePhotoImage(f + name, {}, &result).isNull()) << name;
    EXPECT_EQ(result, PhotoDecodeResult::kUnreadable) << name;
  }
  // A BMP, and a PNG under a JPEG name, are read by Qt and shrunk to the same sizes.
  const QImage scene = samplegen::DrawEquirectScene(800, 400);
  ASSERT_TRUE(scene.save(QString::fromStdString(f + "scene.bmp")));
  ASSERT_TRUE(scene.save(QString::fromStdString(f + "png.jpg"), "PNG"));
  for (const char* name : {"scene.bmp", "png.jpg"}) {
    PhotoDecoder decoder;
    ASSERT_EQ(decoder.Open(f + name, {300, kPhotoBudgetBytes}), PhotoDecodeResult::kOk) << name;
    EXPECT_FALSE(decoder.IsJpeg());
    PhotoDecodeResult result = kNotSet;
    const QImage image = DecodePhotoImage(f + name, {300, kPhotoBudgetBytes}, &result);
    ASSERT_EQ(result, PhotoDecodeResult::kOk) << name;
    ASSERT_EQ(image.size(), QSize(200, 100)) << name;
    EXPECT_GT(Psnr(image, scene.scaled(200, 100, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)), 35.0) << name;
  }
}

}  // namespace
}  // namespace kv
