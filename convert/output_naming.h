#pragma once
// Names of the Converter's and the Merger's output files. Plain functions: whether a
// path is taken is asked of the caller.
#include <ctime>
#include <functional>
#include <string>

namespace kv::convert {

using PathExists = std::function<bool(const std::string& path)>;

// The Converter's name for try n: the input's file name with its final extension
// (and only that) replaced by "_kavoro360_<n>.mp4" for a video or ".jpg" for a photo:
// MOVIE.MOV gives MOVIE_kavoro360_0.mp4, a.b.mp4 gives a.b_kavoro360_0.mp4, a name
// without an extension keeps all of it.
std::string ConverterOutputName(const std::string& inputPath, bool photo, int n);

// The first of those names, joined to the folder (which ends with "/"), whose path
// does not exist: an output never overwrites a file.
std::string ConverterOutputPath(const std::string& folder, const std::string& inputPath, bool photo,
                                const PathExists& exists);

// The Merger's output: the folder, then the local time as "YYYYMMDDhhmmss_merge.mp4";
// when that exists (two merges in one second), "_merge_1.mp4", "_merge_2.mp4", ...
std::string MergeOutputPath(const std::string& folder, const std::tm& localTime, const PathExists& exists);

// True when something (a file, folder or link) is at the path.
bool PathIsTaken(const std::string& path);

}  // namespace kv::convert
