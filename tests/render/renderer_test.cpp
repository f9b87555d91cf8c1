#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "calib/calibration.h"
#include "playback/frame_delivery.h"
#include "playback/media_engine.h"
#include "render/opengl_render.h"
#include "render/render_faults.h"
#include "render/view_reference.h"
#include "support/large_photos.h"
#include "support/test_folder.h"
#include "tools/samplegen/sample_files.h"
#include "tools/samplegen/scene.h"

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
    ASSERT_EQ(r->InitShaders(), 0);
    ASSERT_EQ(r->LoadImageFile(picture), 0);
    r->SetViewMode(mode);
    r->Model(mode)->yaw = 30;  // away from the band edges of the home view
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

TEST(Renderer, TwoDimensionalModeShowsTheWholeFrameUnmirrored) {
  test::TestFolder folder;
  auto r = Offscreen(256, 128);
  r->SetSourceLayout(kLayoutEquirect, nullptr, nullptr, 720, 360);
  ASSERT_EQ(r->InitShaders(), 0);
  ASSERT_EQ(r->LoadImageFile(WriteBandPicture(folder.Path() + "bands.png")), 0);
  r->SetViewMode(kView2D);
  const QImage shot = Draw(*r, folder.Path() + "flat.png");
  for (int band = 0; band < 8; ++band) {
    EXPECT_EQ(shot.pixelColor(band * 32 + 16, 30).rgb(), BandColour(band, true).rgb()) << band;
    EXPECT_EQ(shot.pixelColor(band * 32 + 16, 100).rgb(), BandColour(band, false).rgb()) << band;
  }
}

TEST(Renderer, TextureIsAllocatedOncePerFormatNegotiation) {
  auto r = Offscreen(64, 64);
  r->SetSourceLayout(kLayoutEquirect, nullptr, nullptr, 64, 32);
  void* opaque = r.get();
  char chroma[5] = {};
  unsigned w = 64, h = 32, pitches[3] = {}, lines[3] = {};
  ASSERT_EQ(VideoFormatCallback(&opaque, chroma, &w, &h, pitches, lines), 1u);
  EXPECT_STREQ(chroma, "RV32");
  EXPECT_EQ(pitches[0], 256u);
  EXPECT_EQ(lines[0], 32u);
  auto* frame = static_cast<MediaFrame*>(opaque);
  EXPECT_EQ(frame->renderer, r.get());
  EXPECT_EQ(frame->size, 64u * 32 * 4);
  void* planes[3] = {};
  EXPECT_EQ(VideoLockCallback(opaque, planes), nullptr);
  EXPECT_EQ(planes[0], frame->pixels);
  for (int i = 0; i < 3; ++i) VideoDisplayCallback(opaque, nullptr);
  EXPECT_EQ(r->TextureAllocations(), 1);
  EXPECT_TRUE(r->FrameReady());
  VideoCleanupCallback(opaque);

  // A new negotiation allocates anew, once.
  opaque = r.get();
  ASSERT_EQ(VideoFormatCallback(&opaque, chroma, &w, &h, pitches, lines), 1u);
  for (int i = 0; i < 3; ++i) VideoDisplayCallback(opaque, nullptr);
  EXPECT_EQ(r->TextureAllocations(), 2);
  VideoCleanupCallback(opaque);

  // A 3840 x 1920 picture: 29,491,200 bytes with a pitch of 15,360.
  opaque = r.get();
  w = 3840, h = 1920;
  ASSERT_EQ(VideoFormatCallback(&opaque, chroma, &w, &h, pitches, lines), 1u);
  EXPECT_EQ(static_cast<MediaFrame*>(opaque)->size, 29491200u);
  EXPECT_EQ(pitches[0], 15360u);
  VideoCleanupCallback(opaque);

  // A picture too large to buffer is refused and the context stays the renderer.
  opaque = r.get();
  w = 70000, h = 70000;
  EXPECT_EQ(VideoFormatCallback(&opaque, chroma, &w, &h, pitches, lines), 0u);
  EXPECT_EQ(opaque, r.get());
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
  ASSERT_EQ(r.InitShaders(), 0);
  ASSERT_EQ(r.LoadImageFile(WriteBandPicture(folder.Path() + "bands.png")), 0);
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

// PSNR (dB) of the drawn sphere view against the same view of the scene itself.
double LiveSpherePsnr(const std::string& video, bool swapLenses, const std::string& snapshot) {
  const int size = 384;
  CMediaEngine engine;
  engine.AdoptRenderer(new COpenglRender(MakeOffscreenTarget(size, size), kNoWindow, size, size));
  ProbeResult probe = ProbeMediaFile(video);
  if (probe.showable != kProbeShowable) return -1;
  if (swapLenses) std::swap(probe.gridA, probe.gridB);
  engine.UseProbe(probe);
  engine.Navigation().SetChosenMode(kViewSphere);
  if (engine.Open(video, false) != kOpenOk) return -2;
  engine.Play();
  QElapsedTimer timer;
  timer.start();
  while (!engine.Renderer()->FrameReady() && timer.elapsed() < 15000) QThread::msleep(20);
  engine.Renderer()->RequestSnapshot(snapshot);
  while (!Exists(snapshot) && timer.elapsed() < 20000) QThread::msleep(20);
  QThread::msleep(100);
  engine.Stop();
  const QImage shot = QImage(QString::fromStdString(snapshot)).convertToFormat(QImage::Format_RGB32);
  if (shot.isNull()) return -3;

  const QImage scene = samplegen::DrawEquirectScene(2048, 1024);
  double squared = 0;
  const COpenglRender& r = *engine.Renderer();
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      double p[3];
      QColor want(Qt::black);
      if (test::SpherePointAt(r.Projection(), r.ModelView(), r.Viewport(), size, px, py, 1.0, p)) {
        // The double-fisheye sphere: x looks north (the first lens), z east, y up.
        double u = (std::atan2(p[2], p[0]) + kPi) / (2 * kPi);
        u -= std::floor(u);
        const double v = std::acos(std::clamp(p[1], -1.0, 1.0)) / kPi;
        want = scene.pixelColor(std::min(2047, static_cast<int>(u * 2048)), std::min(1023, static_cast<int>(v * 1024)));
      }
      const QColor got = shot.pixelColor(px, py);
      for (int d : {got.red() - want.red(), got.green() - want.green(), got.blue() - want.blue()}) squared += d * d;
    }
  }
  const double mse = squared / (3.0 * size * size);
  return 10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-9));
}

TEST(Renderer, LiveDoubleFisheyeStitchMatchesTheScene) {
  test::TestFolder folder;
  const std::string video = folder.Path() + "camera.mp4";
  samplegen::VideoSettings settings;
  settings.width = 1920;
  settings.height = 960;
  settings.seconds = 2;
  settings.audio = false;
  settings.sceneTurn = 0;  // a still scene: every picture shows the same view
  ASSERT_EQ(samplegen::WriteCameraVideo(video, samplegen::DefaultSetup(2), settings), "");
  const double good = LiveSpherePsnr(video, false, folder.Path() + "good.png");
  const double swapped = LiveSpherePsnr(video, true, folder.Path() + "swapped.png");
  std::printf("live sphere view against the scene: PSNR %.2f dB (lenses swapped: %.2f dB)\n", good, swapped);
  EXPECT_GT(good, 30.0);
  EXPECT_LT(swapped, good - 5.0);
}

// Opens a photo the way the player does (probe, layout, shaders, photo) on an
// off-screen renderer whose photo textures are at most maxSide a side (0: the GL's
// limit), and draws the home view of its start mode.
struct PhotoView {
  int opened = -1;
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
  if (view.opened != kOpenOk) return view;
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
    ASSERT_EQ(full.opened, kOpenOk) << c.path;
    EXPECT_EQ(full.width, c.width);
    EXPECT_EQ(full.height, c.height);
    EXPECT_EQ(full.scale, 1);
    ASSERT_FALSE(full.shot.isNull());
    for (int limit : {8192, 4096}) {
      const int scale = limit == 8192 ? 2 : 4;
      const PhotoView reduced = OpenPhoto(c.path, limit, folder.Path() + "reduced.png");
      ASSERT_EQ(reduced.opened, kOpenOk) << c.path << " " << limit;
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
  EXPECT_EQ(engine.Open(cut, true), kOpenUnreadablePhoto);

  // The renderer keeps what it shows when the next photo fails.
  auto r = Offscreen(128, 128);
  r->SetSourceLayout(kLayoutEquirect, nullptr, nullptr, test::kLargePanoramaWidth, test::kLargePanoramaHeight);
  ASSERT_EQ(r->InitShaders(), 0);
  r->LimitPhotoSize(2048);
  ASSERT_EQ(r->LoadImageFile(whole), kImageLoaded);
  r->SetViewMode(kViewSphere);
  const QImage before = Draw(*r, folder.Path() + "before.png");
  EXPECT_EQ(r->LoadImageFile(cut), kImageUndecodable);
  EXPECT_EQ(r->PhotoWidth(), 1500);
  EXPECT_EQ(Draw(*r, folder.Path() + "after.png"), before);
  // A driver that refuses the texture at every scale: told apart from an unreadable file.
  InjectRenderFault(RenderFault::kNoTextureMemory);
  EXPECT_EQ(r->LoadImageFile(whole), kImageNoTexture);
  InjectRenderFault(RenderFault::kNone);
  EXPECT_EQ(Draw(*r, folder.Path() + "refused.png"), before);
}

}  // namespace
}  // namespace kv
