// The stitch subcommand: its JSON and exit status, and its output read by ffprobe.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "calib/stitch_photo_file.h"
#include "support/test_folder.h"
#include "tools/samplegen/sample_files.h"

namespace kv {
namespace {

// status stays -1 when popen fails or the command does not exit normally.
struct ShellRun {
  int status = -1;
  std::string out;
};

// Runs a shell command and collects its standard output.
ShellRun Shell(const std::string& command) {
  ShellRun run;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  const int status = pclose(pipe);
  // Only a normal exit gives a status; death by a signal leaves -1.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string Tool() {
  // KV_BIN_DIR points at the built tool; without it the current folder is used.
  const char* dir = std::getenv("KV_BIN_DIR");
  return std::string(dir ? dir : ".") + "/kavoro360";
}

TEST(StitchCommand, PrintsTheResultAndWritesAPanoramaFfprobeReads) {
  test::TestFolder folder;
  const std::string in = folder.Path() + "camera.jpg", out = folder.Path() + "out.jpg";
  ASSERT_EQ(samplegen::WriteCameraPhoto(in, samplegen::DefaultSetup(2), 640, 320), "");
  // Paths are single-quoted for the shell and stderr is discarded, so run.out holds only the JSON
  // printed on stdout.
  const ShellRun run = Shell("'" + Tool() + "' stitch '" + in + "' '" + out + "' --rotation 180 --quality 1 --yaw 90 --pitch -10.5 --roll 5 2>/dev/null");
  ASSERT_EQ(run.status, 0) << run.out;
  // parse throws on anything that is not JSON, which fails the test.
  const auto json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json["result"], 0);
  EXPECT_EQ(json["width"], 640);
  EXPECT_EQ(json["height"], 320);
  EXPECT_EQ(json["camera_type"], 2);
  EXPECT_TRUE(json["ms"].is_number());

  const ShellRun probe = Shell("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height -of csv=p=0 '" +
                          out + "'");
  EXPECT_EQ(probe.status, 0);
  EXPECT_EQ(probe.out, "mjpeg,640,320\n");
}

TEST(StitchCommand, FailuresCarryTheCodeOrRefuseTheArguments) {
  test::TestFolder folder;
  const std::string in = folder.Path() + "camera.jpg", out = folder.Path() + "out.jpg";
  ASSERT_EQ(samplegen::WriteCameraPhoto(in, samplegen::DefaultSetup(1), 64, 48), "");
  const ShellRun missing = Shell("'" + Tool() + "' stitch '" + folder.Path() + "none.jpg' '" + out + "' 2>/dev/null");
  // A failure while stitching exits with 1 and still prints JSON that carries the StitchCode and
  // an error text naming the input.
  EXPECT_EQ(missing.status, 1);
  const auto json = nlohmann::json::parse(missing.out);
  EXPECT_EQ(json["result"], ToCode(StitchCode::kInputOpenFailed));
  EXPECT_NE(json["error"].get<std::string>().find("none.jpg"), std::string::npos) << missing.out;
  struct Case {
    const char* what;
    std::string arguments;
  };
  // Each of these is refused while the arguments are read: exit status 2 and nothing on stdout.
  // This includes an output path equal to the input.
  for (const Case& c : {Case{"rotation 45", "'" + in + "' '" + out + "' --rotation 45"},
                        Case{"quality 3", "'" + in + "' '" + out + "' --quality 3"},
                        Case{"pitch no number", "'" + in + "' '" + out + "' --pitch up"},
                        Case{"no output", "'" + in + "'"}, Case{"onto the input", "'" + in + "' '" + in + "'"}}) {
    const ShellRun run = Shell("'" + Tool() + "' stitch " + c.arguments + " 2>/dev/null");
    EXPECT_EQ(run.status, 2) << c.what;
    EXPECT_EQ(run.out, "") << c.what;
  }
  // None of the runs may have created the output file.
  EXPECT_FALSE(std::ifstream(out).good());
}

}  // namespace
}  // namespace kv
