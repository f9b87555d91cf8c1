#include "calib/parallel_rows.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace kv {

void ForEachRowRange(int count, int align, const std::function<void(int, int)>& work) {
  if (count <= 0) return;
  align = std::max(align, 1);
  const int cores = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  const int units = (count + align - 1) / align;
  const int parts = std::min(cores, units);
  std::vector<int> bounds(static_cast<size_t>(parts) + 1);
  for (int i = 0; i <= parts; ++i)
    bounds[static_cast<size_t>(i)] = std::min(count, static_cast<int>(static_cast<long long>(units) * i / parts) * align);
  std::vector<std::thread> threads;
  int done = 1;  // ranges handed out: the first is the caller's
  for (; done < parts; ++done) {
    try {
      threads.emplace_back(work, bounds[static_cast<size_t>(done)], bounds[static_cast<size_t>(done) + 1]);
    } catch (const std::system_error&) {
      break;  // no more threads: the caller takes the rest
    }
  }
  work(bounds[0], bounds[1]);
  for (int i = done; i < parts; ++i) work(bounds[static_cast<size_t>(i)], bounds[static_cast<size_t>(i) + 1]);
  for (std::thread& t : threads) t.join();
}

}  // namespace kv
