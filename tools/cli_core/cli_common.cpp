/*
 * Turns a subcommand's outcome into the tool's two streams: the JSON object on standard output and
 * the one diagnostic line on standard error. The exit status comes from the object's "result".
 */
#include <cstdio>

#include "tools/cli_core/cli.h"

namespace kv::cli {

int PrintResult(const Json& result) {
  // Standard output carries the result alone: every diagnostic goes to the log.
  const std::string text = result.dump(2) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  auto it = result.find("result");
  // Only an integer "result" other than 0 counts as a failure; a missing key, a string or a real
  // such as 0.5 gives exit 0.
  bool failed = it != result.end() && it->is_number_integer() && it->get<long long>() != 0;
  return failed ? 1 : 0;
}

int Fail(const std::string& message, int status) {
  std::fprintf(stderr, "kavoro360: %s\n", message.c_str());
  return status;
}

int FailWithResult(int code, const std::string& message, Json json) {
  Fail(message, 1);
  auto it = json.find("result");
  const bool holdsCode = it != json.end() && it->is_number_integer() && it->get<long long>() != 0;
  // A code of 0 would read as success, so it becomes kResultFailed (1). An existing non-zero
  // result, such as -1007 from a stopped job, is kept over code.
  if (!holdsCode) json["result"] = code != 0 ? code : static_cast<int>(kResultFailed);
  json["error"] = message;
  // PrintResult's status is not used: the function returns 1 whatever the object holds.
  PrintResult(json);
  return 1;
}

}  // namespace kv::cli
