/*
 * Builds the output names of the Converter and the Merger and picks the first one whose path the
 * caller's predicate reports as free, trying numbered names in turn; only PathIsTaken looks at the
 * file system, through lstat.
 */
#include "convert/core/output_naming.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace kv::convert {

std::string ConverterOutputName(const std::string& inputPath, bool photo, int n) {
  const std::size_t slash = inputPath.rfind('/');
  // Only the last path component counts, so a dot in a folder name is never taken for the start of
  // an extension.
  const std::string name = slash == std::string::npos ? inputPath : inputPath.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // A leading dot starts a hidden name, not an extension.
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  return stem + "_kavoro360_" + std::to_string(n) + (photo ? ".jpg" : ".mp4");
}

std::string ConverterOutputPath(const std::string& folder, const std::string& inputPath, bool photo,
                                const PathExists& exists) {
  // Returns on the first free n: with MOVIE.MOV, if tries 0 and 1 exist, the result is folder +
  // MOVIE_kavoro360_2.mp4.
  for (int n = 0;; ++n) {
    const std::string path = folder + ConverterOutputName(inputPath, photo, n);
    if (!exists(path)) return path;
  }
}

std::string DefaultMergeName(const std::tm& t) {
  char name[64];
  // tm_year counts from 1900 and tm_mon from 0, hence the two additions; every field after the
  // year is padded to two digits.
  std::snprintf(name, sizeof name, "%d%02d%02d%02d%02d%02d_merge.mp4", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  return name;
}

std::string MergeOutputPath(const std::string& folder, const std::tm& t, const PathExists& exists) {
  return FreePath(folder, DefaultMergeName(t), exists);
}

std::string MergeNameFromText(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  // Trims only spaces and tabs; first is a real index here, so find_last_not_of cannot come back
  // empty.
  std::string name = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  if (name == "." || name == ".." || name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
    return std::string();
  // A name shorter than four characters has no room for ".mp4" and always gets it added: "a"
  // becomes "a.mp4".
  std::string tail = name.size() >= 4 ? name.substr(name.size() - 4) : std::string();
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == ".mp4" ? name : name + ".mp4";
}

std::string FreePath(const std::string& folder, const std::string& name, const PathExists& exists,
                     int firstNumber) {
  std::string path = folder + name;
  const std::size_t dot = name.rfind('.');
  // Same stem rule as ConverterOutputName, and the extension keeps its dot: "x.mp4" with
  // firstNumber 1 tries x.mp4, then x_1.mp4, then x_2.mp4.
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string extension = name.substr(stem.size());
  for (int n = firstNumber; exists(path); ++n) path = folder + stem + "_" + std::to_string(n) + extension;
  return path;
}

bool PathIsTaken(const std::string& path) {
  struct stat st{};
  // lstat does not follow links, so a dangling symbolic link also counts as taken.
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace kv::convert
