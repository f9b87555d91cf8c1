#include "calib/parallel_rows.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace kv {
namespace {

// The cores this process may run on (fewer than the machine's under taskset or a
// container's CPU set), at most 8.
int UsableCores() {
  cpu_set_t set;
  int n = 0;
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
  if (n <= 0) n = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(n, 1, 8);
}

}  // namespace

void ForEachRowRange(int count, int align, const std::function<void(int, int)>& work) {
  if (count <= 0) return;
  align = std::max(align, 1);
  const int cores = UsableCores();
  // Ranges of a few rows each, taken in turn by whichever thread is free, so that
  // rows of uneven cost (one lens with a seam warp, the other without) even out.
  const int units = (count + align - 1) / align;
  const int chunks = std::min(units, cores * 16);
  std::atomic<int> next{0};
  auto run = [&] {
    for (int c; (c = next.fetch_add(1)) < chunks;) {
      const int begin = static_cast<int>(static_cast<long long>(units) * c / chunks) * align;
      const int end = std::min(count, static_cast<int>(static_cast<long long>(units) * (c + 1) / chunks) * align);
      if (begin < end) work(begin, end);
    }
  };
  std::vector<std::thread> threads;
  for (int i = 1; i < std::min(cores, chunks); ++i) {
    try {
      threads.emplace_back(run);
    } catch (const std::system_error&) {
      break;  // no more threads: the others take the rest
    }
  }
  run();
  for (std::thread& t : threads) t.join();
}

}  // namespace kv
