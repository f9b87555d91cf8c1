// kavoro360-player [FILE]
#include <QApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/language_file.h"
#include "app/video_player_app.h"
#include "platform/message_box_qt.h"
#include "platform/x11_display.h"

int main(int argc, char** argv) {
  // The renderer draws from the engine's video thread on a display connection of
  // its own; Xlib must be made thread-safe before anything else touches it.
  kv::EnableXThreads();
  // The video area is a native X11 window; under a Wayland session XWayland serves it.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (qgetenv("QT_QPA_PLATFORM") == "xcb") {
    if (!kv::XDisplayAvailable()) {
      const char* name = std::getenv("DISPLAY");
      std::fprintf(stderr, "kavoro360-player: cannot open the X display %s\n",
                   name && *name ? name : "(DISPLAY is not set)");
      return 1;
    }
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kavoro 360 Player"));
  kv::InstallQtMessageBoxes();
  kv::ApplyStoredLanguage();

  // kavoro360-player [--stats-after SECONDS] [FILE]
  std::string file;
  int statsAfter = 0;
  const QStringList args = QApplication::arguments();
  for (int i = 1; i < args.size(); ++i) {
    if (args.at(i) == QStringLiteral("--stats-after") && i + 1 < args.size()) {
      statsAfter = args.at(++i).toInt();
    } else if (file.empty()) {
      file = QFileInfo(args.at(i)).absoluteFilePath().toStdString();
    }
  }

  kv::CVideoPlayerApp player(file, statsAfter);
  player.InitInstance();
  return 0;
}
