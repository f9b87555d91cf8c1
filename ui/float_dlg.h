#pragma once
// CFloatDlg: the floating panel that drops below the caption bar: the view modes the
// source can show, the direction and reset commands, SnapShot and Record.
#include <QWidget>

#include <cstdint>
#include <map>

#include "platform/core/messages.h"

namespace kv {

class CButtonEx;

class CFloatDlg : public QWidget {
 public:
  enum Id {
    kDirection = 1048, kHalfball = 1150, kIndome = 1066, kLayer = 1151, kSphere = 1152, kReset = 1005,
    kTile = 1006, kPlanet = 1007, kSnapShot = 1033, kRecord = 1008,
  };

  CFloatDlg(QWidget* parent, WindowHandle mainWindow);

  // Recording started or stopped: the Record button blinks while it runs.
  void SetRecording(bool recording);
  void EnableRecord(bool enabled);
  // Shows the mode buttons of the modes the source can show (layout and picture size
  // as the probe found them).
  void SetSupportedModes(int layout, int frameWidth, int frameHeight);
  // Selects the button of the mode being shown.
  void SetShownMode(int mode);
  // The direction button's look.
  void SetUpsideDown(bool upsideDown);
  // Texts in the language in use (tooltips).
  void Retranslate();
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

  WindowHandle mainWindow_;
  std::map<int, CButtonEx*> buttons_;
  bool recording_ = false;
  bool blink_ = false;
  int blinkTimer_ = 0;
  int layout_ = 0, frameWidth_ = 0, frameHeight_ = 0;
  std::uint64_t recordPressTime_ = 0;
};

}  // namespace kv
