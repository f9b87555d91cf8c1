#pragma once
// CReframeDlg: the Reframe window. Over the file being played it shows the frame an
// export would write (its aspect and edges) at the current time, a timeline with the
// key views as marks, and the export's controls. Dragging the picture turns the view
// (Shift-drag rolls it, the wheel zooms); "Add key" keeps the view at the current
// time; a key selected on the timeline is changed by dragging while the time is at
// it. Play follows the path as the export will. Export writes a flat video of the
// range (the keys' span unless set) into the Converter's folder under a name that is
// never taken, on a worker thread, with progress, time left and Stop; the window and
// the player stay usable meanwhile. The keys are kept per source file and come back
// when the same file is opened again.
#include <QDialog>
#include <QImage>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "convert/dialogs/progress_display.h"
#include "convert/reframe/view_path.h"
#include "convert/reframe_export/export_job.h"
#include "convert/reframe_export/frame_preview.h"
#include "platform/core/messages.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTimer;

namespace kv {

class CKeyTimeline;
namespace convert {
class JobWorker;
}

struct ReframeOutputSize {
  int width, height;
  const char* label;
};
// The output frames offered; the list ends with the custom size.
const std::vector<ReframeOutputSize>& ReframeOutputSizes();

class CReframeDlg : public QDialog, public MessageWindow {
 public:
  explicit CReframeDlg(QWidget* parent);
  ~CReframeDlg() override;

  // Opens a file at a time of it (seconds) in a view (the player's); its stored keys
  // come back. "" or why it cannot be reframed.
  std::string Load(const std::string& path, double seconds, const reframe::KeyView& view);
  const std::string& SourcePath() const { return source_; }

  double Time() const { return time_; }
  void SetTime(double seconds);
  double Duration() const { return duration_; }
  const reframe::KeyView& View() const { return view_; }
  // Takes a view as a drag on the picture would: the selected key at this time follows.
  void SetView(const reframe::KeyView& view);
  void SetMode(int mode);
  const std::vector<reframe::KeyView>& Keys() const { return keys_; }
  int SelectedKey() const { return selected_; }
  void AddKey();
  void DeleteKey(int k);
  void SelectKey(int k);
  // Moves a key to another time (between its neighbours).
  void MoveKey(int k, double seconds);
  void SetArrival(reframe::Arrival arrival);
  void SetHold(bool hold);

  void SetOutputSize(int width, int height);
  int OutputWidth() const { return outputWidth_; }
  int OutputHeight() const { return outputHeight_; }
  // The export's range; an empty one (end <= start) follows the keys again.
  void SetRange(double start, double end);
  double RangeStart() const;
  double RangeEnd() const;

  void Play(bool play);
  bool Playing() const { return playing_; }

  // Starts an export; false (and says why) when it cannot start.
  bool StartExport();
  void StopExport();
  bool Exporting() const;
  const std::string& LastOutput() const { return output_; }
  reframe::ExportResult LastResult() const { return result_; }
  double ExportProgress() const { return progress_.load(); }

  const QImage& PreviewImage() const { return image_; }
  QWidget* Picture() const;
  QWidget* AddKeyButton() const;
  std::string KeysPath() const;
  void SetFolderOpener(std::function<bool(const std::string&)> opener) { openFolder_ = std::move(opener); }

  LRESULT OnMessage(unsigned msg, WPARAM wParam, LPARAM lParam) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildControls();
  void Redraw();
  void FollowPath();
  void KeysChanged();
  void SaveKeys();
  void ShowKeyControls();
  void ShowTimes();
  void ResizePreview();
  void OnPlayTick();
  void RefreshProgress();
  void ExportEnded(int result);
  std::vector<double> KeyTimes() const;

  std::string source_;
  reframe::FramePreview preview_;
  std::vector<std::uint8_t> pixels_;
  QImage image_;
  double time_ = 0, duration_ = 0, fps_ = 30;
  reframe::KeyView view_;
  std::vector<reframe::KeyView> keys_;
  int selected_ = -1;
  int outputWidth_ = 1920, outputHeight_ = 1080;
  bool customSize_ = false;  // "Custom" chosen: the size boxes stay shown
  double rangeStart_ = 0, rangeEnd_ = 0;  // end <= start: the keys' span
  bool playing_ = false;
  qint64 playStartedMs_ = 0;
  double playStartedAt_ = 0;
  bool updating_ = false;  // controls being set from the state: their signals are ignored

  // The drag on the picture.
  bool dragging_ = false;
  QPoint lastDrag_;

  // The export: the job runs on the worker; the progress is its thread's.
  std::unique_ptr<convert::JobWorker> worker_;
  reframe::ExportJob job_;
  reframe::ExportStats stats_;
  std::string error_;
  std::string output_;
  std::atomic<double> progress_{0};
  reframe::ExportResult result_ = reframe::ExportResult::kNothingWritten;
  convert::TimeLeftEstimate timeLeft_;
  std::function<bool(const std::string&)> openFolder_;

  QLabel* picture_ = nullptr;
  QLabel* hint_ = nullptr;
  QLabel* timeLabel_ = nullptr;
  QPushButton* play_ = nullptr;
  QComboBox* mode_ = nullptr;
  QPushButton* addKey_ = nullptr;
  QPushButton* deleteKey_ = nullptr;
  QComboBox* arrival_ = nullptr;
  QCheckBox* hold_ = nullptr;
  CKeyTimeline* timeline_ = nullptr;
  QComboBox* size_ = nullptr;
  QSpinBox* width_ = nullptr;
  QSpinBox* height_ = nullptr;
  QDoubleSpinBox* start_ = nullptr;
  QDoubleSpinBox* end_ = nullptr;
  QPushButton* export_ = nullptr;
  QPushButton* stop_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QLabel* status_ = nullptr;
  QTimer* playTimer_ = nullptr;
  QTimer* progressTimer_ = nullptr;
};

}  // namespace kv
