// kavoro360-player [--start-at MS] [--stats-after SECONDS] [--full-resolution] [FILE]
#include <QApplication>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/core/language_file.h"
#include "app/ui/video_player_app.h"
#include "platform/log/log.h"
#include "platform/log/malloc_arenas.h"
#include "platform/qt/message_box_qt.h"
#include "platform/log/utf8_locale.h"
#include "platform/core/x11_display.h"

#ifndef KV_VERSION
// A build that defines no version reports "0" for --version.
#define KV_VERSION "0"
#endif

namespace {

const char kUsage[] =
    "usage: kavoro360-player [OPTIONS] [FILE]\n"
    "Plays a 360-degree camera video or photo (or a stitched panorama) and shows it as a\n"
    "sphere, tile, little planet, half ball, dome, flat unwrap or plain picture.\n"
    "\n"
    "Options:\n"
    "  --help              print this help and exit\n"
    "  --version           print the version and exit\n"
    "  --verbose           write the program's diagnostic lines to standard error\n"
    "                      (KAVORO360_LOG=debug|info|warning|error|quiet does the same)\n"
    "  --start-at MS       start the video at MS milliseconds\n"
    "  --stats-after SEC   after SEC seconds of playback print the playback figures and close\n"
    "  --full-resolution   always draw the view at the window's full size (by default a\n"
    "                      playing view is drawn smaller, down to two thirds, and scaled\n"
    "                      up while this machine cannot keep up)\n"
    "\n"
    "Keys:\n"
    "  Space        pause / resume          F11 or F full screen on / off\n"
    "  Escape       leave full screen       S        take a screenshot\n"
    "  arrows       turn the view           V        start / stop recording the view\n"
    "  + / -        zoom in / out           D        turn the picture over\n"
    "  1 to 7       sphere, tile, planet, half ball, dome, flat unwrap, 2D\n"
    "               (only the views the file can show)\n"
    "  Q / E        roll the view anticlockwise / clockwise (a Shift-drag rolls too)\n"
    "  R            back to the home view (level, no roll)\n"
    "Screenshots and recordings go to the user folder (~/Kavoro 360 Player/).\n"
    "Drag to look around (the view keeps turning after a flick); the wheel zooms; a double\n"
    "click on the picture toggles full screen.\n";

// A whole non-negative number, or -1.
long long NonNegative(const char* text) {
  // errno is cleared so that an out-of-range number, which strtoll signals through errno, is
  // refused; "12x", "" and "-5" also give -1.
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 0) return -1;
  return value;
}

// Exit status 2 marks a command-line mistake, apart from the status 1 of a missing display.
int Usage(const char* message) {
  std::fprintf(stderr, "kavoro360-player: %s\n(kavoro360-player --help lists the options)\n", message);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  kv::LimitMallocArenas();
  kv::EnsureUtf8Locale();
  // Options first: --help and --version need no display.
  std::string file;
  // Zero leaves the statistics report and the start position off.
  long long statsAfter = 0, startAt = 0;
  bool drawWhole = false;
  // --help and --version end the run where they stand, even after other options.
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(a, "--version") == 0) {
      std::printf("kavoro360-player %s\n", KV_VERSION);
      return 0;
    }
    if (std::strcmp(a, "--verbose") == 0) {
      kv::log::SetThreshold(kv::log::Level::kDebug);
    } else if (std::strcmp(a, "--full-resolution") == 0) {
      drawWhole = true;
    } else if (std::strcmp(a, "--stats-after") == 0 || std::strcmp(a, "--start-at") == 0) {
      const bool stats = std::strcmp(a, "--stats-after") == 0;
      if (i + 1 >= argc) return Usage((std::string(a) + " needs a value").c_str());
      // The ++i consumes the value, so in "--start-at 5000 film.mp4" the loop goes on at film.mp4.
      const long long value = NonNegative(argv[++i]);
      // The 86400-second cap on --stats-after keeps the later int cast valid and the timer at most
      // 86,400,000 ms.
      if (value < 0 || (stats && value > 86400)) return Usage((std::string(a) + " takes a whole number").c_str());
      (stats ? statsAfter : startAt) = value;
    } else if (std::strcmp(a, "--") == 0) {
      // The word after "--" is the file even if it starts with dashes; anything after it is
      // ignored.
      if (i + 1 < argc) file = argv[i + 1];
      break;
    } else if (a[0] == '-' && a[1] == '-') {
      return Usage((std::string("unknown option ") + a).c_str());
    } else if (file.empty()) {
      file = a;
    }
  }

  // The renderer draws from the engine's video thread on a display connection of
  // its own; Xlib must be made thread-safe before anything else touches it.
  kv::EnableXThreads();
  // The video area is a native X11 window; under a Wayland session XWayland serves it.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
  // Line buffering makes each statistics line appear as soon as it is printed, even when standard
  // output is a pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (qgetenv("QT_QPA_PLATFORM") == "xcb") {
    // Without a reachable X display the run ends with status 1.
    if (!kv::XDisplayAvailable()) {
      const char* name = std::getenv("DISPLAY");
      std::fprintf(stderr, "kavoro360-player: cannot open the X display %s\n",
                   name && *name ? name : "(DISPLAY is not set)");
      return 1;
    }
  }

  // The application object is created only after QT_QPA_PLATFORM is settled, since Qt reads it
  // then.
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kavoro 360 Player"));
  QApplication::setDesktopFileName(QStringLiteral("kavoro360-player"));
  kv::InstallQtMessageBoxes();
  // The stored language takes effect after the application object exists and before the player
  // window is built.
  kv::ApplyStoredLanguage();
  // The name is decoded from the local 8-bit encoding and made absolute against the current
  // directory.
  if (!file.empty()) file = QFileInfo(QString::fromLocal8Bit(file.c_str())).absoluteFilePath().toStdString();

  kv::CVideoPlayerApp player(file, static_cast<int>(statsAfter), startAt, drawWhole);
  player.InitInstance();
  // The status is 0 however the window closed.
  return 0;
}
