#pragma once
// CBOTTOMDLG: the playback bar along the bottom: play, stop, back to the start, next
// frame, loop, the seek and volume sliders with their time labels, sound, open file,
// Converter, flip and Reframe. Every control posts a message to the main window.
#include <QWidget>

#include <map>

#include "platform/core/messages.h"

class QLabel;

namespace kv {

class CButtonEx;
class CSliderCtrlEx;
class CSliderVolume;

class CBOTTOMDLG : public QWidget {
 public:
  enum Id {
    kPlay = 1048, kStop = 1067, kNext = 1066, kBack = 1068, kLoop = 1033, kRewind = 1070, kForward = 1071,
    kSeek = 1069, kVol = 1005, kVolume = 1043, kOpenDir = 1006, kConverter = 1007, kFlipper = 1008, kReframe = 1009,
    kTimeLabel = 1072, kLengthLabel = 1073,
  };

  CBOTTOMDLG(QWidget* parent, WindowHandle mainWindow);

  void SetPlayingLook(bool playing);
  // The loop button's look: looping on or off.
  void SetLooping(bool looping);
  // Texts in the language in use (tooltips).
  void Retranslate();
  // The position (fraction of the duration) and the time in milliseconds.
  void SetTime(double fraction, long long milliseconds);
  void SetLength(const QString& text);
  void ResetSlider();
  void EnableSeek(bool enabled);
  // While a photo is shown the controls that only a video uses are disabled.
  void SetPhotoShown(bool photo);
  void Layout();

  CButtonEx* Button(int id) const;
  CSliderCtrlEx* SeekSlider() const { return seek_; }
  CSliderVolume* VolumeSlider() const { return volume_; }
  QString TimeText() const;
  bool Muted() const { return muted_; }

  // "hh:mm:ss" of milliseconds; hours are not limited to two digits.
  static QString FormatTime(long long milliseconds);
  // The background tile: the bar's dark gradient, with a seam so faint that the
  // tiles read as texture rather than as a row of button slots.
  static QPixmap BackgroundTile();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OnButton(int id);

  WindowHandle mainWindow_;
  std::map<int, CButtonEx*> buttons_;
  CSliderCtrlEx* seek_ = nullptr;
  CSliderVolume* volume_ = nullptr;
  QLabel* time_ = nullptr;
  QLabel* length_ = nullptr;
  QBrush background_;
  bool muted_ = false;
  bool playing_ = false;
  bool looping_ = false;
  bool photo_ = false;
  bool seekAllowed_ = true;
};

}  // namespace kv
