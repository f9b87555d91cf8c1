#include "app/video_player_app.h"

#include <QCoreApplication>

#include "app/video_player_dlg.h"

namespace kv {

bool CVideoPlayerApp::InitInstance() {
  // The controls, the image decoder and the painting library need no start-up of
  // their own here; Qt provides them once the application object exists.
  QCoreApplication::setOrganizationName(QStringLiteral("Local AppWizard-Generated Applications"));
  {
    CVideoPlayerDlg dlg;  // its constructor loads the media engine first of all
    dlg.OnInitDialog();
    if (!m_initialFile.empty()) dlg.SetCurrentFile(m_initialFile);
    dlg.exec();
  }
  return false;
}

}  // namespace kv
