#pragma once
// CCaptionDlg: the caption bar along the top: the file's name, the window buttons,
// the language menu, the skin colour menu, the floating panel's toggle and the view
// buttons of the modes the source can show. Every button posts a message to the main
// window; dragging the bar moves the window and a double click toggles full screen.
#include <QWidget>

#include <map>

#include "platform/core/messages.h"

namespace kv {

class CButtonEx;

class CCaptionDlg : public QWidget {
 public:
  enum Id {
    kMin = 1064, kMax = 1065, kClose = 1066, kMenu = 1048, kPalette = 1033, kPanel = 1151,
    k2D = 1152, kSphere = 1153, kHalfBall = 1154, kInDome = 1155, kLayer = 1156, kDirection = 1157,
  };

  CCaptionDlg(QWidget* parent, WindowHandle mainWindow);

  void SetTitle(const QString& title);
  // 0: the window is maximised (the button offers to restore); other: normal.
  void SetMaximisedState(int state);
  // Shows the view buttons of the modes the source can show (layout and picture size
  // as the probe found them); none while nothing is open.
  void SetSourceLayout(int layout, int frameWidth, int frameHeight);
  // Selects the button of the mode being shown (another mode: none selected).
  void SetShownMode(int mode);
  // The direction button's look: the picture turned over or not.
  void SetUpsideDown(bool upsideDown);
  // Texts in the language in use (tooltips).
  void Retranslate();
  // While a screen recording runs a red mark and its length (elapsedMs) stand before
  // the title; while a stopped one's file is being finished, a "saving" note.
  void SetCaptureState(bool recording, long long elapsedMs, bool saving);
  bool Recording() const { return recording_; }
  // The text before the title ("" when nothing records or saves).
  QString CaptureText() const;
  void Layout();
  CButtonEx* Button(int id) const;
  bool Hovering() const { return hovering_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void OnButton(int id);

  WindowHandle mainWindow_;
  std::map<int, CButtonEx*> buttons_;
  QString title_;
  bool recording_ = false;
  bool saving_ = false;
  long long recordingMs_ = 0;
  bool hovering_ = false;
  bool maximised_ = false;
  int layout_ = 0, frameWidth_ = 0, frameHeight_ = 0;
  int shownMode_ = -1;
  QPoint pressGlobal_;     // where a drag of the caption began
  QPoint pressWindowPos_;  // the main window's place then
  bool dragging_ = false;
};

}  // namespace kv
