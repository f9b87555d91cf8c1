#pragma once
// The folder the Converter and the Merger write into: the user folder kept in the
// global settings file, shared with the main window.
#include <string>

namespace kv::convert {

// The folder from the settings file; without the file, the default user folder,
// created when missing, or "" when it can neither be created nor found. Ends with "/"
// unless empty.
std::string LoadOutputFolder();

// Keeps a non-empty folder in the settings file (the whole file is replaced). False
// when the file cannot be written or the folder is empty.
bool SaveOutputFolder(const std::string& folder);

// The folder with a trailing "/" ("" stays "").
std::string WithSeparator(const std::string& folder);

// True when the path names an existing folder.
bool FolderExists(const std::string& folder);

}  // namespace kv::convert
