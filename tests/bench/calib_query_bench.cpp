// Benchmark: QueryCameraType on a large MP4 without a calibration block, which
// makes it scan the whole file, beside `cat FILE > /dev/null` in the same run.
// Prints wall times, their ratio and the scan's peak resident memory.
//
//   calib_query_bench [FILE] [GIGABYTES]
// Without FILE a sparse file of GIGABYTES (default 2) is made in the temporary folder.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "calib/calibration.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A file of the given size: an ftyp box, then one mdat box over the rest, left sparse.
std::string MakeSparseMp4(unsigned long long bytes) {
  std::string path = "/tmp/kv-bench-" + std::to_string(getpid()) + ".mp4";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return std::string();
  const unsigned char ftyp[] = {0, 0, 0, 16, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 2, 0};
  const unsigned long long mdat = bytes - sizeof ftyp;
  const unsigned char head[] = {static_cast<unsigned char>(mdat >> 24), static_cast<unsigned char>(mdat >> 16),
                                static_cast<unsigned char>(mdat >> 8), static_cast<unsigned char>(mdat), 'm', 'd',
                                'a', 't'};
  std::fwrite(ftyp, 1, sizeof ftyp, f);
  std::fwrite(head, 1, sizeof head, f);
  std::fclose(f);
  if (truncate(path.c_str(), static_cast<off_t>(bytes)) != 0) return std::string();
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  const double gigabytes = argc > 2 ? std::atof(argv[2]) : 2.0;
  std::string path = argc > 1 && std::string(argv[1]) != "-" ? argv[1] : std::string();
  const bool made = path.empty();
  if (made) path = MakeSparseMp4(static_cast<unsigned long long>(gigabytes * (1ull << 30)) & ~15ull);
  if (path.empty()) {
    std::fprintf(stderr, "cannot make the test file\n");
    return 1;
  }

  auto start = std::chrono::steady_clock::now();
  std::string cat = "cat '" + path + "' > /dev/null";
  if (std::system(cat.c_str()) != 0) return 1;
  const double catSeconds = Seconds(start);

  // The scan runs in a child process so that its peak memory is measured alone.
  start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child == 0) _exit(kv::QueryCameraType(path.c_str()) == 1001 ? 0 : 1);
  int status = 0;
  struct rusage usage {};
  wait4(child, &status, 0, &usage);
  const double querySeconds = Seconds(start);

  std::printf("file                 %s (%.2f GB)\n", path.c_str(), gigabytes);
  std::printf("cat > /dev/null      %.3f s\n", catSeconds);
  std::printf("QueryCameraType      %.3f s (result %s)\n", querySeconds,
              WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "1001, no block" : "unexpected");
  std::printf("ratio query / cat    %.2f (target at most 1.5)\n", querySeconds / catSeconds);
  std::printf("peak resident memory %.1f MB (target under 32 MB)\n", usage.ru_maxrss / 1024.0);
  if (made) std::remove(path.c_str());
  return 0;
}
