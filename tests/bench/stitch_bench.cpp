// Benchmark: stitching a 5376 x 2688 double-fisheye camera photo with `kavoro360
// stitch` (decode, maps, remap and blend, encode at quality level 0) beside FFmpeg's
// v360 filter converting the same photo, in the same run. Each runs as a child
// process, alternately, several times; prints the wall times, their ratio and each
// one's peak memory (maximum resident set). Then a breakdown of our stitch by phase,
// in this process.
//   stitch_bench [RUNS] [PHOTO]     (default 5 runs, a photo made by the generator)
#include <QGuiApplication>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "calib/calibration.h"
#include "calib/jpeg_codec.h"
#include "calib/photo_stitcher.h"
#include "calib/stitch_photo_file.h"
#include "calib/yuv_planes.h"
#include "tools/samplegen/sample_files.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Measure {
  double ms = 0;
  long peakKb = 0;
  bool ok = false;
};

// Runs the program and waits: wall time and the child's peak resident set.
Measure RunChild(const std::vector<std::string>& argv) {
  Measure m;
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (!freopen("/dev/null", "w", stdout)) _exit(126);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return m;
  m.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  m.peakKb = usage.ru_maxrss;
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return m;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double Since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Our stitch phase by phase, as StitchPhotoFile runs them but one after another.
void Breakdown(const std::string& photo, const std::string& out) {
  kv::PhotoSlots record{};
  auto t = Clock::now();
  if (kv::LoadPhotoCalibration(photo.c_str(), &record) != 2) return;
  const double load = Since(t);
  t = Clock::now();
  std::FILE* in = std::fopen(photo.c_str(), "rb");
  kv::JpegStripDecoder decoder;
  kv::OwnedYuvImage image, output;
  if (!in || decoder.Open(in) != kv::JpegCode::kOk ||
      !image.Allocate(decoder.Width(), decoder.Height(), kv::ChromaLayout::I420) ||
      decoder.Start() != kv::JpegCode::kOk)
    return;
  for (int rows = 1; rows > 0;)
    if (decoder.ReadStrip(image.Planes(), &rows) != kv::JpegCode::kOk) return;
  std::fclose(in);
  const double decode = Since(t);
  const int w = decoder.Width();
  t = Clock::now();
  kv::Stitcher* stitcher = kv::CreateStitcher(&record.dual, w, decoder.Height(), w, w / 2, 0, 0, false);
  const double maps = Since(t);
  if (!stitcher || !output.Allocate(w, w / 2, kv::ChromaLayout::I420)) return;
  t = Clock::now();
  (void)kv::RunStitcher(stitcher, image.Planes(), output.Planes());
  const double remap = Since(t);
  kv::DestroyStitcher(stitcher);
  t = Clock::now();
  std::FILE* o = std::fopen(out.c_str(), "wb");
  (void)kv::WriteI420Jpeg(o, output.Planes(), kv::StitchQuality(0));
  std::fclose(o);
  const double encode = Since(t);
  std::printf("our phases (one run, in this process): calibration block %.0f ms, decode %.0f ms, maps %.0f ms "
              "(%u threads), remap and blend %.0f ms, encode %.0f ms\n",
              load, decode, maps, std::max(1u, std::thread::hardware_concurrency()), remap, encode);
  std::printf("  (StitchPhotoFile builds the maps while the photo decodes)\n");
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  char folderTemplate[] = "/tmp/kv-stitch-bench-XXXXXX";
  const std::string folder = mkdtemp(folderTemplate) ? std::string(folderTemplate) + "/" : "/tmp/";
  std::string photo = argc > 2 ? argv[2] : folder + "camera_5376.jpg";
  if (argc <= 2) {
    std::printf("making a 5376 x 2688 double-fisheye camera photo...\n");
    const std::string error = kv::samplegen::WriteCameraPhoto(photo, kv::samplegen::DefaultSetup(2), 5376, 2688);
    if (!error.empty()) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
  }
  // kavoro360 lives in bin/ beside this program's bench/ folder.
  std::string self(argv[0]);
  const std::string bin = self.substr(0, self.rfind('/') + 1) + "../bin/kavoro360";
  const std::vector<std::string> ours = {bin, "stitch", photo, folder + "ours.jpg", "--quality", "0", "--force"};
  const std::vector<std::string> ffmpeg = {
      "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", photo, "-vf",
      "v360=input=dfisheye:output=e:ih_fov=200:iv_fov=200:interp=linear", "-q:v", "2", folder + "ffmpeg.jpg"};

  std::fflush(stdout);  // the children must not inherit buffered output
  RunChild(ours);  // warm the file cache and the libraries
  RunChild(ffmpeg);
  std::vector<double> oursMs, ffmpegMs;
  long oursPeak = 0, ffmpegPeak = 0;
  for (int i = 0; i < runs; ++i) {
    const Measure a = RunChild(ours), b = RunChild(ffmpeg);
    if (!a.ok || !b.ok) {
      std::fprintf(stderr, "a run failed (ours %d, ffmpeg %d)\n", a.ok, b.ok);
      return 1;
    }
    oursMs.push_back(a.ms);
    ffmpegMs.push_back(b.ms);
    oursPeak = std::max(oursPeak, a.peakKb);
    ffmpegPeak = std::max(ffmpegPeak, b.peakKb);
  }
  const double o = Median(oursMs), f = Median(ffmpegMs);
  std::printf("photo: %s, %d runs each, %u cores\n", photo.c_str(), runs, std::thread::hardware_concurrency());
  std::printf("kavoro360 stitch  median %7.0f ms  best %7.0f ms  peak memory %7.1f MB\n", o,
              *std::min_element(oursMs.begin(), oursMs.end()), oursPeak / 1024.0);
  std::printf("ffmpeg v360       median %7.0f ms  best %7.0f ms  peak memory %7.1f MB\n", f,
              *std::min_element(ffmpegMs.begin(), ffmpegMs.end()), ffmpegPeak / 1024.0);
  std::printf("speed: %.2f times faster (target at least 3); memory: %.0f%% of ffmpeg's peak (target at most 50%%)\n",
              f / o, 100.0 * oursPeak / ffmpegPeak);
  Breakdown(photo, folder + "phases.jpg");
  for (const char* name : {"ours.jpg", "ffmpeg.jpg", "phases.jpg"}) std::remove((folder + name).c_str());
  if (argc <= 2) {
    std::remove(photo.c_str());
    rmdir(folder.c_str());
  }
  return 0;
}
