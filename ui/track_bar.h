#pragma once
// A horizontal track bar that jumps to the clicked value: while the button is held it
// reports every change with code 5 (thumb track) and, on release, one code-4 report
// (thumb position) when anything changed. The skinned sliders derive from it.
#include <QWidget>

#include <functional>

namespace kv {

class TrackBar : public QWidget {
 public:
  static constexpr int kThumbTrack = 5;
  static constexpr int kThumbPosition = 4;

  explicit TrackBar(QWidget* parent);

  void SetRange(int minimum, int maximum);
  void SetPosition(int position);
  int Position() const { return position_; }
  int Maximum() const { return maximum_; }
  bool Tracking() const { return tracking_; }
  // Receives (code, position) for every report.
  void OnScroll(std::function<void(int code, int position)> handler) { onScroll_ = std::move(handler); }

 protected:
  // The channel the values map onto, in widget coordinates.
  virtual QRect Channel() const { return QRect(0, 0, width(), height()); }
  // The position under an x coordinate; true when it changed the position.
  bool PositionFromX(int x);
  void Report(int code) {
    if (onScroll_) onScroll_(code, position_);
  }
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

  int minimum_ = 0, maximum_ = 100, position_ = 0;
  bool tracking_ = false;
  bool changedWhileTracking_ = false;
  std::function<void(int, int)> onScroll_;
};

// CSliderCtrlEx: the seek bar. A 2-pixel channel with the played part in a blue
// gradient; the thumb shows while the pointer is near and hides 2 s after it leaves.
class CSliderCtrlEx : public TrackBar {
 public:
  explicit CSliderCtrlEx(QWidget* parent);
  // The played part as a fraction of the width (external updates from the bar).
  void SetProgress(double fraction);
  bool ThumbVisible() const { return thumbVisible_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  int progress_ = 0;
  bool draggingInside_ = false;
  bool thumbVisible_ = false;
  int hideTimer_ = 0;
};

// CSliderVolume: the volume slider, drawn from its pictures.
class CSliderVolume : public TrackBar {
 public:
  explicit CSliderVolume(QWidget* parent);
  // The two colours of the filled part (set by the playback bar).
  void SetColours(QColor from, QColor to);

 protected:
  QRect Channel() const override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor from_ = QColor(0, 0, 0xC4), to_ = QColor(0, 0, 0xFF);
};

}  // namespace kv
