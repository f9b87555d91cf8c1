/*
 * Drives ffmpeg and ffprobe through the shell to make test sources, decode outputs and report
 * decode errors and colour tags, and reads an MP4's tracks through the project's MP4 reader. Every
 * shell command here goes through Run, which returns the command's standard output; paths are
 * wrapped with Quote before being pasted into a command. Decoded pictures come back as packed
 * rgb24 bytes, which Psnr and ColourBarsError then compare.
 */
#include "tests/convert/convert_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <sys/wait.h>

#include "mp4/mp4_file_stream.h"
#include "mp4/mp4_reader.h"
#include "tools/samplegen/sample_files.h"

namespace kv::converttest {

std::string Run(const std::string& command, int* status) {
  std::string out;
  std::FILE* p = popen(command.c_str(), "r");
  if (!p) {
    if (status) *status = -1;
    return out;
  }
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  const int rc = pclose(p);
  // A command that does not exit normally, for example one killed by a signal, reports -1, the
  // same as a failed popen.
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

std::string Quote(const std::string& text) {
  std::string q = "'";
  // Each single quote closes the quoted text, adds an escaped quote and reopens it: it's becomes
  // 'it'\''s'.
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string MakeSource(const std::string& path, int width, int height, int fps, double seconds, bool sound) {
  char command[1024];
  std::snprintf(command, sizeof command,
                "ffmpeg -v error -y -f lavfi -i testsrc2=size=%dx%d:rate=%d %s -t %.3f -c:v libx264 -preset "
                "ultrafast -pix_fmt yuv420p %s %s 2>&1",
                width, height, fps, sound ? "-f lavfi -i 'aevalsrc=sin(2*PI*(200+300*t)*t):s=48000'" : "", seconds,
                sound ? "-c:a aac -b:a 96k" : "", Quote(path).c_str());
  int status = 0;
  // ffmpeg's messages are merged into the output and thrown away; only the exit status counts, and
  // a failure gives an empty path.
  Run(command, &status);
  return status == 0 ? path : std::string();
}

std::vector<TrackSamples> ReadTracks(const std::string& path, bool withData) {
  std::vector<TrackSamples> tracks;
  MP4StreamDesc stream;
  MP4LocalFileStream(path.c_str(), &stream);
  MP4Spliter* reader = nullptr;
  if (MP4SpliterOpen(&stream, MP4_OPEN_ALL_TRACKS, &reader, 0) != 0) return tracks;
  MP4TrackList list{};
  MP4SpliterGetTrackList(reader, &list);
  std::vector<MP4TrackEntry> entries(list.tracks, list.tracks + list.count);
  for (const MP4TrackEntry& e : entries) {
    if (e.handler == 0) continue;
    TrackSamples t;
    t.handler = e.handler;
    std::vector<std::uint8_t> buffer(1 << 20);
    for (;;) {
      MP4SampleInfo info{};
      int r = MP4SpliterReadSample(reader, e.trackId, buffer.data(), static_cast<std::uint32_t>(buffer.size()), &info);
      // A buffer too small for the sample gets the needed size in info.size; the buffer grows to
      // it and the read is tried again.
      if (r == MP4_ERR_SAMPLE_BUFFER) {
        buffer.resize(info.size);
        continue;
      }
      if (r != 0) break;
      t.samples.push_back(info);
      // Only the first info.size bytes of the buffer belong to this sample.
      if (withData) t.data.emplace_back(buffer.begin(), buffer.begin() + info.size);
    }
    tracks.push_back(std::move(t));
  }
  MP4SpliterClose(reader);
  return tracks;
}

const TrackSamples* FindTrack(const std::vector<TrackSamples>& tracks, std::uint32_t handler) {
  for (const TrackSamples& t : tracks)
    if (t.handler == handler) return &t;
  return nullptr;
}

std::vector<std::vector<std::uint8_t>> DecodePictures(const std::string& path, int w, int h,
                                                      const std::string& filter) {
  char command[1024];
  std::snprintf(command, sizeof command,
                "ffmpeg -v error -i %s -fps_mode passthrough -vf %sscale=%d:%d -f rawvideo -pix_fmt rgb24 -",
                Quote(path).c_str(), filter.c_str(), w, h);
  const std::string raw = Run(command);
  const std::size_t bytes = static_cast<std::size_t>(w) * h * 3;
  std::vector<std::vector<std::uint8_t>> pictures;
  // A trailing partial picture is dropped; at 320x240 each picture takes 230400 bytes.
  for (std::size_t at = 0; at + bytes <= raw.size(); at += bytes)
    pictures.emplace_back(raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + bytes));
  return pictures;
}

std::string DecodeErrors(const std::string& path) {
  return Run("ffmpeg -v error -xerror -i " + Quote(path) + " -f null - 2>&1");
}

double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  const double mse = sum / static_cast<double>(a.size());
  // Identical pictures give 99 dB rather than an infinite value.
  return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

int ColourBarsError(const std::vector<std::uint8_t>& rgb, int w, int h) {
  // A picture of the wrong size scores 255, the largest possible difference.
  if (rgb.size() != static_cast<std::size_t>(w) * h * 3) return 255;
  int worst = 0;
  for (int bar = 0; bar < 8; ++bar) {
    // Samples the middle row at the centre of each of eight equal-width bars: for w = 640, bar 0
    // at x = 40 and bar 7 at x = 600.
    const std::uint8_t* p = &rgb[(static_cast<std::size_t>(h / 2) * w + (2 * bar + 1) * w / 16) * 3];
    const unsigned c = samplegen::kColourBars[bar];
    // The bar colour is read as 0xRRGGBB: k = 0 shifts by 16 for red, 1 by 8 for green, 2 by 0 for
    // blue.
    for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(p[k] - static_cast<int>((c >> (16 - 8 * k)) & 0xFF)));
  }
  return worst;
}

std::string ProbedColour(const std::string& path) {
  std::string out = Run("ffprobe -v error -select_streams v:0 -show_entries "
                        "stream=color_space,color_range,color_primaries,color_transfer -of csv=p=0 " + Quote(path));
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace kv::converttest
