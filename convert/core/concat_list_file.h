#pragma once
// The Merger's list file: the inputs in the concat list syntax, in a file created
// exclusively under a unique name in a private per-user folder (no other user can
// read it or put one there in its place), removed again when the object goes.
#include <string>
#include <vector>

namespace kv::convert {

// One list line, "file '<path>'\n", with each apostrophe of the path written '\''.
// False for a path the syntax cannot hold (a line break or NUL in it, or empty).
bool ConcatListLine(const std::string& path, std::string* line);

// The path made absolute against the current folder (the list's own folder would
// otherwise be taken for relative paths).
std::string AbsolutePath(const std::string& path);

class ConcatListFile {
 public:
  ConcatListFile() = default;
  ~ConcatListFile();
  ConcatListFile(const ConcatListFile&) = delete;
  ConcatListFile& operator=(const ConcatListFile&) = delete;

  // Writes the paths (made absolute) into a new file "merge-XXXXXX.txt" in the
  // folder (which should be private to the user and end with "/"). False with *error
  // when a path cannot be listed or the file cannot be created or written; nothing
  // is left behind then.
  bool Write(const std::string& folder, const std::vector<std::string>& paths, std::string* error);

  const std::string& Path() const { return path_; }

  // Removes the file now (also done by the destructor).
  void Remove();

 private:
  std::string path_;
};

}  // namespace kv::convert
