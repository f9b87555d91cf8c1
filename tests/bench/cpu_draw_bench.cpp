// Benchmark: one 1920 x 1080 view of a 3840 x 1920 double-fisheye I420 picture, drawn
// by the CPU drawer and by the OpenGL renderer off-screen (upload, draw, read back,
// as the reframe export draws), with the view held and with the view turning every
// frame (the CPU drawer then makes its sample map again each time). Prints
// milliseconds per frame. Run it under xvfb-run; LIBGL_ALWAYS_SOFTWARE=1 times the
// software OpenGL a machine without a GPU has.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QGuiApplication>

#include "calib/calibration.h"
#include "calib/fisheye_mapping.h"
#include "render/cpu/cpu_view_drawer.h"
#include "render/gl/opengl_render.h"
#include "tools/samplegen/camera_view.h"
#include "tools/samplegen/sample_files.h"
#include "tools/samplegen/scene.h"

namespace {

using Clock = std::chrono::steady_clock;
double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }
// Processor time of all the process's threads, in milliseconds (the machine may be shared).
double CpuMs() { return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Frames the renderer reads back go nowhere.
class DiscardingSink : public kv::RecordingSink {
 public:
  int Open(const std::string&, const std::string&) override { return 0; }
  bool NeedsSecondStep() const override { return false; }
  int SecondStep(long long) override { return 0; }
  int WriteFrame(const std::uint8_t*, int, int) override { return 0; }
  int Close() override { return 0; }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace kv;
  QGuiApplication app(argc, argv);  // the sample scene's letters need fonts
  const int frames = argc > 1 ? std::atoi(argv[1]) : 20;
  const int pw = 3840, ph = 1920, width = 1920, height = 1080;
  const samplegen::CameraSetup setup = samplegen::DefaultSetup(2);
  const QImage rgb = samplegen::CameraView(setup, pw, ph, false)
                         .Render(samplegen::DrawEquirectScene(2048, 1024), 0)
                         .convertToFormat(QImage::Format_RGB32);
  // Limited-range BT.709 planes, as a camera's video decodes.
  std::vector<std::uint8_t> y(static_cast<size_t>(pw) * ph), u(static_cast<size_t>(pw / 2) * (ph / 2)),
      v(u.size());
  for (int row = 0; row < ph; ++row) {
    const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(row));
    for (int x = 0; x < pw; ++x) {
      const double r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]);
      const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
      y[static_cast<size_t>(row) * pw + x] = static_cast<std::uint8_t>(16 + luma * 219 / 255);
      if (row % 2 == 0 && x % 2 == 0) {
        const size_t c = static_cast<size_t>(row / 2) * (pw / 2) + x / 2;
        u[c] = static_cast<std::uint8_t>(128 + (b - luma) / 1.8556 * 224 / 255);
        v[c] = static_cast<std::uint8_t>(128 + (r - luma) / 1.5748 * 224 / 255);
      }
    }
  }
  std::vector<float> front(kDoubleGridFloats), back(kDoubleGridFloats);
  BuildDoubleFisheyeGrids(setup.dual, pw, ph, kGridColumns, kDoubleGridRows, front.data(), back.data(), false);
  const YuvColour colour{kYuvMatrixBT709, false};
  std::printf("%dx%d view of a %dx%d double-fisheye I420 picture, %d frames, %u hardware threads\n", width, height, pw,
              ph, frames, std::thread::hardware_concurrency());

  // The CPU drawer, into BGRA.
  SourcePicture picture;
  picture.format = SourcePixels::kI420;
  picture.width = pw;
  picture.height = ph;
  picture.planes[0] = y.data(), picture.planes[1] = u.data(), picture.planes[2] = v.data();
  picture.pitches[0] = pw, picture.pitches[1] = picture.pitches[2] = pw / 2;
  picture.colour = colour;
  ShapeModelSet models;
  models.SetSourceLayout(kLayoutDoubleFisheye, front.data(), back.data(), pw, ph);
  std::vector<std::uint8_t> out(static_cast<size_t>(width) * height * 4);
  CpuViewDrawer drawer;
  double cpuTime = 0;
  // Milliseconds a frame of draw(), the view held or turning a degree a frame; the
  // processor time of all threads goes to cpuTime.
  auto timeFrames = [&](bool turning, auto draw) {
    const auto start = Clock::now();
    const double startCpu = CpuMs();
    for (int i = 0; i < frames; ++i) {
      if (turning) models.Model(kViewSphere)->View().yaw = 90.0f + i;
      models.StepView(kViewSphere, false);
      if (draw() != CpuDrawResult::kDrawn) return -1.0;
    }
    cpuTime = (CpuMs() - startCpu) / frames;
    return MsSince(start) / frames;
  };
  auto cpuRun = [&](bool turning) {
    return timeFrames(turning, [&] {
      return drawer.Draw(models, kViewSphere, false, picture, out.data(), width * 4, width, height);
    });
  };
  cpuRun(false);  // the first map
  const double cpuHeld = cpuRun(false);
  const double cpuHeldTime = cpuTime;
  const double cpuTurning = cpuRun(true);
  std::printf("CPU drawer:     %7.1f ms a frame with the view held, %7.1f ms turning (%d sample maps made)\n", cpuHeld,
              cpuTurning, drawer.MapsBuilt());
  std::printf("                (processor time of all threads: %.1f ms held, %.1f ms turning)\n", cpuHeldTime, cpuTime);
  // Straight into the encoder's 4:2:0 planes, the view held.
  std::vector<std::uint8_t> outY(static_cast<size_t>(width) * height), outU(outY.size() / 4), outV(outY.size() / 4);
  CpuViewDrawer::I420Planes planes;
  planes.planes[0] = outY.data(), planes.planes[1] = outU.data(), planes.planes[2] = outV.data();
  planes.pitches[0] = width, planes.pitches[1] = planes.pitches[2] = width / 2;
  auto start = Clock::now();
  for (int i = 0; i < frames; ++i)
    if (drawer.DrawI420(models, kViewSphere, false, picture, planes, width, height) != CpuDrawResult::kDrawn) return 1;
  std::printf("CPU drawer:     %7.1f ms a frame into I420 planes through BGRA, the view held\n",
              MsSince(start) / frames);
  // The export's route: from the picture's planes straight into the encoder's.
  auto yuvRun = [&](bool turning) {
    return timeFrames(turning,
                      [&] { return drawer.DrawYuv420(models, kViewSphere, false, picture, planes, width, height); });
  };
  yuvRun(false);
  const double yuvHeld = yuvRun(false);
  const double yuvHeldTime = cpuTime;
  const double yuvTurning = yuvRun(true);
  std::printf("CPU drawer:     %7.1f ms a frame straight into I420 planes with the view held, %7.1f ms turning\n",
              yuvHeld, yuvTurning);
  std::printf("                (processor time of all threads: %.1f ms held, %.1f ms turning)\n", yuvHeldTime, cpuTime);

  // OpenGL off-screen, every frame uploaded, drawn and read back.
  COpenglRender gl(MakeOffscreenTarget(width, height), kNoWindow, width, height);
  gl.SetSourceLayout(kLayoutDoubleFisheye, front.data(), back.data(), pw, ph);
  if (gl.InitShaders() != InitShadersResult::kReady) {
    std::printf("OpenGL renderer: no context\n");
    return 1;
  }
  gl.SetVideoFrames(true);
  gl.SetFrameSize(pw, ph);
  gl.SetViewMode(kViewSphere);
  if (gl.StartRecording("", "", 0, std::make_unique<DiscardingSink>()) != StartRecordingResult::kStarted) return 1;
  VideoPicture glPicture;
  glPicture.format = kPixelsI420;
  glPicture.width = pw;
  glPicture.height = ph;
  for (int i = 0; i < 3; ++i) glPicture.planes[i] = picture.planes[i], glPicture.pitches[i] = picture.pitches[i];
  glPicture.colour = colour;
  auto glRun = [&](bool turning) {
    const auto start = Clock::now();
    const double startCpu = CpuMs();
    for (int i = 0; i < frames; ++i) {
      if (turning) gl.AimView(kViewSphere, ViewAim{false, 90.0f + i, {}, {}, {}});
      gl.RenderPicture(&glPicture);
    }
    cpuTime = (CpuMs() - startCpu) / frames;
    return MsSince(start) / frames;
  };
  gl.RenderPicture(&glPicture);  // allocates the textures
  const double glHeld = glRun(false);
  const double glHeldTime = cpuTime;
  const double glTurning = glRun(true);
  gl.StopRecording();
  gl.WaitForFinishedRecording();
  std::printf("OpenGL renderer:%7.1f ms a frame with the view held, %7.1f ms turning\n", glHeld, glTurning);
  std::printf("                (processor time of all threads: %.1f ms held, %.1f ms turning)\n", glHeldTime, cpuTime);
  return 0;
}
