/*
 * Keeps the chosen interface language as a four-byte little-endian id in the settings folder.
 * ApplyStoredLanguage chains the path, the read and SetUiLanguage. A missing folder, a missing
 * file or an unknown id leaves the language as it was.
 */
#include "app/core/language_file.h"

#include <cstdint>
#include <cstdio>

#include "platform/core/settings_folder.h"
#include "platform/strings/strings.h"
#include "platform/paths/paths.h"

namespace kv {

std::string LanguageFilePath() {
  const std::string folder = SettingsFolder();
  return folder.empty() ? std::string() : folder + "Language.ini";
}

int ReadLanguageFile(const std::string& path) {
  if (path.empty()) return 0;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  unsigned char b[5] = {};
  // Asking for 5 bytes tells a file longer than 4 bytes apart: a 6-byte file yields n = 5 and is
  // refused.
  const size_t n = std::fread(b, 1, 5, f);
  std::fclose(f);
  if (n != 4) return 0;
  // For example, the bytes 09 04 00 00 give 0x0409, which is 1033.
  const int id = static_cast<int>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24));
  return (id == kLangEnglish || id == kLangChinese) ? id : 0;
}

bool WriteLanguageFile(const std::string& path, int language) {
  if (path.empty()) return false;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const unsigned char b[4] = {static_cast<unsigned char>(language), static_cast<unsigned char>(language >> 8),
                              static_cast<unsigned char>(language >> 16), static_cast<unsigned char>(language >> 24)};
  const bool ok = std::fwrite(b, 1, 4, f) == 4;
  return std::fclose(f) == 0 && ok;
}

void ApplyStoredLanguage() {
  const int stored = ReadLanguageFile(LanguageFilePath());
  if (stored) SetUiLanguage(stored);
}

}  // namespace kv
