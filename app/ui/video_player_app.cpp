#include "app/ui/video_player_app.h"

#include <QCoreApplication>

#include "app/ui/video_player_dlg.h"
#include "platform/core/window_messages.h"
#include "playback/probe/media_probe.h"

namespace kv {

bool CVideoPlayerApp::InitInstance() {
  // The controls, the image decoder and the painting library need no start-up of
  // their own here; Qt provides them once the application object exists.
  QCoreApplication::setOrganizationName(QStringLiteral("Local AppWizard-Generated Applications"));
  {
    CVideoPlayerDlg dlg;  // its constructor loads the media engine first of all
    // The engine's instance is made while the window is built; a photo needs none.
    if (initialFile_.empty() || !IsPhotoFileName(initialFile_)) dlg.Engine().StartInstanceEarly();
    dlg.OnInitDialog();
    dlg.ReportStatsAfter(statsAfter_);
    dlg.StartAt(startAtMs_);
    if (drawWhole_) dlg.DrawWholeWhenBehind();
    if (!initialFile_.empty()) {
      // Opened once the window runs, as if the file had been dropped on it.
      dlg.ChooseFile(initialFile_);
      PostMessage(dlg.Handle(), WM_PLAY_TOGGLE);
    }
    dlg.exec();
  }
  return false;
}

}  // namespace kv
