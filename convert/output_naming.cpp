/*
 * Builds output file names and chooses the first one that a caller-supplied test reports as free;
 * PathIsTaken is that test applied to the disk.
 */
#include "convert/output_naming.h"

#include <sys/stat.h>

#include <cstdio>

namespace kv::convert {

std::string ConverterOutputName(const std::string& inputPath, bool photo, int n) {
  const std::size_t slash = inputPath.rfind('/');
  const std::string name = slash == std::string::npos ? inputPath : inputPath.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // A leading dot starts a hidden name, not an extension.
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  return stem + "_kavoro360_" + std::to_string(n) + (photo ? ".jpg" : ".mp4");
}

std::string ConverterOutputPath(const std::string& folder, const std::string& inputPath, bool photo,
                                const PathExists& exists) {
  // Tries n = 0, 1, 2, ... and returns the first path the test reports as free.
  for (int n = 0;; ++n) {
    const std::string path = folder + ConverterOutputName(inputPath, photo, n);
    if (!exists(path)) return path;
  }
}

std::string MergeOutputPath(const std::string& folder, const std::tm& t, const PathExists& exists) {
  char stamp[32];
  // tm_year counts from 1900 and tm_mon from 0, which is why 1900 and 1 are added.
  std::snprintf(stamp, sizeof stamp, "%d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec);
  std::string path = folder + stamp + "_merge.mp4";
  // Numbered suffixes start at 1, and only once the plain name is taken.
  for (int n = 1; exists(path); ++n) path = folder + stamp + "_merge_" + std::to_string(n) + ".mp4";
  return path;
}

bool PathIsTaken(const std::string& path) {
  struct stat st{};
  // lstat counts a link as taken even when its target is missing.
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace kv::convert
