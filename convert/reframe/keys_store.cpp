#include "convert/reframe/keys_store.h"

#include <sys/stat.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/paths/paths.h"

namespace kv::reframe {
namespace {

// FNV-1a: stable across builds and machines, unlike std::hash.
std::uint64_t Fnv1a(const std::string& text) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

std::string StoredKeysPath(const std::string& sourcePath) {
  const std::string config = ConfigFolder();
  if (config.empty() || sourcePath.empty()) return std::string();
  const std::string folder = config + "reframe/";
  if (mkdir(folder.c_str(), 0700) != 0 && !IsPrivateFolder(folder)) return std::string();
  // The same file by another spelling (a relative path, a "..") finds the same keys.
  char resolved[PATH_MAX];
  const std::string full = realpath(sourcePath.c_str(), resolved) ? std::string(resolved) : sourcePath;
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.json", static_cast<unsigned long long>(Fnv1a(full)));
  return folder + name;
}

}  // namespace kv::reframe
