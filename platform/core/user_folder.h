#pragma once
// The user folder: where screenshots, screen recordings and converted files go.
// It ends with "/" and is used as a plain prefix of file names.
#include <string>

namespace kv {

// Full path of the global settings file, which holds only the user folder as raw
// UTF-16LE text (no byte-order mark, no terminator). It lives in the settings
// folder; empty when that folder cannot be had.
std::string GlobalSettingsPath();

// Reads the user folder from a global settings file: at most 256 UTF-16 units, the
// text up to the first NUL, never more than 255 characters. Returns false when the
// file cannot be opened.
bool ReadUserFolderFile(const std::string& settingsPath, std::string* folder);

// Writes the folder as the whole content of the settings file (replacing it).
bool WriteUserFolderFile(const std::string& settingsPath, const std::string& folder);

// "<home>Kavoro 360 Player/" for a home folder ending with "/"; empty for an empty home.
std::string DefaultUserFolder(const std::string& home);

// The user folder from the settings file, or else the default folder under home,
// which is created when missing and not written back to the settings file.
std::string ResolveUserFolder(const std::string& settingsPath, const std::string& home);

// The same with the real settings file and home folder.
std::string ResolveUserFolder();

}  // namespace kv
