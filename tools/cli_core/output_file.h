#pragma once
// The file a subcommand writes. An existing file of the asked-for name is refused
// unless the user said --force, and the input is never replaced. The work goes into a
// private file beside the asked-for one (same folder, same extension, so that writers
// choosing a format by the name choose the same); it takes the asked-for name only
// when it is complete. A failed, stopped or killed run therefore leaves neither a
// partial file nor a destroyed old one.
#include <string>
#include <vector>

namespace kv::cli {

// OutputFile::Check.
enum class OutputCheck {
  kOk,
  kIsInput,  // the output names one of the inputs (through a link, too)
  kFolder,   // the output names a folder
  kExists,   // the output exists and --force was not given
};

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // removes the private file unless it was committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Before any work: may path be written? *message says why not (the usage line of a
  // refusal, exit 2).
  static OutputCheck Check(const std::string& path, const std::vector<std::string>& inputs, bool force,
                           std::string* message);

  // Makes the private file beside path (a link is followed, so that --force replaces
  // the file it points to). False with *message (the folder is missing or read-only).
  // Until Commit or destruction, Ctrl-C, SIGTERM or SIGHUP remove it before the
  // process ends, unless a job has taken those signals over to stop gracefully.
  bool Create(const std::string& path, bool force, std::string* message);

  // Where the writer writes.
  const std::string& WorkPath() const { return work_; }

  // Gives the complete private file the asked-for name: an existing file is replaced
  // only with force (it keeps the old file's permissions), else the commit fails.
  // False with *message; the private file is removed then.
  bool Commit(std::string* message);

  // Removes the private file (a failed or stopped run).
  void Discard();

 private:
  std::string target_;  // the asked-for name, links resolved
  std::string work_;    // the private file
  bool force_ = false;
};

}  // namespace kv::cli
