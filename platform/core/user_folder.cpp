/*
 * Keeps the user folder as raw UTF-16LE in the global settings file. Reading falls back to a
 * default folder under home, which is created; writing replaces the file's content.
 */
#include "platform/core/user_folder.h"

#include <sys/stat.h>

#include <QString>

#include <algorithm>
#include <cstdio>

#include "platform/core/settings_folder.h"
#include "platform/paths/paths.h"

namespace kv {

namespace {
constexpr size_t kMaxUnits = 256;
}

std::string GlobalSettingsPath() {
  const std::string folder = SettingsFolder();
  return folder.empty() ? std::string() : folder + "kavoro360playerglobal.ini";
}

bool ReadUserFolderFile(const std::string& settingsPath, std::string* folder) {
  if (settingsPath.empty()) return false;
  std::FILE* f = std::fopen(settingsPath.c_str(), "rb");
  if (!f) return false;
  unsigned char bytes[kMaxUnits * 2] = {};
  size_t got = std::fread(bytes, 1, sizeof bytes, f);
  std::fclose(f);
  // The last unit of the buffer is always the terminator, so a longer file yields
  // its first 255 characters.
  char16_t units[kMaxUnits] = {};
  // A 600-byte file gives 512 bytes read, 256 units, capped at 255; a 7-byte file gives 3 units,
  // with its odd byte dropped.
  size_t count = std::min(got / 2, kMaxUnits - 1);
  size_t length = 0;
  while (length < count) {
    // Units are little-endian, low byte first.
    char16_t u = static_cast<char16_t>(bytes[2 * length] | (bytes[2 * length + 1] << 8));
    if (u == 0) break;
    units[length++] = u;
  }
  *folder = QString::fromUtf16(units, static_cast<qsizetype>(length)).toStdString();
  // An empty file, or one whose first unit is NUL, still succeeds with an empty folder, so
  // ResolveUserFolder then returns "" instead of the default.
  return true;
}

bool WriteUserFolderFile(const std::string& settingsPath, const std::string& folder) {
  if (settingsPath.empty()) return false;
  std::FILE* f = std::fopen(settingsPath.c_str(), "wb");
  if (!f) return false;
  QString text = QString::fromStdString(folder);
  std::string bytes;
  bytes.reserve(static_cast<size_t>(text.size()) * 2);
  for (QChar c : text) {
    bytes.push_back(static_cast<char>(c.unicode() & 0xFF));
    bytes.push_back(static_cast<char>(c.unicode() >> 8));
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The close result is checked too, since buffered data may only fail to reach the file on
  // closing.
  return (std::fclose(f) == 0) && ok;
}

std::string DefaultUserFolder(const std::string& home) {
  return home.empty() ? std::string() : home + "Kavoro 360 Player/";
}

std::string ResolveUserFolder(const std::string& settingsPath, const std::string& home) {
  std::string folder;
  if (ReadUserFolderFile(settingsPath, &folder)) return folder;
  folder = DefaultUserFolder(home);
  // A failure here is not reported: later writes into the folder report their own.
  if (!folder.empty()) mkdir(folder.c_str(), 0755);
  return folder;
}

std::string ResolveUserFolder() { return ResolveUserFolder(GlobalSettingsPath(), HomeFolder()); }

}  // namespace kv
