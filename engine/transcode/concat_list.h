#pragma once
// Reading the list file of a join, in the concat list syntax: one "file PATH" line per
// input, where PATH is a token that may be quoted ('...', with '\'' for an apostrophe)
// or escaped with backslashes; blank lines and lines starting with # are skipped; an
// "ffconcat version 1.0" header line is allowed. Relative paths are taken from the
// list's folder.
#include <string>
#include <vector>

namespace kv::transcode {

// The paths of the list text, in order. False with *error naming the line when a line
// is not one of the above, a path is empty or unterminated, or there is no path.
// listFolder: prefix for relative paths ("" or a folder ending with "/").
bool ParseConcatList(const std::string& text, const std::string& listFolder, std::vector<std::string>* paths,
                     std::string* error);

// Reads and parses the list file (at most 16 MiB).
bool ReadConcatList(const std::string& listPath, std::vector<std::string>* paths, std::string* error);

}  // namespace kv::transcode
