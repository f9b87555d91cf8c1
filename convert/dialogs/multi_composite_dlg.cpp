/*
 * Joins a user-ordered list of already-stitched spherical MP4 files into one output file. Files
 * come from a file dialog, and each is checked to open and to be spherical; rows can be deleted or
 * moved and are renumbered after each change. Start writes a concat list into the private temp
 * folder, picks a free output path and hands a transcode::Job to a JobWorker thread. The job's
 * progress lands in an atomic that a one-second timer reads, and the worker posts WM_JOB_ENDED so
 * OnJobEnded runs on the dialog's thread. running_, cancelRequested_ and closePending_ tie Stop,
 * closing and the job's end together.
 */
#include "convert/dialogs/multi_composite_dlg.h"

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
#include "convert/core/concat_list_file.h"
#include "convert/core/convert_args.h"
#include "convert/dialogs/job_worker.h"
#include "convert/dialogs/output_folder.h"
#include "convert/core/output_naming.h"
#include "engine/transcode/transcode_job.h"
#include "platform/core/clock.h"
#include "platform/strings/file_problem.h"
#include "platform/log/log.h"
#include "platform/core/message_box.h"
#include "platform/paths/paths.h"
#include "platform/strings/strings.h"
#include "platform/core/window_messages.h"
#include "ui/skinned_lists.h"

namespace kv {
namespace {

constexpr char kLog[] = "merger";
// The timers_ callback reacts only to this id.
constexpr unsigned kTimerDisplay = 2;  // the one-second progress display

QString Text(int id) { return QString::fromStdString(LoadString(id)); }

// One-based and zero-padded to three digits: row 0 shows "001", row 11 "012".
QString IndexText(int row) { return QString::asprintf("%03d", row + 1); }

std::tm LocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

// Without a '/', find_last_of gives npos and npos + 1 wraps to 0, so the whole string is returned.
std::string FileNameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

}  // namespace

CMultiCompositeDlg::CMultiCompositeDlg(QWidget* parent)
    : QDialog(parent), timers_([this](unsigned id) {
        if (id == kTimerDisplay) RefreshProgress();
      }) {
  // A dialog window: kept above the Converter, its parent.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(Text(IDS_MERGE));
  BuildControls();
  // The folder is loaded here and saved back only when a close is accepted.
  outputFolder_ = convert::LoadOutputFolder();
  folderText_->setText(QString::fromStdString(outputFolder_));
  ShowName();
  worker_ = std::make_unique<convert::JobWorker>();
  resize(620, 476);
  // Fills the labels once and, with the list still empty, disables Start, Stop and the move
  // buttons.
  RefreshProgress();
  SetBusyLook(false);
}

CMultiCompositeDlg::~CMultiCompositeDlg() {
  CloseMessages();
  // A merge still running is stopped and its partial output removed.
  const bool stopping = worker_ && worker_->Busy() && job_;
  if (stopping) job_->Stop();
  worker_.reset();  // waits for the job to return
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

  // Each button calls a member function through a pointer to member; the move helper below does
  // the same with a step of -1 or +1.
  auto button = [this](Control c, int text, const QRect& r, void (CMultiCompositeDlg::*action)()) {
    auto* b = new QPushButton(Text(text), this);
    b->setGeometry(r);
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
    buttons_[c] = b;
  };
  button(kAdd, IDS_ADD, QRect(10, 300, 100, 30), &CMultiCompositeDlg::ChooseFiles);
  button(kDelete, IDS_DELETE, QRect(120, 300, 100, 30), &CMultiCompositeDlg::DeleteSelected);
  auto move = [this](Control c, int text, const QRect& r, int step) {
    auto* b = new QPushButton(Text(text), this);
    b->setGeometry(r);
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [this, step] { MoveSelected(step); });
    buttons_[c] = b;
  };
  move(kUp, IDS_MOVE_UP, QRect(400, 300, 100, 30), -1);
  move(kDown, IDS_MOVE_DOWN, QRect(510, 300, 100, 30), 1);

  folderLabel_ = new QLabel(Text(IDS_OUTPUT_PATH), this);
  folderLabel_->setGeometry(10, 342, 110, 24);
  folderText_ = new QLineEdit(this);
  folderText_->setGeometry(120, 342, 490, 24);
  folderText_->setReadOnly(true);
  nameLabel_ = new QLabel(Text(IDS_OUTPUT_NAME), this);
  nameLabel_->setGeometry(10, 374, 110, 24);
  nameText_ = new QLineEdit(this);
  // nameTyped_ follows textEdited, which fires only on the user's edits, so the setText calls in
  // ShowName and Start never mark the name as typed.
  nameText_->setGeometry(120, 374, 490, 24);
  // Emptied, the field goes back to the default name.
  connect(nameText_, &QLineEdit::textEdited, this,
          [this](const QString& text) { nameTyped_ = !text.trimmed().isEmpty(); });

  progressLabel_ = new QLabel(this);
  progressLabel_->setGeometry(10, 408, 200, 24);
  timeLeftLabel_ = new QLabel(this);
  timeLeftLabel_->setGeometry(220, 408, 200, 24);

  button(kStart, IDS_START, QRect(400, 436, 100, 30), &CMultiCompositeDlg::Start);
  button(kStop, IDS_STOP, QRect(510, 436, 100, 30), &CMultiCompositeDlg::Stop);
}

// Restores typedName_ rather than keeping the field's text, because Start replaces that text with
// the free name it took; the default name is worked out anew from the clock on each call.
void CMultiCompositeDlg::ShowName() {
  // The user's name as typed (a merge showed the free name it took), else the default
  // name of this moment.
  nameText_->setText(nameTyped_ ? typedName_
                                : QString::fromStdString(convert::DefaultMergeName(LocalTimeNow())));
}

// ---- The list ----

QTreeWidget* CMultiCompositeDlg::List() const { return list_; }
int CMultiCompositeDlg::RowCount() const { return list_->topLevelItemCount(); }

QString CMultiCompositeDlg::RowText(int row, int column) const {
  const QTreeWidgetItem* item = list_->topLevelItem(row);
  return item ? item->text(column) : QString();
}

void CMultiCompositeDlg::ChooseFiles() {
  // Starts in the output folder; a cancelled dialog gives an empty list, and AddFiles then adds
  // nothing.
  const QStringList files = QFileDialog::getOpenFileNames(this, Text(IDS_SELECT_FILES_TITLE),
                                                          QString::fromStdString(outputFolder_),
                                                          QStringLiteral("Media Files (*.mp4 *.MP4);;All Files (*)"));
  std::vector<std::string> paths;
  for (const QString& f : files) paths.push_back(f.toStdString());
  AddFiles(paths);
}

int CMultiCompositeDlg::AddFiles(const std::vector<std::string>& paths) {
  // While a merge runs nothing is added and 0 is returned.
  if (running_) return 0;
  int added = 0;
  for (const std::string& path : paths) {
    // Each path is checked on its own: a refused one gets a box and the rest are still tried.
    const FileProblem problem = CheckFileOpens(path);
    if (problem != FileProblem::kNone) {
      ShowMessageBox(Handle(), CannotReadMessage(path, problem), "", MB_OK);
      continue;
    }
    // Only a result of exactly 1 is accepted; any other value refuses the file.
    if (IsSphericalMp4(path.c_str()) != 1) {
      ShowMessageBox(Handle(), LoadString(IDS_NOT_YET_STITCHED) + "\n" + LoadString(IDS_FILE_PATH) + ": " + path, "",
                     MB_OK);
      continue;
    }
    // The index is the current row count, so new rows continue the numbering from the end.
    auto* item = new QTreeWidgetItem({IndexText(RowCount()), QString::fromStdString(path)});
    list_->addTopLevelItem(item);
    ++added;
  }
  // Re-enables the buttons, since Start and the move buttons depend on the row count.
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
  Renumber();
  SetBusyLook(false);
}

void CMultiCompositeDlg::MoveSelected(int step) {
  const QList<QTreeWidgetItem*> selected = list_->selectedItems();
  if (selected.isEmpty()) {
    ShowMessageBoxById(Handle(), IDS_SELECT_FILES, 0, MB_OK);
    return;
  }
  auto isSelected = [this](int row) { return list_->topLevelItem(row)->isSelected(); };
  // Each selected row passes the unselected neighbour on that side; a block of selected
  // rows against the end stays.
  const int rows = RowCount();
  for (int i = 0; i < rows; ++i) {
    const int row = step < 0 ? i : rows - 1 - i;
    const int to = row + (step < 0 ? -1 : 1);
    if (to < 0 || to >= rows || !isSelected(row) || isSelected(to)) continue;
    QTreeWidgetItem* item = list_->takeTopLevelItem(row);
    list_->insertTopLevelItem(to, item);
  }
  // Taking items out and back in loses their selection, so it is set again; NoUpdate makes the
  // first selected item current without changing the selection.
  list_->clearSelection();
  for (QTreeWidgetItem* item : selected) item->setSelected(true);
  list_->setCurrentItem(selected.front(), 0, QItemSelectionModel::NoUpdate);
  Renumber();
}

void CMultiCompositeDlg::Renumber() {
  for (int row = 0; row < RowCount(); ++row) list_->topLevelItem(row)->setText(0, IndexText(row));
}

// ---- The merge ----

void CMultiCompositeDlg::Start() {
  // Ignored without a message while a merge runs or the list is empty.
  if (running_ || RowCount() == 0) return;
  // The typed name, or the default of this moment; a name that is taken gives way to
  // the next free one, which the name field and the finish box show.
  const std::string typed = nameText_->text().toStdString();
  const std::string name = nameTyped_ ? convert::MergeNameFromText(typed) : convert::DefaultMergeName(LocalTimeNow());
  // An empty result from MergeNameFromText means the typed text cannot be used as a name.
  if (name.empty()) {
    ShowMessageBox(Handle(), Text(IDS_BAD_FILE_NAME).arg(QString::fromStdString(typed)).toStdString(), "", MB_OK);
    return;
  }
  std::vector<std::string> paths;
  for (int row = 0; row < RowCount(); ++row) paths.push_back(RowText(row, 1).toStdString());
  // The list file lives in listFile_ until the job ends, because the engine reads it while
  // merging.
  listFile_ = std::make_unique<convert::ConcatListFile>();
  std::string error;
  if (!listFile_->Write(PrivateTempFolder(), paths, &error)) {
    KV_LOG_ERROR(kLog, "the list of files cannot be written: %s", error.c_str());
    listFile_.reset();
    ShowMessageBox(Handle(), LoadString(IDS_MERGE_FAILED) + "\n" + error, LoadString(IDS_FINISH), MB_OK);
    return;
  }
  outputPath_ = convert::FreePath(outputFolder_, name, convert::PathIsTaken);
  // takenName_ is set only when the free path differs from folder plus name, and only then does
  // the finish box mention the taken name.
  takenName_ = outputPath_ == outputFolder_ + name ? std::string() : name;
  typedName_ = QString::fromStdString(typed);
  nameText_->setText(QString::fromStdString(FileNameOf(outputPath_)));
  KV_LOG_INFO(kLog, "joining %d files into %s", RowCount(), outputPath_.c_str());

  job_ = std::make_unique<transcode::Job>();
  // Runs on the worker thread, so it only stores the atomic that RefreshProgress reads.
  job_->SetProgress([this](float percent) { progress_.store(percent); });
  progress_.store(0.0f);
  cancelRequested_.store(false);
  estimate_.Start(TickCountMs());
  running_ = true;
  SetBusyLook(true);
  RefreshProgress();
  timers_.Set(kTimerDisplay, 1000);
  // The worker gets a raw pointer and a copy of the request; job_ stays owned here until
  // OnJobEnded or the destructor.
  transcode::Job* job = job_.get();
  const transcode::TranscodeRequest request = convert::BuildMergeRequest(listFile_->Path(), outputPath_);
  // The end is posted, not called, so OnJobEnded and its boxes run on the dialog's thread, with
  // the result code carried in lParam.
  const WindowHandle self = Handle();
  worker_->Start([job, request] { return transcode::ResultCode(job->Run(request)); },
                 [self](int result) { PostMessage(self, WM_JOB_ENDED, 0, result); });
}

void CMultiCompositeDlg::Stop() {
  // A second Stop, or a Stop with no job, does nothing; the rest of the cancel is handled when the
  // job's end arrives.
  if (!running_ || !job_ || cancelRequested_.load()) return;
  timers_.Kill(kTimerDisplay);
  job_->Stop();
  progress_.store(0.0f);
  cancelRequested_.store(true);
  RefreshProgress();
  buttons_[kStop]->setEnabled(false);
}

void CMultiCompositeDlg::OnJobEnded(transcode::TranscodeResult result) {
  timers_.Kill(kTimerDisplay);
  // The job's stats are read before job_ is released.
  const bool outputCreated = job_ && job_->Stats().outputCreated;
  const std::string error = job_ ? job_->Stats().error : std::string();
  running_ = false;
  job_.reset();
  listFile_.reset();  // removes the list file
  if (cancelRequested_.load()) {
    // A missing file (ENOENT) is not logged; any other unlink failure is.
    if (outputCreated && ::unlink(outputPath_.c_str()) != 0 && errno != ENOENT) KV_LOG_WARNING(kLog, "ret=%d", errno);
    cancelRequested_.store(false);
    SetBusyLook(false);
    RefreshProgress();
    ShowName();
    // Completes a close that closeEvent put off until the stopped job had ended.
    if (closePending_) close();
    return;
  }
  // The bar shows 100 on success and 0 on failure.
  progress_.store(result == transcode::TranscodeResult::kOk ? 100.0f : 0.0f);
  RefreshProgress();
  SetBusyLook(false);
  if (result == transcode::TranscodeResult::kOk) {
    std::string text = LoadString(IDS_MERGE_SAVED) + ": " + outputPath_;
    if (!takenName_.empty())
      text += "\n" + Text(IDS_NAME_TAKEN).arg(QString::fromStdString(takenName_)).toStdString();
    ShowMessageBox(Handle(), text, LoadString(IDS_FINISH), MB_OK);
  } else {
    KV_LOG_WARNING(kLog, "the join failed with %d", transcode::ResultCode(result));
    // The engine's own words where it gave them (which file, what differs).
    std::string reason = error;
    if (reason.empty() && result == transcode::TranscodeResult::kOutputFailed)
      reason = LoadString(IDS_CREATE_OUTPUT_FAILED);
    if (reason.empty() && result == transcode::TranscodeResult::kNoMemory) reason = LoadString(IDS_OUT_OF_MEMORY);
    if (reason.empty()) reason = "(errno=" + std::to_string(transcode::ResultCode(result)) + ")";
    ShowMessageBox(Handle(), LoadString(IDS_MERGE_FAILED) + "\n" + reason, LoadString(IDS_FINISH), MB_OK);
  }
  ShowName();
}

// ---- Display and window ----

void CMultiCompositeDlg::RefreshProgress() {
  const float progress = progress_.load();
  // estimate_ gets the progress and the current tick and returns the time left that TimeLeftText
  // formats.
  const std::int64_t left = estimate_.Refresh(progress, TickCountMs());
  progressLabel_->setText(QString::fromStdString(convert::ProgressText(LoadString(IDS_PROGRESS), progress)));
  timeLeftLabel_->setText(QString::fromStdString(convert::TimeLeftText(LoadString(IDS_TIME_LEFT), left)));
  const std::string title = LoadString(IDS_MERGE);
  // The title carries the progress only while a merge runs.
  setWindowTitle(QString::fromStdString(running_ ? convert::TitleWithProgress(title, progress) : title));
}

void CMultiCompositeDlg::SetBusyLook(bool busy) {
  buttons_[kAdd]->setEnabled(!busy);
  buttons_[kDelete]->setEnabled(!busy);
  // Moving needs at least two rows.
  buttons_[kUp]->setEnabled(!busy && RowCount() > 1);
  buttons_[kDown]->setEnabled(!busy && RowCount() > 1);
  nameText_->setEnabled(!busy);
  buttons_[kStart]->setEnabled(!busy && RowCount() > 0);
  buttons_[kStop]->setEnabled(busy);
  list_->setEnabled(!busy);
}

QString CMultiCompositeDlg::ProgressLabelText() const { return progressLabel_->text(); }
QString CMultiCompositeDlg::TimeLeftLabelText() const { return timeLeftLabel_->text(); }

// Only WM_JOB_ENDED is handled; lParam holds the integer result code, cast back to the enum.
LRESULT CMultiCompositeDlg::OnMessage(unsigned msg, WPARAM, LPARAM lParam) {
  // The job's result, posted as its integer code.
  if (msg == WM_JOB_ENDED) OnJobEnded(static_cast<transcode::TranscodeResult>(lParam));
  return 0;
}

void CMultiCompositeDlg::closeEvent(QCloseEvent* event) {
  if (running_) {
    // While a close is already pending, further closes are ignored without a box; Cancel in the
    // box keeps the merge going.
    if (closePending_ || ShowMessageBoxById(Handle(), IDS_CANCEL_MERGE, 0, MB_OKCANCEL) != IDOK) {
      event->ignore();
      return;
    }
    closePending_ = true;
    Stop();
    // Even after confirmation the close is refused here; OnJobEnded calls close() again, and by
    // then running_ is false, so the close is accepted.
    event->ignore();
    return;
  }
  // The folder is saved only when a close is accepted.
  convert::SaveOutputFolder(outputFolder_);
  event->accept();
}

// Escape calls reject, so routing it through close() gives it the same confirmation and folder
// saving.
void CMultiCompositeDlg::reject() { close(); }

}  // namespace kv
