#pragma once
// Helpers of the recording and reframing tests: sources made by ffmpeg at test time,
// the MP4 reader's view of an output, and pictures decoded back with ffmpeg.
#include <cstdint>
#include <string>
#include <vector>

#include "mp4/mp4_common.h"

namespace kv::converttest {

// Runs a shell command; its standard output, and the exit status in *status.
std::string Run(const std::string& command, int* status = nullptr);
// Single-quotes a path for the shell.
std::string Quote(const std::string& text);

// A video of size WxH at fps frames per second and the given seconds; with a sound
// whose pitch rises all the time, so that no two stretches of it are alike.
std::string MakeSource(const std::string& path, int width, int height, int fps, double seconds, bool sound);

struct TrackSamples {
  std::uint32_t handler = 0;
  std::vector<MP4SampleInfo> samples;
  std::vector<std::vector<std::uint8_t>> data;  // only when asked for
};
// Every usable track of an MP4 file with its samples; empty when it cannot be read.
std::vector<TrackSamples> ReadTracks(const std::string& path, bool withData = false);
const TrackSamples* FindTrack(const std::vector<TrackSamples>& tracks, std::uint32_t handler);

// Pictures of a video (or a picture file) decoded by ffmpeg, scaled to w x h, as RGB
// bytes. filter goes before the scaling (e.g. "format=yuv420p," to give a picture
// the chroma a video has).
std::vector<std::vector<std::uint8_t>> DecodePictures(const std::string& path, int w, int h,
                                                      const std::string& filter = std::string());
// PSNR of two pictures of the same size (RGB bytes); 0 for different sizes or none.
double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);
// ffmpeg's complaints while decoding the whole file (empty when it decodes cleanly).
std::string DecodeErrors(const std::string& path);

// The largest difference of any channel between the middle of each of the sample
// generator's eight colour bars (samplegen::DrawColourBars) in a w x h RGB picture
// and the bar's own colour.
int ColourBarsError(const std::vector<std::uint8_t>& rgb, int w, int h);
// ffprobe's colour description of a file's video: "range,matrix,transfer,primaries".
std::string ProbedColour(const std::string& path);

}  // namespace kv::converttest
