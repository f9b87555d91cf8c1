// Benchmark: the renderer's full per-frame path (upload of a BGRA frame, draw of the
// double-fisheye sphere, swap) into a 1024 x 597 window on this machine's OpenGL,
// beside FFmpeg's v360 filter turning the same frame into a 1024 x 597 flat view with
// bilinear interpolation, in the same run; the little planet drawn whole and smaller,
// as while playback falls behind. Also times the mesh generation of all six
// shape models. Needs an X display (run it under xvfb-run).
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <QGuiApplication>

#include "calib/calibration.h"
#include "calib/fisheye_mapping.h"
#include "render/gl/opengl_render.h"
#include "tools/samplegen/camera_view.h"
#include "tools/samplegen/sample_files.h"
#include "tools/samplegen/scene.h"

// Last: Xlib's macros must not meet Qt's names.
#include <X11/Xlib.h>

namespace {

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }
double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

struct Result {
  double ours;
  double ffmpeg;
};

Result Measure(int width, int height, int frames, Window window) {
  using namespace kv;
  samplegen::CameraSetup setup = samplegen::DefaultSetup(2);
  QImage frame = samplegen::CameraView(setup, width, height, false)
                     .Render(samplegen::DrawEquirectScene(2048, 1024), 0)
                     .convertToFormat(QImage::Format_RGB32);
  std::vector<float> front(kDoubleGridFloats), back(kDoubleGridFloats);
  BuildDoubleFisheyeGrids(setup.dual, width, height, 181, 52, front.data(), back.data(), false);

  COpenglRender r(MakeWindowTarget(window), kNoWindow, 1024, 597);
  r.SetSourceLayout(kLayoutDoubleFisheye, front.data(), back.data(), width, height);
  if (r.InitShaders() != InitShadersResult::kReady) return {0, 0};
  r.SetVideoFrames(true);
  r.SetViewMode(kViewSphere);
  r.SetFrameSize(width, height);
  r.RenderFrame(frame.constBits());  // allocates the texture
  auto start = Clock::now();
  for (int i = 0; i < frames; ++i) {
    r.SetFrameSize(width, height);
    r.RenderFrame(frame.constBits());
  }
  const double ours = frames / Since(start);
  start = Clock::now();
  for (int i = 0; i < frames; ++i) r.RenderFrame(nullptr);
  const double drawOnly = frames / Since(start);
  std::printf("  (drawing without a new upload: %.1f fps)\n", drawOnly);

  // The same frame as planar YUV 4:2:0 (the engine's pictures), converted in the shaders.
  std::vector<std::uint8_t> yuv(static_cast<size_t>(width) * height * 3 / 2);
  VideoPicture picture;
  picture.format = kPixelsI420;
  picture.width = width;
  picture.height = height;
  picture.planes[0] = yuv.data();
  picture.planes[1] = yuv.data() + width * height;
  picture.planes[2] = picture.planes[1] + width * height / 4;
  picture.pitches[0] = width;
  picture.pitches[1] = picture.pitches[2] = width / 2;
  picture.colour = YuvColour{kYuvMatrixBT601, false};
  for (int y = 0; y < height; ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
    for (int x = 0; x < width; ++x) {
      const int r = qRed(row[x]), g = qGreen(row[x]), b = qBlue(row[x]);
      yuv[static_cast<size_t>(y) * width + x] = static_cast<std::uint8_t>(16 + (66 * r + 129 * g + 25 * b) / 256);
      if (x % 2 == 0 && y % 2 == 0) {
        const size_t c = static_cast<size_t>(y / 2) * (width / 2) + x / 2;
        yuv[static_cast<size_t>(width) * height + c] = static_cast<std::uint8_t>(128 + (-38 * r - 74 * g + 112 * b) / 256);
        yuv[static_cast<size_t>(width) * height * 5 / 4 + c] = static_cast<std::uint8_t>(128 + (112 * r - 94 * g - 18 * b) / 256);
      }
    }
  }
  r.RenderPicture(&picture);
  start = Clock::now();
  for (int i = 0; i < frames; ++i) r.RenderPicture(&picture);
  const double yuvUpload = frames / Since(start);
  start = Clock::now();
  for (int i = 0; i < frames; ++i) r.RenderPicture(nullptr);
  std::printf("  (I420 planes: %.1f fps with the upload, %.1f fps drawing only)\n", yuvUpload, frames / Since(start));
  // NV12: the chroma planes interleaved, one texture read fewer per sample.
  std::vector<std::uint8_t> uv(static_cast<size_t>(width) * height / 2);
  for (size_t i = 0; i < uv.size() / 2; ++i) {
    uv[2 * i] = picture.planes[1][i];
    uv[2 * i + 1] = picture.planes[2][i];
  }
  VideoPicture nv12 = picture;
  nv12.format = kPixelsNV12;
  nv12.planes[1] = uv.data();
  nv12.pitches[1] = width;
  r.RenderPicture(&nv12);
  start = Clock::now();
  for (int i = 0; i < frames; ++i) r.RenderPicture(&nv12);
  const double nvUpload = frames / Since(start);
  start = Clock::now();
  for (int i = 0; i < frames; ++i) r.RenderPicture(nullptr);
  std::printf("  (NV12 planes: %.1f fps with the upload, %.1f fps drawing only)\n", nvUpload, frames / Since(start));

  // The little planet (a camera file's first view) of a playing video that loses
  // pictures, drawn whole, at three quarters and at two thirds of the window's sides: wall
  // time and processor time (the software rasteriser's threads included) a frame.
  r.SetViewMode(kViewPlanet);
  r.SetDrawSmallerWhenBehind(true);
  r.ResetDrawScale(0);
  long long ms = 2000;
  int lost = 0;
  r.OnLostPictures(ms, lost);
  for (int step = 0; step < DrawScale::kSteps; ++step) {
    if (step > 0) r.OnLostPictures(ms += 1000, lost += 10);
    r.RenderPicture(&picture);
    const double cpu = ProcessCpuSeconds();
    start = Clock::now();
    for (int i = 0; i < frames; ++i) r.RenderPicture(nullptr);
    const double wall = Since(start);
    std::printf("  (little planet drawn at %3.0f%% of the view: %.2f ms a frame, %.2f ms of processor time)\n",
                r.LastDrawScale() * 100, wall * 1000 / frames, (ProcessCpuSeconds() - cpu) * 1000 / frames);
  }
  r.SetDrawSmallerWhenBehind(false);

  // The same frame as raw BGRA, looped through v360 into a flat 1024 x 597 view.
  const std::string raw = "/tmp/kv-render-bench.bgra";
  std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(frame.constBits()), frame.sizeInBytes());
  char command[512];
  std::snprintf(command, sizeof command,
                "ffmpeg -v error -nostdin -stream_loop %d -f rawvideo -pix_fmt bgra -s %dx%d -i %s "
                "-vf v360=input=dfisheye:output=flat:w=1024:h=597:interp=linear:ih_fov=200:iv_fov=200 "
                "-f null -",
                frames - 1, width, height, raw.c_str());
  start = Clock::now();
  const int status = std::system(command);
  const double ffmpeg = status == 0 ? frames / Since(start) : 0;
  std::remove(raw.c_str());
  return {ours, ffmpeg};
}

}  // namespace

int main(int argc, char** argv) {
  XInitThreads();
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "render_bench needs an X display (xvfb-run)\n");
    return 1;
  }
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1024, 597, 0, 0, 0);
  XMapWindow(display, window);
  XSync(display, False);

  for (auto [w, h, frames] : {std::tuple{3840, 1920, 60}, std::tuple{1920, 960, 120}}) {
    const Result r = Measure(w, h, frames, window);
    std::printf("%dx%d frames into a 1024x597 view: ours %.1f fps, ffmpeg v360 %.1f fps, ratio %.2f\n", w, h,
                r.ours, r.ffmpeg, r.ffmpeg > 0 ? r.ours / r.ffmpeg : 0.0);
  }

  // Mesh generation of all six models: the double-fisheye three and the single-fisheye three.
  std::vector<float> a(kv::kDoubleGridFloats), b(kv::kDoubleGridFloats), s(kv::kDoubleGridFloats);
  kv::BuildDoubleFisheyeGrids(kv::samplegen::DefaultDoubleRecord(), 3840, 1920, 181, 52, a.data(), b.data(), false);
  kv::BuildSingleFisheyeGrid(1920, 1080, 180, 48, 960, 540, 192, 540, s.data());
  kv::COpenglRender models(kv::MakeWindowTarget(window), kv::kNoWindow, 1024, 597);
  double best = 1e9;
  for (int i = 0; i < 20; ++i) {
    auto start = Clock::now();
    models.SetSourceLayout(kv::kLayoutDoubleFisheye, a.data(), b.data(), 3840, 1920);
    models.SetSourceLayout(kv::kLayoutSingleFisheye, s.data(), nullptr, 1920, 1080);
    best = std::min(best, Since(start) * 1000);
  }
  std::printf("mesh generation of all six models: %.2f ms (best of 20; target under 5 ms)\n", best);
  XDestroyWindow(display, window);
  XCloseDisplay(display);
  return 0;
}
