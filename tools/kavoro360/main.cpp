// kavoro360: the command-line tool over the player's libraries.
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/paths/dynamic_library.h"
#include "platform/log/log.h"
#include "platform/paths/paths.h"
#include "platform/strings/strings.h"
#include "platform/log/utf8_locale.h"
#include "tools/cli_core/cli.h"

#ifndef KV_VERSION
#define KV_VERSION "0"
#endif

namespace {

void PrintOverview() {
  std::printf("usage: kavoro360 [--verbose] SUBCOMMAND [OPTIONS]\n\nSubcommands:\n");
  for (const auto& c : kv::cli::Commands()) std::printf("  %-10s %s\n", c.name, c.synopsis);
  std::printf("\nkavoro360 SUBCOMMAND --help describes a subcommand's options.\n"
              "Results are printed as one JSON object on standard output, failures too once\n"
              "the arguments are understood ({\"result\": <non-zero code>, \"error\": \"...\"});\n"
              "a failure also prints \"kavoro360: <what went wrong>\" on standard error, and a\n"
              "usage error (exit status 2) prints that line alone. A subcommand that writes a\n"
              "file refuses to replace an existing one unless --force is given. Angles are in\n"
              "degrees; --start, --length and the times of --view in seconds (with decimals)\n"
              "or HH:MM:SS[.mmm]. --verbose (or KAVORO360_LOG=debug) writes diagnostic lines to\n"
              "standard error.\n");
}

// Runs a subcommand of the view module: beside the program, or where an installed
// program keeps its private libraries.
int RunInViewModule(const char* name, int argc, char** argv) {
  const std::string folder = kv::ProgramFolder();
  // Only these two places, never the system's search: the module is the program's own.
  // It stays loaded: its libraries may have exit handlers.
  kv::DynamicLibrary module(kv::DynamicLibrary::Lifetime::KeepLoaded);
  std::string tried;
  for (const std::string& candidate :
       {folder + kv::cli::kViewModuleName, folder + "../lib/kavoro360/" + kv::cli::kViewModuleName}) {
    if (module.Open(candidate)) break;
    tried += std::string(tried.empty() ? "" : "; ") + module.Error();
  }
  if (!module.IsLoaded())
    return kv::cli::FailWithResult(kv::cli::kResultFailed, "the view module could not be loaded (" + tried + ")");
  using RunFn = int (*)(const char*, int, char**);
  auto run = reinterpret_cast<RunFn>(module.Symbol(kv::cli::kViewModuleEntry));
  if (!run) {
    return kv::cli::FailWithResult(kv::cli::kResultFailed,
                                   std::string("the view module has no entry point ") + kv::cli::kViewModuleEntry);
  }
  return run(name, argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  kv::EnsureUtf8Locale();
  // The tool speaks English whatever the locale, as its options and JSON do.
  kv::SetUiLanguage(kv::kLangEnglish);
  int first = 1;
  while (first < argc && std::strcmp(argv[first], "--verbose") == 0) {
    kv::log::SetThreshold(kv::log::Level::kDebug);
    // The view module keeps a log threshold of its own; it reads it from here.
    setenv("KAVORO360_LOG", "debug", 1);
    ++first;
  }
  if (first >= argc) {
    PrintOverview();
    return 2;
  }
  std::string name = argv[first];
  if (name == "--help" || name == "-h" || name == "help") {
    PrintOverview();
    return 0;
  }
  if (name == "--version") {
    std::printf("kavoro360 %s\n", KV_VERSION);
    return 0;
  }
  for (const auto& command : kv::cli::Commands()) {
    if (name != command.name) continue;
    kv::cli::Args args(argv + first + 1, argv + argc);
    for (const auto& a : args) {
      if (a == "--help" || a == "-h") {
        std::printf("%s", command.help);
        return 0;
      }
    }
    if (!command.run) return RunInViewModule(command.name, argc - first - 1, argv + first + 1);
    try {
      return command.run(args);
    } catch (const std::exception& e) {
      return kv::cli::FailWithResult(kv::cli::kResultFailed, e.what());
    }
  }
  return kv::cli::Fail("unknown subcommand '" + name + "' (see kavoro360 --help)");
}
