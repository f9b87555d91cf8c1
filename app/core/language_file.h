#pragma once
// The language the user chose: "Language.ini", exactly 4 bytes, the language id
// (1033 or 2052) as a 32-bit little-endian integer. It is kept in the settings
// folder beside the global settings file and read at every start.
#include <string>

namespace kv {

// Full path of the language file; empty when the private folder cannot be had.
std::string LanguageFilePath();

// The stored language id, or 0 when the file is missing or holds anything else.
int ReadLanguageFile(const std::string& path);

// Writes the id as the whole file. False when it cannot be written.
bool WriteLanguageFile(const std::string& path, int language);

// Makes the stored choice the language in use (at start, before any window).
void ApplyStoredLanguage();

}  // namespace kv
