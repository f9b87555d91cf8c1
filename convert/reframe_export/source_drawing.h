#pragma once
// What the export and the Reframe window's preview share: the source opened as the
// player would open it, a renderer readied for it, and the renderer turned to the
// path's view at a time. Inside this library only.
#include <string>
#include <vector>

#include "convert/reframe/view_path.h"
#include "convert/reframe_export/video_reader.h"
#include "playback/probe/media_probe.h"

namespace kv {
class COpenglRender;
}

namespace kv::reframe {

// What the OpenGL off-screen offers: the largest picture side it draws and the largest
// texture (both 0 when no context can be made), and whether a graphics chip draws
// (not a software renderer on the CPU).
struct GLInfo {
  int drawable = 0, texture = 0;
  bool hardware = false;
};
GLInfo ProbeGL();

// True when any OpenGL here can only be a software one: no graphics chip's render node
// (/dev/dri/renderD*), or software drawing forced (LIBGL_ALWAYS_SOFTWARE). Asked
// before ProbeGL, whose context would load the whole GL driver for nothing.
bool OnlySoftwareGL();

// The largest side of a frame drawn on the CPU: what the encoder takes.
constexpr int kLargestCpuFrame = 16384;

// The source: its probe, and for a video the reader at the start, the frame rate and
// the number of frames to draw.
struct Source {
  ProbeResult probe;
  VideoReader reader;
  bool photo = false;
  double fps = 0, length = 0;
  long long frames = 0;
  int width = 0, height = 0;
};

// Opens input for drawing from start (seconds) for length seconds (-1: to the end) at
// fps (0: the source's). "" when it can be drawn, else why not.
std::string OpenSource(const std::string& input, double start, double length, double fps, int textureLimit,
                       Source* s);

// The mode a source starts in when none is asked for (kViewNone): the player's.
int StartModeOf(const Source& s);

// Readies the renderer for the source in the view mode; "" on success, else why not.
std::string PrepareRenderer(COpenglRender& renderer, const Source& s, const std::string& input, bool flip, int mode);

// Turns the renderer to the view v: a view in another mode is a cut to that mode.
void AimAt(COpenglRender& renderer, const KeyView& v);

}  // namespace kv::reframe
