// The command-line tool as a user meets it: option values, refusals, outputs that
// must not overwrite their input or an existing file, the result object of every
// failure, the player's mode names, and paths with any characters.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/large_photos.h"
#include "support/run_program.h"
#include "support/test_folder.h"
#include "tools/samplegen/sample_files.h"

namespace kv {
namespace {

using test::BinProgram;
using test::ProgramRun;
using test::RunProgram;

// The sample files, made once for all tests, under a folder name of every kind.
class Files {
 public:
  // Built on first use and kept for the whole test program, so the sample files and the ffmpeg run
  // are made only once. The static's destructor removes the folder when the program exits.
  static Files& Get() {
    static Files files;
    return files;
  }
  // dir is the folder with a quote, accented letters and an emoji in its name. video and photo are
  // two-lens camera files, single is a one-lens photo, plain is an ordinary video with no camera
  // block, and stitched is an already stitched spherical video.
  std::string dir, video, photo, single, plain, stitched;

 private:
  Files() {
    // folder_ is constructed before this body runs, as every member is, so Path() already names
    // the new temporary folder.
    dir = folder_.Path() + "l'été 😀 x/";
    mkdir(dir.c_str(), 0755);
    samplegen::VideoSettings s;
    s.width = 640;
    s.height = 320;
    s.seconds = 1;
    s.audio = false;
    video = dir + "caméra d'or 😀.mp4";
    samplegen::WriteCameraVideo(video, samplegen::DefaultSetup(2), s);
    photo = dir + "photo d'été.jpeg";
    samplegen::WriteCameraPhoto(photo, samplegen::DefaultSetup(2), 640, 320);
    single = dir + "single.jpg";
    samplegen::WriteCameraPhoto(single, samplegen::DefaultSetup(1), 640, 480);
    plain = dir + "plain.mp4";
    // The video is made outside the sample generator, so it carries no camera block; it serves the
    // refusals that need a real but unqualified movie.
    RunProgram({"/usr/bin/ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=10", "-t", "1", "-y",
                plain});
    stitched = dir + "stitched.mp4";
    // This stitched spherical video is the input the merge cases take, and the one that makes a
    // camera video fail merge's stitched-file check.
    samplegen::WriteSphericalVideo(stitched, samplegen::VideoSettings{320, 160, 10, 0.5, false});
  }
  test::TestFolder folder_;
};

// Puts the tool's path from the bin folder in front, so each case lists only the subcommand and
// its arguments. args is taken by value, so the insert leaves the caller's vector as it was.
ProgramRun Tool(std::vector<std::string> args) {
  args.insert(args.begin(), BinProgram("kavoro360"));
  return RunProgram(args);
}

// Reads the whole file as bytes; a missing file reads as an empty string.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names in a folder that a writer left behind under its private name.
std::vector<std::string> Leftovers(const std::string& dir) {
  // The prefix is matched anywhere in an entry's name. A folder that cannot be opened gives an
  // empty list.
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name).find("kavoro360-") != std::string::npos) names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// Every bad value must stop the tool with status 2, name the offending option on standard error
// and print nothing on standard output, so a usage error never produces a result object.
TEST(Cli, BadOptionValuesAreUsageErrorsNamingTheOption) {
  const std::string& v = Files::Get().video;
  const std::string out = Files::Get().dir + "view.png";
  struct Case {
    std::vector<std::string> args;
    const char* named;
  };
  // The values are text, negative, trailing garbage, empty, out of range or an unknown name. A
  // time of 999999 lies far past the end of the one-second sample video.
  const Case cases[] = {
      {{"grid", v, "--width", "abc"}, "--width"},
      {{"grid", v, "--width", "-5"}, "--width"},
      {{"grid", v, "--height", "12x"}, "--height"},
      {{"render", v, "--out", out, "--yaw", "abc"}, "--yaw"},
      {{"render", v, "--out", out, "--pitch", ""}, "--pitch"},
      {{"render", v, "--out", out, "--fov", "500"}, "--fov"},
      {{"render", v, "--out", out, "--size", "10x10"}, "--size"},
      {{"render", v, "--out", out, "--mode", "cube"}, "--mode"},
      {{"render", v, "--out", out, "--time", "-1"}, "--time"},
      {{"render", v, "--out", out, "--time", "999999"}, "--time"},
      {{"stitch", v, out, "--quality", "7"}, "--quality"},
      {{"stitch", v, out, "--rotation", "45"}, "--rotation"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = Tool(c.args);
    EXPECT_EQ(run.status, 2) << c.args[0] << " " << c.named << ": " << run.err;
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
}

// For each writing subcommand a file is planted at the output. A plain run must fail with status
// 2, mention --force and leave the planted bytes untouched. The same run with --force must
// succeed, report result 0 and replace the file with more than 100 bytes.
TEST(Cli, WritingSubcommandsRefuseAnExistingOutputUnlessForced) {
  const Files& f = Files::Get();
  test::TestFolder folder;
  const std::string dir = folder.Path();
  struct Case {
    const char* what;
    std::string out;
    std::vector<std::string> args;  // OUT stands where it goes
  };
  // These names have a quote and accented letters, so refusing and replacing are also tested on
  // such paths. The merge case writes mp4 from the stitched sample given twice.
  const std::string mp4 = dir + "old d'été.mp4", jpg = dir + "old d'été.jpg", png = dir + "old d'été.png";
  const Case cases[] = {
      {"convert a video", mp4, {"convert", f.video, mp4, "--quality", "low", "--length", "0.3"}},
      {"convert a photo", jpg, {"convert", f.single, jpg}},
      {"stitch", jpg, {"stitch", f.photo, jpg}},
      {"merge", mp4, {"merge", mp4, f.stitched, f.stitched}},
      {"remux", mp4, {"remux", f.video, mp4}},
      {"render", png, {"render", f.video, "--out", png, "--size", "64x32"}},
      {"reframe", mp4, {"reframe", f.video, mp4, "--size", "64x32", "--length", "0.3"}},
  };
  const std::string old = "an older file that must survive\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(test::WriteFile(c.out, old));
    const ProgramRun refused = Tool(c.args);
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
    EXPECT_TRUE(refused.out.empty()) << refused.out;
    EXPECT_EQ(Contents(c.out), old);

    std::vector<std::string> forced = c.args;
    forced.push_back("--force");
    const ProgramRun replaced = Tool(forced);
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(nlohmann::json::parse(replaced.out)["result"], 0);
    const std::string now = Contents(c.out);
    EXPECT_NE(now, old);
    EXPECT_GT(now.size(), 100u);
    std::remove(c.out.c_str());
  }
  // This is checked once, after all cases. The streamed Leftovers(dir)[0] is evaluated only when
  // the expectation fails, that is, when the list is not empty.
  EXPECT_TRUE(Leftovers(dir).empty()) << Leftovers(dir)[0];
}

// Once the arguments are valid, every failure must exit with status 1. Standard output must hold a
// JSON object whose result is a non-zero integer and whose error string gives the cause.
TEST(Cli, FailuresAfterTheArgumentsPrintAResultObject) {
  const Files& f = Files::Get();
  test::TestFolder folder;
  const std::string dir = folder.Path();
  const std::string missing = dir + "missing 😀.mp4", text = dir + "notes.txt";
  ASSERT_TRUE(test::WriteFile(text, "not a movie\n"));
  const std::string out = dir + "out.mp4";
  struct Case {
    std::vector<std::string> args;
    const char* says;  // in "error"
    // Text the error must not contain; null skips that check.
    const char* never = nullptr;
  };
  // The missing name has an emoji, and mp4dump and remux are expected to quote that path itself
  // instead of the generic "does not exist".
  const Case cases[] = {
      {{"probe", missing}, "does not exist"},
      {{"grid", missing}, "does not exist"},
      {{"mp4dump", missing}, "missing 😀.mp4"},
      {{"render", missing, "--out", dir + "view.png"}, "does not exist"},
      {{"stitch", missing, dir + "out.jpg"}, "does not exist"},
      {{"remux", missing, out}, "missing 😀.mp4"},
      {{"convert", missing, out}, "does not exist"},
      {{"merge", out, missing}, "does not exist"},
      {{"reframe", missing, out}, "does not exist"},
      // The real cause, not the camera check that follows from it.
      {{"convert", text, out}, "not a movie or photo", "qualified camera"},
      {{"convert", f.plain, out}, "not captured by a qualified camera"},
      {{"merge", out, f.video}, "not a stitched 360 file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const ProgramRun run = Tool(c.args);
    EXPECT_EQ(run.status, 1) << run.err;
    nlohmann::json json;
    // A parse failure ends the whole test, not only this case, because ASSERT returns from the
    // test body.
    ASSERT_NO_THROW(json = nlohmann::json::parse(run.out)) << run.out;
    ASSERT_TRUE(json["result"].is_number_integer()) << run.out;
    EXPECT_NE(json["result"], 0);
    ASSERT_TRUE(json["error"].is_string()) << run.out;
    const std::string error = json["error"];
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    if (c.never) {
      EXPECT_EQ(error.find(c.never), std::string::npos) << error;
    }
    // The line on standard error stays, saying the same.
    EXPECT_NE(run.err.find("kavoro360: " + error + "\n"), std::string::npos) << run.err;
  }
  // out is the output path of most cases here. No failure may have created it or left a writer's
  // temporary name in the folder.
  struct stat st {};
  EXPECT_NE(stat(out.c_str(), &st), 0) << "nothing written";
  EXPECT_TRUE(Leftovers(dir).empty());
}

// Mode names are accepted in any case, with or without spaces, and as the player's alternative
// labels ("dome", "Flat unwrap"). The JSON reports the tool's own mode name for each.
TEST(Cli, RenderTakesTheModeNamesThePlayerShows) {
  const Files& f = Files::Get();
  test::TestFolder folder;
  struct Case {
    const std::string* file;
    const char* name;
    const char* mode;
  };
  const Case cases[] = {
      {&f.video, "Little planet", "planet"}, {&f.video, "littleplanet", "planet"}, {&f.video, "PLANET", "planet"},
      {&f.video, "Sphere", "sphere"},        {&f.video, "2D", "2d"},               {&f.single, "Half ball", "halfball"},
      {&f.single, "dome", "indome"},         {&f.single, "Flat unwrap", "layer"},   {&f.single, "Layer", "layer"},
  };
  for (const Case& c : cases) {
    // --force lets every case after the first replace the same view.png.
    const ProgramRun run =
        Tool({"render", *c.file, "--out", folder.Path() + "view.png", "--size", "64x32", "--mode", c.name, "--force"});
    ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
    EXPECT_EQ(nlohmann::json::parse(run.out)["mode"], c.mode) << c.name;
  }
}

TEST(Cli, GridTakesBothSizes) {
  // --width and --height each set their own value (a 2:1 frame of the given size).
  const ProgramRun run = Tool({"grid", Files::Get().video, "--width", "1920", "--height", "960"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json["result"], 0);
  // The first lens's centre scales with the frame: a quarter of the width.
  EXPECT_NEAR(json["front"][0].get<double>(), 480.0, 1.0);
}

// Each refusal must exit non-zero, give its reason on standard error and write nothing to out. A
// mode from the wrong family must list the allowed ones, and an unqualified source, the input
// itself or a folder as the output are refused. out is in the shared folder, so an earlier test
// that wrote view.png there would fail this one.
TEST(Cli, RenderRefusesWhatThePlayerWouldNotShow) {
  const Files& f = Files::Get();
  const std::string out = f.dir + "view.png";
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{"render", f.video, "--out", out, "--mode", "halfball"}, "sphere, tile, planet, 2d"},
      {{"render", f.single, "--out", out, "--mode", "sphere"}, "halfball, indome, layer, 2d"},
      {{"render", f.plain, "--out", out}, "not captured by a qualified camera"},
      {{"render", f.video, "--out", f.video}, "overwrite the input"},
      {{"render", f.video, "--out", f.dir}, "is a folder"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = Tool(c.args);
    EXPECT_NE(run.status, 0) << c.args[1];
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    struct stat st {};
    EXPECT_NE(stat(out.c_str(), &st), 0) << "nothing written for " << c.args[1];
  }
}

// Writes an 11968 x 5984 camera photo and a copy cut to 80% of its bytes.
TEST(Cli, RenderDrawsA72MegapixelCameraPhotoAndRefusesOneCutShort) {
  test::TestFolder folder;
  const std::string photo = folder.Path() + "camera.jpg", cut = folder.Path() + "cut.jpg";
  const std::string view = folder.Path() + "view.png";
  ASSERT_EQ(test::WriteLargeCameraPhoto(photo), "");
  ASSERT_TRUE(test::WriteTruncatedCopy(photo, cut, 0.8));
  const ProgramRun run = Tool({"render", photo, "--out", view, "--size", "256x256"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto json = nlohmann::json::parse(run.out);
  // Whole where the GL takes 16384 a side (Mesa's software GL), reduced elsewhere.
  const int scale = json["picture_scale"].get<int>();
  EXPECT_TRUE(scale == 1 || scale == 2 || scale == 4) << scale;
  // The reported size is the full size divided by the scale and rounded up. With scale 2 that is
  // (11968 + 1) / 2 = 5984 by (5984 + 1) / 2 = 2992; with scale 4 it is 2992 by 1496.
  EXPECT_EQ(json["picture_width"], (test::kLargeCameraWidth + scale - 1) / scale);
  EXPECT_EQ(json["picture_height"], (test::kLargeCameraHeight + scale - 1) / scale);
  struct stat st {};
  EXPECT_EQ(stat(view.c_str(), &st), 0);

  // The cut file must fail with status 1 as unreadable, and the message must blame the file, not
  // the graphics layer.
  const ProgramRun refused = Tool({"render", cut, "--out", folder.Path() + "cut.png"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("This file cannot be read"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.err.find("OpenGL"), std::string::npos) << refused.err;
}

// Each subcommand runs on paths in the shared folder whose name has a quote, accented letters and
// an emoji. It must exit with status 0 and print JSON containing the case's key. A result field,
// where present, must be 0.
TEST(Cli, EverySubcommandTakesPathsWithAnyCharacters) {
  const Files& f = Files::Get();
  const std::string stitched = f.dir + "l'été 😀 stitched.jpg", copy = f.dir + "d'or copy 😀.mp4";
  const std::string view = f.dir + "vue d'été 😀.jpg";
  struct Case {
    std::vector<std::string> args;
    const char* key;
  };
  const Case cases[] = {
      {{"probe", f.video}, "camera_type"},
      {{"grid", f.video}, "front"},
      {{"grid", f.photo}, "front"},
      {{"render", f.video, "--out", view, "--time", "500"}, "mode"},
      {{"render", f.photo, "--out", view, "--force"}, "mode"},  // the view just drawn is replaced
      {{"stitch", f.photo, stitched}, "width"},
      {{"mp4dump", f.video}, "tracks"},
      {{"remux", f.video, copy}, "samples"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = Tool(c.args);
    ASSERT_EQ(run.status, 0) << c.args[0] << ": " << run.err;
    const auto json = nlohmann::json::parse(run.out);
    ASSERT_TRUE(json.contains(c.key)) << run.out;
    if (json.contains("result")) {
      EXPECT_EQ(json["result"], 0) << c.args[0];
    }
  }
  // The probe reads the picture size through MediaInfo, whatever the name.
  const auto probe = nlohmann::json::parse(Tool({"probe", f.video}).out);
  EXPECT_EQ(probe["width"], 640);
  EXPECT_EQ(probe["showable"], 0);
  EXPECT_EQ(probe["photo"], false);
  EXPECT_EQ(nlohmann::json::parse(Tool({"probe", f.photo}).out)["photo"], true) << ".jpeg is a photo";
}

// Traces every file the probe and its child processes open, and fails when a media engine, GL or
// Qt GUI library is among them. Without strace, execv fails, the child exits with 127 and no
// openat lines appear, so the test is skipped.
TEST(Cli, ProbeLoadsNeitherTheMediaEngineNorOpenGL) {
  const ProgramRun run = RunProgram({"/usr/bin/strace", "-f", "-e", "trace=openat", BinProgram("kavoro360"), "probe",
                                     Files::Get().video});
  if (run.status == -1 || run.err.find("openat") == std::string::npos) GTEST_SKIP() << "strace is not available";
  for (const char* library : {"libvlc", "libGL", "libEGL", "libGLX", "libQt6Gui"})
    EXPECT_EQ(run.err.find(library), std::string::npos) << library << " was opened";
}

// Both programs must start their --version output with their own name. The player prints --help on
// standard output with status 0 and lists its keys; an unknown option gives status 2.
TEST(Cli, VersionAndHelp) {
  EXPECT_EQ(Tool({"--version"}).out.rfind("kavoro360 ", 0), 0u);
  const ProgramRun player = RunProgram({BinProgram("kavoro360-player"), "--help"});
  EXPECT_EQ(player.status, 0);
  EXPECT_NE(player.out.find("usage: kavoro360-player"), std::string::npos);
  EXPECT_NE(player.out.find("Space"), std::string::npos) << "the keys are listed";
  EXPECT_EQ(RunProgram({BinProgram("kavoro360-player"), "--version"}).out.rfind("kavoro360-player ", 0), 0u);
  EXPECT_EQ(RunProgram({BinProgram("kavoro360-player"), "--bogus"}).status, 2);
}

// The generator must create the missing parent folders of new/dir before writing its samples. A
// path it cannot write, under /proc, must give status 1 with the full path in the message.
TEST(SampleGenerator, MakesTheFolderAndNamesFullPathsInErrors) {
  test::TestFolder folder;
  const std::string target = folder.Path() + "new/dir";
  const ProgramRun made = RunProgram({BinProgram("kavoro360-samplegen"), "samples", target, "--seconds", "0.2"});
  EXPECT_EQ(made.status, 0) << made.err;
  struct stat st {};
  EXPECT_EQ(stat((target + "/scene.png").c_str(), &st), 0);
  const ProgramRun failed = RunProgram({BinProgram("kavoro360-samplegen"), "camera-video", "/proc/none/x.mp4"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find("/proc/none/x.mp4"), std::string::npos) << failed.err;
}

}  // namespace
}  // namespace kv
