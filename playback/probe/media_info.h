#pragma once
// MediaInfo through its dynamic-loading interface: libmediainfo.so.0 is loaded once
// per process on first use; without it every call answers "missing".
#include <string>

namespace kv {

// Loads the library if needed; true when it is available. Only the standard name
// can be loaded: any other counts as missing (tests use it to simulate that).
bool LoadMediaInfoLibrary(const std::string& name = "libmediainfo.so.0");

// A new MediaInfo object with the options the engine binding uses ("CharSet" UTF-8,
// so that paths are taken as UTF-8 whatever the locale, and "LineSeparator" "\n"), or
// null when the library is missing.
void* CreateMediaInfo();
void DeleteMediaInfo(void* handle);

// Picture width and height of stream 0 of the image (photo) or video stream kind.
// False, leaving the outputs untouched, when the file cannot be opened.
// For a video, the colour description of its pictures when colour is given: the
// matrix ("BT.709", "BT.601", ...) and the range ("Limited", "Full"), empty when the
// file declares none.
struct MediaInfoColour {
  std::string matrix;
  std::string range;
};
bool MediaInfoPictureSize(void* handle, const std::string& path, bool photo, int* width,
                          int* height, MediaInfoColour* colour = nullptr);

}  // namespace kv
