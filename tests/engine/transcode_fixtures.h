#pragma once
// Fixtures of the transcoder tests: camera videos of the sample scene, frames and
// sound of the outputs read back with FFmpeg's command-line tools, and shell runs.
#include <QImage>
#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "calib/stitch_fixtures.h"
#include "convert/core/convert_args.h"
#include "engine/transcode/transcode_job.h"
#include "tools/samplegen/camera_view.h"
#include "tools/samplegen/mp4_boxes.h"
#include "tools/samplegen/sample_files.h"
#include "tools/samplegen/scene.h"
#include "tools/samplegen/video_encoder.h"

namespace kv::test {

struct ShellRun {
  int status = -1;
  std::string out;
};

// Runs a shell command and collects its standard output.
inline ShellRun Shell(const std::string& command) {
  ShellRun run;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A path quoted for the shell.
inline std::string Quoted(const std::string& path) {
  std::string q = "'";
  for (char c : path) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline std::string Tool() {
  const char* dir = std::getenv("KV_BIN_DIR");
  return std::string(dir ? dir : ".") + "/kavoro360";
}

// A double-fisheye camera video of the sample scene: turning `turn` degrees a second,
// with sound ticks (a 50 ms tone at every whole second), the camera turned as `pose`
// says (the scene then stands still).
inline std::string WriteCameraVideo(const std::string& path, int width, int height, double seconds, double turn,
                                    const CameraTurn* pose = nullptr) {
  samplegen::VideoSettings settings;
  settings.width = width;
  settings.height = height;
  settings.seconds = seconds;
  settings.sceneTurn = turn;
  settings.audioTicks = true;
  settings.crf = 16;
  const samplegen::CameraSetup setup = samplegen::DefaultSetup(2);
  if (!pose) return samplegen::WriteCameraVideo(path, setup, settings);
  const samplegen::CameraView view(setup, width, height, false);
  const QImage frame = view.Render(TurnedScene(samplegen::DrawEquirectScene(2 * width, width), *pose), 0.0);
  std::string error = samplegen::EncodeVideo(path, settings, [&](int, double) { return frame; });
  if (!error.empty()) return error;
  return samplegen::InsertFirstInMoov(path, samplegen::MakeUserDataBox(samplegen::BlockFor(setup)));
}

// A double-fisheye camera video of the still scene whose second lens's picture (the
// right half) is scaled per colour channel by what `second(seconds, factors)` says
// for each frame: another exposure and white balance, drifting or not.
inline std::string WriteCameraVideoWithSecondLens(const std::string& path, int width, int height, double seconds,
                                                  const std::function<void(double, double[3])>& second) {
  samplegen::VideoSettings settings;
  settings.width = width;
  settings.height = height;
  settings.seconds = seconds;
  settings.sceneTurn = 0;
  settings.crf = 16;
  const samplegen::CameraSetup setup = samplegen::DefaultSetup(2);
  const QImage frame = samplegen::CameraView(setup, width, height, false)
                           .Render(samplegen::DrawEquirectScene(2 * width, width), 0.0)
                           .convertToFormat(QImage::Format_RGB32);
  std::string error = samplegen::EncodeVideo(path, settings, [&](int, double t) {
    double f[3];
    second(t, f);
    QImage picture = frame;
    auto scale = [](int v, double k) { return std::clamp(static_cast<int>(v * k + 0.5), 0, 255); };
    for (int y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
      for (int x = width / 2; x < width; ++x)
        row[x] = qRgb(scale(qRed(row[x]), f[0]), scale(qGreen(row[x]), f[1]), scale(qBlue(row[x]), f[2]));
    }
    return picture;
  });
  if (!error.empty()) return error;
  return samplegen::InsertFirstInMoov(path, samplegen::MakeUserDataBox(samplegen::BlockFor(setup)));
}

// Every frame of a video as 8-bit grey pictures of width x height, one after another.
inline std::vector<std::uint8_t> GreyFrames(const std::string& video, int width, int height) {
  const ShellRun run = Shell("ffmpeg -v error -i " + Quoted(video) + " -vf scale=" + std::to_string(width) + ":" +
                             std::to_string(height) + ",format=gray -f rawvideo -");
  return std::vector<std::uint8_t>(run.out.begin(), run.out.end());
}

// The scene's truth as the stitched output shows it at `seconds` of a scene turning
// `turn` degrees a second (a whole number of pixels, so no resampling).
inline QImage TruthAt(int width, int height, double seconds, double turn) {
  const QImage truth = TruthAtPixelCentres(width, height).convertToFormat(QImage::Format_RGB32);
  const int shift = static_cast<int>(std::lround(seconds * turn / 360.0 * width));
  QImage out(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    const QRgb* src = reinterpret_cast<const QRgb*>(truth.constScanLine(y));
    QRgb* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < width; ++x) dst[x] = src[((x + shift) % width + width) % width];
  }
  return out;
}

// The frame of a video shown at `seconds`, decoded by ffmpeg.
inline QImage FrameAt(const std::string& video, double seconds, const std::string& png) {
  char at[32];
  std::snprintf(at, sizeof at, "%.4f", std::max(0.0, seconds - 0.005));
  Shell("ffmpeg -v error -y -i " + Quoted(video) + " -ss " + at + " -frames:v 1 " + Quoted(png));
  return QImage(QString::fromStdString(png));
}

// PSNR against the truth outside the blend bands (48 columns around one and three
// quarters of the width).
inline double PsnrOutsideBands(const QImage& out, const QImage& truth) {
  const int w = truth.width();
  return Psnr(out, truth, [&](int x, int) {
    return !((x >= w / 4 - 24 && x < w / 4 + 24) || (x >= 3 * w / 4 - 24 && x < 3 * w / 4 + 24));
  });
}

// Times (seconds from the start of the output) where the sound rises above silence
// after at least 0.3 s of it: the ticks. A tick in the last 20 ms is left out (the
// sound of a cut may run on by part of its last packet).
inline std::vector<double> TickTimes(const std::string& video) {
  const ShellRun pcm = Shell("ffmpeg -v error -i " + Quoted(video) + " -vn -ac 1 -ar 48000 -f s16le -");
  std::vector<double> ticks;
  const std::size_t n = pcm.out.size() / 2;
  long quiet = 48000;  // count the start as after silence
  for (std::size_t i = 0; i < n; ++i) {
    const std::int16_t v = static_cast<std::int16_t>(static_cast<unsigned char>(pcm.out[2 * i]) |
                                                     (static_cast<unsigned char>(pcm.out[2 * i + 1]) << 8));
    if (std::abs(v) > 1500) {
      if (quiet > 48000 * 3 / 10) ticks.push_back(static_cast<double>(i) / 48000.0);
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  while (!ticks.empty() && ticks.back() > static_cast<double>(n) / 48000.0 - 0.02) ticks.pop_back();
  return ticks;
}

// ffprobe's view of a file as JSON (streams with side data, format).
inline nlohmann::json Probe(const std::string& path) {
  const ShellRun run = Shell("ffprobe -v error -print_format json -show_streams -show_format -count_frames " +
                             Quoted(path));
  return run.status == 0 && !run.out.empty() ? nlohmann::json::parse(run.out) : nlohmann::json();
}

// Runs a request through a job of its own; its result as the C interface's code.
inline int RunJob(const transcode::TranscodeRequest& request, transcode::JobStats* stats = nullptr) {
  transcode::Job job;
  const int r = transcode::ResultCode(job.Run(request));
  if (stats) *stats = job.Stats();
  return r;
}

// An argv view of a vector (pointers into it, null-terminated) for synth_trans.
inline std::vector<char*> ArgvOf(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

inline bool Exists(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

}  // namespace kv::test
