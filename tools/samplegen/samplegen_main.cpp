// kavoro360-samplegen: writes sample camera files and the scene they show.
//
//   kavoro360-samplegen camera-video OUT.mp4 [--type 1|2] [--size WxH] [--seconds S]
//                       [--lens-code N] [--fov F] [--ratio R] [--seam-points N] [--no-audio]
//   kavoro360-samplegen camera-photo OUT.jpg [--type 1|2] [--size WxH] [--upscale N] [--lens-code N] ...
//   (--second-lens R,G,B: the second lens's picture scaled per channel, as a lens that
//   exposed or balanced its white differently)
//   kavoro360-samplegen spherical-video OUT.mp4 [--size WxH] [--seconds S]
//   kavoro360-samplegen panorama-photo OUT.jpg [--size WxH] [--upscale N] [--bars]
//   (--upscale N: a photo drawn at 1/N of its size and scaled up, quick for large sizes)
//   kavoro360-samplegen scene OUT.png [--size WxH]
//   kavoro360-samplegen samples FOLDER     (the whole sample set)
//   kavoro360-samplegen seeds FOLDER       (tiny inputs for the fuzz targets)
#include <QDir>
#include <QGuiApplication>

extern "C" {
#include <libavutil/log.h>
}

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "calib/calib_block.h"
#include "tools/samplegen/sample_files.h"
#include "tools/samplegen/scene.h"

namespace {

using namespace kv::samplegen;

// Everything Parse collects from the command line. Width and height 0 stand for each command's own
// default size. setup starts as the double-fisheye default, so lens options work with or without
// --type.
struct Options {
  std::string command;
  std::string out;
  int width = 0, height = 0;
  double seconds = 3.0;
  bool audio = true;
  int upscale = 1;
  bool bars = false;  // colour bars instead of the scene (panorama photos)
  CameraSetup setup = DefaultSetup(2);
};

int Usage() {
  std::fprintf(stderr,
               "usage: kavoro360-samplegen camera-video|camera-photo|spherical-video|"
               "panorama-photo|scene OUT [--type 1|2] [--size WxH] [--seconds S] [--upscale N]\n"
               "       [--lens-code N] [--fov F] [--ratio R] [--seam-points N] [--no-audio] [--bars]\n"
               "       kavoro360-samplegen samples FOLDER [--seconds S]\n");
  // Exit status 2 for bad usage, apart from the 1 that Report gives for a failed write.
  return 2;
}

// Whole and decimal numbers; anything else (letters, a trailing unit) is refused.
bool Whole(const char* text, int* value) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  // end == text refuses empty text, *end != '\0' refuses trailing characters such as "12px", and
  // the range check refuses values that fit in long but not in int.
  if (end == text || *end != '\0' || v < INT_MIN || v > INT_MAX) return false;
  *value = static_cast<int>(v);
  return true;
}

bool Real(const char* text, double* value) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  // Same checks as Whole, plus isfinite, so "inf", "nan" and overflowing text such as "1e999" are
  // refused.
  if (end == text || *end != '\0' || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

// argv[1] is the command and argv[2] the output path; options are read from argv[3] on. Any
// unknown option, option without its value, or value out of range makes the whole parse fail.
bool Parse(int argc, char** argv, Options* o) {
  if (argc < 3) return false;
  o->command = argv[1];
  o->out = argv[2];
  for (int i = 3; i < argc; ++i) {
    std::string a = argv[i];
    // Consumes the following argument. For an option given last it returns null, so the `&& (v =
    // next())` test fails and the option falls through to the final else and is refused.
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--no-audio") {
      o->audio = false;
    } else if (a == "--bars") {
      o->bars = true;
    } else if (a == "--type" && (v = next())) {
      int type = 0;
      if (!Whole(v, &type) || (type != 1 && type != 2)) return false;
      CameraSetup fresh = DefaultSetup(type);
      // The dual record is carried over, so --lens-code, --fov, --ratio and --seam-points given
      // before --type still count. Every other field, secondLens included, goes back to the type's
      // defaults.
      fresh.dual = o->setup.dual;
      o->setup = fresh;
    } else if (a == "--size" && (v = next())) {
      // "1920x1080" is split at the first 'x' and the part before it is copied so Whole sees only
      // "1920". Each side must lie in 2..16384, so "1920x" or "1x1080" is refused.
      const char* x = std::strchr(v, 'x');
      if (!x || !Whole(std::string(v, x).c_str(), &o->width) || !Whole(x + 1, &o->height) || o->width < 2 ||
          o->height < 2 || o->width > 16384 || o->height > 16384)
        return false;
    } else if (a == "--upscale" && (v = next())) {
      if (!Whole(v, &o->upscale) || o->upscale < 1 || o->upscale > 64) return false;
    } else if (a == "--seconds" && (v = next())) {
      if (!Real(v, &o->seconds) || o->seconds <= 0 || o->seconds > 3600) return false;
    } else if (a == "--lens-code" && (v = next())) {
      // These three options write the double-fisheye record only.
      if (!Whole(v, &o->setup.dual.lLensModel)) return false;
    } else if (a == "--fov" && (v = next())) {
      double fov = 0;
      if (!Real(v, &fov)) return false;
      o->setup.dual.fFov = static_cast<float>(fov);
    } else if (a == "--ratio" && (v = next())) {
      double ratio = 0;
      if (!Real(v, &ratio)) return false;
      o->setup.dual.fRatio = static_cast<float>(ratio);
    } else if (a == "--second-lens" && (v = next())) {
      // R,G,B factors of the second lens's picture.
      double f[3];
      char tail = 0;
      // The trailing %c catches extra text: "1,0.9,1.1" yields 3, while "1,1,1x" fills tail and
      // yields 4 and is refused. The negated comparison below also refuses NaN, keeping every
      // factor in (0, 4].
      if (std::sscanf(v, "%lf,%lf,%lf%c", &f[0], &f[1], &f[2], &tail) != 3) return false;
      for (int c = 0; c < 3; ++c) {
        if (!(f[c] > 0 && f[c] <= 4)) return false;
        o->setup.secondLens[c] = f[c];
      }
    } else if (a == "--seam-points" && (v = next())) {
      int points = 0;
      if (!Whole(v, &points) || points < 0 || points > 50) return false;
      // The seam table goes into the current dual record, and a later --type keeps it.
      AddSeamTable(&o->setup.dual, points);
    } else {
      return false;
    }
  }
  return true;
}

// Turns a writer's result into an exit status. An empty error means success: the path goes to
// stdout and 0 is returned. Otherwise the message goes to stderr and 1 is returned, which callers
// may add up to count failures.
int Report(const std::string& error, const std::string& path) {
  if (!error.empty()) {
    std::fprintf(stderr, "kavoro360-samplegen: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", path.c_str());
  return 0;
}

VideoSettings Video(const Options& o, int w, int h) {
  VideoSettings v;
  // A size given with --size replaces the command's default w x h.
  v.width = o.width ? o.width : w;
  v.height = o.height ? o.height : h;
  v.seconds = o.seconds;
  v.audio = o.audio;
  return v;
}

int WriteSampleSet(const std::string& folder, double seconds) {
  // Appends a slash so file names can be joined on. An empty folder stays empty, so files land in
  // the working directory, and mkpath is given "." instead.
  const std::string f = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  if (!QDir().mkpath(QString::fromStdString(f.empty() ? "." : f)))
    return Report("cannot create the folder " + f, f);
  Options o;
  o.seconds = seconds;
  int failures = 0;
  // Each file is attempted even after an earlier one failed; any failure makes the exit status 1.
  failures += Report(WriteCameraVideo(f + "sample_double_fisheye.mp4", DefaultSetup(2), Video(o, 3840, 1920)),
                     f + "sample_double_fisheye.mp4");
  failures += Report(WriteCameraPhoto(f + "sample_double_fisheye.jpg", DefaultSetup(2), 5376, 2688),
                     f + "sample_double_fisheye.jpg");
  failures += Report(WriteCameraVideo(f + "sample_single_fisheye.mp4", DefaultSetup(1), Video(o, 1920, 1080)),
                     f + "sample_single_fisheye.mp4");
  failures += Report(WriteCameraPhoto(f + "sample_single_fisheye.jpg", DefaultSetup(1), 1440, 1080),
                     f + "sample_single_fisheye.jpg");
  failures += Report(WriteSphericalVideo(f + "sample_spherical.mp4", Video(o, 1920, 960)),
                     f + "sample_spherical.mp4");
  failures += Report(WritePanoramaPhoto(f + "sample_panorama.jpg", 2048, 1024), f + "sample_panorama.jpg");
  // QImage::save gives false on failure, which becomes an error text for Report.
  failures += Report(DrawEquirectScene(4096, 2048).save(QString::fromStdString(f + "scene.png")) ? "" : "cannot write " + f + "scene.png",
                     f + "scene.png");
  return failures ? 1 : 0;
}

// Tiny files of every kind the metadata readers take, to seed the fuzzers.
int WriteSeeds(const std::string& folder) {
  const std::string f = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  // If the folder cannot be made, the writes below report failures.
  QDir().mkpath(QString::fromStdString(f));
  // At the default 30 fps, 0.1 s gives lround(3.0) = 3 frames of 64 x 32, without audio.
  VideoSettings tiny;
  tiny.width = 64;
  tiny.height = 32;
  tiny.seconds = 0.1;
  tiny.audio = false;
  int failures = 0;
  failures += Report(WriteCameraVideo(f + "camera2.mp4", DefaultSetup(2), tiny), f + "camera2.mp4");
  CameraSetup seams = DefaultSetup(2);
  AddSeamTable(&seams.dual, 4);
  failures += Report(WriteCameraPhoto(f + "camera2.jpg", seams, 64, 32), f + "camera2.jpg");
  failures += Report(WriteCameraPhoto(f + "camera1.jpg", DefaultSetup(1), 64, 48), f + "camera1.jpg");
  failures += Report(WriteSphericalVideo(f + "spherical.mp4", tiny), f + "spherical.mp4");
  failures += Report(WritePanoramaPhoto(f + "panorama.jpg", 64, 32), f + "panorama.jpg");
  // block.bin holds the encoded calibration block of a single-fisheye setup.
  const std::vector<std::uint8_t> block = BlockFor(DefaultSetup(1));
  std::FILE* out = std::fopen((f + "block.bin").c_str(), "wb");
  if (out) {
    std::fwrite(block.data(), 1, block.size(), out);
    std::fclose(out);
  }
  kv::CalibrationPayload payload;
  payload.pData = block;
  payload.lSize = static_cast<std::int32_t>(block.size());
  std::vector<std::uint8_t> plain;
  // entries.bin holds the decoded block minus its leading sync word. It is written only when
  // decoding returns Ok.
  if (kv::DecodeCalibrationBlock(payload, &plain) == kv::BlockResult::Ok &&
      (out = std::fopen((f + "entries.bin").c_str(), "wb"))) {
    std::fwrite(plain.data() + kv::kSyncWordLength, 1, plain.size() - kv::kSyncWordLength, out);
    std::fclose(out);
  }
  return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The offscreen platform lets QPainter and fonts work without a display. It must be set before
  // QGuiApplication is built.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  av_log_set_level(AV_LOG_ERROR);
  QGuiApplication app(argc, argv);
  Options o;
  // "samples" is handled before Parse and accepts only FOLDER or FOLDER --seconds S; any other
  // argument count goes on to Parse, which refuses it and prints the usage.
  if ((argc == 3 || argc == 5) && std::string(argv[1]) == "samples") {
    double seconds = 3.0;
    if (argc == 5 && (std::string(argv[3]) != "--seconds" || !Real(argv[4], &seconds) || seconds <= 0 || seconds > 3600))
      return Usage();
    return WriteSampleSet(argv[2], seconds);
  }
  if (argc == 3 && std::string(argv[1]) == "seeds") return WriteSeeds(argv[2]);
  if (!Parse(argc, argv, &o)) return Usage();
  // Default sizes follow the type: single fisheye 1920 x 1080 video and 1440 x 1080 photo, double
  // fisheye 3840 x 1920 and 5376 x 2688.
  const bool single = o.setup.cameraType == 1;
  if (o.command == "camera-video")
    return Report(WriteCameraVideo(o.out, o.setup, Video(o, single ? 1920 : 3840, single ? 1080 : 1920)), o.out);
  if (o.command == "camera-photo") {
    PhotoLayout layout;
    // --upscale N draws at 1/N of the size; the default 1 draws at full size.
    layout.drawDivisor = o.upscale;
    return Report(WriteCameraPhoto(o.out, o.setup, o.width ? o.width : (single ? 1440 : 5376),
                                   o.height ? o.height : (single ? 1080 : 2688), layout),
                  o.out);
  }
  if (o.command == "spherical-video") return Report(WriteSphericalVideo(o.out, Video(o, 1920, 960)), o.out);
  if (o.command == "panorama-photo")
    return Report(WritePanoramaPhoto(o.out, o.width ? o.width : 2048, o.height ? o.height : 1024, o.upscale, o.bars),
                  o.out);
  if (o.command == "scene")
    return Report(DrawEquirectScene(o.width ? o.width : 4096, o.height ? o.height : 2048)
                          .save(QString::fromStdString(o.out))
                      ? ""
                      : "cannot write " + o.out,
                  o.out);
  // An unknown command ends with the usage and exit status 2.
  return Usage();
}
