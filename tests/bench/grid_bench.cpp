// Benchmark: texture grid computation per file. Prints the median of repeated runs
// for both double-fisheye grids (parallax mode 1, a 20-line seam table) and for the
// single-fisheye grid.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "calib/calibration.h"
#include "calib/fisheye_mapping.h"
#include "tools/samplegen/sample_files.h"

namespace {

template <typename Fn>
double MedianMs(int runs, Fn fn) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    fn();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main() {
  const int runs = 101;
  kv::DoubleFisheyeCameraPara record = kv::samplegen::DefaultDoubleRecord();
  record.lLensModel = 300;  // C3, near/far parallax of the second lens
  kv::samplegen::AddSeamTable(&record, 20);
  std::vector<float> front(kv::kDoubleGridFloats), back(kv::kDoubleGridFloats), single(kv::kSingleGridFloats);
  const double dual = MedianMs(runs, [&] {
    kv::BuildDoubleFisheyeGrids(record, 3840, 1920, 181, 52, front.data(), back.data(), true);
  });
  const double one = MedianMs(runs, [&] {
    kv::BuildSingleFisheyeGrid(1920, 1080, 180, 48, 960, 540, 192.0f, 540.0f, single.data());
  });
  std::printf("double-fisheye grids (parallax 1, 20 seam lines)  median %.3f ms over %d runs (target < 5 ms)\n",
              dual, runs);
  std::printf("single-fisheye grid                                median %.3f ms over %d runs (target < 5 ms)\n",
              one, runs);
  return 0;
}
