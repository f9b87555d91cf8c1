/*
 * Writes a concat list for the merge, with each path made absolute and single-quoted on its own
 * "file" line, into a new uniquely named file in the given folder. The object keeps that file's
 * path and deletes the file when it is rewritten, removed or destroyed, or when writing fails part
 * way.
 */
#include "convert/core/concat_list_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kv::convert {

bool ConcatListLine(const std::string& path, std::string* line) {
  // Line breaks would split the entry and a NUL would cut it short, so such paths, and empty ones,
  // are refused.
  if (path.empty() || path.find('\n') != std::string::npos || path.find('\r') != std::string::npos ||
      path.find('\0') != std::string::npos)
    return false;
  std::string quoted = "file '";
  for (char c : path) {
    if (c == '\'') {
      // A quote ends the quoted text, adds an escaped quote and reopens it: /v/a'b.mp4 becomes
      // file '/v/a'\''b.mp4'.
      quoted += "'\\''";
    } else {
      quoted.push_back(c);
    }
  }
  quoted += "'\n";
  *line = quoted;
  return true;
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  std::string cwd(4096, '\0');
  // The buffer doubles while getcwd reports it too short, stopping once it is over 1 MiB; any
  // failure returns the path unchanged.
  while (!::getcwd(cwd.data(), cwd.size())) {
    if (errno != ERANGE || cwd.size() > (1u << 20)) return path;
    cwd.resize(cwd.size() * 2);
  }
  cwd.resize(std::strlen(cwd.c_str()));
  return cwd + (cwd.size() > 1 ? "/" : "") + path;
}

ConcatListFile::~ConcatListFile() { Remove(); }

void ConcatListFile::Remove() {
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

bool ConcatListFile::Write(const std::string& folder, const std::vector<std::string>& paths, std::string* error) {
  Remove();
  std::string text;
  for (const std::string& p : paths) {
    std::string line;
    if (!ConcatListLine(AbsolutePath(p), &line)) {
      *error = "the path cannot be put in a list: " + p;
      return false;
    }
    text += line;
  }
  if (folder.empty()) {
    *error = "no private folder for the list file";
    return false;
  }
  // mkstemps creates the file with O_EXCL and mode 0600 under a name no one else has.
  std::string pattern = folder + (folder.back() == '/' ? "" : "/") + "merge-XXXXXX.txt";
  // The 4 keeps the ".txt" suffix out of the replaced characters.
  const int fd = ::mkstemps(pattern.data(), 4);
  if (fd < 0) {
    *error = "cannot create a list file in " + folder + ": " + std::strerror(errno);
    return false;
  }
  // Set before writing so that Remove deletes a partly written file.
  path_ = pattern;
  std::size_t at = 0;
  while (at < text.size()) {
    const ssize_t w = ::write(fd, text.data() + at, text.size() - at);
    if (w < 0 && errno == EINTR) continue;
    // A write of 0 bytes is reported as no space; retrying it could loop forever.
    if (w <= 0) {
      *error = "cannot write the list file " + path_ + ": " + std::strerror(w < 0 ? errno : ENOSPC);
      ::close(fd);
      Remove();
      return false;
    }
    at += static_cast<std::size_t>(w);
  }
  if (::close(fd) != 0) {
    *error = "cannot write the list file " + path_ + ": " + std::strerror(errno);
    Remove();
    return false;
  }
  return true;
}

}  // namespace kv::convert
