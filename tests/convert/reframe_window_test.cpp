// The Reframe window as the user drives it under a virtual X server: views turned by
// dragging the picture and kept as keys at three times, an export of the keys' span
// whose frames at the keys are what `kavoro360 render` draws for those views, the
// preview that shows the exported frame, Stop, and the keys coming back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>

#include <dlfcn.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/player_window_fixture.h"
#include "convert/dialogs/output_folder.h"
#include "convert/dialogs/reframe_dlg.h"
#include "platform/core/message_box.h"
#include "platform/core/window_messages.h"
#include "render/gl/opengl_render.h"
#include "support/test_folder.h"
#include "tests/convert/convert_fixtures.h"
#include "tools/samplegen/sample_files.h"

namespace kv {
namespace {

using converttest::Psnr;
using converttest::Quote;
using test::PumpUntil;

std::vector<std::string> g_boxes;
int RecordBox(WindowHandle, const std::string& text, const std::string&, int buttons) {
  g_boxes.push_back(text);
  return buttons == MB_OKCANCEL ? IDCANCEL : IDOK;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Drags across the picture as the mouse does, in steps (Shift rolls).
void Drag(QWidget* picture, QPoint from, QPoint by, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(at), picture->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, modifiers);
    QApplication::sendEvent(picture, &event);
  };
  send(QEvent::MouseButtonPress, from, Qt::LeftButton);
  for (int step = 1; step <= 4; ++step) send(QEvent::MouseMove, from + by * step / 4, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, from + by, Qt::NoButton);
}

class ReframeWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The companion library the encoder's colour conversion comes from, loaded as the
    // player loads it (beside the program there, in the build's bin folder here).
    const char* dir = std::getenv("KV_BIN_DIR");
    dlopen((std::string(dir ? dir : ".") + "/libconvert.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
    folder_ = new test::TestFolder;
    camera_ = folder_->Path() + "camera.mp4";
    samplegen::VideoSettings s;
    s.width = 960;
    s.height = 480;
    s.seconds = 3;
    samplegen::WriteCameraVideo(camera_, samplegen::DefaultSetup(2), s);
  }
  static void TearDownTestSuite() { delete folder_; }
  void SetUp() override {
    g_boxes.clear();
    SetMessageBoxHandler(&RecordBox);
    ASSERT_TRUE(convert::SaveOutputFolder(out_.Path()));
  }
  void TearDown() override { SetMessageBoxHandler(nullptr); }

  // What `kavoro360 render` draws for a view at a time, at 256x128 RGB through 4:2:0.
  std::vector<std::uint8_t> Rendered(const reframe::KeyView& v, double seconds) {
    const std::string png = out_.Path() + "render.png";
    char options[256];
    std::snprintf(options, sizeof options, " --mode %s --yaw %.4f --pitch %.4f --fov %.4f --roll %.4f --time %d",
                  ViewModeName(v.mode), v.yaw, v.pitch, v.fov, v.roll, static_cast<int>(seconds * 1000 + 1e-6));
    const char* dir = std::getenv("KV_BIN_DIR");
    int status = -1;
    converttest::Run(Quote(std::string(dir ? dir : ".") + "/kavoro360") + " render " + Quote(camera_) + " --out " +
                         Quote(png) + " --size 512x256 --force" + options + " >/dev/null 2>&1",
                     &status);
    EXPECT_EQ(status, 0) << options;
    auto pictures = converttest::DecodePictures(png, 256, 128, "format=yuv420p,");
    return pictures.empty() ? std::vector<std::uint8_t>() : pictures[0];
  }

  static test::TestFolder* folder_;
  static std::string camera_;
  test::TestFolder out_;
};
test::TestFolder* ReframeWindow::folder_ = nullptr;
std::string ReframeWindow::camera_;

TEST_F(ReframeWindow, ThreeKeysTurnedByHandExportAsRenderDrawsThem) {
  auto dlg = std::make_unique<CReframeDlg>(nullptr);
  reframe::KeyView start;
  start.mode = kViewSphere;
  ASSERT_EQ(dlg->Load(camera_, 0, start), "");
  dlg->SetOutputSize(512, 256);
  dlg->show();
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(dlg->PreviewImage().width(), 640) << "the output's aspect in the preview box";
  EXPECT_EQ(dlg->PreviewImage().height(), 320);

  // Three times, each with the view turned by dragging (the last one rolled too), kept
  // with the Add key button.
  QWidget* picture = dlg->Picture();
  const QPoint middle(320, 180);
  const double times[] = {0.5, 1.5, 2.5};
  const QPoint drags[] = {QPoint(120, 30), QPoint(-200, -40), QPoint(80, 60)};
  for (int k = 0; k < 3; ++k) {
    dlg->SetTime(times[k]);
    Drag(picture, middle, drags[k]);
    if (k == 2) Drag(picture, middle, QPoint(60, 0), Qt::ShiftModifier);
    static_cast<QPushButton*>(dlg->AddKeyButton())->click();
  }
  const std::vector<reframe::KeyView> keys = dlg->Keys();
  ASSERT_EQ(keys.size(), 3u);
  for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(keys[static_cast<size_t>(k)].time, times[k]);
  EXPECT_GT(std::abs(keys[1].yaw - keys[0].yaw), 10.0f) << "the drags turned the view";
  EXPECT_NEAR(keys[2].roll, 18.0f, 0.5f) << "0.3 degrees a pixel of a Shift-drag";
  EXPECT_DOUBLE_EQ(dlg->RangeStart(), 0.5) << "the keys' span";
  EXPECT_DOUBLE_EQ(dlg->RangeEnd(), 2.5);

  // The preview at a key is the frame the export writes there.
  dlg->SelectKey(1);
  const QImage preview = dlg->PreviewImage();

  ASSERT_TRUE(dlg->StartExport());
  EXPECT_TRUE(dlg->Exporting());
  ASSERT_TRUE(PumpUntil([&] { return !dlg->Exporting() && !g_boxes.empty(); }, 180000));
  ASSERT_EQ(dlg->LastResult(), reframe::ExportResult::kOk) << (g_boxes.empty() ? "" : g_boxes.back());
  const std::string output = dlg->LastOutput();
  EXPECT_EQ(output, out_.Path() + "camera_kavoro360_0.mp4") << "named as the Converter names";
  EXPECT_NE(g_boxes.back().find(output), std::string::npos) << "the end box names the file";

  const auto frames = converttest::DecodePictures(output, 256, 128);
  ASSERT_EQ(frames.size(), 60u) << "2 s at the source's 30 frames a second";
  struct Check {
    int frame;
    double time;
  } checks[] = {{0, 0.5}, {30, 1.5}, {59, 0.5 + 59 / 30.0}};
  for (const Check& c : checks) {
    const reframe::KeyView v = reframe::ViewAt(keys, c.time);
    const double psnr = Psnr(frames[static_cast<size_t>(c.frame)], Rendered(v, c.time));
    std::printf("frame %d (%.3f s): PSNR %.2f dB against render of yaw %.2f pitch %.2f fov %.1f roll %.2f\n", c.frame,
                c.time, psnr, v.yaw, v.pitch, v.fov, v.roll);
    EXPECT_GT(psnr, 35.0) << "frame " << c.frame;
  }
  // At the preview's own size (ffmpeg scales the exported frame up to it).
  // (Read pixel by pixel: a format conversion of Qt's may run on its thread pool, whose
  // threads the leak checker finds holding memory at exit.)
  std::vector<std::uint8_t> shown;
  for (int y = 0; y < preview.height(); ++y)
    for (int x = 0; x < preview.width(); ++x) {
      const QRgb pixel = preview.pixel(x, y);
      shown.insert(shown.end(), {static_cast<std::uint8_t>(qRed(pixel)), static_cast<std::uint8_t>(qGreen(pixel)),
                                 static_cast<std::uint8_t>(qBlue(pixel))});
    }
  const auto large = converttest::DecodePictures(output, preview.width(), preview.height());
  ASSERT_EQ(large.size(), 60u);
  const double previewPsnr = Psnr(large[30], shown);
  std::printf("preview at the second key against the exported frame: PSNR %.2f dB\n", previewPsnr);
  EXPECT_GT(previewPsnr, 30.0) << "the preview shows the exported frame";

  // The keys come back with the file; a second export takes the next free name.
  dlg.reset();
  auto again = std::make_unique<CReframeDlg>(nullptr);
  ASSERT_EQ(again->Load(camera_, 0, start), "");
  ASSERT_EQ(again->Keys().size(), 3u);
  EXPECT_FLOAT_EQ(again->Keys()[2].roll, keys[2].roll);
  EXPECT_EQ(again->OutputWidth(), 512);
}

TEST_F(ReframeWindow, StopLeavesNoFileAndTheNextNameIsFree) {
  // A file already there keeps its name and contents.
  const std::string taken = out_.Path() + "camera_kavoro360_0.mp4";
  converttest::Run("echo keep > " + Quote(taken));
  CReframeDlg dlg(nullptr);
  ASSERT_EQ(dlg.Load(camera_, 0, reframe::KeyView{}), "");
  dlg.SetOutputSize(1920, 1080);
  ASSERT_TRUE(dlg.StartExport());
  EXPECT_EQ(dlg.LastOutput(), out_.Path() + "camera_kavoro360_1.mp4");
  ASSERT_TRUE(PumpUntil([&] { return dlg.ExportProgress() > 0; }, 60000));
  dlg.StopExport();
  ASSERT_TRUE(PumpUntil([&] { return !dlg.Exporting(); }, 60000));
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(dlg.LastResult(), reframe::ExportResult::kStopped);
  EXPECT_FALSE(Exists(dlg.LastOutput())) << "the partial file is removed";
  EXPECT_TRUE(g_boxes.empty()) << "a stop is no failure";
  int status = -1;
  EXPECT_EQ(converttest::Run("cat " + Quote(taken), &status), "keep\n");
}

TEST_F(ReframeWindow, TheOpenGLAndTheCpuExportWriteTheSameFrames) {
  // A moving, rolled path in two modes: drawn by each route, the same clip.
  std::vector<reframe::KeyView> path(3);
  path[0] = {0.2, kViewSphere, 30, 10, 0, 100};
  path[1] = {0.6, kViewSphere, 300, -20, 25, 80};
  path[2] = {0.8, kViewPlanet, 0, -90, 0, 150};
  std::vector<std::vector<std::vector<std::uint8_t>>> clips;
  for (reframe::ExportDrawing drawing : {reframe::ExportDrawing::kOpenGL, reframe::ExportDrawing::kCpu}) {
    reframe::ExportRequest request;
    request.input = camera_;
    request.output = out_.Path() + (drawing == reframe::ExportDrawing::kCpu ? "cpu.mp4" : "gl.mp4");
    request.path = path;
    request.width = 320;
    request.height = 160;
    request.start = 0.2;
    request.length = 0.8;
    request.drawing = drawing;
    reframe::ExportJob job;
    reframe::ExportStats stats;
    std::string error;
    ASSERT_EQ(job.Run(request, nullptr, &stats, &error), reframe::ExportResult::kOk) << error;
    EXPECT_EQ(stats.drewOnCpu, drawing == reframe::ExportDrawing::kCpu);
    clips.push_back(converttest::DecodePictures(request.output, 320, 160));
  }
  ASSERT_EQ(clips[0].size(), 24u);
  ASSERT_EQ(clips[1].size(), clips[0].size());
  double worst = 99;
  for (size_t k = 0; k < clips[0].size(); ++k) worst = std::min(worst, Psnr(clips[0][k], clips[1][k]));
  std::printf("OpenGL against CPU export, worst frame: PSNR %.2f dB\n", worst);
  EXPECT_GT(worst, 35.0);
}

class ReframeFromThePlayer : public test::PlayerWindowTest {};

TEST_F(ReframeFromThePlayer, KOpensItOnThePlayedFileAndWithNothingOpenTheUserIsTold) {
  QKeyEvent k(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier);
  QApplication::sendEvent(dlg_.get(), &k);
  ASSERT_EQ(test::RecordedBoxes().size(), 1u) << "nothing is open";
  test::RecordedBoxes().clear();

  test::TestFolder folder;
  const std::string video = folder.Path() + "camera.mp4";
  samplegen::VideoSettings s;
  s.width = 640;
  s.height = 320;
  s.seconds = 2;
  samplegen::WriteCameraVideo(video, samplegen::DefaultSetup(2), s);
  Open(video);
  ASSERT_TRUE(PumpUntil([&] { return Engine().Renderer() && Engine().Renderer()->FramesDrawn() > 0; }, 30000));
  QApplication::sendEvent(dlg_.get(), &k);
  PumpUntil([] { return false; }, 100);
  CReframeDlg* reframe = dlg_->ReframeWindow();
  ASSERT_NE(reframe, nullptr);
  EXPECT_TRUE(test::RecordedBoxes().empty()) << test::RecordedBoxes().front();
  EXPECT_TRUE(reframe->isVisible());
  EXPECT_EQ(reframe->SourcePath(), video);
  EXPECT_NE(Engine().State(), kStatePlaying) << "the player pauses for it";
}

}  // namespace
}  // namespace kv
