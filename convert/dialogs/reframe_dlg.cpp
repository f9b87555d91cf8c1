/*
 * Edits a timed path of view keys (mode, yaw, pitch, roll, field of view) over a video or photo,
 * previews the view at each moment, and exports the framed result on a worker thread. Load opens
 * the source together with any keys stored for it. Every key edit then goes through KeysChanged,
 * which updates the timeline marks, rewrites the keys file and refreshes the controls. The
 * updating_ flag is raised while ShowKeyControls and Load set controls, so that their change
 * signals do not feed back into the edits. An export stores its progress atomically and a 500 ms
 * timer shows it; the job's end is posted as WM_JOB_ENDED and reaches ExportEnded through
 * OnMessage.
 */
#include "convert/dialogs/reframe_dlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "convert/core/output_naming.h"
#include "convert/dialogs/job_worker.h"
#include "convert/dialogs/key_timeline.h"
#include "convert/dialogs/output_folder.h"
#include "convert/reframe/keys_file.h"
#include "convert/reframe/keys_store.h"
#include "platform/core/message_box.h"
#include "platform/core/window_messages.h"
#include "platform/log/log.h"
#include "platform/strings/strings.h"
#include "playback/probe/media_probe.h"
#include "render/models/view_state.h"

namespace kv {
namespace {

constexpr const char* kLog = "reframe";
// The largest box the preview is fitted into, in pixels.
constexpr int kPreviewBoxWidth = 640, kPreviewBoxHeight = 360;
// A photo has no length of its own: its timeline runs this long past its last key.
constexpr double kPhotoSeconds = 10;
// Two keys are at least this far apart (a frame of a fast video).
constexpr double kKeySpacing = 0.01;

QString Text(int id) { return QString::fromStdString(LoadString(id)); }

// Rounds to whole milliseconds and shows negative times as zero, then prints hh:mm:ss and tenths;
// 3725.46 s gives 3725460 ms and 01:02:05.4.
QString Clock(double seconds) {
  const long long ms = std::llround(std::max(0.0, seconds) * 1000);
  char text[48];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%01lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                ms / 100 % 10);
  return QString::fromLatin1(text);
}

// Rounds to the nearest even number of at least 16: 359 gives lround(179.5) = 180, times 2 = 360,
// while 10 gives 16.
int Even(double value) { return std::max(16, static_cast<int>(std::lround(value / 2)) * 2); }

// A view within what a keys file holds: yaw and roll a half turn either way, pitch a
// quarter turn, a field of view the models take.
reframe::KeyView Tidy(reframe::KeyView v) {
  v.yaw = static_cast<float>(SignedDegrees(v.yaw));
  v.roll = static_cast<float>(SignedDegrees(v.roll));
  v.pitch = std::clamp(v.pitch, -90.0f, 90.0f);
  v.fov = std::clamp(v.fov, 10.0f, 170.0f);
  return v;
}

}  // namespace

// The preset output sizes. The last entry, with no size and no label, stands for the custom size;
// the size box and ShowKeyControls both rely on it being last.
const std::vector<ReframeOutputSize>& ReframeOutputSizes() {
  static const std::vector<ReframeOutputSize> sizes = {
      {1920, 1080, "16:9 (1920x1080)"}, {1080, 1920, "9:16 (1080x1920)"}, {1080, 1080, "1:1 (1080x1080)"},
      {1080, 1350, "4:5 (1080x1350)"},  {3840, 2160, "16:9 4K (3840x2160)"}, {0, 0, nullptr},
  };
  return sizes;
}

CReframeDlg::CReframeDlg(QWidget* parent) : QDialog(parent), worker_(std::make_unique<convert::JobWorker>()) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
  setWindowTitle(Text(IDS_REFRAME_TITLE));
  // openFolder_ opens a folder in the desktop's file manager and reports whether that worked;
  // ExportEnded calls it after a saved export.
  openFolder_ = [](const std::string& folder) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
  };
  BuildControls();
}

CReframeDlg::~CReframeDlg() {
  CloseMessages();
  // The job ends after the frame in hand; the worker waits for it.
  job_.Stop();
  worker_.reset();
}

void CReframeDlg::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  picture_ = new QLabel(this);
  picture_->setAlignment(Qt::AlignCenter);
  picture_->setMinimumSize(kPreviewBoxWidth, kPreviewBoxHeight);
  picture_->setStyleSheet(QStringLiteral("background: #101010;"));
  // The dialog filters the picture's mouse and wheel events to drag and zoom the view (see
  // eventFilter).
  picture_->installEventFilter(this);
  picture_->setCursor(Qt::OpenHandCursor);
  layout->addWidget(picture_, 1);
  hint_ = new QLabel(Text(IDS_REFRAME_HINT), this);
  hint_->setStyleSheet(QStringLiteral("color: #707070;"));
  layout->addWidget(hint_);

  auto* keysRow = new QHBoxLayout;
  play_ = new QPushButton(QStringLiteral("\u25B6"), this);
  play_->setFixedWidth(36);
  connect(play_, &QPushButton::clicked, this, [this] { Play(!playing_); });
  keysRow->addWidget(play_);
  timeLabel_ = new QLabel(this);
  timeLabel_->setMinimumWidth(170);
  keysRow->addWidget(timeLabel_);
  mode_ = new QComboBox(this);
  connect(mode_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
    // The index is -1 while Load clears the box. Those signals, and the ones raised while
    // ShowKeyControls sets the box, are passed over.
    if (!updating_ && index >= 0) SetMode(mode_->itemData(index).toInt());
  });
  keysRow->addWidget(mode_);
  addKey_ = new QPushButton(Text(IDS_ADD_KEY), this);
  connect(addKey_, &QPushButton::clicked, this, [this] { AddKey(); });
  keysRow->addWidget(addKey_);
  deleteKey_ = new QPushButton(Text(IDS_DELETE_KEY), this);
  connect(deleteKey_, &QPushButton::clicked, this, [this] { DeleteKey(selected_); });
  keysRow->addWidget(deleteKey_);
  arrival_ = new QComboBox(this);
  arrival_->addItem(Text(IDS_ARRIVE_SMOOTH));
  arrival_->addItem(Text(IDS_ARRIVE_LINEAR));
  connect(arrival_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
    // Index 1 is linear and index 0 is smooth, in the order the items were added.
    if (!updating_) SetArrival(index == 1 ? reframe::Arrival::kLinear : reframe::Arrival::kSmooth);
  });
  keysRow->addWidget(arrival_);
  hold_ = new QCheckBox(Text(IDS_HOLD_KEY), this);
  connect(hold_, &QCheckBox::toggled, this, [this](bool on) {
    if (!updating_) SetHold(on);
  });
  keysRow->addWidget(hold_);
  keysRow->addStretch(1);
  layout->addLayout(keysRow);

  timeline_ = new CKeyTimeline(this);
  timeline_->OnSeek([this](double t) {
    // Seeking stops playback first, so the play clock does not carry the time on from its old
    // starting point.
    Play(false);
    SetTime(t);
  });
  timeline_->OnMarkClicked([this](int k) { SelectKey(k); });
  timeline_->OnMarkMoved([this](int k, double t) { MoveKey(k, t); });
  timeline_->OnDeleteMark([this](int k) { DeleteKey(k); });
  layout->addWidget(timeline_);

  auto* exportRow = new QHBoxLayout;
  exportRow->addWidget(new QLabel(Text(IDS_OUTPUT_SIZE), this));
  size_ = new QComboBox(this);
  for (const ReframeOutputSize& s : ReframeOutputSizes())
    size_->addItem(s.label ? QString::fromLatin1(s.label) : Text(IDS_CUSTOM_SIZE));
  connect(size_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
    if (updating_ || index < 0) return;
    const ReframeOutputSize& s = ReframeOutputSizes()[static_cast<size_t>(index)];
    // customSize_ keeps the custom entry chosen even when the typed size equals a preset. Picking
    // a preset applies it at once; picking custom only shows the width and height boxes, and the
    // size then changes when they are edited.
    customSize_ = s.width <= 0;
    if (s.width > 0) SetOutputSize(s.width, s.height);
    else ShowKeyControls();
  });
  exportRow->addWidget(size_);
  for (QSpinBox** box : {&width_, &height_}) {
    *box = new QSpinBox(this);
    (*box)->setRange(16, 8192);
    (*box)->setSingleStep(2);
    connect(*box, &QSpinBox::editingFinished, this, [this] {
      if (!updating_) SetOutputSize(width_->value(), height_->value());
    });
    exportRow->addWidget(*box);
  }
  for (QDoubleSpinBox** box : {&start_, &end_}) {
    *box = new QDoubleSpinBox(this);
    (*box)->setDecimals(2);
    (*box)->setSuffix(QStringLiteral(" s"));
    // The range is applied only when editing ends, not on every digit typed.
    connect(*box, &QDoubleSpinBox::editingFinished, this, [this] {
      if (!updating_) SetRange(start_->value(), end_->value());
    });
  }
  exportRow->addWidget(new QLabel(Text(IDS_RANGE_START), this));
  exportRow->addWidget(start_);
  exportRow->addWidget(new QLabel(Text(IDS_RANGE_END), this));
  exportRow->addWidget(end_);
  exportRow->addStretch(1);
  export_ = new QPushButton(Text(IDS_EXPORT), this);
  connect(export_, &QPushButton::clicked, this, [this] { StartExport(); });
  exportRow->addWidget(export_);
  stop_ = new QPushButton(Text(IDS_STOP), this);
  connect(stop_, &QPushButton::clicked, this, [this] { StopExport(); });
  exportRow->addWidget(stop_);
  layout->addLayout(exportRow);

  auto* progressRow = new QHBoxLayout;
  bar_ = new QProgressBar(this);
  // The bar counts tenths of a percent, so RefreshProgress multiplies the percent by 10.
  bar_->setRange(0, 1000);
  bar_->setTextVisible(false);
  progressRow->addWidget(bar_, 1);
  status_ = new QLabel(this);
  status_->setMinimumWidth(320);
  progressRow->addWidget(status_);
  layout->addLayout(progressRow);

  playTimer_ = new QTimer(this);
  connect(playTimer_, &QTimer::timeout, this, [this] { OnPlayTick(); });
  // K and Space reach the window whichever control has the focus (a list box would
  // otherwise take a letter as a search).
  auto* addKeyShortcut = new QShortcut(QKeySequence(Qt::Key_K), this);
  connect(addKeyShortcut, &QShortcut::activated, this, [this] { AddKey(); });
  auto* playShortcut = new QShortcut(QKeySequence(Qt::Key_Space), this);
  connect(playShortcut, &QShortcut::activated, this, [this] { Play(!playing_); });
  progressTimer_ = new QTimer(this);
  progressTimer_->setInterval(500);
  connect(progressTimer_, &QTimer::timeout, this, [this] { RefreshProgress(); });
  ShowKeyControls();
}

std::string CReframeDlg::Load(const std::string& path, double seconds, const reframe::KeyView& view) {
  // Loading is refused during an export, and the reason is returned as the error text.
  if (Exporting()) return "an export is running";
  Play(false);
  source_ = path;
  keys_.clear();
  selected_ = -1;
  // A start and end of zero mean that no range is set: RangeStart and RangeEnd then fall back to
  // the keys or to the whole length.
  rangeStart_ = rangeEnd_ = 0;
  // The stored keys and output size of this file, when it was reframed before.
  reframe::KeysFile stored;
  std::string error;
  const std::string keysPath = KeysPath();
  struct stat st {};
  // A missing keys file is the common case and is not reported; only a file that exists but cannot
  // be read is logged and passed over.
  if (!keysPath.empty() && ::stat(keysPath.c_str(), &st) == 0) {
    if (reframe::ReadKeysFile(keysPath, &stored, &error) == reframe::KeysFileResult::kOk) {
      keys_ = stored.keys;
      // Without a stored width, the output size of the previous file stays in use.
      if (stored.width > 0) outputWidth_ = stored.width, outputHeight_ = stored.height;
    } else {
      KV_LOG_WARNING(kLog, "the stored keys of %s were passed over: %s", path.c_str(), error.c_str());
    }
  }
  // The preview has the output's shape, scaled to fit 640x360. For 1080x1920 the scale is
  // min(0.593, 0.1875) = 0.1875, giving a 202x360 preview once Even rounds 202.5 and 360.
  const double scale = std::min(static_cast<double>(kPreviewBoxWidth) / outputWidth_,
                                static_cast<double>(kPreviewBoxHeight) / outputHeight_);
  error = preview_.Open(path, Even(outputWidth_ * scale), Even(outputHeight_ * scale));
  // A file that cannot be opened leaves the dialog with no source, so every control and action
  // that checks source_ is off.
  if (!error.empty()) {
    source_.clear();
    keys_.clear();
    return error;
  }
  const ProbeResult& probe = preview_.Probe();
  const int w = preview_.SourceWidth(), h = preview_.SourceHeight();
  // Keys in a mode this file cannot show are dropped, as a file from elsewhere may hold.
  keys_.erase(std::remove_if(keys_.begin(), keys_.end(),
                             [&](const reframe::KeyView& k) { return !ViewModeSupported(probe.layout, w, h, k.mode); }),
              keys_.end());
  fps_ = preview_.FrameRate();
  duration_ = preview_.Photo() ? kPhotoSeconds : preview_.Duration();
  // A photo's timeline reaches at least 2 s past its last key, so that key can still be seen and
  // moved.
  if (preview_.Photo() && !keys_.empty()) duration_ = std::max(duration_, keys_.back().time + 2);
  updating_ = true;
  mode_->clear();
  for (int m = 0; m <= kView2D; ++m)
    if (ViewModeSupported(probe.layout, w, h, m)) mode_->addItem(QString::fromLatin1(ViewModeName(m)), m);
  updating_ = false;
  view_ = Tidy(view);
  // A view in a mode this file cannot show is replaced by one built from the preview's start mode.
  if (!ViewModeSupported(probe.layout, w, h, view_.mode)) view_ = reframe::KeyView{0, preview_.StartMode()};
  timeline_->SetDuration(duration_);
  setWindowTitle(Text(IDS_REFRAME_TITLE) + QStringLiteral(" - ") +
                 QString::fromStdString(path.substr(path.find_last_of('/') + 1)));
  // The time is kept one frame short of the end: at 25 fps and a length of 10 s, the latest time
  // is 9.96 s.
  time_ = std::clamp(seconds, 0.0, std::max(0.0, duration_ - 1.0 / fps_));
  // With keys, the view shown is the path's view at that time, not the view passed in.
  if (!keys_.empty()) FollowPath();
  KeysChanged();
  Redraw();
  return std::string();
}

QWidget* CReframeDlg::Picture() const { return picture_; }
QWidget* CReframeDlg::AddKeyButton() const { return addKey_; }

std::string CReframeDlg::KeysPath() const { return source_.empty() ? std::string() : reframe::StoredKeysPath(source_); }

void CReframeDlg::SetTime(double seconds) {
  if (source_.empty()) return;
  time_ = std::clamp(seconds, 0.0, std::max(0.0, duration_ - 1.0 / fps_));
  FollowPath();
  ShowKeyControls();
  Redraw();
}

void CReframeDlg::FollowPath() {
  if (keys_.empty()) return;
  // With keys, the view always comes from the path at the current time, so a view dragged between
  // keys lasts only until the time moves.
  view_ = reframe::ViewAt(keys_, time_);
}

void CReframeDlg::SetView(const reframe::KeyView& view) {
  view_ = Tidy(view);
  // The selected key follows while the time is at it.
  if (selected_ >= 0 && std::abs(keys_[static_cast<size_t>(selected_)].time - time_) < 0.5 / fps_) {
    reframe::KeyView& key = keys_[static_cast<size_t>(selected_)];
    const double t = key.time;
    const reframe::Arrival arrival = key.arrival;
    const bool hold = key.hold;
    key = view_;
    key.time = t, key.arrival = arrival, key.hold = hold;
    // Only the file is rewritten here, since the key's time and so its timeline mark are
    // unchanged.
    SaveKeys();
  }
  Redraw();
}

void CReframeDlg::SetMode(int mode) {
  if (mode == view_.mode) return;
  reframe::KeyView v = view_;
  v.mode = mode;
  // A new mode starts from a level view with a 90-degree field.
  v.yaw = v.pitch = v.roll = 0;
  v.fov = 90;
  SetView(v);
  ShowKeyControls();
}

void CReframeDlg::AddKey() {
  if (source_.empty()) return;
  reframe::KeyView key = view_;
  key.time = time_;
  // A key at this time already is replaced by the view.
  auto at = std::find_if(keys_.begin(), keys_.end(),
                         [&](const reframe::KeyView& k) { return std::abs(k.time - time_) < kKeySpacing; });
  if (at != keys_.end()) {
    key.arrival = at->arrival, key.hold = at->hold, key.time = at->time;
    *at = key;
    selected_ = static_cast<int>(at - keys_.begin());
  } else {
    // upper_bound finds the first key later than the current time, which keeps the keys sorted by
    // time.
    auto after = std::upper_bound(keys_.begin(), keys_.end(), time_,
                                  [](double t, const reframe::KeyView& k) { return t < k.time; });
    // The insert may move the keys: the new key's place is taken from its result alone.
    const auto inserted = keys_.insert(after, key);
    selected_ = static_cast<int>(inserted - keys_.begin());
  }
  // For a photo the timeline grows to stay at least 2 s past the last key.
  if (preview_.Photo()) duration_ = std::max(duration_, keys_.back().time + 2), timeline_->SetDuration(duration_);
  KeysChanged();
}

void CReframeDlg::DeleteKey(int k) {
  if (k < 0 || k >= static_cast<int>(keys_.size())) return;
  // Deleting clears the selection rather than moving it to a neighbour.
  keys_.erase(keys_.begin() + k);
  selected_ = -1;
  KeysChanged();
}

void CReframeDlg::SelectKey(int k) {
  if (k < 0 || k >= static_cast<int>(keys_.size())) return;
  Play(false);
  selected_ = k;
  // Selecting a key jumps to its time and shows its view exactly.
  time_ = keys_[static_cast<size_t>(k)].time;
  view_ = keys_[static_cast<size_t>(k)];
  KeysChanged();
  Redraw();
}

void CReframeDlg::MoveKey(int k, double seconds) {
  if (k < 0 || k >= static_cast<int>(keys_.size())) return;
  // Keys keep their order: a key goes at most to just before the next and after the one before.
  const double low = k > 0 ? keys_[static_cast<size_t>(k) - 1].time + kKeySpacing : 0.0;
  const double high = k + 1 < static_cast<int>(keys_.size()) ? keys_[static_cast<size_t>(k) + 1].time - kKeySpacing
                                                             : duration_;
  // The neighbours leave no room when they are less than 0.02 s apart; the key then stays where it
  // is.
  if (low > high) return;
  keys_[static_cast<size_t>(k)].time = std::clamp(seconds, low, high);
  selected_ = k;
  time_ = keys_[static_cast<size_t>(k)].time;
  KeysChanged();
  Redraw();
}

void CReframeDlg::SetArrival(reframe::Arrival arrival) {
  // Arrival and hold apply to the selected key only; with no key selected, nothing changes.
  if (selected_ < 0) return;
  keys_[static_cast<size_t>(selected_)].arrival = arrival;
  KeysChanged();
}

void CReframeDlg::SetHold(bool hold) {
  if (selected_ < 0) return;
  keys_[static_cast<size_t>(selected_)].hold = hold;
  KeysChanged();
}

std::vector<double> CReframeDlg::KeyTimes() const {
  std::vector<double> times;
  for (const reframe::KeyView& k : keys_) times.push_back(k.time);
  return times;
}

void CReframeDlg::KeysChanged() {
  // Every key edit ends here, so the timeline marks, the keys file and the controls are brought up
  // to date together.
  timeline_->SetKeys(KeyTimes(), selected_);
  SaveKeys();
  ShowKeyControls();
}

void CReframeDlg::SaveKeys() {
  const std::string path = KeysPath();
  if (path.empty()) return;
  // No keys: nothing to come back to.
  if (keys_.empty()) {
    // The result of remove is not checked, so it does not matter when there is no stored file to
    // remove.
    std::remove(path.c_str());
    return;
  }
  reframe::KeysFile file;
  file.keys = keys_;
  file.width = outputWidth_;
  file.height = outputHeight_;
  std::string error;
  if (reframe::WriteKeysFile(path, file, &error) != reframe::KeysFileResult::kOk)
    KV_LOG_WARNING(kLog, "the keys could not be kept: %s", error.c_str());
}

void CReframeDlg::ShowKeyControls() {
  // Holds off the change handlers while the controls are set from the fields below.
  updating_ = true;
  const int modeIndex = mode_->findData(view_.mode);
  if (modeIndex >= 0) mode_->setCurrentIndex(modeIndex);
  const bool haveKey = selected_ >= 0 && selected_ < static_cast<int>(keys_.size());
  deleteKey_->setEnabled(haveKey);
  arrival_->setEnabled(haveKey);
  hold_->setEnabled(haveKey);
  if (haveKey) {
    arrival_->setCurrentIndex(keys_[static_cast<size_t>(selected_)].arrival == reframe::Arrival::kLinear ? 1 : 0);
    hold_->setChecked(keys_[static_cast<size_t>(selected_)].hold);
  }
  const int customIndex = static_cast<int>(ReframeOutputSizes().size()) - 1;
  int preset = customIndex;
  // The size box shows the preset that matches the size, or the custom entry when none matches or
  // custom was chosen. The width and height boxes are visible only for custom.
  for (int i = 0; i < customIndex && !customSize_; ++i)
    if (ReframeOutputSizes()[static_cast<size_t>(i)].width == outputWidth_ &&
        ReframeOutputSizes()[static_cast<size_t>(i)].height == outputHeight_)
      preset = i;
  size_->setCurrentIndex(preset);
  width_->setValue(outputWidth_);
  height_->setValue(outputHeight_);
  const bool custom = preset == customIndex;
  width_->setVisible(custom);
  height_->setVisible(custom);
  // During an export the size, range and export controls are off. Without a source they are off as
  // well, and Stop is on only while an export runs.
  const bool busy = Exporting();
  for (QWidget* w : {static_cast<QWidget*>(size_), static_cast<QWidget*>(width_), static_cast<QWidget*>(height_),
                     static_cast<QWidget*>(start_), static_cast<QWidget*>(end_), static_cast<QWidget*>(export_)})
    w->setEnabled(!busy && !source_.empty());
  stop_->setEnabled(busy);
  addKey_->setEnabled(!source_.empty());
  // The bounds are set before the values, so a start or end above the old bound is not cut down.
  for (QDoubleSpinBox* box : {start_, end_}) box->setRange(0, duration_);
  start_->setValue(RangeStart());
  end_->setValue(RangeEnd());
  timeline_->SetRange(RangeStart(), RangeEnd());
  timeline_->SetTime(time_);
  updating_ = false;
  ShowTimes();
}

void CReframeDlg::ShowTimes() {
  timeLabel_->setText(Clock(time_) + QStringLiteral(" / ") + Clock(duration_));
}

void CReframeDlg::SetOutputSize(int width, int height) {
  if (Exporting()) return;
  // For example, 1081x1351 becomes 1080x1350, and 5 becomes 16.
  width = std::clamp(width / 2 * 2, 16, 8192);
  height = std::clamp(height / 2 * 2, 16, 8192);
  outputWidth_ = width;
  outputHeight_ = height;
  ResizePreview();
  // The size goes into the keys file together with the keys, and only when there are keys.
  SaveKeys();
  ShowKeyControls();
  Redraw();
}

void CReframeDlg::ResizePreview() {
  if (source_.empty()) return;
  const double scale = std::min(static_cast<double>(kPreviewBoxWidth) / outputWidth_,
                                static_cast<double>(kPreviewBoxHeight) / outputHeight_);
  const std::string error = preview_.Resize(Even(outputWidth_ * scale), Even(outputHeight_ * scale));
  if (!error.empty()) status_->setText(QString::fromStdString(error));
}

void CReframeDlg::SetRange(double start, double end) {
  rangeStart_ = std::clamp(start, 0.0, duration_);
  rangeEnd_ = std::clamp(end, 0.0, duration_);
  ShowKeyControls();
}

double CReframeDlg::RangeStart() const {
  // A range counts as set only when its end is after its start. Otherwise it runs from the first
  // to the last key when there are at least two keys, else over the whole length.
  if (rangeEnd_ > rangeStart_) return rangeStart_;
  return keys_.size() >= 2 ? keys_.front().time : 0.0;
}

double CReframeDlg::RangeEnd() const {
  if (rangeEnd_ > rangeStart_) return rangeEnd_;
  return keys_.size() >= 2 ? keys_.back().time : duration_;
}

void CReframeDlg::Redraw() {
  if (source_.empty() || !preview_.IsOpen()) return;
  const std::string error = preview_.Draw(time_, view_, &pixels_);
  if (!error.empty()) {
    status_->setText(QString::fromStdString(error));
    return;
  }
  // copy() gives the image its own pixels, because a QImage built on pixels_ only wraps that
  // buffer, which the next Draw overwrites.
  image_ = QImage(pixels_.data(), preview_.Width(), preview_.Height(), QImage::Format_RGB32).copy();
  picture_->setPixmap(QPixmap::fromImage(image_));
  ShowTimes();
  timeline_->SetTime(time_);
}

void CReframeDlg::Play(bool play) {
  if (play == playing_ || (play && source_.empty())) return;
  playing_ = play;
  play_->setText(play ? QStringLiteral("\u275A\u275A") : QStringLiteral("\u25B6"));
  if (play) {
    // From the range start when at its end.
    if (time_ >= RangeEnd() - 0.5 / fps_) time_ = RangeStart();
    playStartedMs_ = QDateTime::currentMSecsSinceEpoch();
    playStartedAt_ = time_;
    // The selection is dropped, so the timeline shows no selected mark and SetView edits no key
    // while the time runs.
    selected_ = -1;
    timeline_->SetKeys(KeyTimes(), -1);
    // One tick per frame, but never less than 15 ms apart; 25 fps gives 40 ms.
    playTimer_->start(static_cast<int>(std::max(15.0, 1000.0 / fps_)));
  } else {
    playTimer_->stop();
  }
  ShowKeyControls();
}

void CReframeDlg::OnPlayTick() {
  // The clock decides the time, so a slow drawing skips pictures rather than slowing down.
  const double t = playStartedAt_ + (QDateTime::currentMSecsSinceEpoch() - playStartedMs_) / 1000.0;
  // At the range end, playback stops exactly at the end, and SetTime brings the controls and the
  // picture up to date.
  if (t >= RangeEnd()) {
    time_ = RangeEnd();
    Play(false);
    SetTime(time_);
    return;
  }
  time_ = t;
  FollowPath();
  Redraw();
}

bool CReframeDlg::eventFilter(QObject* watched, QEvent* event) {
  // Only the picture's events with a source loaded are handled here; all others go to QDialog.
  if (watched != picture_ || source_.empty()) return QDialog::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() != Qt::LeftButton) break;
      Play(false);
      dragging_ = true;
      lastDrag_ = e->position().toPoint();
      return true;
    }
    case QEvent::MouseMove: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (!dragging_) break;
      const QPoint at = e->position().toPoint();
      const QPoint d = at - lastDrag_;
      lastDrag_ = at;
      reframe::KeyView v = view_;
      if (e->modifiers() & Qt::ShiftModifier) {
        // With Shift, a horizontal drag turns the roll by 0.3 degrees per pixel.
        v.roll += 0.3f * d.x();
      } else {
        // As the player turns it: 60 degrees per half diagonal of the picture dragged.
        const double half = 0.5 * std::hypot(preview_.Width(), preview_.Height());
        // For a 640x360 preview the half diagonal is about 367 px, so a 100 px drag turns the yaw
        // by about 16.3 degrees.
        v.yaw += static_cast<float>(d.x() * 60 / half);
        v.pitch += static_cast<float>(d.y() * 60 / half);
      }
      SetView(v);
      return true;
    }
    case QEvent::MouseButtonRelease:
      // Any button release ends a drag.
      dragging_ = false;
      return true;
    case QEvent::Wheel: {
      auto* e = static_cast<QWheelEvent*>(event);
      reframe::KeyView v = view_;
      // Each wheel step up narrows the field by 5 degrees; any other step widens it. Tidy keeps
      // the field within 10 to 170 degrees.
      v.fov += e->angleDelta().y() > 0 ? -5.0f : 5.0f;
      SetView(v);
      return true;
    }
    default:
      break;
  }
  return QDialog::eventFilter(watched, event);
}

bool CReframeDlg::Exporting() const { return worker_ && worker_->Busy(); }

bool CReframeDlg::StartExport() {
  if (source_.empty() || Exporting()) return false;
  Play(false);
  reframe::ExportRequest request;
  request.input = source_;
  request.path = keys_;
  if (keys_.empty()) {
    // Without keys the view on screen is the whole clip's.
    reframe::KeyView still = view_;
    still.time = 0;
    request.path.push_back(still);
  }
  request.width = outputWidth_;
  request.height = outputHeight_;
  request.start = RangeStart();
  request.length = RangeEnd() - RangeStart();
  // An empty range is refused before any output path is chosen or anything is written.
  if (request.length <= 0) {
    ShowMessageBox(Handle(), LoadString(IDS_REFRAME_FAILED) + "\n" + "the range is empty", "", MB_OK);
    return false;
  }
  const std::string folder = convert::LoadOutputFolder();
  if (folder.empty()) {
    ShowMessageBoxById(Handle(), IDS_OUTPUT_PATH_MISSING, 0, MB_OK);
    return false;
  }
  // output_ is kept so that ExportEnded can name the saved file or remove the unfinished one.
  output_ = convert::ConverterOutputPath(folder, source_, false, convert::PathIsTaken);
  request.output = output_;
  // Progress, stats, error and job are reset before the worker starts, because the job writes them
  // from the worker thread.
  progress_.store(0);
  stats_ = reframe::ExportStats{};
  error_.clear();
  job_.Reset();
  timeLeft_.Start(static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch()));
  const bool started = worker_->Start(
      [this, request] {
        return static_cast<int>(job_.Run(
            request, [this](double percent) { progress_.store(percent); }, &stats_, &error_));
      },
      [handle = Handle()](int result) { PostMessage(handle, WM_JOB_ENDED, 0, result); });
  if (!started) return false;
  KV_LOG_INFO(kLog, "exporting %s to %s (%dx%d, %.3f s from %.3f s)", source_.c_str(), output_.c_str(), outputWidth_,
              outputHeight_, request.length, request.start);
  progressTimer_->start();
  RefreshProgress();
  ShowKeyControls();
  return true;
}

void CReframeDlg::StopExport() {
  // Stop only asks the job to end; the end still arrives as WM_JOB_ENDED, with the stopped result.
  if (Exporting()) job_.Stop();
}

void CReframeDlg::RefreshProgress() {
  const double percent = progress_.load();
  bar_->setValue(static_cast<int>(std::lround(percent * 10)));
  const std::int64_t left =
      timeLeft_.Refresh(static_cast<float>(percent), static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch()));
  status_->setText(QString::fromStdString(convert::ProgressText(LoadString(IDS_EXPORTING), static_cast<float>(percent)) +
                                          "  " + convert::TimeLeftText(LoadString(IDS_TIME_LEFT), left)));
}

void CReframeDlg::ExportEnded(int result) {
  progressTimer_->stop();
  result_ = static_cast<reframe::ExportResult>(result);
  ShowKeyControls();
  if (result_ == reframe::ExportResult::kOk) {
    bar_->setValue(1000);
    status_->setText(QString::fromStdString(output_));
    std::string text = LoadString(IDS_REFRAME_SAVED);
    // The first %1 in the saved text is replaced by the output path.
    const size_t at = text.find("%1");
    if (at != std::string::npos) text.replace(at, 2, output_);
    if (ShowMessageBox(Handle(), text, "", MB_OKCANCEL) == IDOK && openFolder_) {
      // The folder is the output path up to and including its last slash.
      const std::string folder = output_.substr(0, output_.find_last_of('/') + 1);
      if (!openFolder_(folder)) ShowMessageBox(Handle(), LoadString(IDS_NO_FILE_MANAGER) + "\n" + folder, "", MB_OK);
    }
    return;
  }
  // A stopped or failed export leaves no partial file behind.
  std::remove(output_.c_str());
  bar_->setValue(0);
  // A stopped export clears the status and shows no box.
  if (result_ == reframe::ExportResult::kStopped) {
    status_->clear();
    return;
  }
  status_->setText(QString::fromStdString(error_));
  ShowMessageBox(Handle(), LoadString(IDS_REFRAME_FAILED) + "\n" + error_, "", MB_OK);
}

LRESULT CReframeDlg::OnMessage(unsigned msg, WPARAM, LPARAM lParam) {
  // Any other message returns 0 as not handled.
  if (msg != WM_JOB_ENDED) return 0;
  ExportEnded(static_cast<int>(lParam));
  return 1;
}

void CReframeDlg::closeEvent(QCloseEvent* event) {
  // Closing stops only playback; an export keeps running until the destructor stops it.
  Play(false);
  QDialog::closeEvent(event);
}

}  // namespace kv
