/*
 * Makes the MP4 test media with ffmpeg on first request, inside one temporary folder shared by the
 * whole process, which TempPath also hands out names in. FixturePath remembers its result for each
 * fixture, an empty path on failure included, so ffmpeg runs at most once per fixture. RunCommand
 * is the one way the tests run shell tools; ProbePackets turns ffprobe's CSV into per-stream
 * packet lists. ReadAllSamples drains a reader track and grows its buffer whenever a sample does
 * not fit.
 */
#include "tests/mp4/mp4_fixtures.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

#include "support/test_folder.h"

namespace kv::mp4test {

namespace {

// A function-local static, so the folder is made on first use and destroyed when the program
// exits.
kv::test::TestFolder& Folder() {
  static kv::test::TestFolder folder;
  return folder;
}

const char* kVideo = "-f lavfi -i testsrc=size=160x120:rate=25 ";
const char* kAudio = "-f lavfi -i sine=frequency=440:sample_rate=44100 ";
// With "-bf 2", B-frames make decode order differ from presentation order; "-g 12" places a
// keyframe at least every 12 frames.
const char* kH264 = "-c:v libx264 -preset veryfast -bf 2 -g 12 -pix_fmt yuv420p ";
const char* kAac = "-c:a aac -b:a 64k ";

// Returns input and codec arguments only; FixturePath appends the output path. kMov uses the same
// arguments as kH264Aac, and the ".mov" name picks the container. "faststart" puts the moov before
// the media data; "frag_keyframe+empty_moov" writes a fragmented file.
std::string FfmpegArguments(Fixture fixture) {
  std::string av = std::string(kVideo) + kAudio + "-t 2 " + kH264 + kAac;
  switch (fixture) {
    case Fixture::kH264BFrames:
      return std::string(kVideo) + "-t 2 " + kH264;
    case Fixture::kH264Aac:
      return av;
    case Fixture::kHevc:
      return std::string(kVideo) + "-t 1 -c:v libx265 -x265-params log-level=error -pix_fmt yuv420p ";
    case Fixture::kMoovFirst:
      return av + "-movflags +faststart ";
    case Fixture::kFragmented:
      return av + "-movflags frag_keyframe+empty_moov ";
    case Fixture::kMov:
      return av;
  }
  return av;
}

}  // namespace

const std::vector<FixtureInfo>& AllFixtures() {
  static const std::vector<FixtureInfo> fixtures = {
      {Fixture::kH264BFrames, "h264_bframes.mp4", true}, {Fixture::kH264Aac, "h264_aac.mp4", true},
      {Fixture::kHevc, "hevc.mp4", false},                {Fixture::kMoovFirst, "moov_first.mp4", true},
      {Fixture::kFragmented, "fragmented.mp4", true},     {Fixture::kMov, "h264_aac.mov", true},
  };
  return fixtures;
}

std::string TempPath(const std::string& name) { return Folder().Path() + name; }

// "-y" overwrites any file already at the path, and "-nostdin" stops ffmpeg from reading the
// terminal.
std::string FixturePath(Fixture fixture) {
  static std::map<Fixture, std::string> made;
  auto found = made.find(fixture);
  if (found != made.end()) return found->second;
  std::string name;
  for (const auto& f : AllFixtures())
    if (f.id == fixture) name = f.name;
  std::string path = TempPath(name);
  std::string command = "ffmpeg -nostdin -v error -y " + FfmpegArguments(fixture) + "'" + path + "'";
  if (RunCommand(command) != 0) path.clear();
  made[fixture] = path;
  return path;
}

// The pipe is read to its end even when `out` is null, so the child never blocks writing to a full
// pipe. Only standard output is read. A child killed by a signal, or a failed popen, gives -1.
int RunCommand(const std::string& command, std::string* out) {
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    if (out) out->append(buffer, n);
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The parsing takes the fields in the order stream_index, pts_time, dts_time, size, flags. Times
// in seconds become milliseconds ("0.080000" gives 80), and "N/A" becomes 0. A packet counts as a
// key frame when its flags contain 'K'. Missing stream indexes leave empty lists.
std::vector<std::vector<Packet>> ProbePackets(const std::string& path) {
  std::string text;
  RunCommand("ffprobe -v error -show_entries packet=stream_index,pts_time,dts_time,size,flags -of csv=p=0 '" + path +
                 "'",
             &text);
  std::vector<std::vector<Packet>> streams;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    std::string field;
    while (std::getline(split, field, ',')) fields.push_back(field);
    if (fields.size() < 5) continue;  // side-data lines
    std::size_t stream = std::stoul(fields[0]);
    if (streams.size() <= stream) streams.resize(stream + 1);
    Packet p;
    p.ptsMs = fields[1] == "N/A" ? 0 : std::stod(fields[1]) * 1000;
    p.dtsMs = fields[2] == "N/A" ? 0 : std::stod(fields[2]) * 1000;
    p.size = static_cast<std::uint32_t>(std::stoul(fields[3]));
    p.key = fields[4].find('K') != std::string::npos;
    streams[stream].push_back(p);
  }
  return streams;
}

// Starts with a 16-byte buffer. On MP4_ERR_SAMPLE_BUFFER, info.size holds the size needed; the
// buffer grows to it, and the loop asks again without counting a sample. The buffer never shrinks,
// so only info.size bytes are copied into `data`.
int ReadAllSamples(MP4Spliter* reader, std::uint32_t trackId, std::vector<MP4SampleInfo>* infos,
                   std::vector<Bytes>* data) {
  Bytes buffer(16);
  for (;;) {
    MP4SampleInfo info;
    int result = MP4SpliterReadSample(reader, trackId, buffer.data(), static_cast<std::uint32_t>(buffer.size()), &info);
    if (result == MP4_ERR_SAMPLE_BUFFER) {
      buffer.resize(info.size);
      continue;
    }
    if (result == MP4_ERR_NO_MORE) return 0;
    if (result != 0) return result;
    if (infos) infos->push_back(info);
    if (data) data->emplace_back(buffer.begin(), buffer.begin() + info.size);
  }
}

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace kv::mp4test
