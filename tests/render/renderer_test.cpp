#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <fstream>
#include <memory>
#include <vector>

#include "calib/calibration.h"
#include "playback/engine/frame_delivery.h"
#include "playback/engine/media_engine.h"
#include "render/gl/opengl_render.h"
#include "render/gl/render_faults.h"
#include "render/view_reference.h"
#include "support/large_photos.h"
#include "support/run_program.h"
#include "support/test_folder.h"
#include "tools/samplegen/sample_files.h"
#include "tools/samplegen/scene.h"
#include "tools/samplegen/video_encoder.h"

namespace kv {
namespace {

constexpr double kPi = 3.14159265358979323846;

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

std::unique_ptr<COpenglRender> Offscreen(int w, int h) {
  return std::make_unique<COpenglRender>(MakeOffscreenTarget(w, h), kNoWindow, w, h);
}

TEST(Renderer, ViewportsOfTheModes) {
  struct Case {
    int mode;
    bool flipped;
    int w, h;
    int expected[4];
    int pictureW = 0, pictureH = 0;
  };
  const Case cases[] = {
      {kViewSphere, false, 800, 450, {0, -175, 800, 800}},
      {kViewSphere, false, 450, 800, {-175, 0, 800, 800}},
      {kViewIndome, false, 800, 450, {0, -450, 800, 900}},
      {kViewIndome, true, 800, 450, {0, 0, 800, 900}},
      {kViewLayer, false, 600, 600, {0, 0, 600, 600}},
      // 2D keeps the picture's aspect: bars at the sides or above and below.
      {kView2D, false, 1000, 500, {166, 0, 667, 500}, 400, 300},
      {kView2D, false, 1000, 500, {0, 125, 1000, 250}, 4000, 1000},
      {kView2D, false, 1000, 500, {0, 0, 1000, 500}, 3840, 1920},
  };
  for (const Case& c : cases) {
    int v[4];
    COpenglRender::ViewportFor(c.mode, c.flipped, c.w, c.h, v, c.pictureW, c.pictureH);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i], c.expected[i]) << c.mode << " " << c.w << "x" << c.h;
  }
}

// An equirectangular picture of 8 longitude bands of 45 degrees, the northern
// hemisphere bright and the southern dark.
QColor BandColour(int band, bool north) {
  static const QRgb colours[8] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0xFF8000, 0x8000FF};
  QColor c(colours[band]);
  return north ? c : c.darker(250);
}

std::string WriteBandPicture(const std::string& path) {
  QImage image(720, 360, QImage::Format_RGB32);
  for (int y = 0; y < 360; ++y)
    for (int x = 0; x < 720; ++x) image.setPixelColor(x, y, BandColour(x / 90, y < 180));
  image.save(QString::fromStdString(path));
  return path;
}

QImage Draw(COpenglRender& r, const std::string& snapshot) {
  r.RequestSnapshot(snapshot);
  r.RenderFrame(nullptr);
  return QImage(QString::fromStdString(snapshot)).convertToFormat(QImage::Format_RGB32);
}

TEST(Renderer, EquirectangularPictureInEveryModeMatchesTheModelGeometry) {
  test::TestFolder folder;
  const std::string picture = WriteBandPicture(folder.Path() + "bands.png");
  const int size = 256;
  for (int mode : {kViewSphere, kViewTile, kViewPlanet}) {
    auto r = Offscreen(size, size);
    ASSERT_GE(r->GLMajorVersion(), 2);
    r->SetSourceLayout(kLayoutEquirect, nullptr, nullptr, 720, 360);
    ASSERT_EQ(r->InitShaders(), InitShadersResult::kReady);
    ASSERT_EQ(r->LoadImageFile(picture), LoadImageResult::kLoaded);
    r->SetViewMode(mode);
    r->AimView(mode, ViewAim{false, 30.0f, {}, {}, {}});  // away from the band edges of the home view
    const QImage shot = Draw(*r, folder.Path() + "shot.png");
    ASSERT_EQ(shot.width(), size);
    int compared = 0, matched = 0;
    for (int py = 8; py < size; py += 16) {
      for (int px = 8; px < size; px += 16) {
        double p[3];
        if (!test::SpherePointAt(r->Projection(), r->ModelView(), r->Viewport(), size, px, py, 0.9, p)) continue;
        // The equirectangular sphere: axis y, azimuth phi from +x towards +z, u = (phi + 90) / 360.
        const double theta = std::acos(std::clamp(p[1] / 0.9, -1.0, 1.0));
        double u = (std::atan2(p[2], p[0]) + kPi / 2) / (2 * kPi);
        u -= std::floor(u);
        const double v = theta / kPi;
        const double bandPos = u * 8;
        if (std::fabs(bandPos - std::round(bandPos)) < 0.05 || std::fabs(v - 0.5) < 0.02) continue;
        const QColor want = BandColour(static_cast<int>(bandPos) % 8, v < 0.5);
        const QColor got = shot.pixelColor(px, py);
        ++compared;
        if (std::abs(got.red() - want.red()) < 12 && std::abs(got.green() - want.green()) < 12 &&
            std::abs(got.blue() - want.blue()) < 12)
          ++matched;
      }
    }
    EXPECT_GT(compared, 40) << "mode " << mode;
    EXPECT_GE(matched, compared * 97 / 100) << "mode " << mode << ": " << matched << " of " << compared;
  }
}

// View requests change nothing until the next draw, which applies what waits: a
// drag scaled by the view's diagonal (a newer one replacing one not drawn yet), wheel
// steps within the mode's limits, the way home and turning the picture over.
TEST(Renderer, ViewRequestsApplyAtTheNextDraw) {
  test::TestFolder folder;
  const std::string picture = WriteBandPicture(folder.Path() + "bands.png");
  const int size = 200;
  auto r = Offscreen(size, size);
  ASSERT_GE(r->GLMajorVersion(), 2);
  r->SetSourceLayout(kLayoutEquirect, nullptr, nullptr, 720, 360);  // the sphere: fov 65 to 126, home 126
  ASSERT_EQ(r->InitShaders(), InitShadersResult::kReady);
  ASSERT_EQ(r->LoadImageFile(picture), LoadImageResult::kLoaded);
  r->SetViewMode(kViewSphere);
  r->RenderFrame(nullptr);
  const CShapeModel* sphere = r->CurrentModel();
  ASSERT_EQ(sphere, r->Model(kViewSphere));
  const ViewState home = sphere->View();
  ASSERT_EQ(home.fov, 126);
  const float half = static_cast<float>(std::sqrt(2.0 * size * size)) * 0.5f;

  r->PostViewRequest(ViewRequest::Drag(50, 0));
  r->PostViewRequest(ViewRequest::Drag(20, 10));
  r->PostViewRequest(ViewRequest::Zoom(-1));
  EXPECT_EQ(sphere->View().yaw, home.yaw) << "nothing moves before the draw";
  EXPECT_EQ(sphere->View().fov, home.fov);
  EXPECT_TRUE(r->PendingRedraw().navigationPending);
  r->RenderFrame(nullptr);
  EXPECT_FALSE(r->PendingRedraw().navigationPending);
  EXPECT_FLOAT_EQ(sphere->View().yaw, home.yaw + 20 * 60 / half) << "the newer drag replaced the older";
  EXPECT_EQ(sphere->View().pitch, std::trunc(10 * 60 / half)) << "the sphere keeps whole degrees of pitch";
  EXPECT_EQ(sphere->View().fov, 116);

  // A drag made on a view of another size is scaled by that view's diagonal (500).
  const float yaw = sphere->View().yaw;
  ViewRequest drag = ViewRequest::Drag(100, 0);
  drag.viewWidth = 400, drag.viewHeight = 300;
  r->PostViewRequest(drag);
  r->RenderFrame(nullptr);
  EXPECT_FLOAT_EQ(sphere->View().yaw, yaw + 100 * 60 / 250.0f);

  for (int step = 0; step < 7; ++step) {
    r->PostViewRequest(ViewRequest::Zoom(-1));
    r->RenderFrame(nullptr);
  }
  EXPECT_EQ(sphere->View().fov, 65) << "zooming in stops at the mode's limit";

  // Roll steps add up (a held key, a roll drag) and wrap the short way round.
  r->PostViewRequest(ViewRequest::Roll(100));
  r->PostViewRequest(ViewRequest::Roll(100));
  EXPECT_TRUE(r->PendingRedraw().navigationPending);
  r->RenderFrame(nullptr);
  EXPECT_FLOAT_EQ(sphere->View().roll, -160);

  r->PostViewRequest(ViewRequest::Reset());
  r->PostViewRequest(ViewRequest::Roll(5));  // after the way home was asked: dropped
  r->RenderFrame(nullptr);
  EXPECT_EQ(sphere->View().yaw, home.yaw);
  EXPECT_EQ(sphere->View().pitch, home.pitch);
  EXPECT_EQ(sphere->View().fov, home.fov);
  EXPECT_EQ(sphere->View().roll, 0) << "the home view has no roll";

  r->SetFlipped(1);
  EXPECT_TRUE(r->Flipped()) << "the flag is the one asked for";
  EXPECT_EQ(sphere->View().pitch, home.pitch);
  EXPECT_TRUE(r->PendingRedraw().viewChanged);
  r->RenderFrame(nullptr);
  EXPECT_TRUE(sphere->View().flipped);
  EXPECT_EQ(sphere->View().pitch, home.pitch + 180);
}

TEST(Renderer, TwoDimensionalModeShowsTheWholeFrameUnmirrored) {
  test::TestFolder folder;
  auto r = Offscreen(256, 128);
  r->SetSourceLayout(kLayoutEquirect, nullptr, nullptr, 720, 360);
  ASSERT_EQ(r->InitShaders(), InitShadersResult::kReady);
  ASSERT_EQ(r->LoadImageFile(WriteBandPicture(folder.Path() + "bands.png")), LoadImageResult::kLoaded);
  r->SetViewMode(kView2D);
  const QImage shot = Draw(*r, folder.Path() + "flat.png");
  for (int band = 0; band < 8; ++band) {
    EXPECT_EQ(shot.pixelColor(band * 32 + 16, 30).rgb(), BandColour(band, true).rgb()) << band;
    EXPECT_EQ(shot.pixelColor(band * 32 + 16, 100).rgb(), BandColour(band, false).rgb()) << band;
  }
}

TEST(Renderer, FormatChoiceKeepsPlanarYuvAndFallsBackToRv32ForRgb) {
  struct Case {
    const char* decoder;
    unsigned width, height;
    int format;
    const char* answer;
    bool fullRange;
  };
  const Case cases[] = {
      {"I420", 1920, 1088, kPixelsNV12, "NV12", false}, {"I420", 3840, 1920, kPixelsI420, "I420", false},
      {"J420", 1920, 960, kPixelsI420, "J420", true},    {"J422", 3840, 1920, kPixelsI420, "J420", true},
      {"I0AL", 3840, 1920, kPixelsI420, "I420", false},  {"I422", 640, 480, kPixelsNV12, "NV12", false},
      {"NV12", 3840, 1920, kPixelsNV12, "NV12", false},  {"RV24", 640, 480, kPixelsBGRA, "RV32", false},
      {"RGBA", 3840, 1920, kPixelsBGRA, "RV32", false},
  };
  for (const Case& c : cases) {
    const FrameFormatChoice choice = ChooseFrameFormat(c.decoder, c.width, c.height);
    EXPECT_EQ(choice.format, c.format) << c.decoder;
    EXPECT_STREQ(choice.chroma, c.answer) << c.decoder;
    EXPECT_EQ(choice.fullRange, c.fullRange) << c.decoder;
  }
}

// One negotiation with the engine's proposed chroma; the frame record or null.
MediaFrame* Negotiate(COpenglRender& r, const char* proposed, unsigned w, unsigned h, char chroma[5],
                      unsigned pitches[3], unsigned lines[3]) {
  void* opaque = &r;
  std::memcpy(chroma, proposed, 5);
  if (VideoFormatCallback(&opaque, chroma, &w, &h, pitches, lines) != 1) {
    EXPECT_EQ(opaque, &r) << "a refused negotiation leaves the renderer as context";
    return nullptr;
  }
  return static_cast<MediaFrame*>(opaque);
}

TEST(Renderer, FormatNegotiationAlignsPlanesAndReusesContextAndTextures) {
  auto r = Offscreen(64, 64);
  r->SetSourceLayout(kLayoutEquirect, nullptr, nullptr, 64, 32);
  char chroma[5];
  unsigned pitches[3] = {}, lines[3] = {};
  struct Case {
    const char* proposed;
    unsigned w, h;
    const char* answer;
    unsigned pitches[3], lines[3];
    unsigned bytes;
  };
  const Case cases[] = {
      {"RV32", 64, 32, "RV32", {256}, {32}, 256 * 32},
      // Small pictures get their chroma interleaved.
      {"I420", 64, 32, "NV12", {64, 64}, {32, 32}, 64 * 32 + 64 * 32},
      // Odd sides: chroma rounded up; pitches and lines to multiples of 32.
      {"NV12", 37, 23, "NV12", {64, 64}, {32, 32}, 64 * 32 + 64 * 32},
      {"I420", 1921, 1089, "I420", {1952, 992, 992}, {1120, 576, 576}, 1952 * 1120 + 2 * 992 * 576},
      // A 3840 x 1920 picture in 11,059,200 bytes instead of 29,491,200.
      {"I420", 3840, 1920, "I420", {3840, 1920, 1920}, {1920, 960, 960}, 11059200},
  };
  for (const Case& c : cases) {
    MediaFrame* frame = Negotiate(*r, c.proposed, c.w, c.h, chroma, pitches, lines);
    ASSERT_TRUE(frame) << c.proposed << " " << c.w;
    EXPECT_STREQ(chroma, c.answer);
    EXPECT_EQ(frame->renderer, r.get());
    EXPECT_EQ(frame->size, c.bytes) << c.proposed << " " << c.w;
    void* planes[3] = {};
    EXPECT_EQ(VideoLockCallback(frame, planes), nullptr);
    for (int i = 0; i < PlaneCount(frame->picture.format); ++i) {
      EXPECT_EQ(pitches[i], c.pitches[i]) << c.proposed << " " << c.w << " plane " << i;
      EXPECT_EQ(lines[i], c.lines[i]) << c.proposed << " " << c.w << " plane " << i;
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(planes[i]) % 64, 0u) << "plane " << i;
    }
    VideoCleanupCallback(frame);
  }

  // Three negotiations of one size, as a file starts: one context, one allocation.
  const int allocations = r->TextureAllocations();
  for (int n = 0; n < 3; ++n) {
    MediaFrame* frame = Negotiate(*r, "I420", 64, 32, chroma, pitches, lines);
    ASSERT_TRUE(frame);
    std::memset(frame->pixels, 128, frame->size);
    for (int i = 0; i < 3; ++i) VideoDisplayCallback(frame, nullptr);
    VideoCleanupCallback(frame);
  }
  EXPECT_TRUE(r->FrameReady());
  EXPECT_EQ(r->TextureAllocations(), allocations + 1);
  EXPECT_EQ(r->ContextsCreated(), 1);
  // A new size allocates anew, once.
  MediaFrame* frame = Negotiate(*r, "I420", 48, 32, chroma, pitches, lines);
  ASSERT_TRUE(frame);
  for (int i = 0; i < 3; ++i) VideoDisplayCallback(frame, nullptr);
  VideoCleanupCallback(frame);
  EXPECT_EQ(r->TextureAllocations(), allocations + 2);

  // Pictures too large to buffer, or larger than the GL's textures, are refused.
  EXPECT_EQ(Negotiate(*r, "I420", 70000, 70000, chroma, pitches, lines), nullptr);
  ASSERT_GT(r->MaxTextureSize(), 0);
  EXPECT_EQ(Negotiate(*r, "I420", static_cast<unsigned>(r->MaxTextureSize()) + 2, 64, chroma, pitches, lines), nullptr);
}

struct ColourBar {
  QRgb rgb;
};
const QRgb kBars[] = {0xFFFFFF, 0xBFBF00, 0x00BFBF, 0x00BF00, 0xBF00BF, 0xBF0000, 0x0000BF, 0x000000};

std::string WriteBars(const std::string& path, int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixel(x, y, kBars[x * 8 / w]);
  image.save(QString::fromStdString(path));
  return path;
}

// Largest difference of any channel between the drawn bars' centres and their colours.
int BarError(const QImage& shot) {
  int worst = 0;
  for (int bar = 0; bar < 8; ++bar) {
    const QColor got = shot.pixelColor((2 * bar + 1) * shot.width() / 16, shot.height() / 2);
    const QColor want(kBars[bar]);
    for (int d : {got.red() - want.red(), got.green() - want.green(), got.blue() - want.blue()})
      worst = std::max(worst, std::abs(d));
  }
  return worst;
}

// The bars encoded by FFmpeg into YUV 4:2:0 with a matrix and range that the stream
// declares, played through the engine and drawn in the 2D mode.
TEST(Renderer, YuvColourBarsOfEveryMatrixAndRangeDrawAsTheirRgb) {
  test::TestFolder folder;
  const std::string bars = WriteBars(folder.Path() + "bars.png", 320, 160);
  struct Case {
    const char* matrix;  // FFmpeg's names
    const char* range;
  };
  for (const Case& c : {Case{"bt601", "tv"}, Case{"bt601", "pc"}, Case{"bt709", "tv"}, Case{"bt709", "pc"}}) {
    const std::string label = std::string(c.matrix) + " " + c.range;
    const std::string video = folder.Path() + c.matrix + c.range + ".mp4";
    const std::string space = std::string(c.matrix) == "bt601" ? "smpte170m" : "bt709";
    const test::ProgramRun made = test::RunProgram(
        {"/usr/bin/ffmpeg", "-v", "error", "-y", "-loop", "1", "-i", bars, "-frames:v", "60", "-r", "30", "-vf",
         std::string("scale=out_color_matrix=") + c.matrix + ":out_range=" + c.range + ",format=yuv420p",
         "-colorspace", space, "-color_range", c.range, "-c:v", "libx264", "-qp", "0", video});
    ASSERT_EQ(made.status, 0) << made.err;
    const int size = 320;
    CMediaEngine engine;
    engine.AdoptRenderer(new COpenglRender(MakeOffscreenTarget(size, size / 2), kNoWindow, size, size / 2));
    // An ordinary video: the player would refuse it, the renderer draws it all the same.
    ProbeResult probe = ProbeMediaFile(video);
    ASSERT_EQ(probe.width, 320) << label;
    probe.showable = kProbeShowable;
    probe.layout = kLayoutEquirect;
    engine.UseProbe(probe);
    engine.ViewModes().SetChosenMode(kView2D);
    ASSERT_EQ(engine.Open(video, false), OpenResult::kOk) << label;
    engine.Play();
    QElapsedTimer timer;
    timer.start();
    while (!engine.Renderer()->FrameReady() && timer.elapsed() < 15000) QThread::msleep(20);
    const std::string snapshot = folder.Path() + c.matrix + c.range + ".png";
    engine.Renderer()->RequestSnapshot(snapshot);
    while (!Exists(snapshot) && timer.elapsed() < 20000) QThread::msleep(20);
    QThread::msleep(100);
    engine.Stop();
    const QImage shot = QImage(QString::fromStdString(snapshot)).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(shot.isNull()) << label;
    const int error = BarError(shot);
    std::printf("colour bars %s: largest error %d levels\n", label.c_str(), error);
    EXPECT_LE(error, 2) << label;
  }
}

// A picture of four coloured quadrants as FFmpeg converts it to raw 4:2:0 planes.
std::vector<std::uint8_t> RawYuv(const std::string& png, const char* pixelFormat, const std::string& out) {
  const test::ProgramRun run = test::RunProgram({"/usr/bin/ffmpeg", "-v", "error", "-y", "-i", png, "-vf",
                                                 "scale=out_color_matrix=bt601:out_range=tv", "-pix_fmt", pixelFormat,
                                                 "-f", "rawvideo", out});
  EXPECT_EQ(run.status, 0) << run.err;
  std::ifstream in(out, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Renderer, OddSizedPlanesWithPitchesWiderThanThePictureDrawWhole) {
  test::TestFolder folder;
  const int w = 37, h = 23;
  const QRgb quadrants[4] = {0xC02020, 0x20C020, 0x2020C0, 0xC0C020};
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixel(x, y, quadrants[(y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1)]);
  const std::string png = folder.Path() + "quadrants.png";
  image.save(QString::fromStdString(png));
  const int cw = ChromaSide(w), ch = ChromaSide(h);

  for (int format : {kPixelsI420, kPixelsNV12}) {
    const bool i420 = format == kPixelsI420;
    const std::vector<std::uint8_t> raw = RawYuv(png, i420 ? "yuv420p" : "nv12", folder.Path() + "raw.yuv");
    ASSERT_EQ(raw.size(), static_cast<size_t>(w * h + 2 * cw * ch));
    // Rows copied into planes whose pitch is wider than the picture; the padding
    // holds a colour that must never show.
    VideoPicture picture;
    picture.format = format;
    picture.width = w;
    picture.height = h;
    picture.colour = YuvColour{kYuvMatrixBT601, false};
    std::vector<std::uint8_t> planes[3];
    const std::uint8_t* source = raw.data();
    for (int i = 0; i < PlaneCount(format); ++i) {
      const int rowBytes = i == 0 ? w : i420 ? cw : 2 * cw;
      const int rows = i == 0 ? h : ch;
      picture.pitches[i] = rowBytes + 27 * PlaneTexelBytes(format, i);
      planes[i].assign(static_cast<size_t>(picture.pitches[i]) * rows, 255);
      for (int y = 0; y < rows; ++y, source += rowBytes)
        std::memcpy(planes[i].data() + static_cast<size_t>(y) * picture.pitches[i], source, rowBytes);
      picture.planes[i] = planes[i].data();
    }
    auto r = Offscreen(2 * w, 2 * h);
    r->SetSourceLayout(kLayoutEquirect, nullptr, nullptr, w, h);
    ASSERT_EQ(r->InitShaders(), InitShadersResult::kReady);
    r->SetViewMode(kView2D);
    const std::string snapshot = folder.Path() + "drawn.png";
    r->RequestSnapshot(snapshot);
    r->RenderPicture(&picture);
    const QImage shot = QImage(QString::fromStdString(snapshot)).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), QSize(2 * w, 2 * h));
    for (int q = 0; q < 4; ++q) {
      const int x = (q % 2 == 0 ? w / 4 : 3 * w / 4) * 2, y = (q < 2 ? h / 4 : 3 * h / 4) * 2;
      const QColor got = shot.pixelColor(x, y), want(quadrants[q]);
      EXPECT_NEAR(got.red(), want.red(), 2) << (i420 ? "I420" : "NV12") << " quadrant " << q;
      EXPECT_NEAR(got.green(), want.green(), 2) << (i420 ? "I420" : "NV12") << " quadrant " << q;
      EXPECT_NEAR(got.blue(), want.blue(), 2) << (i420 ? "I420" : "NV12") << " quadrant " << q;
    }
    // The picture's corners reach the view's corners: no padding column or row shows.
    for (QPoint corner : {QPoint(0, 0), QPoint(2 * w - 1, 0), QPoint(0, 2 * h - 1), QPoint(2 * w - 1, 2 * h - 1)}) {
      const QColor got = shot.pixelColor(corner);
      EXPECT_LT(std::max({got.red(), got.green(), got.blue()}), 215) << corner.x() << "," << corner.y();
    }
  }
}

struct SnapshotCounter : MessageWindow {
  LRESULT OnMessage(unsigned msg, WPARAM, LPARAM) override {
    if (msg == WM_SNAPSHOT_SAVED) ++saved;
    return 0;
  }
  int saved = 0;
};

TEST(Renderer, OneSnapshotPerRequest) {
  test::TestFolder folder;
  SnapshotCounter counter;
  COpenglRender r(MakeOffscreenTarget(64, 64), counter.Handle(), 64, 64);
  r.SetSourceLayout(kLayoutEquirect, nullptr, nullptr, 720, 360);
  ASSERT_EQ(r.InitShaders(), InitShadersResult::kReady);
  ASSERT_EQ(r.LoadImageFile(WriteBandPicture(folder.Path() + "bands.png")), LoadImageResult::kLoaded);
  r.SetViewMode(kViewSphere);
  const std::string shot = folder.Path() + "ScreenShot.jpg";
  r.RequestSnapshot(shot);
  r.RenderFrame(nullptr);
  ASSERT_TRUE(Exists(shot));
  std::remove(shot.c_str());
  r.RenderFrame(nullptr);
  EXPECT_FALSE(Exists(shot)) << "one request gives one file";
  QCoreApplication::processEvents();
  EXPECT_EQ(counter.saved, 1);
  EXPECT_EQ(QImage(QString::fromStdString(folder.Path() + "none.jpg")).isNull(), true);
}

// A playing video that loses pictures is drawn smaller and scaled up; paused, or for
// a screenshot, it is drawn whole, exactly as a renderer that never reduces draws it.
TEST(Renderer, AViewDrawnSmallerWhileBehindIsWholeWhenPausedAndInScreenshots) {
  test::TestFolder folder;
  QImage bands(QString::fromStdString(WriteBandPicture(folder.Path() + "bands.png")));
  bands = bands.convertToFormat(QImage::Format_ARGB32);  // B, G, R, A bytes here
  auto drawWith = [&](COpenglRender& r) {
    r.SetSourceLayout(kLayoutEquirect, nullptr, nullptr, 720, 360);
    EXPECT_EQ(r.InitShaders(), InitShadersResult::kReady);
    r.SetVideoFrames(true);
    r.SetFrameSize(720, 360);
    r.SetViewMode(kViewSphere);
    r.RenderFrame(bands.constBits());
  };
  auto reference = Offscreen(300, 200);
  drawWith(*reference);
  const QImage whole = Draw(*reference, folder.Path() + "whole.png");

  auto r = Offscreen(300, 200);
  r->SetDrawSmallerWhenBehind(true);
  r->ResetDrawScale(0);
  for (const auto& [ms, lost] : {std::pair{2000, 0}, {2500, 10}, {3500, 20}}) r->OnLostPictures(ms, lost);
  drawWith(*r);
  EXPECT_FLOAT_EQ(r->LastDrawScale(), 2.0f / 3.0f) << "playing while behind: two thirds";
  EXPECT_TRUE(Draw(*r, folder.Path() + "playing.png") == whole) << "a screenshot is drawn whole";
  r->RenderFrame(nullptr);
  EXPECT_FLOAT_EQ(r->LastDrawScale(), 2.0f / 3.0f);
  r->SetVideoPaused(true);
  EXPECT_TRUE(r->PendingRedraw().windowChanged) << "the smaller picture is drawn again, whole";
  r->RenderFrame(nullptr);
  EXPECT_FLOAT_EQ(r->LastDrawScale(), 1.0f) << "paused: whole";
  EXPECT_FALSE(r->PendingRedraw().windowChanged) << "and once only";
  EXPECT_TRUE(Draw(*r, folder.Path() + "paused.png") == whole);
  r->SetVideoPaused(false);
  r->SetDrawSmallerWhenBehind(false);
  r->RenderFrame(nullptr);
  EXPECT_FLOAT_EQ(r->LastDrawScale(), 1.0f) << "turned off: whole";
}

// How a live view is drawn: its side in pixels, a field of view to narrow it to once
// playing (0: the mode's own), pictures reduced before upload where the view allows.
struct LiveView {
  int size = 384;
  float fov = 0;
  bool reduce = false;
  int supersample = 1;      // reference points a pixel along a side
  int* halvings = nullptr;  // out: how far the picture of the snapshot was reduced
  float yaw = 0;            // where the view looks (0: the first lens's middle)
  const QImage* reference = nullptr;  // the equirectangular truth; null: the scene
  LensMatch* match = nullptr;         // out: what the view's lens matching found
};

// PSNR (dB) of the drawn sphere view against the same view of the scene itself.
double LiveSpherePsnr(const std::string& video, bool swapLenses, const std::string& snapshot,
                      const LiveView& view = LiveView()) {
  const int size = view.size;
  const float fov = view.fov;
  CMediaEngine engine;
  auto* renderer = new COpenglRender(MakeOffscreenTarget(size, size), kNoWindow, size, size);
  renderer->SetTextureReduction(view.reduce);
  engine.AdoptRenderer(renderer);
  ProbeResult probe = ProbeMediaFile(video);
  if (probe.showable != kProbeShowable) return -1;
  if (swapLenses) std::swap(probe.gridA, probe.gridB);
  engine.UseProbe(probe);
  engine.ViewModes().SetChosenMode(kViewSphere);
  if (engine.Open(video, false) != OpenResult::kOk) return -2;
  engine.Play();
  QElapsedTimer timer;
  timer.start();
  while (!engine.Renderer()->FrameReady() && timer.elapsed() < 15000) QThread::msleep(20);
  if (fov > 0 || view.yaw != 0) {
    ViewAim aim;
    if (fov > 0) aim.fov = fov;
    if (view.yaw != 0) aim.yaw = view.yaw;
    engine.Renderer()->AimView(kViewSphere, aim);
    QThread::msleep(200);
  }
  engine.Renderer()->RequestSnapshot(snapshot);
  while (!Exists(snapshot) && timer.elapsed() < 20000) QThread::msleep(20);
  if (view.halvings) *view.halvings = engine.Renderer()->TextureHalvings();
  if (view.match) *view.match = engine.Renderer()->LensMatchShown();
  QThread::msleep(100);
  // The view drawn, before a stop sends the model home.
  float projection[16], modelView[16];
  int viewport[4];
  {
    std::lock_guard<std::mutex> lock(engine.Renderer()->DrawMutex());
    std::copy(engine.Renderer()->Projection(), engine.Renderer()->Projection() + 16, projection);
    std::copy(engine.Renderer()->ModelView(), engine.Renderer()->ModelView() + 16, modelView);
    std::copy(engine.Renderer()->Viewport(), engine.Renderer()->Viewport() + 4, viewport);
  }
  engine.Stop();
  const QImage shot = QImage(QString::fromStdString(snapshot)).convertToFormat(QImage::Format_RGB32);
  if (shot.isNull()) return -3;

  const QImage scene =
      view.reference ? view.reference->convertToFormat(QImage::Format_RGB32) : samplegen::DrawEquirectScene(2048, 1024);
  const int sw = scene.width(), sh = scene.height();
  // The scene's colour seen through window position (x, y): black off the sphere.
  auto sceneAt = [&](double x, double y, double rgb[3]) {
    double p[3];
    rgb[0] = rgb[1] = rgb[2] = 0;
    if (!test::SpherePointAt(projection, modelView, viewport, size, x, y, 1.0, p)) return;
    // The double-fisheye sphere: x looks north (the first lens), z east, y up.
    double u = (std::atan2(p[2], p[0]) + kPi) / (2 * kPi);
    u -= std::floor(u);
    const double v = std::acos(std::clamp(p[1], -1.0, 1.0)) / kPi;
    const QColor c = scene.pixelColor(std::min(sw - 1, static_cast<int>(u * sw)), std::min(sh - 1, static_cast<int>(v * sh)));
    rgb[0] = c.red(), rgb[1] = c.green(), rgb[2] = c.blue();
  };
  // Each pixel's reference: the scene at its centre, or averaged over n x n points of
  // it where a minified view should show each pixel's area rather than one point.
  const int n = std::max(1, view.supersample);
  double squared = 0;
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      double sum[3] = {0, 0, 0};
      for (int i = 0; i < n; ++i)
        for (int k = 0; k < n; ++k) {
          double rgb[3];
          sceneAt(px + (k + 0.5) / n - 0.5, py + (i + 0.5) / n - 0.5, rgb);
          for (int c = 0; c < 3; ++c) sum[c] += rgb[c];
        }
      const QColor want(static_cast<int>(std::lround(sum[0] / (n * n))),
                        static_cast<int>(std::lround(sum[1] / (n * n))),
                        static_cast<int>(std::lround(sum[2] / (n * n))));
      const QColor got = shot.pixelColor(px, py);
      for (int d : {got.red() - want.red(), got.green() - want.green(), got.blue() - want.blue()}) squared += d * d;
    }
  }
  const double mse = squared / (3.0 * size * size);
  return 10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-9));
}

// A 2-second 1920x960 double-fisheye camera video of a still scene (every picture
// shows the same view), without sound; "" or what went wrong.
std::string WriteStillCameraVideo(const std::string& path) {
  samplegen::VideoSettings settings;
  settings.width = 1920;
  settings.height = 960;
  settings.seconds = 2;
  settings.audio = false;
  settings.sceneTurn = 0;
  return samplegen::WriteCameraVideo(path, samplegen::DefaultSetup(2), settings);
}

TEST(Renderer, LiveDoubleFisheyeStitchMatchesTheScene) {
  test::TestFolder folder;
  const std::string video = folder.Path() + "camera.mp4";
  ASSERT_EQ(WriteStillCameraVideo(video), "");
  const double good = LiveSpherePsnr(video, false, folder.Path() + "good.png");
  const double swapped = LiveSpherePsnr(video, true, folder.Path() + "swapped.png");
  // Narrowed until the sphere fills the view (no outline): drawn with the sparse mesh.
  LiveView narrow;
  narrow.fov = 70;
  const double filled = LiveSpherePsnr(video, false, folder.Path() + "filled.png", narrow);
  std::printf("live sphere view against the scene: PSNR %.2f dB (lenses swapped: %.2f dB; filling the view: %.2f dB)\n",
              good, swapped, filled);
  EXPECT_GT(good, 30.0);
  EXPECT_LT(swapped, good - 5.0);
  EXPECT_GT(filled, 30.0);
}

// The live view of a camera video whose second lens is exposed darker and tinted,
// looking across a seam: it shows what the matched conversion of the same picture
// shows, not the unmatched one.
TEST(Renderer, LiveViewMatchesTheLensesAsAConversionDoes) {
  test::TestFolder folder;
  const std::string video = folder.Path() + "camera.mp4";
  samplegen::VideoSettings settings;
  settings.width = 960;
  settings.height = 480;
  settings.seconds = 1;
  settings.audio = false;
  settings.sceneTurn = 0;
  samplegen::CameraSetup setup = samplegen::DefaultSetup(2);
  setup.secondLens[0] = 0.86;
  setup.secondLens[1] = 0.78;
  setup.secondLens[2] = 0.7;
  ASSERT_EQ(samplegen::WriteCameraVideo(video, setup, settings), "");
  // The converted pictures, matched and not, as the truth of the view.
  const char* bin = std::getenv("KV_BIN_DIR");
  QImage stitched[2];
  for (int matched = 0; matched < 2; ++matched) {
    const std::string out = folder.Path() + (matched ? "matched.mp4" : "unmatched.mp4");
    std::vector<std::string> args = {std::string(bin ? bin : ".") + "/kavoro360", "convert", video, out, "--length", "0.5"};
    if (!matched) args.push_back("--no-match");
    ASSERT_EQ(test::RunProgram(args).status, 0);
    const std::string png = out + ".png";
    ASSERT_EQ(test::RunProgram({"/usr/bin/ffmpeg", "-v", "error", "-y", "-i", out, "-frames:v", "1", png}).status, 0);
    stitched[matched] = QImage(QString::fromStdString(png));
    ASSERT_FALSE(stitched[matched].isNull());
  }
  LiveView view;
  view.yaw = 90;
  view.reference = &stitched[1];
  LensMatch match;
  view.match = &match;
  const double againstMatched = LiveSpherePsnr(video, false, folder.Path() + "live.png", view);
  view.reference = &stitched[0];
  view.match = nullptr;
  const double againstUnmatched = LiveSpherePsnr(video, false, folder.Path() + "live2.png", view);
  std::printf("live view across a seam: PSNR %.2f dB against the matched conversion, %.2f against the unmatched "
              "(luma gains %.3f / %.3f)\n",
              againstMatched, againstUnmatched, match.gain[0][0], match.gain[1][0]);
  EXPECT_GT(againstMatched, 30.0);
  EXPECT_GT(againstMatched, againstUnmatched + 4.0);
  EXPECT_FALSE(match.IsIdentity());
}

TEST(Renderer, APictureShownSmallerThanItIsGoesUpReducedAndDrawsTheSameView) {
  test::TestFolder folder;
  const std::string video = folder.Path() + "camera.mp4";
  ASSERT_EQ(WriteStillCameraVideo(video), "");
  // The whole sphere in 160 pixels: about a fifth of a pixel a texel. Against the
  // scene as each pixel's area shows it (one point of it would favour the aliasing of
  // the unfiltered full picture).
  LiveView small;
  small.size = 160;
  small.supersample = 4;
  const double full = LiveSpherePsnr(video, false, folder.Path() + "full.png", small);
  int halvings = -1;
  small.reduce = true;
  small.halvings = &halvings;
  const double reduced = LiveSpherePsnr(video, false, folder.Path() + "reduced.png", small);
  // Zoomed in, the texels show larger than a pixel: the whole picture goes up.
  int zoomedHalvings = -1;
  LiveView zoomed;
  zoomed.fov = 70;
  zoomed.reduce = true;
  zoomed.halvings = &zoomedHalvings;
  const double close = LiveSpherePsnr(video, false, folder.Path() + "zoomed.png", zoomed);
  std::printf("small view against the scene: full picture %.2f dB, halved %d times %.2f dB; zoomed in: halved %d "
              "times, %.2f dB\n", full, halvings, reduced, zoomedHalvings, close);
  EXPECT_GE(halvings, 1);
  EXPECT_GT(reduced, full - 1.0) << "the reduced picture draws the view no worse";
  EXPECT_EQ(zoomedHalvings, 0);
  EXPECT_GT(close, 30.0);
}

// Paused, a picture that went up reduced goes up again whole, once; then the paused
// view rests until it would look different.
TEST(Renderer, APausedPictureGoesUpWholeOnceAndThenRests) {
  auto r = Offscreen(160, 80);
  r->SetTextureReduction(true);
  r->SetSourceLayout(kLayoutEquirect, nullptr, nullptr, 1920, 960);
  ASSERT_EQ(r->InitShaders(), InitShadersResult::kReady);
  r->SetVideoFrames(true);
  r->SetViewMode(kView2D);
  std::vector<std::uint8_t> luma(1920 * 960, 120), chroma(960 * 480, 128);
  VideoPicture picture;
  picture.format = kPixelsI420;
  picture.width = 1920;
  picture.height = 960;
  picture.planes[0] = luma.data();
  picture.planes[1] = picture.planes[2] = chroma.data();
  picture.pitches[0] = 1920;
  picture.pitches[1] = picture.pitches[2] = 960;
  r->SetFrameSize(1920, 960);
  r->RenderPicture(&picture);  // whole, and the size a texel shows is measured
  r->RenderPicture(&picture);
  EXPECT_EQ(r->TextureHalvings(), 2) << "the whole picture in 160 pixels";
  r->SetVideoPaused(true);
  EXPECT_TRUE(r->WantsVideoPicture()) << "the paused picture is wanted again, to go up whole";
  r->RenderPicture(&picture);
  EXPECT_EQ(r->TextureHalvings(), 0);
  EXPECT_FALSE(r->WantsVideoPicture()) << "and then the paused view rests";
}

// Opens a photo the way the player does (probe, layout, shaders, photo) on an
// off-screen renderer whose photo textures are at most maxSide a side (0: the GL's
// limit), and draws the home view of its start mode.
struct PhotoView {
  OpenResult opened = OpenResult::kFailed;  // until the photo is opened
  int width = 0, height = 0, scale = 0;
  QImage shot;
};

PhotoView OpenPhoto(const std::string& photo, int maxSide, const std::string& snapshot) {
  const int size = 320;
  PhotoView view;
  CMediaEngine engine;
  auto* renderer = new COpenglRender(MakeOffscreenTarget(size, size), kNoWindow, size, size);
  renderer->LimitPhotoSize(maxSide);
  engine.AdoptRenderer(renderer);
  if (engine.Probe(photo, true) != kProbeShowable) return view;
  view.opened = engine.Open(photo, true);
  if (view.opened != OpenResult::kOk) return view;
  view.width = renderer->PhotoWidth();
  view.height = renderer->PhotoHeight();
  view.scale = renderer->PhotoScale();
  view.shot = Draw(*renderer, snapshot);
  return view;
}

double Psnr(const QImage& a, const QImage& b) {
  if (a.isNull() || a.size() != b.size()) return 0;
  double squared = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
      for (int d : {p.red() - q.red(), p.green() - q.green(), p.blue() - q.blue()}) squared += d * d;
    }
  const double mse = squared / (3.0 * a.width() * a.height());
  return 10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-9));
}

TEST(Renderer, LargePhotosOpenAndDrawAlsoWhenTheTextureLimitForcesAReducedDecode) {
  test::TestFolder folder;
  const std::string panorama = folder.Path() + "panorama.jpg", camera = folder.Path() + "camera.jpg";
  ASSERT_EQ(test::WriteLargePanorama(panorama), "");
  ASSERT_EQ(test::WriteLargeCameraPhoto(camera), "");
  struct Case {
    std::string path;
    int width, height;
  };
  for (const Case& c : {Case{panorama, test::kLargePanoramaWidth, test::kLargePanoramaHeight},
                        Case{camera, test::kLargeCameraWidth, test::kLargeCameraHeight}}) {
    // Mesa's software GL takes 16384 a side: the photo is drawn whole.
    const PhotoView full = OpenPhoto(c.path, 0, folder.Path() + "full.png");
    ASSERT_EQ(full.opened, OpenResult::kOk) << c.path;
    EXPECT_EQ(full.width, c.width);
    EXPECT_EQ(full.height, c.height);
    EXPECT_EQ(full.scale, 1);
    ASSERT_FALSE(full.shot.isNull());
    for (int limit : {8192, 4096}) {
      const int scale = limit == 8192 ? 2 : 4;
      const PhotoView reduced = OpenPhoto(c.path, limit, folder.Path() + "reduced.png");
      ASSERT_EQ(reduced.opened, OpenResult::kOk) << c.path << " " << limit;
      EXPECT_EQ(reduced.scale, scale);
      EXPECT_EQ(reduced.width, (c.width + scale - 1) / scale);
      EXPECT_EQ(reduced.height, (c.height + scale - 1) / scale);
      const double psnr = Psnr(full.shot, reduced.shot);
      std::printf("%s at 1/%d against the full-size view: PSNR %.1f dB\n", c.path.substr(c.path.rfind('/') + 1).c_str(),
                  scale, psnr);
      EXPECT_GT(psnr, 30.0) << c.path << " at 1/" << scale;
    }
  }
}

TEST(Renderer, APhotoThatFailsToLoadLeavesTheShownOne) {
  test::TestFolder folder;
  const std::string whole = folder.Path() + "panorama.jpg", cut = folder.Path() + "cut.jpg";
  ASSERT_EQ(test::WriteLargePanorama(whole), "");
  ASSERT_TRUE(test::WriteTruncatedCopy(whole, cut, 0.7));
  // The player: the file passes the probe (its headers are whole) and then cannot be read.
  CMediaEngine engine;
  engine.AdoptRenderer(new COpenglRender(MakeOffscreenTarget(64, 64), kNoWindow, 64, 64));
  ASSERT_EQ(engine.Probe(cut, true), kProbeShowable);
  EXPECT_EQ(engine.Open(cut, true), OpenResult::kUnreadablePhoto);

  // The renderer keeps what it shows when the next photo fails.
  auto r = Offscreen(128, 128);
  r->SetSourceLayout(kLayoutEquirect, nullptr, nullptr, test::kLargePanoramaWidth, test::kLargePanoramaHeight);
  ASSERT_EQ(r->InitShaders(), InitShadersResult::kReady);
  r->LimitPhotoSize(2048);
  ASSERT_EQ(r->LoadImageFile(whole), LoadImageResult::kLoaded);
  r->SetViewMode(kViewSphere);
  const QImage before = Draw(*r, folder.Path() + "before.png");
  EXPECT_EQ(r->LoadImageFile(cut), LoadImageResult::kUndecodable);
  EXPECT_EQ(r->PhotoWidth(), 1500);
  EXPECT_EQ(Draw(*r, folder.Path() + "after.png"), before);
  // A driver that refuses the texture at every scale: told apart from an unreadable file.
  InjectRenderFault(RenderFault::kNoTextureMemory);
  EXPECT_EQ(r->LoadImageFile(whole), LoadImageResult::kNoTexture);
  InjectRenderFault(RenderFault::kNone);
  EXPECT_EQ(Draw(*r, folder.Path() + "refused.png"), before);
}

}  // namespace
}  // namespace kv
