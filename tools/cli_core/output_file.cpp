#include "tools/cli_core/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kv::cli {
namespace {

// The private file of the run, for the signal handler (one output at a time).
char g_pending[PATH_MAX + 1];
volatile sig_atomic_t g_hasPending = 0;
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[3];
bool g_installed[3] = {};

// Removes the private file and ends the process as the signal would have.
void RemovePendingAndDie(int signal) {
  if (g_hasPending) ::unlink(g_pending);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void WatchSignals(const std::string& path) {
  if (path.size() >= sizeof g_pending) return;  // the file is removed on the ordinary paths alone
  std::memcpy(g_pending, path.c_str(), path.size() + 1);
  g_hasPending = 1;
  struct sigaction action {};
  action.sa_handler = &RemovePendingAndDie;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < 3; ++i) {
    struct sigaction current {};
    sigaction(kCleanupSignals[i], nullptr, &current);
    // A signal the caller ignores (nohup) stays ignored.
    if (current.sa_handler == SIG_IGN) continue;
    g_installed[i] = sigaction(kCleanupSignals[i], &action, &g_previous[i]) == 0;
  }
}

void StopWatching() {
  for (int i = 0; i < 3; ++i) {
    if (g_installed[i]) sigaction(kCleanupSignals[i], &g_previous[i], nullptr);
    g_installed[i] = false;
  }
  g_hasPending = 0;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The folder part of path with its slash ("" for a bare name), and the extension of
// its last part with the dot ("" when there is none or it is unreasonably long).
std::string FolderPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string Extension(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= start || path.size() - dot > 16) return std::string();
  return path.substr(dot);
}

// Renames from to to unless to exists; false with errno (EEXIST when it does).
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without that kind of rename: a hard link fails on an existing name.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  if (errno == EEXIST) return false;
  // Nor hard links: ask first (a file appearing in between is replaced).
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

OutputCheck OutputFile::Check(const std::string& path, const std::vector<std::string>& inputs, bool force,
                              std::string* message) {
  for (const std::string& input : inputs) {
    if (SameFile(input, path)) {
      *message = "the output " + path + " would overwrite the input " + input;
      return OutputCheck::kIsInput;
    }
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    *message = path + " is a folder, not a file";
    return OutputCheck::kFolder;
  }
  // A link counts as the file, even one that points nowhere: writing would follow it.
  if (!force && ::lstat(path.c_str(), &st) == 0) {
    *message = path + " exists; give --force to replace it";
    return OutputCheck::kExists;
  }
  return OutputCheck::kOk;
}

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Create(const std::string& path, bool force, std::string* message) {
  Discard();
  force_ = force;
  target_ = path;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      target_ = resolved;
      std::free(resolved);
    }
  }
  const std::string extension = Extension(target_);
  std::string name = FolderPart(target_) + ".kavoro360-XXXXXX" + extension;
  const int fd = ::mkstemps(name.data(), static_cast<int>(extension.size()));
  if (fd < 0) {
    *message = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  // mkstemp makes the file private; the result gets the usual permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  ::close(fd);
  work_ = name;
  WatchSignals(work_);
  return true;
}

bool OutputFile::Commit(std::string* message) {
  if (work_.empty()) {
    *message = "nothing was written to " + target_;
    return false;
  }
  bool moved = false;
  if (force_) {
    struct stat old {};
    if (::stat(target_.c_str(), &old) == 0) ::chmod(work_.c_str(), old.st_mode & 07777);
    moved = std::rename(work_.c_str(), target_.c_str()) == 0;
  } else {
    moved = RenameNoReplace(work_, target_);
  }
  if (!moved) {
    *message = errno == EEXIST ? target_ + " appeared while it was being written; give --force to replace it"
                               : "cannot write " + target_ + ": " + std::strerror(errno);
    Discard();
    return false;
  }
  work_.clear();
  StopWatching();
  return true;
}

void OutputFile::Discard() {
  if (work_.empty()) return;
  ::unlink(work_.c_str());
  work_.clear();
  StopWatching();
}

}  // namespace kv::cli
