// Seeds of the photo stitching fuzz target: small camera photos of both camera
// types in every JPEG form the engine meets (samplings, progressive and arithmetic
// coding, grey and CMYK), a photo without a block and one with a seam table.
//   stitch_seeds FOLDER
#include <QDir>
#include <QGuiApplication>

#include <cstdio>
#include <string>

#include "calib/stitch_fixtures.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: stitch_seeds FOLDER\n");
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/";
  QDir().mkpath(QString::fromStdString(folder));
  using kv::test::JpegOptions;
  JpegOptions s420, s422, s444, progressive, arithmetic, grey, cmyk;
  s422.lumaV = 1;
  s444.lumaH = s444.lumaV = 1;
  progressive.progressive = true;
  arithmetic.arithmetic = true;
  grey.space = JCS_GRAYSCALE;
  cmyk.space = JCS_CMYK;
  struct Form {
    const char* name;
    JpegOptions options;
  };
  const Form forms[] = {{"420", s420},        {"422", s422}, {"444", s444}, {"progressive", progressive},
                        {"arithmetic", arithmetic}, {"grey", grey}, {"cmyk", cmyk}};
  int failures = 0;
  for (int type : {1, 2}) {
    kv::samplegen::CameraSetup setup = kv::samplegen::DefaultSetup(type);
    const int w = type == 1 ? 48 : 64, h = type == 1 ? 36 : 32;
    const QImage photo = kv::samplegen::DrawCameraPhoto(setup, w, h);
    for (const Form& f : forms) {
      const std::string path = folder + "camera" + std::to_string(type) + "_" + f.name + ".jpg";
      if (!kv::test::WritePhoto(path, setup, photo, f.options)) ++failures;
    }
    if (type == 2) {
      kv::samplegen::AddSeamTable(&setup.dual, 4);
      setup.dual.lLensModel = 2202;
      if (!kv::test::WritePhoto(folder + "camera2_seams.jpg", setup, photo)) ++failures;
    }
  }
  const QImage plain = kv::samplegen::DrawEquirectScene(40, 20);
  if (!kv::samplegen::WriteFile(folder + "plain.jpg", kv::test::EncodeWithLibjpeg(plain, s420))) ++failures;
  return failures ? 1 : 0;
}
