// Benchmark: remapping 2:1 camera pictures with a stitch plan, as a video
// conversion does for every frame. Prints the plan's size and the milliseconds a
// picture takes on one core and shared out on all of them (bilinear, then bicubic).
//   stitch_plan_bench [PICTURES] [WIDTH] [YAW PITCH ROLL]
//   (default 60 pictures 3840 wide, not turned)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "calib/photo_stitcher.h"
#include "calib/stitch_plan.h"
#include "calib/yuv_planes.h"
#include "tools/samplegen/sample_files.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

double Quartile(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 4];
}

}  // namespace

int main(int argc, char** argv) {
  const int pictures = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  const int width = argc > 2 ? std::atoi(argv[2]) : 3840, height = width / 2;
  kv::StitchTurn turn;
  if (argc > 5) turn = kv::StitchTurn{std::atof(argv[3]), std::atof(argv[4]), std::atof(argv[5])};
  const kv::DoubleFisheyeCameraPara record = kv::samplegen::DefaultDoubleRecord();
  const auto started = Clock::now();
  kv::Stitcher* stitcher =
      kv::CreateStitcher(&record, width, height, width, height, kv::kStitchFormatI420, 0, false, turn);
  kv::StitchPlan* plan = kv::CreateStitchPlan(stitcher);
  kv::DestroyStitcher(stitcher);
  if (!plan) {
    std::fprintf(stderr, "cannot build the plan\n");
    return 1;
  }
  std::printf("plan for %dx%d%s: %.1f MB, built in %.0f ms\n", width, height, turn.IsTurned() ? ", turned" : "",
              kv::StitchPlanBytes(plan) / 1048576.0, Milliseconds(started));

  kv::OwnedYuvImage source, output;
  if (!source.Allocate(width, height, kv::ChromaLayout::I420) || !output.Allocate(width, height, kv::ChromaLayout::I420))
    return 1;
  // A textured picture, so that nothing is skipped for flat content.
  for (int p = 0; p < 3; ++p) {
    const kv::YuvPlanes& s = source.Planes();
    for (int y = 0; y < s.height[p]; ++y)
      for (int x = 0; x < s.width[p]; ++x)
        s.plane[p][static_cast<std::size_t>(y) * s.stride[p] + x] = static_cast<std::uint8_t>((x * 7 + y * 13 + p * 50) ^ (x >> 3));
  }
  for (const auto sampling : {kv::StitchSampling::kBilinear, kv::StitchSampling::kBicubic}) {
    const char* name = sampling == kv::StitchSampling::kBilinear ? "bilinear" : "bicubic";
    // The first quartile of single pictures, which a busy moment of the machine moves less
    // than a mean or a median.
    std::vector<double> one, all;
    for (int i = 0; i < pictures; ++i) {
      auto t = Clock::now();
      (void)kv::RunStitchPlanRows(plan, source.Planes(), output.Planes(), 0, height, sampling);
      one.push_back(Milliseconds(t));
      t = Clock::now();
      (void)kv::RunStitchPlan(plan, source.Planes(), output.Planes(), sampling);
      all.push_back(Milliseconds(t));
    }
    std::printf("%s: %.2f ms a picture on one core, %.2f ms on all cores (first quartiles)\n", name, Quartile(one), Quartile(all));
  }
  kv::DestroyStitchPlan(plan);
  return 0;
}
