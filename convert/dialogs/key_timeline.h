#pragma once
// CKeyTimeline: the Reframe window's timeline. A track over the source's duration with
// the export range shaded, the current time as a line and each key view as a mark
// above the track. A click on the track moves the time there; a click on a mark
// selects it and jumps to it; a mark dragged sideways goes to another time when let
// go; Delete removes the selected mark. Every change goes to the owner's handlers.
#include <QWidget>

#include <algorithm>
#include <functional>
#include <vector>

namespace kv {

class CKeyTimeline : public QWidget {
 public:
  explicit CKeyTimeline(QWidget* parent);

  void SetDuration(double seconds);
  void SetKeys(const std::vector<double>& times, int selected);
  void SetTime(double seconds);
  void SetRange(double start, double end);

  double Duration() const { return duration_; }
  // The time under x, and the x of a time, within the track.
  double TimeAt(int x) const;
  int XOf(double seconds) const;
  // The mark under x (within a few pixels), or -1.
  int MarkAt(int x) const;

  void OnSeek(std::function<void(double)> handler) { seek_ = std::move(handler); }
  void OnMarkClicked(std::function<void(int)> handler) { markClicked_ = std::move(handler); }
  void OnMarkMoved(std::function<void(int, double)> handler) { markMoved_ = std::move(handler); }
  void OnDeleteMark(std::function<void(int)> handler) { deleteMark_ = std::move(handler); }

  QSize sizeHint() const override { return QSize(600, 44); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int TrackLeft() const { return 8; }
  int TrackWidth() const { return std::max(1, width() - 16); }

  double duration_ = 0;
  double time_ = 0;
  double rangeStart_ = 0, rangeEnd_ = 0;
  std::vector<double> keys_;
  int selected_ = -1;
  int dragging_ = -1;      // the mark being dragged
  int dragX_ = 0;          // where it is drawn while dragged
  bool dragMoved_ = false;
  bool seeking_ = false;
  std::function<void(double)> seek_;
  std::function<void(int)> markClicked_;
  std::function<void(int, double)> markMoved_;
  std::function<void(int)> deleteMark_;
};

}  // namespace kv
