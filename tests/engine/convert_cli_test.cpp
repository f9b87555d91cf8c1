// The convert and merge subcommands: their JSON and exit status, usage errors, the
// Converter's refusals, Ctrl-C (which leaves a file being replaced as it was), and an
// output folder that is read-only or full (each in a mount namespace of its own, when
// the system lets a test make one).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "engine/api/convert_api.h"
#include "engine/transcode_fixtures.h"
#include "support/test_folder.h"

namespace kv {
namespace {

using test::Quoted;
using test::Shell;

class ConvertCommand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new test::TestFolder;
    // A folder and file name with spaces, an apostrophe, accents and an emoji.
    ASSERT_EQ(::mkdir((folder_->Path() + "it's a folder é").c_str(), 0755), 0);
    camera_ = folder_->Path() + "it's a folder é/caméra 😀.mp4";
    ASSERT_EQ(test::WriteCameraVideo(camera_, 640, 320, 1.0, 45.0), "");
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  static std::string Path(const std::string& name) { return folder_->Path() + name; }
  static std::string Convert(const std::string& arguments) {
    return Quoted(test::Tool()) + " convert " + arguments;
  }

  static test::TestFolder* folder_;
  static std::string camera_;
};
test::TestFolder* ConvertCommand::folder_ = nullptr;
std::string ConvertCommand::camera_;

TEST_F(ConvertCommand, ConvertsAndMergesPathsWithApostrophesAccentsAndEmoji) {
  const std::string out = Path("it's a folder é/sortie 😀.mp4");
  test::ShellRun run = Shell(Convert(Quoted(camera_) + " " + Quoted(out) + " --quality low --start 0 2>/dev/null"));
  ASSERT_EQ(run.status, 0) << run.out;
  nlohmann::json json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json["result"], 0);
  EXPECT_EQ(json["kind"], "video");
  EXPECT_EQ(json["width"], 640);
  EXPECT_EQ(json["height"], 320);
  EXPECT_EQ(json["frames"], 15);
  EXPECT_NEAR(json["duration_ms"].get<double>(), 1000, 67);
  EXPECT_EQ(json["spherical"], 1);
  EXPECT_TRUE(json["ms"].is_number());

  const std::string joined = Path("joined 😀.mp4");
  run = Shell(Quoted(test::Tool()) + " merge " + Quoted(joined) + " " + Quoted(out) + " " + Quoted(out) + " 2>/dev/null");
  ASSERT_EQ(run.status, 0) << run.out;
  json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json["result"], 0);
  EXPECT_EQ(json["inputs"], 2);
  EXPECT_NEAR(json["duration_ms"].get<double>(), 2000, 134);
  EXPECT_EQ(json["spherical"], 1);
}

TEST_F(ConvertCommand, UsageErrorsNameTheOption) {
  struct Case {
    std::string arguments;
    const char* named;
  };
  const std::string io = Quoted(camera_) + " " + Quoted(Path("x.mp4"));
  for (const Case& c : {Case{io + " --quality x", "--quality"}, Case{io + " --rotation 45", "--rotation"},
                        Case{io + " --start abc", "--start"}, Case{io + " --length -1", "--length"},
                        Case{io + " --length", "--length"}, Case{io + " --speed 2", "--speed"},
                        Case{io + " --codec vp9", "--codec"}, Case{io + " --yaw 12deg", "--yaw"},
                        Case{io + " --roll inf", "--roll"}, Case{io + " --pitch", "--pitch"},
                        Case{Quoted(camera_), "usage"}}) {
    const test::ShellRun run = Shell(Convert(c.arguments + " 2>&1 >/dev/null"));
    EXPECT_EQ(run.status, 2) << c.arguments;
    EXPECT_NE(run.out.find(c.named), std::string::npos) << run.out;
  }
  EXPECT_FALSE(test::Exists(Path("x.mp4")));
}

// LD_PRELOAD for a tool that is to run on FFmpeg libraries without libx265: the
// sanitizer's runtime, which must come first, when this test program has one.
std::string PreloadWithoutLibx265() {
  std::ifstream maps("/proc/self/maps");
  std::string line, preload;
  while (preload.empty() && std::getline(maps, line)) {
    const std::size_t slash = line.find('/');
    if (slash != std::string::npos &&
        (line.find("/libasan.so") != std::string::npos || line.find("/libtsan.so") != std::string::npos))
      preload = line.substr(slash) + ":";
  }
  return preload + KV_WITHOUT_LIBX265;
}

TEST_F(ConvertCommand, HevcWithoutLibx265IsRefusedNamingItAndNothingIsWritten) {
  const std::string out = Path("no x265.mp4");
  const std::string env = "LD_PRELOAD=" + Quoted(PreloadWithoutLibx265()) + " ";
  const std::string convert = Convert(Quoted(camera_) + " " + Quoted(out) + " --codec hevc");
  const std::string reframe = Quoted(test::Tool()) + " reframe " + Quoted(camera_) + " " + Quoted(out) +
                              " --codec hevc --size 320x160 --length 0.5";
  for (const std::string& command : {convert, reframe}) {
    const test::ShellRun run = Shell(env + command + " 2>&1");
    EXPECT_EQ(run.status, 1) << command;
    EXPECT_NE(run.out.find("HEVC needs FFmpeg's libx265 encoder"), std::string::npos) << run.out;
    EXPECT_FALSE(test::Exists(out)) << command;
  }
  // The same commands in H.264 are untouched by the missing library.
  EXPECT_EQ(Shell(env + Convert(Quoted(camera_) + " " + Quoted(out) + " --codec h264 >/dev/null 2>&1")).status, 0);
}

TEST_F(ConvertCommand, RefusesItsInputAsOutputAndFilesTheConverterRefuses) {
  // The input named again as the output, through a link: nothing is written, even
  // with --force.
  const std::string link = Path("link.mp4");
  ASSERT_EQ(::symlink(camera_.c_str(), link.c_str()), 0);
  struct stat before{}, after{};
  ::stat(camera_.c_str(), &before);
  test::ShellRun run = Shell(Convert(Quoted(camera_) + " " + Quoted(link) + " --force 2>/dev/null"));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  ::stat(camera_.c_str(), &after);
  EXPECT_EQ(before.st_size, after.st_size);
  EXPECT_EQ(before.st_mtime, after.st_mtime);

  // Not from a qualified camera (481), and already stitched (482).
  const std::string plain = Path("plain.mp4"), stitched = Path("stitched.mp4");
  ASSERT_EQ(Shell("ffmpeg -v error -y -f lavfi -i testsrc2=size=640x320:rate=30 -t 0.5 -pix_fmt yuv420p " + Quoted(plain))
                .status,
            0);
  ASSERT_EQ(samplegen::WriteSphericalVideo(stitched, samplegen::VideoSettings{640, 320, 30, 0.5, false}), "");
  for (auto [input, code] : {std::pair{plain, 481}, std::pair{stitched, 482}}) {
    run = Shell(Convert(Quoted(input) + " " + Quoted(Path("never.mp4")) + " 2>/dev/null"));
    EXPECT_EQ(run.status, 1) << input;
    const nlohmann::json json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["result"], code) << input;
    EXPECT_TRUE(json["error"].is_string()) << run.out;
  }
  EXPECT_FALSE(test::Exists(Path("never.mp4")));

  // merge refuses a file that is not stitched, naming it, before writing anything.
  run = Shell(Quoted(test::Tool()) + " merge " + Quoted(Path("m.mp4")) + " " + Quoted(camera_) + " 2>&1 >/dev/null");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("caméra 😀.mp4"), std::string::npos) << run.out;
  EXPECT_FALSE(test::Exists(Path("m.mp4")));
}

TEST_F(ConvertCommand, CtrlCStopsTheJobAndLeavesTheFileBeingReplacedAsItWas) {
  const std::string out = Path("interrupted.mp4"), json = Path("interrupted.json"), log = Path("interrupted.log");
  const std::string old = "the result of an earlier run\n";
  {
    std::ofstream(out) << old;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    const int o = ::open(json.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(o, 1);
    dup2(e, 2);
    const std::string tool = test::Tool();
    execl(tool.c_str(), tool.c_str(), "convert", camera_.c_str(), out.c_str(), "--quality", "high", "--force", nullptr);
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  // Once the job has reported progress, Ctrl-C.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.find("converting: ") != std::string::npos || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  auto read = [](const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const std::string text = read(json);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(nlohmann::json::parse(text)["result"], KV_TRANSCODE_STOPPED);
  // A stop is no failure: the line says so and nothing else.
  const std::string said = read(log);
  EXPECT_NE(said.find("kavoro360: stopped"), std::string::npos) << said;
  EXPECT_EQ(said.find("failed"), std::string::npos) << said;
  // The partial result went; the file it was to replace is untouched.
  EXPECT_EQ(read(out), old);
  EXPECT_EQ(Shell("ls -A " + Quoted(folder_->Path()) + " | grep -c kavoro360-").out, "0\n");
}

// Runs the shell script as root of a user and mount namespace of its own; false when
// the system does not allow one.
bool CanMakeNamespaces() { return Shell("unshare -rm true 2>/dev/null").status == 0; }

TEST_F(ConvertCommand, AReadOnlyOrFullOutputFolderFailsWithItsCode) {
  if (!CanMakeNamespaces()) GTEST_SKIP() << "no user and mount namespaces here";
  const std::string mount = Path("mount");
  ASSERT_EQ(::mkdir(mount.c_str(), 0755), 0);
  struct Case {
    const char* what;
    const char* options;
    int code;
  };
  for (const Case& c : {Case{"read-only folder", "ro,size=4m", KV_TRANSCODE_OUTPUT_FAILED},
                        Case{"full disk", "size=256k", KV_TRANSCODE_WRITE_FAILED}}) {
    const std::string script = "mount -t tmpfs -o " + std::string(c.options) + " tmpfs " + Quoted(mount) + " && " +
                               Convert(Quoted(camera_) + " " + Quoted(mount + "/out.mp4") + " --quality low") +
                               " 2>/dev/null; echo \"exit $?\"; ls -A " + Quoted(mount);
    const test::ShellRun run = Shell("unshare -rm sh -c " + Quoted(script));
    SCOPED_TRACE(c.what);
    const std::size_t end = run.out.rfind('}');
    ASSERT_NE(end, std::string::npos) << run.out;
    EXPECT_EQ(nlohmann::json::parse(run.out.substr(0, end + 1))["result"], c.code);
    const std::size_t exit = run.out.find("exit 1");
    ASSERT_NE(exit, std::string::npos) << run.out;
    // Neither the output nor the private file it was being written under is left.
    EXPECT_EQ(run.out.substr(exit), "exit 1\n") << "the partial output was left: " << run.out;
  }
}

}  // namespace
}  // namespace kv
