// kavoro360 mp4dump FILE [--samples]: the MP4 reader's view of a file.
#include <cstring>
#include <vector>

#include "bmff/fourcc.h"
#include "mp4/mp4_file_stream.h"
#include "mp4/mp4_reader.h"
#include "tools/cli_core/cli.h"

namespace kv::cli {
namespace {

// The buffer has room for four characters and a terminator.
std::string CodeText(std::uint32_t code) {
  char text[5];
  kv::mp4::FourccText(code, text);
  return text;
}

// The fields of a track's description, by name.
void AddDescription(MP4Spliter* reader, const MP4TrackEntry& entry, Json& track) {
  // A zeroed buffer of nine words is filled and then copied into the description type that matches
  // the handler; when the read fails, the track keeps only its id and handler.
  std::uint32_t words[9] = {};
  if (MP4SpliterGetTrackInfo(reader, entry.trackId, words, sizeof words) != 0) return;
  if (entry.handler == MP4_HANDLER_VIDEO) {
    MP4VideoDescription d;
    std::memcpy(&d, words, sizeof d);
    track["codec"] = CodeText(d.codec);
    track["duration_ms"] = d.durationMs;
    track["width"] = d.width;
    track["height"] = d.height;
    track["frame_rate"] = d.frameRate;
    track["bit_rate"] = d.bitRate;
    track["max_sample_size"] = d.maxSampleSize;
  } else if (entry.handler == MP4_HANDLER_SOUND) {
    MP4AudioDescription d;
    std::memcpy(&d, words, sizeof d);
    track["codec"] = CodeText(d.codec);
    track["duration_ms"] = d.durationMs;
    track["channels"] = d.channels;
    track["sample_rate"] = d.sampleRate;
    track["sample_bits"] = d.sampleBits;
    track["bit_rate"] = d.bitRate;
    track["max_sample_size"] = d.maxSampleSize;
  } else {
    MP4TextDescription d;
    std::memcpy(&d, words, sizeof d);
    track["codec"] = CodeText(d.codec);
    track["duration_ms"] = d.durationMs;
    track["box"] = {d.boxTop, d.boxLeft, d.boxBottom, d.boxRight};
    track["display_flags"] = d.displayFlags;
  }
}

// Every sample in decoding order: [size, dts_ms, pts_ms, duration_ms, key]. Returns
// 0 at the end of the track, or the reader's code.
int AddSamples(MP4Spliter* reader, std::uint32_t trackId, Json& samples) {
  // The buffer starts empty; when the reader answers MP4_ERR_SAMPLE_BUFFER, it is grown to
  // info.size and the read is repeated. It never shrinks, so a buffer large enough for earlier
  // samples is reused.
  std::vector<std::uint8_t> buffer;
  for (;;) {
    MP4SampleInfo info;
    int result = MP4SpliterReadSample(reader, trackId, buffer.data(), static_cast<std::uint32_t>(buffer.size()), &info);
    if (result == MP4_ERR_SAMPLE_BUFFER) {
      buffer.resize(info.size);
      continue;
    }
    if (result == MP4_ERR_NO_MORE) return 0;
    if (result != 0) return result;
    // Each sample is one array in the order size, dts, pts, duration, key.
    samples.push_back({info.size, info.decodeTime, info.presentTime, info.duration, info.keyFrame});
  }
}

}  // namespace

// --samples may come before or after FILE; a second plain argument, or any other option, is a
// usage error.
int RunMp4Dump(const Args& args) {
  std::string path;
  bool withSamples = false;
  for (const auto& a : args) {
    if (a == "--samples")
      withSamples = true;
    else if (path.empty() && a.rfind("--", 0) != 0)
      path = a;
    else
      return Fail("usage: kavoro360 mp4dump FILE [--samples]");
  }
  if (path.empty()) return Fail("usage: kavoro360 mp4dump FILE [--samples]");

  MP4StreamDesc stream;
  MP4LocalFileStream(path.c_str(), &stream);
  MP4Spliter* reader = nullptr;
  // A failed open is still printed, with its code as result and an empty track list.
  int result = MP4SpliterOpen(&stream, MP4_OPEN_ALL_TRACKS, &reader, 0);
  Json out;
  out["result"] = result;
  out["tracks"] = Json::array();
  if (result != 0) return FailWithResult(result, "cannot read " + path + ": " + MP4ErrorText(result), out);
  MP4TrackList list;
  MP4SpliterGetTrackList(reader, &list);
  std::string failure;
  for (std::uint32_t i = 0; i < list.count; ++i) {
    const MP4TrackEntry& entry = list.tracks[i];
    if (entry.handler == 0) continue;  // not usable
    Json track;
    track["id"] = entry.trackId;
    track["handler"] = CodeText(entry.handler);
    AddDescription(reader, entry, track);
    if (withSamples) {
      Json samples = Json::array();
      int read = AddSamples(reader, entry.trackId, samples);
      // Only the first sample failure is kept as the result and message; later tracks are still
      // read and printed.
      if (read != 0 && out["result"] == 0) {
        out["result"] = read;
        failure = "reading the samples of track " + std::to_string(entry.trackId) + ": " + MP4ErrorText(read);
      }
      track["samples"] = std::move(samples);
    }
    out["tracks"].push_back(std::move(track));
  }
  // The reader is closed before printing, on success and on a sample failure alike.
  MP4SpliterClose(reader);
  // The tracks read so far are printed with the failure.
  if (!failure.empty()) return FailWithResult(out["result"].get<int>(), failure, out);
  return PrintResult(out);
}

}  // namespace kv::cli
