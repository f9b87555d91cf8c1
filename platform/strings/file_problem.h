#pragma once
// Why a file the user chose cannot be read, in words the user understands: every
// "cannot be read" box names the file and one of these reasons.
#include <string>

namespace kv {

enum class FileProblem {
  kNone,          // the file opens and holds bytes
  kMissing,       // no such file
  kFolder,        // a folder, not a file
  kEmpty,         // zero bytes
  kNoPermission,  // the user may not read it
  kNotMedia,      // readable, but no picture that can be shown in it
  kCutShort,      // its headers are fine, its picture is damaged or cut short
};

// What the file system says of path: kNone, kMissing, kFolder, kEmpty or
// kNoPermission (another failure to open counts as kNoPermission).
[[nodiscard]] FileProblem CheckFileOpens(const std::string& path);

// The reason in the language in use ("the file is empty").
std::string FileProblemText(FileProblem problem);

// The whole message: the file's name, the reason, and the folder it is in, e.g.
// "\"clip.mp4\" cannot be read: the file is empty.\n/home/me/Videos".
std::string CannotReadMessage(const std::string& path, FileProblem problem);

}  // namespace kv
