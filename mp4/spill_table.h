#pragma once
// A sample table of the writer, kept in blocks of 1,000 fixed-size big-endian entries;
// every full block is appended to the scratch file and emptied, so memory per track
// stays bounded however long the recording.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mp4/mp4_file_stream.h"

namespace kv::mp4 {

constexpr std::size_t kEntriesPerBlock = 1000;

// The writer's scratch file: blocks are appended at its end. Without a file from the
// caller the writer makes its own in `folder` when the first block spills.
struct ScratchFile {
  MP4BufferedFile* file = nullptr;
  bool owned = false;
  std::string folder;
  std::uint64_t end = 0;

  int Ensure() {
    if (file) return 0;
    int result = MP4ScratchFileCreate(folder.empty() ? nullptr : folder.c_str(), &file);
    owned = result == 0;
    return result;
  }
};

class SpillTable {
 public:
  explicit SpillTable(std::size_t entrySize) : entrySize_(entrySize) {}

  std::uint64_t count() const { return spilledCount_ + block_.size() / entrySize_; }
  std::size_t entrySize() const { return entrySize_; }
  bool spilled() const { return !spilledBlocks_.empty(); }

  // Appends one entry (entrySize bytes); a block that reaches 1,000 entries is spilled.
  int Append(ScratchFile& scratch, const std::uint8_t* entry);

  // The last entry when it is still in memory (for run-length tables), else null.
  std::uint8_t* LastInMemory() { return block_.empty() ? nullptr : block_.data() + block_.size() - entrySize_; }

  // Hands every entry, in order, to `sink` in runs of whole entries: the spilled blocks
  // read back from the scratch file, then the block in memory.
  int ForEach(ScratchFile& scratch, const std::function<int(const std::uint8_t*, std::size_t)>& sink) const;

 private:
  std::size_t entrySize_;
  std::vector<std::uint8_t> block_;
  std::vector<std::uint64_t> spilledBlocks_;  // scratch-file offsets of full blocks
  std::uint64_t spilledCount_ = 0;
};

}  // namespace kv::mp4
