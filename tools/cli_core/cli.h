#pragma once
// The kavoro360 command-line tool: each subcommand prints one JSON object on
// standard output; a failure also prints one "kavoro360: <what went wrong>" line on
// standard error (a usage error prints that line alone).
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace kv::cli {

using Json = nlohmann::ordered_json;
using Args = std::vector<std::string>;

struct Command {
  const char* name;
  const char* synopsis;  // one line for the overview
  const char* help;      // full description of the options
  // The subcommand, or null for those that draw (env, render): they live in the view
  // module, which alone loads OpenGL, Qt's GUI library and the media engine.
  int (*run)(const Args& args);
};

// Every subcommand, in the order --help lists them.
const std::vector<Command>& Commands();

// File name of the view module, and the C entry point it exports:
// int kv_cli_view_run(const char* name, int argc, char** argv).
constexpr char kViewModuleName[] = "kavoro360-view.so";
constexpr char kViewModuleEntry[] = "kv_cli_view_run";

// Prints the result object and returns 0, or 1 when it carries a non-zero "result".
int PrintResult(const Json& result);

// Prints "kavoro360: <message>" on standard error and returns the exit status: for
// usage errors and requests refused before any work (2), the line is all there is.
int Fail(const std::string& message, int status = 2);

// "result" of failures that no library reports a code for.
enum CliResult {
  kResultFailed = 1,
  // Stopped by Ctrl-C or SIGTERM: the transcoder's code for a stopped job, so that
  // every subcommand reports a stop alike.
  kResultStopped = -1007,
};

// A failure once the arguments are understood: the "kavoro360: <message>" line on
// standard error, and the result object (json, with "result" set to code unless it
// already holds a non-zero one, and "error" to message) on standard output, so that
// scripts read every outcome. Returns the exit status, 1.
int FailWithResult(int code, const std::string& message, Json json = Json::object());

int RunEnv(const Args& args);
int RunProbe(const Args& args);
int RunGrid(const Args& args);
int RunRender(const Args& args);
int RunMp4Dump(const Args& args);
int RunRemux(const Args& args);
int RunStitch(const Args& args);
int RunReframe(const Args& args);
int RunConvert(const Args& args);
int RunMerge(const Args& args);

}  // namespace kv::cli
