#pragma once
// What the player decides about a file before it opens it, without the media engine
// and without OpenGL: whether it can be read at all, which camera made it, its
// picture size, the texture grids of a camera file, the source layout, whether it
// may be shown and the view mode it starts in. The main window, the Converter and
// the command-line tool all ask here, so the decision is made in one place.
#include <string>
#include <vector>

#include "calib/photo_stitcher.h"
#include "platform/strings/file_problem.h"

namespace kv {

// ProbeResult::showable.
enum ProbeShowable {
  kProbeShowable = 0,   // may be shown
  kProbeRefused = 1,    // refused: see refusal
  kProbeNoMemory = -1,  // the grids could not be allocated
};

// Why a file was refused.
enum ProbeRefusal {
  kRefusalNone = 0,
  kRefusalUnreadable = 1,    // missing, a folder, empty, unreadable, or no picture in it
  kRefusalNotQualified = 2,  // readable media without a calibration block or panorama metadata
};

struct ProbeResult {
  std::string path;
  bool photo = false;
  int cameraType = 0;         // QueryCameraType: 1, 2, 512, or the code why there is none
  int width = 0, height = 0;  // picture size from MediaInfo (0 when it cannot tell)
  int layout = 0;             // SourceLayout
  int showable = kProbeRefused;
  int refusal = kRefusalUnreadable;
  FileProblem problem = FileProblem::kNotMedia;  // why an unreadable file is refused
  int modelIndex = 2;         // the view mode the file starts in: 3 single fisheye, else 2
  int gridCode = 0;           // the grid extraction's code for a camera file
  int colourMatrix = 0;       // YuvMatrix the video declares (unknown when none)
  int colourRange = 0;        // YuvRange the video declares (unknown when none)
  std::vector<float> gridA;   // texture grids of a camera file (empty otherwise)
  std::vector<float> gridB;   // the second lens of a double fisheye
  LensOverlap overlap;        // a double-fisheye video's overlap pairs (calib/photo_stitcher.h)

  const float* GridA() const { return gridA.empty() ? nullptr : gridA.data(); }
  const float* GridB() const { return gridB.empty() ? nullptr : gridB.data(); }
};

// True when the file is shown as a photo: its name ends in ".jpg", ".jpeg" or ".bmp",
// whatever the case.
bool IsPhotoFileName(const std::string& path);

// Probes a file. mediaInfo is a MediaInfo object (CreateMediaInfo) or null when the
// library is missing; without it FFmpeg's demuxers tell the picture size.
ProbeResult ProbeMediaFile(const std::string& path, bool photo, void* mediaInfo);

// The same with a MediaInfo object of its own (loaded once per process).
ProbeResult ProbeMediaFile(const std::string& path);

}  // namespace kv
