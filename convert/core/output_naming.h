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

// The Merger's default name: the local time as "YYYYMMDDhhmmss_merge.mp4".
std::string DefaultMergeName(const std::tm& localTime);

// The Merger's output with the default name: the folder, then DefaultMergeName; when
// that exists (two merges in one second), "_merge_1.mp4", "_merge_2.mp4", ...
std::string MergeOutputPath(const std::string& folder, const std::tm& localTime, const PathExists& exists);

// A name the user typed for the Merger's output, made an MP4 file name: spaces around
// it trimmed and ".mp4" added unless it ends so (any case). "" when it cannot name a
// file in the folder: empty, with a "/" or a NUL in it, or "." or "..".
std::string MergeNameFromText(const std::string& text);

// folder + name when nothing is there; otherwise the first free of name with "_1",
// "_2", ... (from firstNumber) before its extension: an output never replaces a file.
std::string FreePath(const std::string& folder, const std::string& name, const PathExists& exists,
                     int firstNumber = 1);

// True when something (a file, folder or link) is at the path.
bool PathIsTaken(const std::string& path);

}  // namespace kv::convert
