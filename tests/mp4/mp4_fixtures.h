#pragma once
// Test fixtures of the MP4 tests: small files made by ffmpeg on first use, ffprobe's
// packet list of a file, and helpers to read every sample with the reader.
#include <cstdint>
#include <string>
#include <vector>

#include "mp4/mp4_reader.h"

namespace kv::mp4test {

using Bytes = std::vector<std::uint8_t>;

enum class Fixture { kH264BFrames, kH264Aac, kHevc, kMoovFirst, kFragmented, kMov };

struct FixtureInfo {
  Fixture id;
  const char* name;
  bool h264Aac;  // H.264 (and AAC): a file the remux checks cover
};

const std::vector<FixtureInfo>& AllFixtures();

// The fixture's path; made by ffmpeg the first time it is asked for (empty on failure).
std::string FixturePath(Fixture fixture);

// A fresh path in the fixtures' temporary folder.
std::string TempPath(const std::string& name);

// Runs a shell command; its standard output goes to *out when given. Returns the exit status.
int RunCommand(const std::string& command, std::string* out = nullptr);

struct Packet {
  double dtsMs = 0, ptsMs = 0;
  std::uint32_t size = 0;
  bool key = false;
};

// ffprobe's packets of a file, by stream index, in file order per stream.
std::vector<std::vector<Packet>> ProbePackets(const std::string& path);

// Reads every sample of a track until the end (0x81002). Returns 0, or the first
// other code. `data` receives the bytes when given.
int ReadAllSamples(MP4Spliter* reader, std::uint32_t trackId, std::vector<MP4SampleInfo>* infos,
                   std::vector<Bytes>* data = nullptr);

Bytes ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& bytes);

}  // namespace kv::mp4test
