#pragma once
// What the tests of the main window share: pumping the event loop, the engine's
// libraries of this build, the message boxes recorded instead of shown, and a
// fixture with a shown main window whose user folder is a fresh folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/video_player_dlg.h"
#include "platform/core/message_box.h"
#include "platform/core/window_messages.h"
#include "support/test_folder.h"

namespace kv::test {

template <typename Condition>
bool PumpUntil(Condition done, int ms = 10000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

inline void Pump(int ms) {
  PumpUntil([] { return false; }, ms);
}

// The engine's libraries with this build's companion library.
inline EngineLibraryNames BuildLibraries() {
  EngineLibraryNames names;
  const char* dir = std::getenv("KV_BIN_DIR");
  names.convert = std::string(dir ? dir : ".") + "/libconvert.so";
  return names;
}

// The texts of the message boxes asked for, in order; questions are answered Cancel.
inline std::vector<std::string>& RecordedBoxes() {
  static std::vector<std::string> boxes;
  return boxes;
}

inline int RecordBox(WindowHandle, const std::string& text, const std::string&, int buttons) {
  RecordedBoxes().push_back(text);
  return buttons == MB_OKCANCEL ? IDCANCEL : IDOK;
}

class PlayerWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordedBoxes().clear();
    SetMessageBoxHandler(&RecordBox);
    dlg_ = std::make_unique<CVideoPlayerDlg>(BuildLibraries());
    dlg_->OnInitDialog();
    dlg_->SetUserFolder(UserFolder());
    dlg_->show();
    Pump(50);
  }
  void TearDown() override {
    dlg_.reset();
    SetMessageBoxHandler(nullptr);
  }
  // Where screenshots and recordings go; a fixture may choose another name.
  virtual std::string UserFolder() { return output_.Path(); }
  void Open(const std::string& path) {
    dlg_->ChooseFile(path);
    SendMessage(dlg_->Handle(), WM_PLAY_TOGGLE);
  }
  CMediaEngine& Engine() { return dlg_->Engine(); }

  TestFolder output_;
  std::unique_ptr<CVideoPlayerDlg> dlg_;
};

}  // namespace kv::test
