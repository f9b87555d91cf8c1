// The MP4 reader on arbitrary bytes: open (as a local file in mode 1, and as a network
// stream in mode 2, called again after 0x81005 as a streaming caller would), the track
// list, every description, the decoder configuration, every sample of every track and
// a seek.
#include <cstdint>
#include <vector>

#include "mp4/mp4_reader.h"
#include "tests/fuzz/mp4_memory_stream.h"

namespace {

void ReadTrack(MP4Spliter* reader, const MP4TrackEntry& track, std::size_t inputSize) {
  std::uint32_t description[9];
  MP4SpliterGetTrackInfo(reader, track.trackId, description, sizeof description);
  MP4TrackData config{track.trackId, nullptr, 0};
  std::uint32_t configSize = sizeof config;
  if (MP4SpliterGetProperty(reader, MP4_PROPERTY_DECODER_CONFIG, &config, &configSize) == 0 && config.length) {
    volatile std::uint8_t sink = static_cast<const std::uint8_t*>(config.data)[config.length - 1];
    (void)sink;
  }
  std::vector<std::uint8_t> buffer(64);
  std::int32_t middle = 0;
  for (std::size_t n = 0;; ++n) {
    MP4SampleInfo info;
    int result = MP4SpliterReadSample(reader, track.trackId, buffer.data(), static_cast<std::uint32_t>(buffer.size()), &info);
    if (result == MP4_ERR_SAMPLE_BUFFER) {
      if (info.size > inputSize + 64) break;  // no sample can be larger than the input
      buffer.resize(info.size);
      continue;
    }
    if (result != 0) break;
    if (n == 2) middle = info.decodeTime;
  }
  if (MP4SpliterSeek(reader, track.trackId, &middle, 1) == 0) {
    MP4SampleInfo info;
    MP4SpliterReadSample(reader, track.trackId, buffer.data(), static_cast<std::uint32_t>(buffer.size()), &info);
  }
}

void ReadAll(MP4Spliter* reader, std::size_t inputSize) {
  MP4TrackList list;
  if (MP4SpliterGetTrackList(reader, &list) != 0) return;
  std::vector<MP4TrackEntry> tracks(list.tracks, list.tracks + list.count);
  for (const auto& track : tracks) ReadTrack(reader, track, inputSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MP4SetLogFunction(nullptr);
  {
    kv::mp4test::MemoryStream stream(data, size);
    MP4StreamDesc desc = stream.Descriptor(true);
    MP4Spliter* reader = nullptr;
    if (MP4SpliterOpen(&desc, MP4_OPEN_ALL_TRACKS, &reader, 0) == 0) ReadAll(reader, size);
    if (reader) MP4SpliterClose(reader);
  }
  {
    kv::mp4test::MemoryStream stream(data, size);
    stream.SetSizeUnknown(true);
    MP4StreamDesc desc = stream.Descriptor(false);
    MP4Spliter* reader = nullptr;
    int result = MP4SpliterOpen(&desc, MP4_OPEN_VIDEO_ONLY, &reader, 0);
    if (result != 0 && reader) result = MP4SpliterOpen(&desc, MP4_OPEN_VIDEO_ONLY, &reader, 0);
    if (result == 0) ReadAll(reader, size);
    if (reader) MP4SpliterClose(reader);
  }
  return 0;
}
