#pragma once
// CFloatDlg: the floating panel that drops below the caption bar: every view mode,
// the direction and reset commands, SnapShot and Record.
#include <QWidget>

#include <cstdint>
#include <map>

#include "platform/messages.h"

namespace kv {

class CButtonEx;

class CFloatDlg : public QWidget {
 public:
  enum Id {
    kDirection = 1048, kHalfball = 1150, kIndome = 1066, kLayer = 1151, kSphere = 1152, kReset = 1005,
    kTile = 1006, kPlanet = 1007, kSnapShot = 1033, kRecord = 1008,
  };

  CFloatDlg(QWidget* parent, WindowHandle mainWindow);

  void SetBusy(bool busy) { busy_ = busy; }
  // Recording started or stopped: the Record button blinks while it runs.
  void SetRecording(bool recording);
  void EnableSnapShot(bool enabled);
  void EnableRecord(bool enabled);
  // Back to the first look: sphere selected, direction clear.
  void Reset();
  void Layout();
  CButtonEx* Button(int id) const;
  bool Recording() const { return recording_; }
  // The press time of the Record button that started the recording (tests).
  void SetRecordPressTime(std::uint64_t ms) { recordPressTime_ = ms; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  void OnButton(int id);
  void SelectMode(int id);

  WindowHandle mainWindow_;
  std::map<int, CButtonEx*> buttons_;
  bool busy_ = false;
  bool recording_ = false;
  bool blink_ = false;
  bool directionFlag_ = false;
  int blinkTimer_ = 0;
  std::uint64_t recordPressTime_ = 0;
};

}  // namespace kv
