// Times the MP4 reader on one file: open (the box walk and the full sample index of
// every track), then, unless --open-only, reading every sample. Prints one JSON line
// with the times, the sample count and the peak resident memory of the process.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "mp4/mp4_file_stream.h"
#include "mp4/mp4_reader.h"

namespace {

double Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

long PeakKilobytes() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: mp4_index_bench FILE [--open-only]\n");
    return 2;
  }
  bool openOnly = argc > 2 && std::strcmp(argv[2], "--open-only") == 0;
  MP4SetLogFunction(nullptr);
  MP4StreamDesc stream;
  MP4LocalFileStream(argv[1], &stream);

  auto start = std::chrono::steady_clock::now();
  MP4Spliter* reader = nullptr;
  int result = MP4SpliterOpen(&stream, MP4_OPEN_ALL_TRACKS, &reader, 0);
  double openMs = Ms(start);
  if (result != 0) {
    std::fprintf(stderr, "open failed: 0x%x\n", result);
    return 1;
  }
  long openPeak = PeakKilobytes();

  std::uint64_t samples = 0;
  double readMs = 0;
  if (!openOnly) {
    start = std::chrono::steady_clock::now();
    MP4TrackList list;
    MP4SpliterGetTrackList(reader, &list);
    std::vector<MP4TrackEntry> tracks(list.tracks, list.tracks + list.count);
    std::vector<std::uint8_t> buffer(1 << 20);
    for (const auto& track : tracks) {
      if (track.handler == 0) continue;
      for (;;) {
        MP4SampleInfo info;
        int r = MP4SpliterReadSample(reader, track.trackId, buffer.data(), static_cast<std::uint32_t>(buffer.size()), &info);
        if (r == MP4_ERR_SAMPLE_BUFFER) {
          buffer.resize(info.size);
          continue;
        }
        if (r != 0) break;
        ++samples;
      }
    }
    readMs = Ms(start);
  }
  MP4SpliterClose(reader);
  std::printf("{\"open_ms\": %.2f, \"open_peak_kb\": %ld, \"read_all_ms\": %.2f, \"samples\": %llu, \"peak_kb\": %ld}\n",
              openMs, openPeak, readMs, static_cast<unsigned long long>(samples), PeakKilobytes());
  return 0;
}
