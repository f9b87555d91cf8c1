// The mp4dump and remux subcommands: remuxed files read by ffprobe with the same
// packets and decoded by ffmpeg without an error; the dump's JSON.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

#include "tests/mp4/mp4_fixtures.h"

namespace kv::mp4test {

// Google Test finds this overload by argument lookup and uses it to print a parameter in failure
// reports, so a failing case shows only the fixture's file name.
void PrintTo(const FixtureInfo& info, std::ostream* os) { *os << info.name; }

namespace {

// Path of the kavoro360 binary, taken from the KV_BIN_DIR environment variable; when it is unset,
// the current folder is used.
std::string Tool() {
  const char* dir = std::getenv("KV_BIN_DIR");
  return std::string(dir ? dir : ".") + "/kavoro360";
}

struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

// The arguments are appended as given, so callers quote each path in single quotes themselves.
// Standard output is captured in `out`; standard error goes to one fixed file in the fixtures'
// folder, which each run overwrites. `status` is the exit status, or -1 when the tool did not exit
// normally.
ToolRun RunTool(const std::string& arguments) {
  std::string errPath = TempPath("stderr.txt");
  ToolRun run;
  run.status = RunCommand("'" + Tool() + "' " + arguments + " 2>'" + errPath + "'", &run.out);
  Bytes err = ReadFileBytes(errPath);
  run.err.assign(err.begin(), err.end());
  return run;
}

// Only fixtures flagged h264Aac are remuxed, so the HEVC file is left out.
std::vector<FixtureInfo> RemuxFixtures() {
  std::vector<FixtureInfo> out;
  for (const auto& f : AllFixtures())
    if (f.h264Aac) out.push_back(f);
  return out;
}

class Remux : public ::testing::TestWithParam<FixtureInfo> {};

// Remuxes each fixture, then compares ffprobe's view of both files stream by stream: the same
// packet count, and the same size at each position in file order. The tool's JSON must report as
// many tracks as ffprobe sees streams, and as many samples as ffprobe sees packets in all.
TEST_P(Remux, FfprobeSeesTheSamePacketsAndFfmpegDecodes) {
  std::string in = FixturePath(GetParam().id);
  ASSERT_FALSE(in.empty());
  std::string out = TempPath(std::string("remuxed_") + GetParam().name + ".mp4");
  ToolRun run = RunTool("remux '" + in + "' '" + out + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  auto json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json["result"], 0);

  auto original = ProbePackets(in);
  auto copy = ProbePackets(out);
  ASSERT_EQ(copy.size(), original.size());
  std::size_t total = 0;
  for (std::size_t s = 0; s < original.size(); ++s) {
    SCOPED_TRACE("stream " + std::to_string(s));
    ASSERT_EQ(copy[s].size(), original[s].size());
    for (std::size_t i = 0; i < original[s].size(); ++i) ASSERT_EQ(copy[s][i].size, original[s][i].size) << i;
    total += original[s].size();
  }
  EXPECT_EQ(json["tracks"], original.size());
  EXPECT_EQ(json["samples"], total);

  std::string errors;
  // "-f null -" decodes every stream and discards the frames; with "-v error" and "2>&1", any
  // decode error ends up in `errors`.
  EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -i '" + out + "' -f null - 2>&1", &errors), 0);
  EXPECT_EQ(errors, "");
}

// Test names may hold only letters, digits and underscores, so dots are replaced: "h264_aac.mp4"
// becomes "h264_aac_mp4".
INSTANTIATE_TEST_SUITE_P(Fixtures, Remux, ::testing::ValuesIn(RemuxFixtures()), [](const auto& info) {
  std::string name = info.param.name;
  for (char& c : name)
    if (c == '.') c = '_';
  return name;
});

// The expected 160x120 size and 44100 Hz rate are those of the lavfi sources the fixture is made
// from.
TEST(Mp4Dump, ListsTracksAndSamples) {
  std::string in = FixturePath(Fixture::kH264Aac);
  ASSERT_FALSE(in.empty());
  ToolRun run = RunTool("mp4dump '" + in + "' --samples");
  ASSERT_EQ(run.status, 0) << run.err;
  auto json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json["result"], 0);
  ASSERT_EQ(json["tracks"].size(), 2u);
  const auto& video = json["tracks"][0];
  EXPECT_EQ(video["id"], 1);
  EXPECT_EQ(video["handler"], "vide");
  EXPECT_EQ(video["codec"], "avc1");
  EXPECT_EQ(video["width"], 160);
  EXPECT_EQ(video["height"], 120);
  EXPECT_EQ(json["tracks"][1]["handler"], "soun");
  EXPECT_EQ(json["tracks"][1]["sample_rate"], 44100);
  auto packets = ProbePackets(in);
  ASSERT_EQ(video["samples"].size(), packets[0].size());
  EXPECT_EQ(video["samples"][0][0], packets[0][0].size);
  EXPECT_EQ(video["samples"][0][4], 1);

  // Without --samples, the dump leaves the "samples" key out of each track.
  run = RunTool("mp4dump '" + in + "'");
  ASSERT_EQ(run.status, 0);
  EXPECT_FALSE(nlohmann::json::parse(run.out)["tracks"][0].contains("samples"));
}

// A file of repeated filler bytes: the tool exits with 1, reports result 0x81001 in its JSON, and
// its standard error must begin with "kavoro360: " followed by the JSON's error text (rfind at
// position 0 is a prefix test).
TEST(Mp4Dump, NotAnMp4File) {
  std::string junk = TempPath("junk.mp4");
  WriteFileBytes(junk, Bytes(1000, 0x41));
  ToolRun run = RunTool("mp4dump '" + junk + "'");
  EXPECT_EQ(run.status, 1);
  const auto json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json["result"], 0x81001);
  EXPECT_EQ(run.err.rfind("kavoro360: " + json["error"].get<std::string>(), 0), 0u) << run.err;
}

// Remuxing onto the input's own path must fail and leave the input byte for byte unchanged. After
// a failed remux of junk, the output must read back empty; ReadFileBytes gives an empty vector
// both for a missing file and for an empty one.
TEST(RemuxCommand, RefusesToOverwriteItsInputAndCleansUpAfterFailure) {
  std::string in = FixturePath(Fixture::kH264BFrames);
  ASSERT_FALSE(in.empty());
  Bytes before = ReadFileBytes(in);
  ToolRun run = RunTool("remux '" + in + "' '" + in + "'");
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(ReadFileBytes(in), before);

  std::string junk = TempPath("junk_in.mp4");
  WriteFileBytes(junk, Bytes(100, 1));
  std::string out = TempPath("never.mp4");
  run = RunTool("remux '" + junk + "' '" + out + "'");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(ReadFileBytes(out).empty());
}

}  // namespace
}  // namespace kv::mp4test
