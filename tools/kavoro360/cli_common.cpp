#include <cstdio>

#include "tools/kavoro360/cli.h"

namespace kv::cli {

int PrintResult(const Json& result) {
  // Standard output carries the result alone: every diagnostic goes to the log.
  const std::string text = result.dump(2) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  auto it = result.find("result");
  bool failed = it != result.end() && it->is_number_integer() && it->get<long long>() != 0;
  return failed ? 1 : 0;
}

int Fail(const std::string& message, int status) {
  std::fprintf(stderr, "kavoro360: %s\n", message.c_str());
  return status;
}

}  // namespace kv::cli
