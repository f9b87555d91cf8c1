/*
 * Gathers fixed-size entries in memory and writes each full block of 1,000 to the end of the
 * shared scratch file, keeping its offset. ForEach reads those blocks back in order, then the
 * partial block, and stops at the first nonzero result.
 */
#include "mp4/spill_table.h"

namespace kv::mp4 {

int SpillTable::Append(ScratchFile& scratch, const std::uint8_t* entry) {
  if (block_.empty()) block_.reserve(kEntriesPerBlock * entrySize_);
  block_.insert(block_.end(), entry, entry + entrySize_);
  // With 12-byte entries, the block spills once it reaches 12,000 bytes.
  if (block_.size() < kEntriesPerBlock * entrySize_) return 0;
  int result = scratch.Ensure();
  if (result == 0) result = MP4BufferedFileSeek(scratch.file, MP4_SEEK_SET, static_cast<std::int64_t>(scratch.end));
  std::uint32_t bytes = static_cast<std::uint32_t>(block_.size());
  if (result == 0) result = MP4BufferedFileWrite(scratch.file, block_.data(), &bytes);
  if (result != 0) {
    // The block keeps 999 entries, so the next Append retries the spill.
    block_.resize(block_.size() - entrySize_);  // the entry was not taken
    return result;
  }
  spilledBlocks_.push_back(scratch.end);
  scratch.end += block_.size();
  spilledCount_ += kEntriesPerBlock;
  block_.clear();
  return 0;
}

int SpillTable::ForEach(ScratchFile& scratch, const std::function<int(const std::uint8_t*, std::size_t)>& sink) const {
  std::vector<std::uint8_t> block(kEntriesPerBlock * entrySize_);
  // One buffer is reused for every spilled block.
  for (std::uint64_t offset : spilledBlocks_) {
    std::uint32_t bytes = static_cast<std::uint32_t>(block.size());
    int result = MP4BufferedFileSeek(scratch.file, MP4_SEEK_SET, static_cast<std::int64_t>(offset));
    if (result == 0) result = MP4BufferedFileRead(scratch.file, block.data(), &bytes);
    if (result == 0) result = sink(block.data(), kEntriesPerBlock);
    if (result != 0) return result;
  }
  if (block_.empty()) return 0;
  return sink(block_.data(), block_.size() / entrySize_);
}

}  // namespace kv::mp4
