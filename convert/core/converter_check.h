#pragma once
// The Converter's check of an input before it starts: from a qualified camera (one
// or two fisheye lenses with a usable record, or a camera type this system does not
// stitch, which is only cut), or refused with the message that says why.
#include <string>

namespace kv::convert {

struct InputCheck {
  bool passes = false;
  int cameraType = 0;     // QueryCameraType's answer
  int messageId = 0;      // when refused: 482 "This file is already stitched!" or 481 "... not captured by a qualified camera!"
  bool copyOnly = false;  // a video of a camera type of 1000 or more: cut, not stitched
};

// width, height: the input's picture size (the extraction of the lens grids takes it).
InputCheck CheckConverterInput(const std::string& path, bool photo, int width, int height);

// A photo by its extension (".jpg" or ".bmp", any case).
bool IsPhotoPath(const std::string& path);

}  // namespace kv::convert
