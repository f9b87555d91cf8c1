#include "playback/probe/media_info.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

#include <MediaInfoDLL/MediaInfoDLL.h>

#include "platform/paths/dynamic_library.h"

namespace kv {
namespace {

std::mutex g_loadMutex;
bool g_loaded = false;

}  // namespace

bool LoadMediaInfoLibrary(const std::string& name) {
  // Only the standard library can be loaded; any other name counts as missing.
  if (name != MEDIAINFODLL_NAME) return false;
  std::lock_guard<std::mutex> lock(g_loadMutex);
  if (g_loaded) return true;
  // Look the library up through the system's search only: the interface's own loader
  // would also try the current folder, where anyone could have put a file of that name.
  DynamicLibrary probe;
  if (!probe.OpenFromSystem(name)) return false;
  // The interface takes its own reference, so the probe may close.
  if (MediaInfoDLL_Load() != static_cast<size_t>(-1) && MediaInfo_Module)
    g_loaded = true;
  return g_loaded;
}

void* CreateMediaInfo() {
  {
    std::lock_guard<std::mutex> lock(g_loadMutex);
    if (!g_loaded) return nullptr;
  }
  void* handle = MediaInfo_New();
  if (handle) {
    // Paths are UTF-8 whatever the locale; without this a non-ASCII name is not found.
    MediaInfo_Option(handle, "CharSet", "UTF-8");
    MediaInfo_Option(handle, "LineSeparator", "\n");
  }
  return handle;
}

void DeleteMediaInfo(void* handle) {
  if (handle) MediaInfo_Delete(handle);
}

bool MediaInfoPictureSize(void* handle, const std::string& path, bool photo, int* width,
                          int* height, MediaInfoColour* colour) {
  if (!handle || !MediaInfo_Open(handle, path.c_str())) return false;
  MediaInfo_stream_C kind = photo ? MediaInfo_Stream_Image : MediaInfo_Stream_Video;
  const char* w = MediaInfo_Get(handle, kind, 0, "Width", MediaInfo_Info_Text, MediaInfo_Info_Name);
  *width = w ? std::atoi(w) : 0;
  const char* h = MediaInfo_Get(handle, kind, 0, "Height", MediaInfo_Info_Text, MediaInfo_Info_Name);
  *height = h ? std::atoi(h) : 0;
  if (colour) {
    // Each answer lives only until the next question: copied at once.
    const char* m = MediaInfo_Get(handle, kind, 0, "matrix_coefficients", MediaInfo_Info_Text, MediaInfo_Info_Name);
    colour->matrix = m ? m : "";
    const char* r = MediaInfo_Get(handle, kind, 0, "colour_range", MediaInfo_Info_Text, MediaInfo_Info_Name);
    colour->range = r ? r : "";
  }
  MediaInfo_Close(handle);
  return true;
}

}  // namespace kv
