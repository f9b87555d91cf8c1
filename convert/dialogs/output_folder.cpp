/*
 * Finds and keeps the folder the converters write into. A folder read from the settings file wins;
 * otherwise the resolved default user folder is used, but only when it exists as a directory.
 */
#include "convert/dialogs/output_folder.h"

#include <sys/stat.h>

#include "platform/log/log.h"
#include "platform/paths/paths.h"
#include "platform/core/user_folder.h"

namespace kv::convert {

std::string WithSeparator(const std::string& folder) {
  // An empty folder stays empty, so callers can still test the result for emptiness.
  if (folder.empty() || folder.back() == '/') return folder;
  return folder + "/";
}

bool FolderExists(const std::string& folder) {
  struct stat st;
  return !folder.empty() && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string LoadOutputFolder() {
  std::string folder;
  // A folder from the file is taken as read, without checking that it exists.
  if (ReadUserFolderFile(GlobalSettingsPath(), &folder)) return WithSeparator(folder);
  folder = ResolveUserFolder();  // the default, created when missing
  return FolderExists(folder) ? WithSeparator(folder) : std::string();
}

bool SaveOutputFolder(const std::string& folder) {
  if (folder.empty()) return false;
  if (!WriteUserFolderFile(GlobalSettingsPath(), folder)) {
    KV_LOG_WARNING("convert", "the output folder could not be kept in the settings file");
    return false;
  }
  return true;
}

}  // namespace kv::convert
