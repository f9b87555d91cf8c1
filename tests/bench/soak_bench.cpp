// Soak run: the player opens, plays for two seconds and leaves each of the given files
// in turn, with view changes, a drag, a seek and a screenshot in between, for the
// given number of switches. After 10, 100 and every 100 switches more it prints the
// resident memory, the open file descriptors, the renderers holding GL objects and
// the warnings logged so far. A figure, not a test: memory after 300 switches should
// be within 5 % of after 10, descriptors constant, no crash.
//   xvfb-run -a build/bench/soak_bench SWITCHES OUTFOLDER FILE...
#include <dirent.h>

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/ui/video_player_dlg.h"
#include "platform/log/log.h"
#include "platform/log/malloc_arenas.h"
#include "platform/core/message_box.h"
#include "platform/core/window_messages.h"
#include "render/gl/opengl_render.h"
#include "ui/video_control.h"

namespace {

using namespace kv;

int g_warnings = 0;
std::set<std::string> g_distinctWarnings;
void CountWarnings(log::Level level, const char* module, const char* line) {
  if (level < log::Level::kWarning) return;
  ++g_warnings;
  const std::string text = std::string(module) + ": " + line;
  if (g_distinctWarnings.insert(text).second) std::fprintf(stderr, "warning: %s\n", text.c_str());
}

int g_boxes = 0;
int CountBox(WindowHandle, const std::string&, const std::string&, int) {
  ++g_boxes;
  return IDOK;
}

void Pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      return value;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
  }
  return count - 1;  // the listing's own
}

void Report(int switches) {
  std::printf("after %3d switches: resident %7.1f MB, descriptors %3d, renderers with GL objects %d, warnings %d, "
              "boxes %d\n",
              switches, ResidentKiB() / 1024.0, OpenDescriptors(), COpenglRender::LiveGLSetups(), g_warnings,
              g_boxes);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: soak_bench SWITCHES OUTFOLDER FILE...\n");
    return 2;
  }
  kv::LimitMallocArenas();  // as the player does
  const int switches = std::atoi(argv[1]);
  const std::string out = std::string(argv[2]) + "/";
  const std::vector<std::string> files(argv + 3, argv + argc);
  QApplication app(argc, argv);
  SetMessageBoxHandler(&CountBox);
  log::SetSink(&CountWarnings);

  EngineLibraryNames names;
  names.convert = std::string(QCoreApplication::applicationDirPath().toStdString()) + "/../bin/libconvert.so";
  CVideoPlayerDlg dlg(names);
  dlg.OnInitDialog();
  dlg.SetUserFolder(out);
  dlg.show();
  Pump(200);
  const WindowHandle window = dlg.Handle();
  float drag[2] = {60, 20};
  for (int i = 1; i <= switches; ++i) {
    const std::string& file = files[static_cast<size_t>(i - 1) % files.size()];
    dlg.ChooseFile(file);
    SendMessage(window, WM_PLAY_TOGGLE);
    Pump(500);
    // Every mode command (the unsupported ones are ignored), a drag and a direction.
    SendMessage(window, WM_VIEW_MODE, 0, (i % 7));
    SendMessage(window, WM_VIEW_DRAG, 0, reinterpret_cast<LPARAM>(drag));
    if (i % 5 == 0) SendMessage(window, WM_VIEW_MODE, 0, kViewCommandDirection);
    Pump(500);
    if (dlg.Engine().HasPlayer()) SendMessage(window, WM_SEEK, kSeekSliderId, kPositionScale / 2);
    Pump(500);
    if (i % 10 == 0) SendMessage(window, WM_TAKE_SCREENSHOT);
    Pump(500);
    SendMessage(window, WM_PLAYER_EVENT, kPlayerStopped, kStopFromUser);
    if (i == 10 || i % 100 == 0 || i == switches) Report(i);
  }
  dlg.close();
  Pump(200);
  return 0;
}
