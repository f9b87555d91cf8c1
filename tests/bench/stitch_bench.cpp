// Benchmark: stitching a 5376 x 2688 double-fisheye camera photo with `kavoro360
// stitch` (decode, maps, remap and blend, encode at quality level 0) beside FFmpeg's
// v360 filter converting the same photo, in the same run. Each runs as a child
// process, alternately, several times; prints the wall times, their ratio and each
// one's peak memory (maximum resident set). Our stitch runs three ways, in turn with
// the others: with the lenses left as they are (--no-match), matched (the default),
// and matched and turned (--yaw 30 --pitch 10 --roll 5), so that what matching and
// turning cost shows as differences of medians. The generated photo's second lens is
// darker and tinted, so that matching has work to do. Then a breakdown of our stitch
// by phase, in this process.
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
#include "calib/lens_match.h"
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
  t = Clock::now();
  kv::Stitcher* turned =
      kv::CreateStitcher(&record.dual, w, decoder.Height(), w, w / 2, 0, 0, false, kv::StitchTurn{30, 10, 5});
  const double turnedMaps = Since(t);
  if (!stitcher || !turned || !output.Allocate(w, w / 2, kv::ChromaLayout::I420)) return;
  t = Clock::now();
  (void)kv::RunStitcher(stitcher, image.Planes(), output.Planes());
  const double remap = Since(t);
  t = Clock::now();
  const kv::LensMatch match = kv::EstimateLensMatch(stitcher->overlap, image.Planes(), kv::kBlackFull);
  kv::LensTables tables;
  kv::BuildLensTables(match, &tables);
  const double estimate = Since(t);
  t = Clock::now();
  (void)kv::RunStitcher(stitcher, image.Planes(), output.Planes(), kv::StitchSampling::kBilinear, &tables);
  const double remapMatched = Since(t);
  t = Clock::now();
  (void)kv::RunStitcher(turned, image.Planes(), output.Planes(), kv::StitchSampling::kBilinear, &tables);
  const double remapTurned = Since(t);
  kv::DestroyStitcher(stitcher);
  kv::DestroyStitcher(turned);
  t = Clock::now();
  std::FILE* o = std::fopen(out.c_str(), "wb");
  (void)kv::WriteI420Jpeg(o, output.Planes(), kv::StitchQuality(0));
  std::fclose(o);
  const double encode = Since(t);
  std::printf("our phases (one run, in this process): calibration block %.0f ms, decode %.0f ms, maps %.0f ms "
              "(%u threads), remap and blend %.0f ms, encode %.0f ms\n",
              load, decode, maps, std::max(1u, std::thread::hardware_concurrency()), remap, encode);
  std::printf("  (StitchPhotoFile builds the maps while the photo decodes)\n");
  std::printf("  turned maps %.0f ms; matching: estimate %.1f ms (%d pairs, luma gains %.3f / %.3f), remap and blend "
              "through the tables %.0f ms, turned %.0f ms\n",
              turnedMaps, estimate, match.samples, match.gain[0][0], match.gain[1][0], remapMatched, remapTurned);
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
    kv::samplegen::CameraSetup setup = kv::samplegen::DefaultSetup(2);
    setup.secondLens[0] = 0.86;
    setup.secondLens[1] = 0.78;
    setup.secondLens[2] = 0.7;
    const std::string error = kv::samplegen::WriteCameraPhoto(photo, setup, 5376, 2688);
    if (!error.empty()) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
  }
  // kavoro360 lives in bin/ beside this program's bench/ folder.
  std::string self(argv[0]);
  const std::string bin = self.substr(0, self.rfind('/') + 1) + "../bin/kavoro360";
  const std::vector<std::string> ours = {bin, "stitch", photo, folder + "ours.jpg", "--quality", "0", "--force"};
  std::vector<std::string> unmatched = ours, turned = ours;
  unmatched.push_back("--no-match");
  for (const char* a : {"--yaw", "30", "--pitch", "10", "--roll", "5"}) turned.push_back(a);
  const std::vector<std::string> ffmpeg = {
      "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", photo, "-vf",
      "v360=input=dfisheye:output=e:ih_fov=200:iv_fov=200:interp=linear", "-q:v", "2", folder + "ffmpeg.jpg"};

  std::fflush(stdout);  // the children must not inherit buffered output
  RunChild(ours);  // warm the file cache and the libraries
  RunChild(ffmpeg);
  std::vector<double> oursMs, ffmpegMs, unmatchedMs, turnedMs;
  long oursPeak = 0, ffmpegPeak = 0;
  for (int i = 0; i < runs; ++i) {
    const Measure u = RunChild(unmatched), a = RunChild(ours), t = RunChild(turned), b = RunChild(ffmpeg);
    if (!a.ok || !b.ok || !u.ok || !t.ok) {
      std::fprintf(stderr, "a run failed (ours %d, ffmpeg %d, unmatched %d, turned %d)\n", a.ok, b.ok, u.ok, t.ok);
      return 1;
    }
    oursMs.push_back(a.ms);
    ffmpegMs.push_back(b.ms);
    unmatchedMs.push_back(u.ms);
    turnedMs.push_back(t.ms);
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
  const double u = Median(unmatchedMs), t = Median(turnedMs);
  std::printf("lenses as recorded (--no-match) median %7.0f ms; matched %+.0f ms (%+.1f%%); matched and turned %+.0f ms "
              "(%+.1f%%) (target: at most 10 ms)\n",
              u, o - u, 100 * (o - u) / u, t - u, 100 * (t - u) / u);
  Breakdown(photo, folder + "phases.jpg");
  for (const char* name : {"ours.jpg", "ffmpeg.jpg", "phases.jpg"}) std::remove((folder + name).c_str());
  if (argc <= 2) {
    std::remove(photo.c_str());
    rmdir(folder.c_str());
  }
  return 0;
}
