// kavoro360 remux IN OUT: every sample of every usable track, read with the MP4
// reader and written with the MP4 writer.
#include <cstring>
#include <vector>

#include "mp4/mp4_file_stream.h"
#include "mp4/mp4_muxer.h"
#include "mp4/mp4_reader.h"
#include "tools/cli_core/cli.h"
#include "tools/cli_core/cli_options.h"
#include "tools/cli_core/output_file.h"

namespace kv::cli {
namespace {

// One source track and its next sample, waiting to be written.
struct Lane {
  // Id of the track in the reader; outputId is the id MP4MuxerAddTrack hands back, and the writer
  // only knows the track by that id.
  std::uint32_t sourceId = 0;
  std::uint32_t outputId = 0;
  // Starts at the largest sample the track description announces and is only ever grown by
  // ReadNext.
  std::vector<std::uint8_t> buffer;
  MP4SampleInfo info{};
  bool ready = false;  // a sample is waiting in buffer/info
};

// Reads the lane's next sample; 0x81002 at the end of its track.
int ReadNext(MP4Spliter* reader, Lane& lane) {
  // Cleared first so that a failed or finished read leaves the lane out of the merge in
  // CopySamples.
  lane.ready = false;
  for (;;) {
    int result = MP4SpliterReadSample(reader, lane.sourceId, lane.buffer.data(),
                                      static_cast<std::uint32_t>(lane.buffer.size()), &lane.info);
    // The reader reports the size it needs in info.size, so the buffer is grown to exactly that
    // and the same sample is read again.
    if (result == MP4_ERR_SAMPLE_BUFFER) {
      lane.buffer.resize(lane.info.size);
      continue;
    }
    // Only a result of 0 makes the lane ready; end of track and errors both return with ready
    // false.
    lane.ready = result == 0;
    return result;
  }
}

// The size of a track's description and the largest sample it announces.
std::uint32_t DescriptionSize(std::uint32_t handler) {
  // Any handler other than sound or text, including an unknown one, is sized as video.
  if (handler == MP4_HANDLER_SOUND) return sizeof(MP4AudioDescription);
  if (handler == MP4_HANDLER_TEXT) return sizeof(MP4TextDescription);
  return sizeof(MP4VideoDescription);
}

std::uint32_t LargestSample(std::uint32_t handler, const std::uint32_t* description) {
  if (handler == MP4_HANDLER_SOUND) {
    MP4AudioDescription audio;
    // Copying into a local struct reads the description out of the word array without casting the
    // pointer.
    std::memcpy(&audio, description, sizeof audio);
    return audio.maxSampleSize;
  }
  if (handler == MP4_HANDLER_VIDEO) {
    MP4VideoDescription video;
    std::memcpy(&video, description, sizeof video);
    return video.maxSampleSize;
  }
  return 0;  // text samples are small; the buffer grows when one is larger
}

// Adds the source track to the writer with its description and decoder configuration.
int AddTrack(MP4Spliter* reader, MP4Muxer* muxer, const MP4TrackEntry& entry, Lane& lane) {
  // Filled by the reader; the same words then go to the writer with only as many bytes as the
  // handler's description type needs.
  std::uint32_t description[9] = {};
  int result = MP4SpliterGetTrackInfo(reader, entry.trackId, description, sizeof description);
  if (result != 0) return result;
  result = MP4MuxerAddTrack(muxer, entry.handler, description, DescriptionSize(entry.handler), &lane.outputId);
  if (result != 0) return result;
  // trackId selects the source track for the query and is rewritten to the output id before the
  // config is passed to the writer.
  MP4TrackData config{entry.trackId, nullptr, 0};
  std::uint32_t configSize = sizeof config;
  // A failed query or an empty config is not an error: the track is added without one and result
  // stays 0.
  if (MP4SpliterGetProperty(reader, MP4_PROPERTY_DECODER_CONFIG, &config, &configSize) == 0 && config.length > 0) {
    config.trackId = lane.outputId;
    result = MP4MuxerSetProperty(muxer, MP4_MUX_DECODER_CONFIG, &config, sizeof config);
  }
  lane.sourceId = entry.trackId;
  lane.buffer.resize(LargestSample(entry.handler, description));
  return result;
}

// Writes the samples of all lanes interleaved by decoding time.
int CopySamples(MP4Spliter* reader, MP4Muxer* muxer, std::vector<Lane>& lanes, std::uint64_t* written) {
  // Primes every lane with its first sample; an empty track only ends up not ready.
  for (Lane& lane : lanes) {
    int result = ReadNext(reader, lane);
    if (result != 0 && result != MP4_ERR_NO_MORE) return result;
  }
  for (;;) {
    Lane* next = nullptr;
    for (Lane& lane : lanes)
      if (lane.ready && (!next || lane.info.decodeTime < next->info.decodeTime)) next = &lane;
    // No lane is ready, so every track has reached its end.
    if (!next) return 0;
    int result = MP4MuxerWriteSample(muxer, next->outputId, next->buffer.data(), &next->info);
    if (result != 0) return result;
    ++*written;
    // Only the lane just written is refilled, so each lane holds at most one pending sample.
    result = ReadNext(reader, *next);
    if (result != 0 && result != MP4_ERR_NO_MORE) return result;
  }
}

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  // The trailing slash is kept: "out/a.mp4" gives "out/", and a bare "a.mp4" gives ".".
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

}  // namespace

int RunRemux(const Args& args) {
  constexpr char kUsage[] = "usage: kavoro360 remux IN.mp4 OUT.mp4 [--force]";
  std::vector<std::string> paths;
  bool force = false;
  for (const std::string& a : args) {
    if (a == "--force")
      force = true;
    else if (a.rfind("--", 0) == 0)
      return Fail("unknown option '" + a + "'\n" + kUsage);
    else
      paths.push_back(a);
  }
  if (paths.size() != 2) return Fail(kUsage);
  const std::string& in = paths[0];
  const std::string& outPath = paths[1];
  std::string message;
  // Checked before the input is opened, so a refused output costs no reading.
  if (OutputFile::Check(outPath, {in}, force, &message) != OutputCheck::kOk) return Fail(message);

  MP4StreamDesc stream;
  MP4LocalFileStream(in.c_str(), &stream);
  MP4Spliter* reader = nullptr;
  int result = MP4SpliterOpen(&stream, MP4_OPEN_ALL_TRACKS, &reader, 0);
  Json out;
  // The fields are set up front so that every failure report carries the same keys.
  out["result"] = result;
  out["tracks"] = 0;
  out["samples"] = 0;
  if (result != 0) return FailWithResult(result, "cannot read " + in + ": " + MP4ErrorText(result), out);

  OutputFile output;
  MP4BufferedFile* file = nullptr;
  result = output.Create(outPath, force, &message)
               ? MP4BufferedFileOpen(output.WorkPath().c_str(), MP4_FILE_WRITE_UPDATE, &file)
               : MP4_FILE_ERR_WRITE;
  if (result != 0) {
    MP4SpliterClose(reader);
    return FailWithResult(result, message.empty() ? "cannot create " + outPath : message, out);
  }
  MP4OutputCallbacks callbacks;
  MP4BufferedFileCallbacks(&callbacks);
  std::string folder = FolderOf(output.WorkPath());
  // The context keeps folder.c_str(), so folder must outlive the muxer, which it does in this
  // scope.
  MP4OutputContext context{file, nullptr, folder.c_str()};
  MP4Muxer* muxer = nullptr;
  result = MP4MuxerCreate(&callbacks, &context, &muxer);

  std::vector<Lane> lanes;
  MP4TrackList list;
  if (result == 0) result = MP4SpliterGetTrackList(reader, &list);
  for (std::uint32_t i = 0; result == 0 && i < list.count; ++i) {
    // Tracks with handler 0 are skipped; a lane whose AddTrack fails is still counted in "tracks".
    if (list.tracks[i].handler == 0) continue;
    lanes.emplace_back();
    result = AddTrack(reader, muxer, list.tracks[i], lanes.back());
  }
  std::uint64_t written = 0;
  if (result == 0) result = CopySamples(reader, muxer, lanes, &written);
  // The muxer is null when MP4MuxerCreate failed. It is finalized only on success and destroyed
  // otherwise.
  if (muxer) {
    if (result == 0)
      result = MP4MuxerFinalize(muxer);
    else
      MP4MuxerDestroy(muxer);
  }
  int closed = MP4BufferedFileClose(file);
  // The file is closed whatever happened, but its result is kept only when all else succeeded, so
  // the first failure is the one reported.
  if (result == 0) result = closed;
  MP4SpliterClose(reader);

  out["result"] = result;
  out["tracks"] = lanes.size();
  out["samples"] = written;
  // A failed copy leaves no half-written file: the private file goes with `output`.
  if (result != 0) return FailWithResult(result, "remux failed: " + std::string(MP4ErrorText(result)), out);
  if (!output.Commit(&message)) return FailWithResult(MP4_FILE_ERR_WRITE, message, out);
  return PrintResult(out);
}

}  // namespace kv::cli
