// kavoro360: the command-line tool over the player's libraries.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/x11_display.h"
#include "tools/kavoro360/cli.h"

namespace {

void PrintOverview() {
  std::printf("usage: kavoro360 SUBCOMMAND [OPTIONS]\n\nSubcommands:\n");
  for (const auto& c : kv::cli::Commands()) std::printf("  %-10s %s\n", c.name, c.synopsis);
  std::printf("\nkavoro360 SUBCOMMAND --help describes a subcommand's options.\n"
              "Results are printed as one JSON object on standard output.\n");
}

}  // namespace

int main(int argc, char** argv) {
  kv::EnableXThreads();
  if (argc < 2) {
    PrintOverview();
    return 2;
  }
  std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    PrintOverview();
    return 0;
  }
  for (const auto& command : kv::cli::Commands()) {
    if (name != command.name) continue;
    kv::cli::Args args(argv + 2, argv + argc);
    for (const auto& a : args) {
      if (a == "--help" || a == "-h") {
        std::printf("%s", command.help);
        return 0;
      }
    }
    // Standard output carries the result alone: the libraries' console diagnostics
    // are dropped, and the JSON goes to the original standard output.
    kv::cli::SeparateResultOutput();
    try {
      return command.run(args);
    } catch (const std::exception& e) {
      return kv::cli::Fail(e.what(), 1);
    }
  }
  return kv::cli::Fail("unknown subcommand '" + name + "' (see kavoro360 --help)");
}
