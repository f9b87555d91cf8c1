#pragma once
// A reframe export: a flat video of a 360 file along a path of views, drawn frame after
// frame by the player's renderer off-screen (with a GL context of its own, so it runs
// on any thread beside the player's drawing) or, where that OpenGL is a software one
// or there is none, by the CPU drawer from the same models; encoded by the recording
// pipeline, with the source's sound for the same stretch. Runs as fast as the machine
// goes; the command line's reframe and the player's Reframe window both run it.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "convert/reframe/view_path.h"
#include "engine/transcode/transcode_request.h"

namespace kv::reframe {

// How the frames are drawn: by the OpenGL renderer off-screen, or by the CPU drawer
// (the same picture). kAuto: the CPU drawer where the OpenGL is a software one or
// there is none.
enum class ExportDrawing { kAuto, kOpenGL, kCpu };

struct ExportRequest {
  std::string input;
  std::string output;           // the file to write; the caller gives it its final name
  std::vector<KeyView> path;    // times of the source; a key in kViewNone takes `mode`
  int mode = kViewNone;         // kViewNone: the mode the player starts the file in
  int width = 1920, height = 1080;
  double fps = 0;      // 0: the source's (30 for a photo)
  double start = 0;    // seconds of the source
  double length = -1;  // seconds; -1: to the end of the video (a photo needs a length)
  bool flip = false;
  // HEVC at two thirds of H.264's rate, for the same look.
  transcode::VideoCodec codec = transcode::VideoCodec::kH264;
  ExportDrawing drawing = ExportDrawing::kAuto;
};

enum class [[nodiscard]] ExportResult : int {
  kOk = 0,
  kTooLarge = 1,          // the output is larger than this OpenGL draws
  kModeUnsuitable = 2,    // a mode of the request the source cannot be shown in
  kSourceUnusable = 3,    // unreadable, not a file the player shows, past its end, too large
  kNoDrawing = 4,         // no OpenGL context or program could be made
  kNotStarted = 5,        // the recording pipeline could not start (ExportStats::recordingCode)
  kStopped = 6,           // Stop was called; the output is incomplete
  kNothingWritten = 7,
};

struct ExportStats {
  long long frames = 0;      // frames written
  bool audio = false;        // sound was written
  long long durationMs = 0;  // of the written video track
  int recordingCode = 0;     // kNotStarted: the renderer's StartRecordingResult
  int badKey = -1;           // kModeUnsuitable: the key of the path, or -1 for the request's mode
  std::string warning;       // something said but not a failure (keys past the end)
  bool drewOnCpu = false;    // the CPU drawer drew the frames
};

class ExportJob {
 public:
  // Percent done, from the thread that runs the job.
  using Progress = std::function<void(double percent)>;

  // Draws and writes the whole clip. On failure *error says why (the output may be
  // left for the caller to remove).
  ExportResult Run(const ExportRequest& request, const Progress& progress, ExportStats* stats, std::string* error);
  // Any thread, a signal handler too: the job ends after the frame in hand.
  void Stop() { stop_.store(true); }
  // Readies a stopped job to run again (not while it runs).
  void Reset() { stop_.store(false); }

 private:
  std::atomic<bool> stop_{false};
  static_assert(std::atomic<bool>::is_always_lock_free, "Stop is called from signal handlers");
};

}  // namespace kv::reframe
