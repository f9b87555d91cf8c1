#pragma once
// CMultiCompositeDlg: the Merger. It joins stitched MP4 files, in list order (rows
// move up and down), into one file in the output folder without re-encoding, under a
// name the user may change; an existing file is never replaced. The join runs on a
// worker thread with the progress display and a Stop, the list's controls off
// meanwhile.
#include <QDialog>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "convert/dialogs/progress_display.h"
#include "engine/transcode/transcode_result.h"
#include "platform/core/messages.h"
#include "platform/core/window_timers.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace kv {

class CListCtrlCl;

namespace convert {
class ConcatListFile;
class JobWorker;
}  // namespace convert
namespace transcode {
class Job;
}

class CMultiCompositeDlg : public QDialog, public MessageWindow {
 public:
  enum Control { kAdd, kDelete, kUp, kDown, kStart, kStop, kControlCount };

  explicit CMultiCompositeDlg(QWidget* parent);
  ~CMultiCompositeDlg() override;

  // Adds files in order; a file without spherical-video metadata is refused with a
  // box that names it. Returns how many were added.
  int AddFiles(const std::vector<std::string>& paths);
  // Deletes the selected rows (a box asks for a selection when there is none).
  void DeleteSelected();
  // Moves the selected rows one place up (step -1) or down (+1), renumbered; rows
  // already at that end stay.
  void MoveSelected(int step);
  void Start();
  void Stop();

  bool Busy() const { return running_; }
  int RowCount() const;
  QString RowText(int row, int column) const;
  QTreeWidget* List() const;
  QPushButton* Button(Control control) const { return buttons_[control]; }
  const std::string& OutputFolder() const { return outputFolder_; }
  const std::string& OutputPath() const { return outputPath_; }
  // The output's name field: the default name of the time until the user types one.
  QLineEdit* NameField() const { return nameText_; }
  QString ProgressLabelText() const;
  QString TimeLeftLabelText() const;

  LRESULT OnMessage(unsigned msg, WPARAM wParam, LPARAM lParam) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void BuildControls();
  void ChooseFiles();
  void Renumber();
  void ShowName();
  void OnJobEnded(transcode::TranscodeResult result);
  void RefreshProgress();
  void SetBusyLook(bool busy);

  CListCtrlCl* list_ = nullptr;
  QPushButton* buttons_[kControlCount] = {};
  QLabel* listCaption_ = nullptr;
  QLabel* folderLabel_ = nullptr;
  QLineEdit* folderText_ = nullptr;
  QLabel* nameLabel_ = nullptr;
  QLineEdit* nameText_ = nullptr;
  bool nameTyped_ = false;  // the name field holds the user's name, not the default
  QString typedName_;       // the user's name as typed at the last Start
  QLabel* progressLabel_ = nullptr;
  QLabel* timeLeftLabel_ = nullptr;

  std::string outputFolder_;
  std::string outputPath_;
  std::string takenName_;  // the name asked for when it was taken and another was used
  std::atomic<float> progress_{0.0f};
  std::atomic<bool> cancelRequested_{false};
  bool running_ = false;
  bool closePending_ = false;
  convert::TimeLeftEstimate estimate_;
  WindowTimers timers_;
  std::unique_ptr<convert::ConcatListFile> listFile_;
  std::unique_ptr<transcode::Job> job_;
  std::unique_ptr<convert::JobWorker> worker_;  // last: stopped and joined first
};

}  // namespace kv
