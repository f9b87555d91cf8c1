/*
 * A dialog that joins a list of MP4 files into one output file on a worker thread. Files are
 * checked as they are added and shown in a two-column list numbered from 001. Start writes the
 * paths to a concat list file, picks a time-stamped output path and runs a transcode::Job on the
 * JobWorker; the job stores its percent in an atomic that a one-second timer shows. The job's end
 * comes back as a WM_JOB_ENDED message handled on the dialog's thread. running_, cancelRequested_
 * and closePending_ tie Stop, closing and the job's end together, so a close asked for during a
 * merge waits for the job to stop.
 */
#include "convert/multi_composite_dlg.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "calib/panorama_metadata.h"
#include "convert/concat_list_file.h"
#include "convert/convert_args.h"
#include "convert/job_worker.h"
#include "convert/output_folder.h"
#include "convert/output_naming.h"
#include "engine/convert_api.h"
#include "engine/transcode_job.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "platform/window_messages.h"
#include "ui/skinned_lists.h"

namespace kv {
namespace {

constexpr char kLog[] = "merger";
constexpr unsigned kTimerDisplay = 2;  // the one-second progress display

QString Text(int id) { return QString::fromStdString(LoadString(id)); }

// Rows are shown from one and padded to three digits: row 0 gives "001", row 11 gives "012".
QString IndexText(int row) { return QString::asprintf("%03d", row + 1); }

}  // namespace

CMultiCompositeDlg::CMultiCompositeDlg(QWidget* parent)
    : QDialog(parent), timers_([this](unsigned id) {
        if (id == kTimerDisplay) RefreshProgress();
      }) {
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(Text(IDS_MERGE));
  BuildControls();
  outputFolder_ = convert::LoadOutputFolder();
  folderText_->setText(QString::fromStdString(outputFolder_));
  worker_ = std::make_unique<convert::JobWorker>();
  resize(620, 440);
  RefreshProgress();
  // With the list still empty this leaves Start disabled.
  SetBusyLook(false);
}

CMultiCompositeDlg::~CMultiCompositeDlg() {
  CloseMessages();
  // A merge still running is stopped and its partial output removed.
  const bool stopping = worker_ && worker_->Busy() && job_;
  if (stopping) job_->Stop();
  worker_.reset();  // waits for the job to return
  // The worker has been joined by now, so the job has stopped writing before its Stats are read.
  if (stopping && job_->Stats().outputCreated) ::unlink(outputPath_.c_str());
}

void CMultiCompositeDlg::BuildControls() {
  listCaption_ = new QLabel(Text(IDS_INPUT_FILES), this);
  listCaption_->setGeometry(10, 8, 600, 22);
  list_ = new CListCtrlCl(this);
  list_->setGeometry(10, 32, 600, 260);
  list_->setColumnCount(2);
  list_->setHeaderLabels({Text(IDS_INDEX), Text(IDS_FILE_PATH)});
  list_->header()->resizeSection(0, 70);
  list_->header()->setStretchLastSection(true);

  // Each button is kept in buttons_ under its Control key so that SetBusyLook and Stop can reach
  // it; with autoDefault off, none becomes the dialog's default button when it takes focus.
  auto button = [this](Control c, int text, const QRect& r, void (CMultiCompositeDlg::*action)()) {
    auto* b = new QPushButton(Text(text), this);
    b->setGeometry(r);
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
    buttons_[c] = b;
  };
  button(kAdd, IDS_ADD, QRect(10, 300, 100, 30), &CMultiCompositeDlg::ChooseFiles);
  button(kDelete, IDS_DELETE, QRect(120, 300, 100, 30), &CMultiCompositeDlg::DeleteSelected);

  folderLabel_ = new QLabel(Text(IDS_OUTPUT_PATH), this);
  folderLabel_->setGeometry(10, 342, 110, 24);
  folderText_ = new QLineEdit(this);
  folderText_->setGeometry(120, 342, 490, 24);
  folderText_->setReadOnly(true);

  progressLabel_ = new QLabel(this);
  progressLabel_->setGeometry(10, 374, 200, 24);
  timeLeftLabel_ = new QLabel(this);
  timeLeftLabel_->setGeometry(220, 374, 200, 24);

  button(kStart, IDS_START, QRect(400, 400, 100, 30), &CMultiCompositeDlg::Start);
  button(kStop, IDS_STOP, QRect(510, 400, 100, 30), &CMultiCompositeDlg::Stop);
}

// ---- The list ----

QTreeWidget* CMultiCompositeDlg::List() const { return list_; }
int CMultiCompositeDlg::RowCount() const { return list_->topLevelItemCount(); }

QString CMultiCompositeDlg::RowText(int row, int column) const {
  const QTreeWidgetItem* item = list_->topLevelItem(row);
  // A row outside the list gives an empty string.
  return item ? item->text(column) : QString();
}

void CMultiCompositeDlg::ChooseFiles() {
  const QStringList files = QFileDialog::getOpenFileNames(this, Text(IDS_SELECT_FILES_TITLE), QString(),
                                                          QStringLiteral("Media Files (*.mp4 *.MP4);;All Files (*)"));
  std::vector<std::string> paths;
  for (const QString& f : files) paths.push_back(f.toStdString());
  // A cancelled file dialog gives an empty list, so nothing is added.
  AddFiles(paths);
}

int CMultiCompositeDlg::AddFiles(const std::vector<std::string>& paths) {
  // Files cannot be added during a merge; the return value counts only the files that were
  // accepted.
  if (running_) return 0;
  int added = 0;
  for (const std::string& path : paths) {
    // Only a result of exactly 1 is accepted; any other result shows a message naming the file,
    // which is then skipped.
    if (IsSphericalMp4(path.c_str()) != 1) {
      ShowMessageBox(Handle(), LoadString(IDS_NOT_YET_STITCHED) + "\n" + LoadString(IDS_FILE_PATH) + ": " + path, "",
                     MB_OK);
      continue;
    }
    // The index comes from the row count before the insert, so the new row takes the next number.
    auto* item = new QTreeWidgetItem({IndexText(RowCount()), QString::fromStdString(path)});
    list_->addTopLevelItem(item);
    ++added;
  }
  // Start may now be enabled, since the list may have gone from empty to not empty.
  SetBusyLook(false);
  return added;
}

void CMultiCompositeDlg::DeleteSelected() {
  const QList<QTreeWidgetItem*> selected = list_->selectedItems();
  if (selected.isEmpty()) {
    ShowMessageBoxById(Handle(), IDS_SELECT_FILES, 0, MB_OK);
    return;
  }
  for (QTreeWidgetItem* item : selected) delete item;
  // Deleting leaves gaps in the numbers: removing "002" of three rows makes the old "003" become
  // "002".
  Renumber();
  SetBusyLook(false);
}

void CMultiCompositeDlg::Renumber() {
  for (int row = 0; row < RowCount(); ++row) list_->topLevelItem(row)->setText(0, IndexText(row));
}

// ---- The merge ----

void CMultiCompositeDlg::Start() {
  if (running_ || RowCount() == 0) return;
  std::vector<std::string> paths;
  for (int row = 0; row < RowCount(); ++row) paths.push_back(RowText(row, 1).toStdString());
  // The list file is kept for the length of the job and released in OnJobEnded, or right away if
  // writing it fails.
  listFile_ = std::make_unique<convert::ConcatListFile>();
  std::string error;
  if (!listFile_->Write(PrivateTempFolder(), paths, &error)) {
    KV_LOG_ERROR(kLog, "the list of files cannot be written: %s", error.c_str());
    listFile_.reset();
    ShowMessageBoxById(Handle(), IDS_MERGE_FAILED, IDS_FINISH, MB_OK);
    return;
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The stamp comes from local time, and PathIsTaken makes the name skip any existing file.
  outputPath_ = convert::MergeOutputPath(outputFolder_, local, convert::PathIsTaken);
  KV_LOG_INFO(kLog, "joining %d files into %s", RowCount(), outputPath_.c_str());

  job_ = std::make_unique<transcode::Job>();
  // The callback only stores the percent in the atomic; the display reads it when the timer fires.
  job_->SetProgress([this](float percent) { progress_.store(percent); });
  progress_.store(0.0f);
  cancelRequested_.store(false);
  estimate_.Start(TickCountMs());
  running_ = true;
  SetBusyLook(true);
  RefreshProgress();
  timers_.Set(kTimerDisplay, 1000);
  // The worker task captures the job pointer and a copy of the arguments rather than the dialog;
  // job_ stays alive until OnJobEnded, and the destructor waits for the worker.
  transcode::Job* job = job_.get();
  std::vector<std::string> args = convert::BuildMergeArgs(listFile_->Path(), outputPath_);
  const WindowHandle self = Handle();
  worker_->Start(
      [job, args]() mutable {
        std::vector<char*> argv = convert::ArgvOf(args);
        return job->Run(static_cast<int>(args.size()), argv.data(), 0, 0);
      },
      [self](int result) { PostMessage(self, WM_JOB_ENDED, 0, result); });
}

void CMultiCompositeDlg::Stop() {
  // A second request is ignored. cancelRequested_ marks the coming WM_JOB_ENDED as a cancel, and
  // the Stop button stays disabled until SetBusyLook runs again when the job ends.
  if (!running_ || !job_ || cancelRequested_.load()) return;
  timers_.Kill(kTimerDisplay);
  job_->Stop();
  progress_.store(0.0f);
  cancelRequested_.store(true);
  RefreshProgress();
  buttons_[kStop]->setEnabled(false);
}

void CMultiCompositeDlg::OnJobEnded(int result) {
  timers_.Kill(kTimerDisplay);
  // Whether the output was created is read before job_ is released.
  const bool outputCreated = job_ && job_->Stats().outputCreated;
  running_ = false;
  job_.reset();
  listFile_.reset();  // removes the list file
  if (cancelRequested_.load()) {
    // A file that is already gone (ENOENT) is not an error; any other unlink failure is logged
    // with its errno.
    if (outputCreated && ::unlink(outputPath_.c_str()) != 0 && errno != ENOENT) KV_LOG_WARNING(kLog, "ret=%d", errno);
    cancelRequested_.store(false);
    SetBusyLook(false);
    RefreshProgress();
    // This finishes a close asked for during the merge: close() goes through closeEvent again, now
    // with running_ false, so the folder is saved and the window closes.
    if (closePending_) close();
    return;
  }
  // A finished merge shows 100 and a failed one shows 0.
  progress_.store(result == KV_TRANSCODE_OK ? 100.0f : 0.0f);
  RefreshProgress();
  SetBusyLook(false);
  if (result == KV_TRANSCODE_OK) {
    ShowMessageBox(Handle(), LoadString(IDS_MERGE_SAVED) + ": " + outputPath_, LoadString(IDS_FINISH), MB_OK);
  } else {
    KV_LOG_WARNING(kLog, "the join failed with %d", result);
    ShowMessageBoxById(Handle(), IDS_MERGE_FAILED, IDS_FINISH, MB_OK);
  }
}

// ---- Display and window ----

void CMultiCompositeDlg::RefreshProgress() {
  const float progress = progress_.load();
  const std::int64_t left = estimate_.Refresh(progress, TickCountMs());
  progressLabel_->setText(QString::fromStdString(convert::ProgressText(LoadString(IDS_PROGRESS), progress)));
  timeLeftLabel_->setText(QString::fromStdString(convert::TimeLeftText(LoadString(IDS_TIME_LEFT), left)));
  const std::string title = LoadString(IDS_MERGE);
  // The title shows the percent only while a merge runs.
  setWindowTitle(QString::fromStdString(running_ ? convert::TitleWithProgress(title, progress) : title));
}

void CMultiCompositeDlg::SetBusyLook(bool busy) {
  buttons_[kAdd]->setEnabled(!busy);
  buttons_[kDelete]->setEnabled(!busy);
  // Start is enabled only when idle and when the list has at least one row.
  buttons_[kStart]->setEnabled(!busy && RowCount() > 0);
  buttons_[kStop]->setEnabled(busy);
  list_->setEnabled(!busy);
}

QString CMultiCompositeDlg::ProgressLabelText() const { return progressLabel_->text(); }
QString CMultiCompositeDlg::TimeLeftLabelText() const { return timeLeftLabel_->text(); }

LRESULT CMultiCompositeDlg::OnMessage(unsigned msg, WPARAM, LPARAM lParam) {
  // Only WM_JOB_ENDED is handled; every message returns 0.
  if (msg == WM_JOB_ENDED) OnJobEnded(static_cast<int>(lParam));
  return 0;
}

void CMultiCompositeDlg::closeEvent(QCloseEvent* event) {
  if (running_) {
    // During a merge the first close asks for confirmation, and once confirmed, later attempts are
    // ignored without asking again; the close itself is ignored until OnJobEnded repeats it.
    if (closePending_ || ShowMessageBoxById(Handle(), IDS_CANCEL_MERGE, 0, MB_OKCANCEL) != IDOK) {
      event->ignore();
      return;
    }
    closePending_ = true;
    Stop();
    event->ignore();
    return;
  }
  convert::SaveOutputFolder(outputFolder_);
  event->accept();
}

// Escape goes through reject, so it follows the same confirmation path as the close button.
void CMultiCompositeDlg::reject() { close(); }

}  // namespace kv
