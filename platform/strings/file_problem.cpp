/*
 * Turns a path into a FileProblem and then into a message for the user. CheckFileOpens goes from
 * stat to open to a one-byte read, mapping each failure to a reason. FileProblemText gives the
 * localized reason through LoadString. CannotReadMessage splits the path into name and folder and
 * fills the IDS_CANNOT_READ template with the name and reason.
 */
#include "platform/strings/file_problem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/strings/strings.h"

namespace kv {

FileProblem CheckFileOpens(const std::string& path) {
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0)
    return errno == EACCES ? FileProblem::kNoPermission : FileProblem::kMissing;
  if (S_ISDIR(st.st_mode)) return FileProblem::kFolder;
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return FileProblem::kNoPermission;
  char byte = 0;
  // Only a regular file is read; for anything else got stays -1.
  const ssize_t got = S_ISREG(st.st_mode) ? read(fd, &byte, 1) : -1;
  close(fd);
  if (!S_ISREG(st.st_mode)) return FileProblem::kNotMedia;  // a device or a pipe
  // A read of 0 bytes or a size of 0 counts as empty. A read error (-1) falls through to
  // kNoPermission.
  if (got == 0 || st.st_size == 0) return FileProblem::kEmpty;
  return got == 1 ? FileProblem::kNone : FileProblem::kNoPermission;
}

std::string FileProblemText(FileProblem problem) {
  switch (problem) {
    case FileProblem::kMissing: return LoadString(IDS_REASON_MISSING);
    case FileProblem::kFolder: return LoadString(IDS_REASON_FOLDER);
    case FileProblem::kEmpty: return LoadString(IDS_REASON_EMPTY);
    case FileProblem::kNoPermission: return LoadString(IDS_REASON_NO_PERMISSION);
    case FileProblem::kCutShort: return LoadString(IDS_REASON_CUT_SHORT);
    case FileProblem::kNotMedia:
    case FileProblem::kNone: break;
  }
  // kNotMedia and kNone both give the not-media text.
  return LoadString(IDS_REASON_NOT_MEDIA);
}

std::string CannotReadMessage(const std::string& path, FileProblem problem) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const size_t cut = trimmed.find_last_of('/');
  const std::string name = cut == std::string::npos ? trimmed : trimmed.substr(cut + 1);
  // For example, "/home/me/clip.mp4" gives name clip.mp4 and folder /home/me. "/clip.mp4" has cut
  // 0, so its folder is "/". A bare "clip.mp4" gets no folder line.
  const std::string folder = cut == std::string::npos ? std::string() : trimmed.substr(0, cut == 0 ? 1 : cut);
  std::string text = LoadString(IDS_CANNOT_READ);
  auto fill = [&text](const char* mark, const std::string& value) {
    const size_t at = text.find(mark);
    // Only the first occurrence of each mark is replaced, and exactly its two characters.
    if (at != std::string::npos) text.replace(at, 2, value);
  };
  // The reason first: a file name may itself contain "%1" or "%2".
  fill("%2", FileProblemText(problem));
  fill("%1", name);
  if (!folder.empty()) text += "\n" + folder;
  return text;
}

}  // namespace kv
