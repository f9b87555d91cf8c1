// The stitcher's JPEG codec: the writer's tables and segments, the strip decoder,
// and damaged data.
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "calib/jpeg_codec.h"
#include "calib/panorama_metadata.h"
#include "calib/stitch_fixtures.h"
#include "support/test_folder.h"

namespace kv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// An I420 picture with smooth gradients and some texture, of any size.
OwnedYuvImage TestPicture(int width, int height) {
  OwnedYuvImage image;
  image.Allocate(width, height, ChromaLayout::I420);
  const YuvPlanes& p = image.Planes();
  // Luma ramps from 40 across the width, plus 20 on alternate 4 by 4 cells. At width 64, x = 4, y
  // = 0 gives 40 + 600 / 64 + 20 = 69. The two chroma planes hold 120 and 140 plus a vertical ramp
  // under 30, so no value exceeds 255.
  for (int i = 0; i < 3; ++i)
    for (int y = 0; y < p.height[i]; ++y)
      for (int x = 0; x < p.width[i]; ++x)
        p.plane[i][static_cast<size_t>(y) * p.stride[i] + x] = static_cast<std::uint8_t>(
            i == 0 ? 40 + (x * 150) / p.width[0] + ((x / 4 + y / 4) % 2) * 20 : 100 + i * 20 + (y * 30) / p.height[i]);
  return image;
}

Bytes WriteToMemory(const YuvPlanes& picture, int quality, JpegCode* code) {
  char* data = nullptr;
  size_t size = 0;
  // open_memstream grows its own buffer, and data and size are final only after fclose. That is
  // why the copy comes after the close, and the buffer is then freed.
  std::FILE* f = open_memstream(&data, &size);
  *code = WriteI420Jpeg(f, picture, quality);
  std::fclose(f);
  Bytes out(data, data + size);
  std::free(data);
  return out;
}

// Decodes the bytes strip by strip into an I420 picture of the photo's even size.
JpegCode DecodeAll(const Bytes& jpeg, OwnedYuvImage* image, std::vector<int>* strips) {
  std::FILE* f = fmemopen(const_cast<std::uint8_t*>(jpeg.data()), jpeg.size(), "rb");
  if (!f) {
    ADD_FAILURE() << "fmemopen failed";
    return JpegCode::kCorrupt;
  }
  JpegStripDecoder decoder;
  JpegCode r = decoder.Open(f);
  if (r == JpegCode::kOk) {
    // The picture is rounded up to even sides so that the I420 chroma planes cover every pixel: a
    // 37 by 23 photo gets a 38 by 24 buffer.
    image->Allocate(decoder.Width() + decoder.Width() % 2, decoder.Height() + decoder.Height() % 2, ChromaLayout::I420);
    r = decoder.Start();
  }
  while (r == JpegCode::kOk) {
    int rows = 0;
    r = decoder.ReadStrip(image->Planes(), &rows);
    // A strip of 0 rows marks the end, with r still kOk. strips records each strip's row count.
    if (rows == 0) break;
    if (strips) strips->push_back(rows);
  }
  std::fclose(f);
  return r;
}

double PlanePsnr(const YuvPlanes& a, const YuvPlanes& b, int plane, int width, int height) {
  double sum = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double d = a.plane[plane][static_cast<size_t>(y) * a.stride[plane] + x] -
                       b.plane[plane][static_cast<size_t>(y) * b.stride[plane] + x];
      sum += d * d;
    }
  const double mse = sum / (static_cast<double>(width) * height);
  // An exact match has mse 0 and is given 99 dB instead of dividing by zero. An mse of 1 gives 10
  // log10(65025), about 48.1 dB.
  return mse <= 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(JpegCodec, QuantisationTablesFollowTheQualityRule) {
  // The expected values fit scaling by 200 - 2q percent above quality 50, with rounding and a
  // floor of 1. At 90 the factor is 20%, so 16 becomes 3 and 99 becomes 20; at 99 it is 2%, giving
  // 1 and 2. Low qualities clamp luma at 255, quality 0 gives the same chroma as 10, and 150 acts
  // as 100.
  struct Case {
    int quality;
    int luma0, luma63, chroma0, chroma63;
  };
  // Annex K: luma starts 16 and ends 99, chroma starts 17 and ends 99.
  for (const Case& c : {Case{50, 16, 99, 17, 99}, Case{100, 1, 1, 1, 1}, Case{90, 3, 20, 3, 20},
                        Case{99, 1, 2, 1, 2}, Case{10, 80, 255, 41, 238}, Case{0, 255, 255, 41, 238},
                        Case{150, 1, 1, 1, 1}}) {
    std::uint16_t luma[64], chroma[64];
    JpegQuantTables(c.quality, luma, chroma);
    EXPECT_EQ(luma[0], c.luma0) << c.quality;
    EXPECT_EQ(luma[63], c.luma63) << c.quality;
    EXPECT_EQ(chroma[0], c.chroma0) << c.quality;
    EXPECT_EQ(chroma[63], c.chroma63) << c.quality;
  }
}

TEST(JpegCodec, WriterPutsTheXmpAfterJfifAndTheTablesBeforeTheFrame) {
  OwnedYuvImage picture = TestPicture(64, 48);
  JpegCode code = JpegCode::kWriteFailed;
  const Bytes jpeg = WriteToMemory(picture.Planes(), 90, &code);
  ASSERT_EQ(code, JpegCode::kOk);
  const std::vector<test::Segment> segments = test::JpegSegments(jpeg);
  std::vector<int> markers;
  for (const test::Segment& s : segments) markers.push_back(s.marker);
  // The order the writer must keep: SOI, JFIF APP0, the panorama XMP, DQT, DHT, SOF0, then the
  // scan. EOI is checked separately at the very end.
  EXPECT_EQ(markers, (std::vector<int>{0xD8, 0xE0, 0xE1, 0xDB, 0xC4, 0xC0, 0xDA}));
  ASSERT_GE(segments.size(), 4u);
  // offset + 4 skips the marker and the length, and comparing 5 bytes includes the NUL after JFIF.
  EXPECT_EQ(std::memcmp(jpeg.data() + segments[1].offset + 4, "JFIF", 5), 0);
  const std::vector<std::uint8_t>& xmp = PanoramaXmpSegment();
  ASSERT_GE(jpeg.size(), segments[2].offset + xmp.size());
  EXPECT_TRUE(std::equal(xmp.begin(), xmp.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(segments[2].offset)));
  // The DQT holds the quality's tables, in zig-zag order (the first and last
  // entries are the same in both orders).
  std::uint16_t luma[64], chroma[64];
  JpegQuantTables(90, luma, chroma);
  // Past the marker and length come one byte of table number and precision, then 64 one-byte
  // entries, then the next table's number byte at +65.
  const std::size_t dqt = segments[3].offset + 4;
  EXPECT_EQ(jpeg[dqt], 0);
  EXPECT_EQ(jpeg[dqt + 1], luma[0]);
  EXPECT_EQ(jpeg[dqt + 64], luma[63]);
  EXPECT_EQ(jpeg[dqt + 65], 1);
  EXPECT_EQ(jpeg[dqt + 66], chroma[0]);
  EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
  EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);

  test::TestFolder folder;
  const std::string path = folder.Path() + "written.jpg";
  ASSERT_TRUE(samplegen::WriteFile(path, jpeg));
  // The finished file is recognised as a panorama by the reader and decodes in Qt at its own size.
  EXPECT_EQ(IsPanoramaJpeg(path.c_str()), 1);
  const QImage read(QString::fromStdString(path));
  EXPECT_EQ(read.size(), QSize(64, 48));
}

TEST(JpegCodec, StripsRoundTripOddSizesAndEveryQuality) {
  struct Case {
    int width, height, quality;
    double minPsnr;
  };
  // The 1 by 1 and 130 by 33 cases test the edges: 33 rows come as strips of 16, 16 and 1. Each
  // minimum PSNR fits its case's quality.
  for (const Case& c : {Case{37, 23, 100, 45}, Case{64, 48, 90, 33}, Case{1, 1, 100, 40}, Case{130, 33, 99, 40}}) {
    OwnedYuvImage picture = TestPicture(c.width, c.height);
    JpegCode code = JpegCode::kWriteFailed;
    const Bytes jpeg = WriteToMemory(picture.Planes(), c.quality, &code);
    ASSERT_EQ(code, JpegCode::kOk) << c.width;
    OwnedYuvImage decoded;
    std::vector<int> strips;
    ASSERT_EQ(DecodeAll(jpeg, &decoded, &strips), JpegCode::kOk) << c.width;
    // Strips of 16 rows, the last one shorter.
    int total = 0;
    for (size_t i = 0; i < strips.size(); ++i) {
      // Every strip but the last must hold 16 rows, so 23 rows come as 16 and 7.
      if (i + 1 < strips.size()) {
        EXPECT_EQ(strips[i], 16);
      }
      total += strips[i];
    }
    EXPECT_EQ(total, c.height);
    EXPECT_GT(PlanePsnr(picture.Planes(), decoded.Planes(), 0, c.width, c.height), c.minPsnr) << c.width;
    // Chroma is compared over the rounded-up half size, 19 by 12 for a 37 by 23 picture.
    EXPECT_GT(PlanePsnr(picture.Planes(), decoded.Planes(), 1, (c.width + 1) / 2, (c.height + 1) / 2), c.minPsnr)
        << c.width;
  }
}

TEST(JpegCodec, DecoderTellsTheSamplingAndRefusesDamagedData) {
  const QImage image = samplegen::DrawEquirectScene(96, 48);
  struct Sampling {
    test::JpegOptions options;
    JpegSampling expected;
  };
  test::JpegOptions s420, s422, s444, s440, grey, cmyk;
  s422.lumaV = 1;
  s444.lumaH = s444.lumaV = 1;
  s440.lumaH = 1;
  grey.space = JCS_GRAYSCALE;
  cmyk.space = JCS_CMYK;
  // The default options give 4:2:0. The 4:4:0 layout, greyscale and CMYK have no matching sampling
  // and report Other.
  for (const Sampling& c : {Sampling{s420, JpegSampling::Yuv420}, Sampling{s422, JpegSampling::Yuv422},
                            Sampling{s444, JpegSampling::Yuv444}, Sampling{s440, JpegSampling::Other},
                            Sampling{grey, JpegSampling::Other}, Sampling{cmyk, JpegSampling::Other}}) {
    const Bytes jpeg = test::EncodeWithLibjpeg(image, c.options);
    std::FILE* f = fmemopen(const_cast<std::uint8_t*>(jpeg.data()), jpeg.size(), "rb");
    JpegStripDecoder decoder;
    EXPECT_EQ(decoder.Open(f), JpegCode::kOk);
    EXPECT_EQ(decoder.Sampling(), c.expected) << c.options.lumaH << c.options.lumaV << c.options.space;
    std::fclose(f);
  }

  const Bytes good = test::EncodeWithLibjpeg(image, s420);
  Bytes flipped = good;
  // Every seventh byte of the second half is flipped, stopping two bytes short so the EOI marker
  // stays.
  for (size_t i = flipped.size() / 2; i < flipped.size() - 2; i += 7) flipped[i] ^= 0x5A;
  // Keeps everything before the last segment found, which drops the scan.
  Bytes noScan(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(test::JpegSegments(good).back().offset));
  struct Damage {
    const char* what;
    Bytes bytes;
  };
  for (const Damage& d : {Damage{"cut in the scan", Bytes(good.begin(), good.begin() + good.size() * 2 / 3)},
                          Damage{"cut before the scan", noScan}, Damage{"bits flipped", flipped},
                          Damage{"not a JPEG", Bytes(500, 0x42)}, Damage{"two bytes", Bytes{0xFF, 0xD8}}}) {
    OwnedYuvImage decoded;
    const JpegCode r = DecodeAll(d.bytes, &decoded, nullptr);
    // For these damages either code is accepted; the cut in the scan is pinned to kTruncated just
    // below.
    EXPECT_TRUE(r == JpegCode::kCorrupt || r == JpegCode::kTruncated) << d.what << ": " << ToCode(r);
  }
  OwnedYuvImage decoded;
  EXPECT_EQ(DecodeAll(Bytes(good.begin(), good.begin() + good.size() * 2 / 3), &decoded, nullptr),
            JpegCode::kTruncated);

  // A valid progressive stream of 380 scans is more than any camera writes: refused,
  // so that such streams cannot keep the decoder busy.
  test::JpegOptions many;
  many.manyScans = true;
  EXPECT_EQ(DecodeAll(test::EncodeWithLibjpeg(image, many), &decoded, nullptr), JpegCode::kCorrupt);
  test::JpegOptions progressive;
  progressive.progressive = true;
  // A progressive stream with an ordinary number of scans decodes, so only the count of scans is
  // refused.
  EXPECT_EQ(DecodeAll(test::EncodeWithLibjpeg(image, progressive), &decoded, nullptr), JpegCode::kOk);
}

}  // namespace
}  // namespace kv
