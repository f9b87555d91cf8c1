#include "platform/paths/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace kv {
namespace {

std::string WithSlash(std::string s) {
  if (!s.empty() && s.back() != '/') s.push_back('/');
  return s;
}

// mkdir -p with the given mode for every folder it creates.
bool MakeFolders(const std::string& path, mode_t mode) {
  std::string partial;
  for (size_t i = 0; i < path.size(); ++i) {
    partial.push_back(path[i]);
    if ((path[i] == '/' && i > 0) || i + 1 == path.size()) {
      if (mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

}  // namespace

std::string ProgramFolder() {
  std::vector<char> buf(PATH_MAX + 1, 0);
  ssize_t n = readlink("/proc/self/exe", buf.data(), PATH_MAX);
  if (n <= 0) return "./";
  std::string exe(buf.data(), static_cast<size_t>(n));
  size_t cut = exe.find_last_of('/');
  return cut == std::string::npos ? std::string("./") : exe.substr(0, cut + 1);
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return WithSlash(home);
  if (struct passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir)
    return WithSlash(pw->pw_dir);
  return std::string();
}

bool IsPrivateFolder(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) return false;  // also rejects a symbolic link
  if (st.st_uid != getuid()) return false;
  return (st.st_mode & 077) == 0;
}

namespace {

// "<base>kavoro360/", created with mode 0700 and refused (empty) when it is a link,
// belongs to someone else or is open to others and cannot be closed.
std::string PrivateFolderUnder(const std::string& base) {
  std::string folder = base + "kavoro360";
  if (!MakeFolders(folder, 0700)) return std::string();
  if (!IsPrivateFolder(folder)) {
    // Our own folder with loose permissions is tightened; anything else is refused.
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
      return std::string();
    if (chmod(folder.c_str(), 0700) != 0 || !IsPrivateFolder(folder)) return std::string();
  }
  return folder + "/";
}

// $VARIABLE when it is an absolute path, else the home folder followed by fallback.
std::string XdgBase(const char* variable, const char* fallback) {
  if (const char* xdg = std::getenv(variable); xdg && *xdg == '/') return WithSlash(xdg);
  std::string home = HomeFolder();
  return home.empty() ? std::string() : home + fallback;
}

}  // namespace

std::string PrivateTempFolder() {
  const std::string base = XdgBase("XDG_CACHE_HOME", ".cache/");
  return base.empty() ? std::string() : PrivateFolderUnder(base);
}

std::string ConfigFolder() {
  const std::string base = XdgBase("XDG_CONFIG_HOME", ".config/");
  return base.empty() ? std::string() : PrivateFolderUnder(base);
}

}  // namespace kv
