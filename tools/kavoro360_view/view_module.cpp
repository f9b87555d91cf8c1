// The view module: the subcommands that draw with OpenGL or ask the media engine
// (env, render, reframe). The command-line tool loads it only for them, so that the others
// never load OpenGL, Qt's GUI library or libvlc.
#include <cstring>
#include <exception>

#include "platform/strings/strings.h"
#include "platform/core/x11_display.h"
#include "tools/cli_core/cli.h"

extern "C" __attribute__((visibility("default"))) int kv_cli_view_run(const char* name, int argc, char** argv) {
  using namespace kv::cli;
  static const struct {
    const char* name;
    int (*run)(const Args&);
  } kViewCommands[] = {{"env", &RunEnv}, {"render", &RunRender}, {"reframe", &RunReframe}};
  // The renderer may draw from more than one thread; Xlib must know before first use.
  kv::EnableXThreads();
  // The module keeps a language setting of its own: English, as the tool speaks.
  kv::SetUiLanguage(kv::kLangEnglish);
  const Args args(argv, argv + argc);
  for (const auto& command : kViewCommands) {
    if (std::strcmp(name, command.name) != 0) continue;
    try {
      return command.run(args);
    } catch (const std::exception& e) {
      return FailWithResult(kResultFailed, e.what());
    }
  }
  return Fail(std::string("the view module has no subcommand '") + name + "'");
}
