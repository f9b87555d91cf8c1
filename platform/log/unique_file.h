#pragma once
// A C stream that closes itself: the one owner of FILE* handles in the program.
#include <cstdio>
#include <memory>

namespace kv {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// Opens path with fopen's mode; empty when it cannot be opened (errno tells why).
inline UniqueFile OpenFile(const char* path, const char* mode) {
  return UniqueFile(path ? std::fopen(path, mode) : nullptr);
}

}  // namespace kv
