// The CPU drawer against the OpenGL renderer: the same views of the same pictures,
// drawn both ways, must be the same picture.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "playback/probe/media_probe.h"
#include "render/cpu/cpu_view_drawer.h"
#include "render/gl/opengl_render.h"
#include "render/models/view_geometry.h"
#include "support/run_program.h"
#include "support/test_folder.h"
#include "tools/samplegen/sample_files.h"
#include "tools/samplegen/scene.h"

namespace kv {
namespace {

// A picture as 4:2:0 planes (BT.601, limited range, as it declares) and as BGRA.
struct Frame {
  // Every plane is packed with no padding: y is width by height, u and v are ChromaSide(width) by
  // ChromaSide(height), and bgra holds four bytes per pixel.
  int width = 0, height = 0;
  std::vector<std::uint8_t> y, u, v, bgra;
  // Matches the formulas MakeFrame uses; a test may change it to declare another matrix for the
  // same bytes.
  YuvColour colour{kYuvMatrixBT601, false};
};

// Converts an image to 4:2:0 planes with BT.601 limited-range formulas and keeps an exact BGRA
// copy, so a case can feed either format of the same picture.
Frame MakeFrame(const QImage& picture) {
  const QImage image = picture.convertToFormat(QImage::Format_RGB32);
  Frame f;
  f.width = image.width();
  f.height = image.height();
  // Each chroma sample covers the 2 x 2 luma block at x / 2, y / 2, with ChromaSide giving the
  // chroma plane's side for a luma side.
  const int cw = ChromaSide(f.width), ch = ChromaSide(f.height);
  f.y.resize(static_cast<size_t>(f.width) * f.height);
  f.u.assign(static_cast<size_t>(cw) * ch, 0);
  f.v.assign(static_cast<size_t>(cw) * ch, 0);
  f.bgra.resize(static_cast<size_t>(f.width) * f.height * 4);
  // su and sv sum each block's chroma and n counts its pixels; an edge block at an odd side holds
  // fewer than four, so dividing by n rather than 4 keeps its average right.
  std::vector<double> su(f.u.size(), 0), sv(f.v.size(), 0), n(f.u.size(), 0);
  for (int y = 0; y < f.height; ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < f.width; ++x) {
      const double r = qRed(row[x]), g = qGreen(row[x]), b = qBlue(row[x]);
      // Limited range maps luma 0 to 255 onto 16 to 235: white gives 16 + 255 * 219 / 255 = 235.
      const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
      f.y[static_cast<size_t>(y) * f.width + x] = static_cast<std::uint8_t>(std::lround(16 + luma * 219 / 255));
      const size_t c = static_cast<size_t>(y / 2) * cw + x / 2;
      // Chroma is centred on 128 over 224 steps: pure blue has luma 0.114 * 255 = 29.07, so U =
      // 128 + (255 - 29.07) / 1.772 * 224 / 255, about 240.
      su[c] += 128 + (b - luma) / 1.772 * 224 / 255;
      sv[c] += 128 + (r - luma) / 1.402 * 224 / 255;
      n[c] += 1;
      std::uint8_t* p = &f.bgra[(static_cast<size_t>(y) * f.width + x) * 4];
      p[0] = static_cast<std::uint8_t>(b), p[1] = static_cast<std::uint8_t>(g), p[2] = static_cast<std::uint8_t>(r);
      p[3] = 255;
    }
  }
  for (size_t c = 0; c < n.size(); ++c) {
    f.u[c] = static_cast<std::uint8_t>(std::lround(su[c] / n[c]));
    f.v[c] = static_cast<std::uint8_t>(std::lround(sv[c] / n[c]));
  }
  return f;
}

// Points at the frame's own buffers, so the frame must outlive the returned picture.
VideoPicture GlPicture(const Frame& f, bool bgra) {
  VideoPicture p;
  p.format = bgra ? kPixelsBGRA : kPixelsI420;
  p.width = f.width;
  p.height = f.height;
  p.colour = f.colour;
  if (bgra) {
    p.planes[0] = f.bgra.data();
    p.pitches[0] = 4 * f.width;
  } else {
    p.planes[0] = f.y.data(), p.planes[1] = f.u.data(), p.planes[2] = f.v.data();
    // I420 chroma rows hold ChromaSide(width) samples, so their pitch is exactly that.
    p.pitches[0] = f.width, p.pitches[1] = p.pitches[2] = ChromaSide(f.width);
  }
  return p;
}

// Built from GlPicture so both drawers see the same planes and pitches; all three plane slots are
// copied whether the format uses them or not.
SourcePicture CpuPicture(const Frame& f, bool bgra) {
  const VideoPicture gl = GlPicture(f, bgra);
  SourcePicture p;
  p.format = bgra ? SourcePixels::kBGRA : SourcePixels::kI420;
  p.width = gl.width;
  p.height = gl.height;
  p.colour = gl.colour;
  for (int i = 0; i < 3; ++i) p.planes[i] = gl.planes[i], p.pitches[i] = gl.pitches[i];
  return p;
}

// A probed sample file and its picture.
struct Sample {
  std::string name;
  ProbeResult probe;
  Frame frame;
};

// The BGRA buffer must be packed at width * 4 bytes per row; the error is averaged over three
// channels per pixel and floored at 1e-9, so identical images give about 138 dB rather than
// infinity.
double Psnr(const QImage& a, const std::vector<std::uint8_t>& bgra) {
  double squared = 0;
  for (int y = 0; y < a.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      const std::uint8_t* p = &bgra[(static_cast<size_t>(y) * a.width() + x) * 4];
      for (int d : {qRed(row[x]) - p[2], qGreen(row[x]) - p[1], qBlue(row[x]) - p[0]}) squared += d * d;
    }
  }
  const double mse = squared / (3.0 * a.width() * a.height());
  return 10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-9));
}

struct View {
  // An empty field leaves that part of the model's view as it already is.
  std::optional<float> yaw, pitch, fov, roll;
};

// The view asked of the renderer (AimView), done to the CPU's models.
void Aim(CShapeModel* model, const View& v) {
  if (v.yaw) model->View().yaw = *v.yaw;
  if (v.pitch) model->View().pitch = *v.pitch;
  if (v.fov) model->SetFov(*v.fov);
  // Unlike yaw and pitch, roll is passed through SignedDegrees before it is stored.
  if (v.roll) model->View().roll = static_cast<float>(SignedDegrees(*v.roll));
}

TEST(CpuDrawing, EveryModeOfEveryLayoutMatchesTheOpenGLDrawing) {
  test::TestFolder folder;
  std::vector<Sample> samples(3);
  samples[0].name = "double fisheye";
  // The sample writers return an empty string on success.
  ASSERT_EQ(samplegen::WriteCameraPhoto(folder.Path() + "double.jpg", samplegen::DefaultSetup(2), 1024, 512), "");
  // The probe reads the written JPEG, while the frame is drawn again straight from the scene, so
  // JPEG loss does not enter the comparison.
  samples[0].probe = ProbeMediaFile(folder.Path() + "double.jpg");
  samples[0].frame = MakeFrame(samplegen::DrawCameraPhoto(samplegen::DefaultSetup(2), 1024, 512));
  samples[1].name = "single fisheye";
  ASSERT_EQ(samplegen::WriteCameraPhoto(folder.Path() + "single.jpg", samplegen::DefaultSetup(1), 1024, 576), "");
  samples[1].probe = ProbeMediaFile(folder.Path() + "single.jpg");
  samples[1].frame = MakeFrame(samplegen::DrawCameraPhoto(samplegen::DefaultSetup(1), 1024, 576));
  samples[2].name = "panorama";
  ASSERT_EQ(samplegen::WritePanoramaPhoto(folder.Path() + "panorama.jpg", 1024, 512), "");
  samples[2].probe = ProbeMediaFile(folder.Path() + "panorama.jpg");
  samples[2].frame = MakeFrame(samplegen::DrawEquirectScene(1024, 512));
  // Each file must be probed as showable with the expected layout before any of its modes is
  // drawn.
  const int expectedLayouts[3] = {kLayoutDoubleFisheye, kLayoutSingleFisheye, kLayoutEquirect};
  for (int s = 0; s < 3; ++s) {
    ASSERT_EQ(samples[s].probe.showable, kProbeShowable) << samples[s].name;
    ASSERT_EQ(samples[s].probe.layout, expectedLayouts[s]) << samples[s].name;
  }

  struct Case {
    int sample;
    int mode;
    View view;
    bool flipped = false;
    bool bgra = false;
  };
  // Empty view fields keep the model's values, so 2D cases aim at nothing, and flipped and BGRA
  // default to false.
  const Case cases[] = {
      {0, kViewSphere, {30.0f, 20.0f, 110.0f, 15.0f}},
      {0, kViewSphere, {120.0f, -10.0f, 70.0f, {}}},  // fills the view: the sparse mesh
      {0, kViewSphere, {250.0f, 35.0f, 120.0f, -30.0f}, true},
      {0, kViewTile, {200.0f, -30.0f, {}, -20.0f}},
      {0, kViewPlanet, {60.0f, -80.0f, 140.0f, 10.0f}},
      {0, kView2D, {}},
      {1, kViewHalfball, {40.0f, 70.0f, 100.0f, 12.0f}},
      {1, kViewHalfball, {-20.0f, 200.0f, 122.0f, 5.0f}, true},
      {1, kViewIndome, {30.0f, 40.0f, 65.0f, -8.0f}},
      {1, kViewLayer, {35.0f, {}, 80.0f, {}}},
      {1, kView2D, {}},
      {2, kViewSphere, {75.0f, 25.0f, 100.0f, 20.0f}},
      {2, kViewSphere, {180.0f, -5.0f, 90.0f, {}}, false, true},  // BGRA, across the picture's edge
      {2, kViewTile, {300.0f, 45.0f, {}, -15.0f}},
      {2, kViewPlanet, {10.0f, -90.0f, 150.0f, 25.0f}},
      {2, kView2D, {}, false, true},
  };
  const int width = 320, height = 240;
  // Prints one table row per case, so the measured PSNR is visible even when every case passes.
  std::printf("%-16s %-9s %-7s %-6s %s\n", "layout", "mode", "flipped", "pixels", "PSNR (dB)");
  for (const Case& c : cases) {
    const Sample& sample = samples[static_cast<size_t>(c.sample)];
    const ProbeResult& probe = sample.probe;
    const Frame& frame = sample.frame;
    const std::string label = sample.name + " " + ViewModeName(c.mode) + (c.flipped ? " flipped" : "");
    ASSERT_TRUE(ViewModeSupported(probe.layout, frame.width, frame.height, c.mode)) << label;

    // OpenGL, off-screen, as the reframe export draws.
    COpenglRender gl(MakeOffscreenTarget(width, height), kNoWindow, width, height);
    // The renderer's shaders need at least OpenGL 2.
    ASSERT_GE(gl.GLMajorVersion(), 2);
    gl.SetSourceLayout(probe.layout, probe.GridA(), probe.GridB(), frame.width, frame.height);
    ASSERT_EQ(gl.InitShaders(), InitShadersResult::kReady);
    gl.SetVideoFrames(true);
    gl.SetFrameSize(frame.width, frame.height);
    if (c.flipped) gl.SetFlipped(1);
    gl.SetViewMode(c.mode);
    if (c.mode != kView2D) gl.AimView(c.mode, ViewAim{false, c.view.yaw, c.view.pitch, c.view.fov, c.view.roll});
    const std::string snapshot = folder.Path() + "gl.png";
    // Requested before RenderPicture, which writes the shot to the file read back below.
    gl.RequestSnapshot(snapshot);
    const VideoPicture glPicture = GlPicture(frame, c.bgra);
    gl.RenderPicture(&glPicture);
    // Converting to RGB32 gives the layout Psnr reads.
    const QImage shot = QImage(QString::fromStdString(snapshot)).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), QSize(width, height)) << label;

    // The CPU, from models of its own set up the same way.
    ShapeModelSet models;
    models.SetSourceLayout(probe.layout, probe.GridA(), probe.GridB(), frame.width, frame.height);
    // The CPU models repeat the renderer's steps in the same order: source layout, flip, aim,
    // enter the mode, then one view step; 2D skips the aim.
    models.ApplyFlip(c.flipped);
    if (c.mode != kView2D) {
      Aim(models.Model(c.mode), c.view);
      models.EnterMode(c.mode, c.flipped);
      models.StepView(c.mode, c.flipped);
    }
    ViewGeometry geometry;
    // The matrices must agree with the renderer's to 1e-5 and the viewport exactly, so any pixel
    // difference left comes from sampling, not geometry.
    ASSERT_TRUE(DescribeView(models, c.mode, c.flipped, width, height, frame.width, frame.height, &geometry));
    for (int i = 0; i < 16; ++i) {
      EXPECT_NEAR(geometry.projection[i], gl.Projection()[i], 1e-5) << label << " projection " << i;
      EXPECT_NEAR(geometry.modelView[i], gl.ModelView()[i], 1e-5) << label << " model-view " << i;
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(geometry.viewport[i], gl.Viewport()[i]) << label << " viewport " << i;

    CpuViewDrawer drawer;
    // Filled with 77, so pixels the drawer leaves unwritten stand out against the OpenGL shot.
    std::vector<std::uint8_t> drawn(static_cast<size_t>(width) * height * 4, 77);
    ASSERT_EQ(drawer.Draw(models, c.mode, c.flipped, CpuPicture(frame, c.bgra), drawn.data(), width * 4, width, height),
              CpuDrawResult::kDrawn)
        << label;
    long long lit = 0;
    // A pixel counts as lit when its three channel bytes sum above 30; at 320 x 240 more than 9600
    // pixels, an eighth, must be lit.
    for (size_t i = 0; i < drawn.size(); i += 4) lit += drawn[i] + drawn[i + 1] + drawn[i + 2] > 30;
    const double psnr = Psnr(shot, drawn);
    std::printf("%-16s %-9s %-7s %-6s %.2f\n", sample.name.c_str(), ViewModeName(c.mode), c.flipped ? "yes" : "no",
                c.bgra ? "BGRA" : "I420", psnr);
    EXPECT_GT(lit, width * height / 8) << label << ": the view shows the picture";
    EXPECT_GE(psnr, 40.0) << label;
  }
}

// The sample map is made once per view: pictures drawn with the same view reuse it,
// and any change of the view (or of the output or picture size) makes it again.
TEST(CpuDrawing, TheSampleMapIsMadeAgainOnlyWhenTheViewChanges) {
  // MapsBuilt counts how often the drawer has made a sample map, so each step below shows whether
  // a draw reused the last map.
  ShapeModelSet models;
  models.SetSourceLayout(kLayoutEquirect, nullptr, nullptr, 64, 32);
  Frame frame = MakeFrame(samplegen::DrawEquirectScene(64, 32));
  const SourcePicture picture = CpuPicture(frame, false);
  // Sized for 48 x 32 BGRA; the later 40-wide draws pass a pitch of 160 and fit inside it.
  std::vector<std::uint8_t> out(48 * 32 * 4);
  CpuViewDrawer drawer;
  auto draw = [&](int mode, int w) {
    return drawer.Draw(models, mode, false, picture, out.data(), w * 4, w, 32) == CpuDrawResult::kDrawn;
  };
  // Two identical draws build one map between them.
  ASSERT_TRUE(draw(kViewSphere, 48));
  ASSERT_TRUE(draw(kViewSphere, 48));
  EXPECT_EQ(drawer.MapsBuilt(), 1);
  // Turning the view by 5 degrees forces the second build.
  models.Model(kViewSphere)->View().yaw += 5;
  ASSERT_TRUE(draw(kViewSphere, 48));
  EXPECT_EQ(drawer.MapsBuilt(), 2);
  // A narrower output forces the third, with the view unchanged.
  ASSERT_TRUE(draw(kViewSphere, 40));
  EXPECT_EQ(drawer.MapsBuilt(), 3);
  // Switching to 2D builds the fourth, and drawing 2D again reuses it.
  ASSERT_TRUE(draw(kView2D, 40));
  ASSERT_TRUE(draw(kView2D, 40));
  EXPECT_EQ(drawer.MapsBuilt(), 4);
  // Fresh meshes force the fifth build, although the view has the same values.
  models.GenerateMeshes(0.5, 0.5, 32, 16);  // new meshes at the same place
  ASSERT_TRUE(draw(kViewSphere, 40));
  EXPECT_EQ(drawer.MapsBuilt(), 5);
}

// PSNR of two packed byte planes of n samples, with the same floor as Psnr.
double PlanePsnr(const std::uint8_t* a, const std::uint8_t* b, size_t n) {
  double squared = 0;
  for (size_t i = 0; i < n; ++i) squared += (a[i] - b[i]) * (a[i] - b[i]);
  return 10 * std::log10(255.0 * 255.0 / std::max(squared / static_cast<double>(n), 1e-9));
}

// The 4:2:0 output is what the encoder's converter (FFmpeg's scaler, BT.601 limited
// range) makes of the BGRA drawing of the same view. At odd sides only luma is
// compared: the scaler then resamples chroma to (width + 1) / 2 samples, drifting
// across the row, where ours keeps each chroma sample on its 2 x 2 block.
TEST(CpuDrawing, FourTwoZeroOutputMatchesTheEncodersConversionOfTheDrawing) {
  test::TestFolder folder;
  ShapeModelSet models;
  models.SetSourceLayout(kLayoutEquirect, nullptr, nullptr, 512, 256);
  models.Model(kViewSphere)->View().yaw = 40;
  models.Model(kViewSphere)->View().pitch = 15;
  const Frame frame = MakeFrame(samplegen::DrawEquirectScene(512, 256));
  struct Case {
    int width, height;
    bool chroma;  // compare the chroma planes too
  };
  // The reference size check below needs cw and ch to round up as the encoder's do: 81 by 61 for
  // 161 by 121.
  for (const Case& c : {Case{160, 120, true}, Case{161, 121, false}}) {
    const int width = c.width, height = c.height, cw = ChromaSide(width), ch = ChromaSide(height);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::vector<std::uint8_t> bgra(static_cast<size_t>(width) * height * 4);
    CpuViewDrawer drawer;
    ASSERT_EQ(drawer.Draw(models, kViewSphere, false, CpuPicture(frame, false), bgra.data(), width * 4, width, height),
              CpuDrawResult::kDrawn);
    // Planes with pitches wider than their rows; the padding must stay as it was.
    CpuViewDrawer::I420Planes out;
    std::vector<std::uint8_t> planes[3];
    for (int i = 0; i < 3; ++i) {
      // Luma rows get 7 spare bytes and chroma rows 5, all pre-filled with 1, so a write past a
      // row's end shows in the padding check.
      out.pitches[i] = i == 0 ? width + 7 : cw + 5;
      planes[i].assign(static_cast<size_t>(out.pitches[i]) * (i == 0 ? height : ch), 1);
      out.planes[i] = planes[i].data();
    }
    out.colour = YuvColour{kYuvMatrixBT601, false};
    ASSERT_EQ(drawer.DrawI420(models, kViewSphere, false, CpuPicture(frame, false), out, width, height),
              CpuDrawResult::kDrawn);
    // Draw and DrawI420 of the same view on one drawer build a single map.
    EXPECT_EQ(drawer.MapsBuilt(), 1) << "both outputs of one view share the map";

    const std::string raw = folder.Path() + "drawn.bgra", yuv = folder.Path() + "drawn.yuv";
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(bgra.data()), static_cast<std::streamsize>(bgra.size()));
    // Converts the BGRA drawing to BT.601 limited-range yuv420p with bilinear scaling; a non-zero
    // exit fails the test with ffmpeg's error text.
    const test::ProgramRun run = test::RunProgram({"/usr/bin/ffmpeg", "-v", "error", "-y", "-f", "rawvideo",
                                                   "-pix_fmt", "bgra", "-s", size, "-i", raw, "-sws_flags", "bilinear",
                                                   "-vf", "scale=out_color_matrix=bt601:out_range=tv", "-pix_fmt",
                                                   "yuv420p", "-f", "rawvideo", yuv});
    ASSERT_EQ(run.status, 0) << run.err;
    std::ifstream in(yuv, std::ios::binary);
    const std::vector<std::uint8_t> reference((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The raw output is three packed planes back to back: Y of width * height, then U and V of cw
    // * ch each.
    ASSERT_EQ(reference.size(), static_cast<size_t>(width * height + 2 * cw * ch));
    const char* names[3] = {"Y", "U", "V"};
    for (int i = 0; i < 3; ++i) {
      const int w = i == 0 ? width : cw, h = i == 0 ? height : ch;
      // U starts right after Y, and V one chroma plane further on.
      const std::uint8_t* expected = reference.data() + (i == 0 ? 0 : width * height + (i - 1) * cw * ch);
      std::vector<std::uint8_t> packed;
      for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = planes[i].data() + static_cast<size_t>(y) * out.pitches[i];
        packed.insert(packed.end(), row, row + w);
        // Padding bytes must still hold 1, so the drawer may write only the first w bytes of each
        // row.
        for (int pad = w; pad < out.pitches[i]; ++pad)
          ASSERT_EQ(row[pad], 1) << size << " " << names[i] << " row " << y;
      }
      // Padding is checked on every plane, but chroma PSNR only where the case asks for it.
      if (i > 0 && !c.chroma) continue;
      const double psnr = PlanePsnr(packed.data(), expected, packed.size());
      std::printf("%s I420 output against FFmpeg's conversion of the BGRA drawing: %s plane %.2f dB\n", size.c_str(),
                  names[i], psnr);
      EXPECT_GE(psnr, 40.0) << size << " " << names[i];
    }
  }
}

// The straight way from the decoder's planes to the encoder's (no RGB between) draws
// what drawing RGB and converting it draws: across the seam band of a double fisheye,
// at the sphere's outline (black around it) and from a BT.709 picture into BT.601.
TEST(CpuDrawing, TheStraightYuvWayDrawsWhatTheRgbWayDraws) {
  test::TestFolder folder;
  ASSERT_EQ(samplegen::WriteCameraPhoto(folder.Path() + "double.jpg", samplegen::DefaultSetup(2), 1024, 512), "");
  const ProbeResult probe = ProbeMediaFile(folder.Path() + "double.jpg");
  ASSERT_EQ(probe.layout, kLayoutDoubleFisheye);
  Frame frame = MakeFrame(samplegen::DrawCameraPhoto(samplegen::DefaultSetup(2), 1024, 512));
  // The bytes stay as MakeFrame made them but are declared BT.709, while the output asks for
  // BT.601, so both ways must convert between matrices.
  frame.colour = YuvColour{kYuvMatrixBT709, false};
  ShapeModelSet models;
  models.SetSourceLayout(probe.layout, probe.GridA(), probe.GridB(), 1024, 512);
  // Aim changes only the given fields, so the second view keeps the roll of 10 set by the first.
  const View views[] = {{85.0f, 10.0f, 100.0f, 10.0f}, {30.0f, 20.0f, 136.0f, {}}};
  const int width = 320, height = 180, cw = ChromaSide(width), ch = ChromaSide(height);
  for (const View& view : views) {
    Aim(models.Model(kViewSphere), view);
    // Indexed by way, then plane: way 0 draws RGB and converts it with DrawI420, way 1 goes
    // straight through DrawYuv420.
    std::vector<std::uint8_t> planes[2][3];
    CpuViewDrawer drawer;
    for (int way = 0; way < 2; ++way) {
      CpuViewDrawer::I420Planes out;
      for (int i = 0; i < 3; ++i) {
        out.pitches[i] = i == 0 ? width : cw;
        planes[way][i].assign(static_cast<size_t>(out.pitches[i]) * (i == 0 ? height : ch), 0);
        out.planes[i] = planes[way][i].data();
      }
      out.colour = YuvColour{kYuvMatrixBT601, false};
      const CpuDrawResult drawn = way == 0 ? drawer.DrawI420(models, kViewSphere, false, CpuPicture(frame, false), out,
                                                             width, height)
                                           : drawer.DrawYuv420(models, kViewSphere, false, CpuPicture(frame, false),
                                                               out, width, height);
      // Both ways must draw before their planes are compared.
      ASSERT_EQ(drawn, CpuDrawResult::kDrawn);
    }
    const char* names[3] = {"Y", "U", "V"};
    for (int i = 0; i < 3; ++i) {
      const double psnr = PlanePsnr(planes[1][i].data(), planes[0][i].data(), planes[0][i].size());
      std::printf("fov %.0f: straight 4:2:0 against RGB then 4:2:0, %s plane %.2f dB\n", *view.fov, names[i], psnr);
      // The bar is 38 dB here, below the 40 dB of the other comparisons.
      EXPECT_GE(psnr, 38.0) << names[i] << " at fov " << *view.fov;
    }
  }
}

TEST(CpuDrawing, BadPicturesAndOutputsAreRefused) {
  ShapeModelSet models;
  models.SetSourceLayout(kLayoutEquirect, nullptr, nullptr, 64, 32);
  const Frame frame = MakeFrame(samplegen::DrawEquirectScene(64, 32));
  std::vector<std::uint8_t> out(16 * 16 * 4);
  CpuViewDrawer drawer;
  struct Case {
    const char* what;
    SourcePicture picture;
    int pitch, width, height, mode;
    CpuDrawResult expected;
  };
  SourcePicture good = CpuPicture(frame, false);
  SourcePicture noChroma = good, shortRows = good, noSize = good, nv12 = good;
  noChroma.planes[2] = nullptr;
  // A 64-wide I420 picture has 32-sample chroma rows, so a pitch of 31 is one byte short.
  shortRows.pitches[1] = 31;
  noSize.height = 0;
  // NV12 interleaves U and V, so a 64-wide chroma row needs 64 bytes and I420's pitch of 32 is too
  // short.
  nv12.format = SourcePixels::kNV12;  // its chroma rows would need 64 bytes
  // The 16 x 16 BGRA output needs 64-byte rows, so a pitch of 60 is refused; zero width counts as
  // no output, and mode 9 lies outside the modes.
  const Case cases[] = {
      {"good", good, 64, 16, 16, kViewSphere, CpuDrawResult::kDrawn},
      {"no V plane", noChroma, 64, 16, 16, kViewSphere, CpuDrawResult::kBadPicture},
      {"chroma rows too short", shortRows, 64, 16, 16, kViewSphere, CpuDrawResult::kBadPicture},
      {"no height", noSize, 64, 16, 16, kViewSphere, CpuDrawResult::kBadPicture},
      {"NV12 rows too short", nv12, 64, 16, 16, kViewSphere, CpuDrawResult::kBadPicture},
      {"output rows too short", good, 60, 16, 16, kViewSphere, CpuDrawResult::kBadOutput},
      {"no output", good, 64, 0, 16, kViewSphere, CpuDrawResult::kBadOutput},
      {"no mode", good, 64, 16, 16, kViewNone, CpuDrawResult::kNoView},
      {"mode out of range", good, 64, 16, 16, 9, CpuDrawResult::kNoView},
  };
  for (const Case& c : cases)
    EXPECT_EQ(drawer.Draw(models, c.mode, false, c.picture, out.data(), c.pitch, c.width, c.height), c.expected)
        << c.what;
  // The 4:2:0 output: planes missing, or chroma rows shorter than half the width.
  CpuViewDrawer::I420Planes none;
  // A default I420Planes has no planes set, so the output is refused.
  EXPECT_EQ(drawer.DrawI420(models, kViewSphere, false, good, none, 16, 16), CpuDrawResult::kBadOutput);
  std::vector<std::uint8_t> y(16 * 16), u(8 * 8), v(8 * 8);
  CpuViewDrawer::I420Planes narrow;
  narrow.planes[0] = y.data(), narrow.planes[1] = u.data(), narrow.planes[2] = v.data();
  // A U pitch of 7 is below the 8 samples of a 16-wide picture's chroma row; with 8 the same
  // planes are accepted.
  narrow.pitches[0] = 16, narrow.pitches[1] = 7, narrow.pitches[2] = 8;
  EXPECT_EQ(drawer.DrawI420(models, kViewSphere, false, good, narrow, 16, 16), CpuDrawResult::kBadOutput);
  narrow.pitches[1] = 8;
  EXPECT_EQ(drawer.DrawI420(models, kViewSphere, false, good, narrow, 16, 16), CpuDrawResult::kDrawn);
}

}  // namespace
}  // namespace kv
