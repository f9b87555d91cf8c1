#pragma once
// Writes an MP4 file of H.264 video (and optionally AAC audio of a steady tone)
// from frames the caller draws, through FFmpeg's libraries.
#include <QImage>

#include <functional>
#include <string>

namespace kv::samplegen {

struct VideoSettings {
  int width = 1920;
  int height = 960;
  int fps = 30;
  double seconds = 3.0;
  bool audio = true;
  bool audioTicks = false;  // the tone only in the first 50 ms of every second (for sync checks)
  int crf = 26;
  double sceneTurn = 18.0;  // degrees per second the scene turns in camera videos
  bool describeColour = true;  // false: the stream says nothing of its matrix, range, primaries, transfer
};

// Calls drawFrame(index, seconds) for every frame; the image must be width x height.
// Returns an empty string on success, else what went wrong.
std::string EncodeVideo(const std::string& path, const VideoSettings& settings,
                        const std::function<QImage(int index, double seconds)>& drawFrame);

}  // namespace kv::samplegen
