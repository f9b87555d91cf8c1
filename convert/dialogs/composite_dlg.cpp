/*
 * A dialog for converting one input, a video or a photo, into a stitched output file. An input is
 * probed and checked before it is taken, then shown in the preview, where the user picks a time
 * range, a front and level, a rotation, a quality and a codec. Start stitches a photo at once on
 * this thread; for a video it builds a transcode request and runs a transcode::Job on the
 * JobWorker's thread. That job stores its progress in an atomic that a one-second timer shows, and
 * its end comes back as a posted WM_JOB_ENDED handled by OnJobEnded. Stop, closing and destruction
 * share the cancelRequested_ and quit_ flags, and a cancelled job's output is deleted.
 */
#include "convert/dialogs/composite_dlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "calib/calib_codes.h"
#include "calib/stitch_photo_file.h"
#include "convert/core/convert_args.h"
#include "convert/core/converter_check.h"
#include "convert/dialogs/job_worker.h"
#include "convert/dialogs/multi_composite_dlg.h"
#include "convert/dialogs/output_folder.h"
#include "convert/core/output_naming.h"
#include "convert/dialogs/transcode_preview_dlg.h"
#include "convert/dialogs/window_placement.h"
#include "engine/transcode/media_input.h"
#include "engine/transcode/transcode_job.h"
#include "platform/core/clock.h"
#include "platform/strings/file_problem.h"
#include "platform/log/log.h"
#include "platform/core/message_box.h"
#include "platform/strings/strings.h"
#include "platform/core/window_messages.h"
#include "playback/probe/media_probe.h"
#include "ui/range_slider.h"
#include "ui/upload_dlg.h"

namespace kv {
namespace {

constexpr char kLog[] = "converter";
constexpr unsigned kTimerDisplay = 2;  // the one-second progress display
// The dialog's size in pixels: BuildControls places every control at fixed coordinates inside it,
// and the bottom row of buttons ends at 656 + 32 = 688.
constexpr int kWidth = 660, kHeight = 698;
// Photos are stitched at this level of the quality list (JPEG quality 99): the list is
// a video's setting and is not shown for a photo.
constexpr int kPhotoQuality = 1;

const char kOpenFilter[] = "Files (*.mp4 *.mov *.jpg *.MP4 *.MOV *.JPG)";

// Every visible text goes through this lookup by string id, so Retranslate can set them all again.
QString Text(int id) { return QString::fromStdString(LoadString(id)); }

// The turns chosen in this session, per input file: the same file taken again (or
// the Converter opened again) comes back with the front and level it had.
std::map<std::string, StitchTurn>& ChosenTurns() {
  // A function-local static: it is made on first use and lasts for the whole program, so it
  // outlives any one dialog. Its key is the path exactly as it was given, so the same file reached
  // through another path string has a separate entry.
  static std::map<std::string, StitchTurn> turns;
  return turns;
}

// The player's models count a view's yaw from the east (the middle of the second
// quarter of the picture); the stitch counts its yaw from the picture's middle.
constexpr double kViewYawOfTheFront = -90;

// An angle shown to a tenth of a degree, without a trailing ".0".
QString Degrees(double v) {
  // Rounds to a tenth, then drops a trailing ".0": 12.34 gives "12.3" and 45.0 gives "45". A small
  // negative such as -0.04 rounds to "-0.0", loses its ".0", and the "-0" that remains is shown as
  // "0".
  QString s = QString::number(std::round(v * 10) / 10, 'f', 1);
  if (s.endsWith(QStringLiteral(".0"))) s.chop(2);
  return s == QStringLiteral("-0") ? QStringLiteral("0") : s;
}

std::string FileNameOf(const std::string& path) {
  // Everything after the last '/', or the whole string when it has none; a path ending in '/'
  // gives an empty name.
  const std::size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

// The timer callback reacts to the display timer's id alone; no other id does anything.
CCompositeDlg::CCompositeDlg(QWidget* parent, const EngineLibraryNames& engineLibraries)
    : QDialog(parent), timers_([this](unsigned id) {
        if (id == kTimerDisplay) RefreshProgress();
      }) {
  // A dialog window: the window manager keeps it above the main window (its parent).
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
  setAcceptDrops(true);
  // Returns whether some program opened the folder. OpenFolder calls it and shows a message when
  // it returns false.
  openFolder_ = [](const std::string& folder) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
  };
  // The preview is made before BuildControls, which sets its geometry. Any change of its selection
  // resets the progress and recomputes the output name, and a file dropped on it goes through
  // SetInput's checks.
  preview_ = new CTranscodePreviewDlg(this, engineLibraries);
  preview_->OnSelectionChanged([this] {
    ResetProgress();
    UpdateOutputName();
  });
  preview_->OnFileDropped([this](const std::string& path) { SetInput(path); });
  // The controls must exist before Retranslate sets their texts. Retranslate also fills the
  // quality list and selects its middle entry.
  BuildControls();
  Retranslate();

  // The saved output folder is loaded here; SetOutputFolder and closeEvent save it.
  outputFolder_ = convert::LoadOutputFolder();
  outputPathText_->setText(QString::fromStdString(outputFolder_));

  worker_ = std::make_unique<convert::JobWorker>();

  resize(kWidth, kHeight);
  // Centred on the parent's top-level window, and only when there is a parent.
  if (parent) CentreOn(this, parent->window());
  // The upload dialog is made once and starts hidden; ToggleUpload shows and hides it.
  upload_ = new CUploadDlg(this);
  upload_->hide();
  ResetProgress();
  // There is no input yet, so this leaves Start disabled.
  SetBusyLook(false, false);
}

CCompositeDlg::~CCompositeDlg() {
  CloseMessages();
  // A running job is told to stop. quit_ makes OnJobEnded close the dialog if its message is ever
  // handled.
  if (worker_ && worker_->Busy()) {
    quit_.store(true);
    cancelRequested_.store(true);
    if (job_) job_->Stop();
  }
  worker_.reset();  // waits for the job to return
  // Only OnJobEnded clears running_. A job whose end message was never handled still counts as
  // running here, so its cancelled output is removed.
  if (running_ && cancelRequested_.load()) RemovePartialOutput();
}

void CCompositeDlg::BuildControls() {
  auto button = [this](Control c, const QRect& r, std::function<void()> action) {
    auto* b = new QPushButton(this);
    b->setGeometry(r);
    // In a QDialog a focused push button would otherwise become the default one and take the Enter
    // key.
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [action] { action(); });
    buttons_[c] = b;
  };
  auto label = [this](const QRect& r) {
    auto* l = new QLabel(this);
    l->setGeometry(r);
    return l;
  };
  button(kOpen, QRect(10, 8, 90, 28), [this] { ChooseInput(); });
  inputLabel_ = label(QRect(110, 8, 540, 28));
  inputLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  preview_->setGeometry(10, 42, 640, 356);

  rotationLabel_ = label(QRect(10, 406, 230, 24));
  // Each of the four buttons captures its own angle from kRotations. SetRotation also checks
  // exactly the button that matches, so a call from code keeps the buttons in step.
  for (int i = 0; i < 4; ++i) {
    auto* r = new QRadioButton(QString::number(kRotations[i]) + QChar(0x00B0), this);
    r->setGeometry(250 + i * 70, 406, 66, 24);
    const int degrees = kRotations[i];
    connect(r, &QRadioButton::clicked, this, [this, degrees] { SetRotation(degrees); });
    rotationButtons_[i] = r;
  }
  rotationButtons_[0]->setChecked(true);
  // The front and level: buttons that take the preview's view, the roll as a number.
  turnLabel_ = label(QRect(10, 436, 230, 24));
  // Like button, but it returns the button instead of storing it in buttons_. These buttons
  // therefore stay out of Retranslate's table and get their texts and enabling one by one.
  auto small = [this](const QRect& r, std::function<void()> action) {
    auto* b = new QPushButton(this);
    b->setGeometry(r);
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [action] { action(); });
    return b;
  };
  frontButton_ = small(QRect(250, 434, 104, 28), [this] { SetFrontFromView(); });
  levelButton_ = small(QRect(360, 434, 70, 28), [this] { LevelFromView(); });
  rollLabel_ = label(QRect(440, 436, 44, 24));
  roll_ = new QDoubleSpinBox(this);
  roll_->setGeometry(486, 436, 82, 24);
  roll_->setRange(-180, 180);
  roll_->setDecimals(1);
  roll_->setSingleStep(0.5);
  roll_->setSuffix(QStringLiteral("°"));
  // Keyboard tracking is off, so valueChanged fires only when editing ends, not on each key; a
  // half-typed number never becomes the turn.
  roll_->setKeyboardTracking(false);
  connect(roll_, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this](double v) {
    // The comparison ignores a value equal to the roll already held. TakeTurn also blocks this
    // box's signals while it writes the value.
    if (v != turn_.roll) SetRoll(v);
  });
  resetTurnButton_ = small(QRect(574, 434, 76, 28), [this] { ResetTurn(); });
  turnText_ = label(QRect(250, 464, 400, 22));
  matchLenses_ = new QCheckBox(this);
  matchLenses_->setGeometry(10, 490, 640, 24);
  matchLenses_->setChecked(true);

  qualityLabel_ = label(QRect(10, 520, 230, 24));
  quality_ = new QComboBox(this);
  quality_->setGeometry(250, 520, 130, 24);
  codecLabel_ = label(QRect(396, 520, 90, 24));
  codec_ = new QComboBox(this);
  codec_->setGeometry(490, 520, 100, 24);
  // Index 0 is H.264 and index 1 is HEVC; SetCodec and Codec depend on this order.
  codec_->addItems({QStringLiteral("H.264"), QStringLiteral("HEVC")});
  connect(codec_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { UpdateCodecNote(); });
  codecNote_ = label(QRect(10, 548, 640, 22));
  // Hidden until UpdateCodecNote finds a wide H.264 video.
  codecNote_->hide();

  outputPathLabel_ = label(QRect(10, 576, 110, 24));
  outputPathText_ = new QLineEdit(this);
  outputPathText_->setGeometry(120, 576, 430, 24);
  // Read-only: the folder changes only through Browse and SetOutputFolder, which also save it.
  outputPathText_->setReadOnly(true);
  button(kBrowse, QRect(560, 575, 90, 26), [this] { Browse(); });
  outputNameLabel_ = label(QRect(10, 608, 110, 24));
  outputNameText_ = label(QRect(120, 608, 430, 24));
  outputNameText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  button(kOpenDir, QRect(560, 607, 90, 26), [this] { OpenOutputFolder(); });

  progressLabel_ = label(QRect(10, 630, 200, 24));
  timeLeftLabel_ = label(QRect(220, 630, 200, 24));
  statusLabel_ = label(QRect(430, 630, 220, 24));

  button(kStart, QRect(10, 656, 100, 32), [this] { Start(); });
  button(kStop, QRect(120, 656, 100, 32), [this] { Stop(); });
  button(kMerge, QRect(230, 656, 100, 32), [this] { OpenMerger(); });
  button(kUpload, QRect(530, 656, 120, 32), [this] { ToggleUpload(); });
}

void CCompositeDlg::Retranslate() {
  setWindowTitle(Text(IDS_TIP_CONVERTER));
  const std::pair<Control, int> texts[] = {{kOpen, IDS_OPEN},       {kStart, IDS_START},   {kStop, IDS_STOP},
                                           {kOpenDir, IDS_OPEN_DIR}, {kBrowse, IDS_BROWSE}, {kMerge, IDS_MERGE},
                                           {kUpload, IDS_UPLOAD_TO}};
  // BuildControls creates every control named in this table, so the lookups find an existing
  // button.
  for (const auto& [control, id] : texts) buttons_[control]->setText(Text(id));
  rotationLabel_->setText(Text(IDS_SELECT_ROTATION));
  turnLabel_->setText(Text(IDS_FRONT_AND_LEVEL));
  frontButton_->setText(Text(IDS_SET_FRONT));
  frontButton_->setToolTip(Text(IDS_SET_FRONT_TIP));
  levelButton_->setText(Text(IDS_LEVEL));
  levelButton_->setToolTip(Text(IDS_LEVEL_TIP));
  rollLabel_->setText(Text(IDS_ROLL));
  resetTurnButton_->setText(Text(IDS_RESET_TURN));
  turnText_->setText(TurnText());
  matchLenses_->setText(Text(IDS_MATCH_LENSES));
  qualityLabel_->setText(Text(IDS_VIDEO_QUALITY));
  codecLabel_->setText(Text(IDS_VIDEO_CODEC));
  codecNote_->setText(Text(IDS_H264_TOO_WIDE_FOR_DEVICES));
  outputPathLabel_->setText(Text(IDS_OUTPUT_PATH));
  outputNameLabel_->setText(Text(IDS_OUTPUT_NAME));
  // The list is rebuilt, so each call to Retranslate also puts the quality back to its middle
  // entry.
  quality_->clear();
  quality_->addItems({Text(IDS_QUALITY_LOW), Text(IDS_QUALITY_MEDIUM), Text(IDS_QUALITY_HIGH)});
  quality_->setCurrentIndex(1);
}

// ---- Input and output ----

bool CCompositeDlg::SetInput(const std::string& path, bool photo) { return TakeInput(path, photo, true); }

// The same checks as SetInput, but a refusal is only logged and no message box is shown.
bool CCompositeDlg::OfferInput(const std::string& path, bool photo) { return TakeInput(path, photo, false); }

bool CCompositeDlg::TakeInput(const std::string& path, bool photoHint, bool tell) {
  // Nothing is taken while a conversion or stitch is running.
  if (Busy() || path.empty()) return false;
  const bool photo = photoHint || convert::IsPhotoPath(path);
  // Refused here, before anything changes, with the check Start makes.
  const ProbeResult probe = ProbeMediaFile(path);
  std::string refusal;
  // A probe that ran out of memory is reported first. An unreadable file is refused only when the
  // probe also found nothing showable; every other case goes through the same size and type check
  // that Start makes.
  if (probe.showable == kProbeNoMemory) {
    refusal = LoadString(IDS_OUT_OF_MEMORY);
  } else if (probe.showable != kProbeShowable && probe.refusal == kRefusalUnreadable) {
    refusal = CannotReadMessage(path, probe.problem);
  } else {
    const convert::InputCheck check = convert::CheckConverterInput(path, photo, probe.width, probe.height);
    if (!check.passes) refusal = LoadString(check.messageId);
  }
  if (!refusal.empty()) {
    KV_LOG_INFO(kLog, "%s is not taken: %s", path.c_str(), refusal.c_str());
    if (tell) ShowMessageBox(Handle(), refusal, "", MB_OK);
    return false;
  }
  inputPath_ = path;
  photo_ = photo;
  inputWidth_ = probe.width;
  cameraType_ = probe.cameraType;
  inputHeight_ = probe.height;
  // The duration is reset for each input. For a video it comes from opening the file (microseconds
  // / 1000). It stays 0 when the file does not open, and Start then uses the preview's duration or
  // this 0.
  inputDurationMs_ = 0;
  if (!photo_) {
    transcode::MediaInput media;
    if (media.Open(path) == transcode::TranscodeResult::kOk) inputDurationMs_ = media.DurationUs() / 1000;
  }
  QString info = QString::fromStdString(FileNameOf(path));
  // The size is shown only when the probe gave both sides.
  if (inputWidth_ > 0 && inputHeight_ > 0)
    info += QStringLiteral("   (%1 x %2)").arg(inputWidth_).arg(inputHeight_);
  inputLabel_->setText(info);
  inputLabel_->setToolTip(QString::fromStdString(path));
  statusLabel_->clear();
  // The quality and codec lists are a video's; a photo shows none.
  for (QWidget* w : std::initializer_list<QWidget*>{qualityLabel_, quality_, codecLabel_, codec_}) w->setVisible(!photo_);
  // Each new input resets the codec to the default for its width; an earlier choice is not kept.
  SetCodec(convert::DefaultCodec(inputWidth_));
  preview_->Load(path, photo_);
  const auto chosen = ChosenTurns().find(path);
  // The turn remembered for this path, or no turn. The preview is not aimed, because it has just
  // loaded.
  TakeTurn(chosen == ChosenTurns().end() ? StitchTurn() : chosen->second, false);
  ResetProgress();
  UpdateOutputName();
  // Now that there is an input, this enables Start.
  SetBusyLook(false, false);
  return true;
}

void CCompositeDlg::ChooseInput() {
  // Paused, not stopped: a refused choice leaves the input and its picture as they were.
  preview_->PausePreview();
  const QString file =
      QFileDialog::getOpenFileName(this, QString(), QFileInfo(QString::fromStdString(inputPath_)).absolutePath(),
                                   QString::fromLatin1(kOpenFilter));
  // A cancelled file dialog returns an empty name and changes nothing.
  if (!file.isEmpty()) SetInput(file.toStdString());
}

std::string CCompositeDlg::NextOutputPath() const {
  if (inputPath_.empty()) return std::string();
  // PathIsTaken is the test for names in use; RemovePartialOutput relies on the name being free at
  // Start.
  return convert::ConverterOutputPath(outputFolder_, inputPath_, photo_, convert::PathIsTaken);
}

void CCompositeDlg::UpdateOutputName() {
  outputNameText_->setText(QString::fromStdString(FileNameOf(NextOutputPath())));
}

void CCompositeDlg::SetOutputFolder(const std::string& folder) {
  // An empty folder is ignored; any other folder gets a trailing separator before it is shown and
  // saved.
  if (folder.empty()) return;
  outputFolder_ = convert::WithSeparator(folder);
  outputPathText_->setText(QString::fromStdString(outputFolder_));
  // Kept at once, so that the Merger opened from here writes there too.
  convert::SaveOutputFolder(outputFolder_);
  UpdateOutputName();
}

void CCompositeDlg::Browse() {
  const QString folder =
      QFileDialog::getExistingDirectory(this, Text(IDS_SELECT_OUTPUT_DIR), QString::fromStdString(outputFolder_));
  if (!folder.isEmpty()) SetOutputFolder(folder.toStdString());
}

void CCompositeDlg::OpenOutputFolder() {
  // A folder that no longer exists gets a message instead of a launch attempt.
  if (!convert::FolderExists(outputFolder_)) {
    ShowMessageBoxById(Handle(), IDS_OUTPUT_PATH_MISSING, 0, MB_OK);
    return;
  }
  OpenFolder(outputFolder_);
}

void CCompositeDlg::OpenFolder(const std::string& folder) {
  if (openFolder_ && openFolder_(folder)) return;
  KV_LOG_WARNING(kLog, "no program could open the folder %s", folder.c_str());
  ShowMessageBox(Handle(), LoadString(IDS_NO_FILE_MANAGER) + "\n" + folder, "", MB_OK);
}

void CCompositeDlg::SetQuality(int index) {
  // An index outside the list is ignored.
  if (index >= 0 && index < quality_->count()) quality_->setCurrentIndex(index);
}

void CCompositeDlg::SetCodec(transcode::VideoCodec codec) {
  // Any codec other than HEVC selects H.264.
  codec_->setCurrentIndex(codec == transcode::VideoCodec::kHevc ? 1 : 0);
  UpdateCodecNote();
}

transcode::VideoCodec CCompositeDlg::Codec() const {
  return codec_->currentIndex() == 1 ? transcode::VideoCodec::kHevc : transcode::VideoCodec::kH264;
}

void CCompositeDlg::UpdateCodecNote() {
  // Shown only for a video encoded as H.264 that is wider than kWidestForH264.
  codecNote_->setVisible(!photo_ && Codec() == transcode::VideoCodec::kH264 && inputWidth_ > convert::kWidestForH264);
}

void CCompositeDlg::SetRotation(int degrees) {
  ResetProgress();
  UpdateOutputName();
  for (int i = 0; i < 4; ++i) rotationButtons_[i]->setChecked(kRotations[i] == degrees);
  rotation_ = degrees;
}

void CCompositeDlg::SetFrontFromView() {
  ViewState view;
  if (Busy() || !preview_->CurrentView(&view)) return;
  StitchTurn turn = turn_;
  // Converts the preview's yaw to the stitch's: a view yaw of 30 gives 30 - (-90) = 120. The
  // preview already looks there, so it is not aimed again; aiming would give 120 + (-90) = 30.
  turn.yaw = view.yaw - kViewYawOfTheFront;
  turn.pitch = view.pitch;
  TakeTurn(turn, false);
}

void CCompositeDlg::LevelFromView() {
  ViewState view;
  if (Busy() || !preview_->CurrentView(&view)) return;
  StitchTurn turn = turn_;
  turn.roll = view.roll;
  TakeTurn(turn, false);
}

void CCompositeDlg::SetRoll(double degrees) {
  if (Busy()) return;
  StitchTurn turn = turn_;
  turn.roll = degrees;
  // Unlike the buttons that take the view, a typed roll aims the preview so that it shows the new
  // level.
  TakeTurn(turn, true);
}

void CCompositeDlg::ResetTurn() {
  // Goes back to no turn and aims the preview back at the front.
  if (!Busy()) TakeTurn(StitchTurn(), true);
}

void CCompositeDlg::TakeTurn(const StitchTurn& turn, bool aimPreview) {
  StitchTurn t = turn;
  // A turn that NormalizeTurn rejects leaves everything as it was.
  if (!NormalizeTurn(&t)) return;
  turn_ = t;
  if (!inputPath_.empty()) ChosenTurns()[inputPath_] = t;
  {
    // Without the blocker, setValue would emit valueChanged, which would call SetRoll and come
    // back here.
    const QSignalBlocker quiet(roll_);
    roll_->setValue(t.roll);
  }
  turnText_->setText(TurnText());
  // The preview shows what the output's front will show.
  if (aimPreview) preview_->AimView(t.yaw + kViewYawOfTheFront, t.pitch, t.roll);
  ResetProgress();
}

StitchTurn CCompositeDlg::OutputTurn() const {
  // A double fisheye's rotation turns the picture the preview shows; the turn picked
  // on it is kept through the rotation. A single fisheye's rotation says where its lens
  // looks, and the turn goes on top of it.
  return cameraType_ == CAMERA_TYPE_DOUBLE_FISHEYE ? TurnOnRotation(turn_, rotation_) : turn_;
}

QString CCompositeDlg::TurnText() const {
  if (!turn_.IsTurned()) return Text(IDS_TURN_NONE);
  // Each angle is shown through Degrees, so its format follows the rules given there.
  return Text(IDS_TURN_ANGLES).arg(Degrees(turn_.yaw), Degrees(turn_.pitch), Degrees(turn_.roll));
}

void CCompositeDlg::SetMatchLenses(bool match) { matchLenses_->setChecked(match); }

bool CCompositeDlg::MatchLenses() const { return matchLenses_->isChecked(); }

// ---- Start, Stop and the job's end ----

bool CCompositeDlg::Busy() const { return running_ || (worker_ && worker_->Busy()); }

void CCompositeDlg::Start() {
  if (inputPath_.empty() || Busy()) return;
  // The input is checked again, with the same check TakeInput made.
  const convert::InputCheck check = convert::CheckConverterInput(inputPath_, photo_, inputWidth_, inputHeight_);
  if (!check.passes) {
    ShowMessageBoxById(Handle(), check.messageId, 0, MB_OK);
    return;
  }
  // A photo has no quality list, so it always uses kPhotoQuality.
  const int quality = photo_ ? kPhotoQuality : quality_->currentIndex();
  // A fresh name is picked at each Start; the label then shows the name actually used.
  outputPath_ = NextOutputPath();
  UpdateOutputName();
  statusLabel_->clear();
  if (photo_) {
    // The stitch runs to its end on this thread before Start returns.
    StitchPhoto(quality);
    return;
  }
  // The part the preview selected; the whole video while the preview cannot tell.
  const long long duration = preview_->Duration();
  // When the preview knows the duration, its selection is used; otherwise the range runs from 0 to
  // the duration found when the input was taken.
  const convert::TimeRange range =
      duration > 0 ? convert::RangeFromTimes(preview_->RangeStartMs(), preview_->RangeEndMs(), duration)
                   : convert::RangeFromTimes(0, inputDurationMs_, inputDurationMs_);
  const transcode::VideoCodec codec = Codec();
  // The encoder checks are skipped when the check says the stream is only copied.
  if (!check.copyOnly && codec == transcode::VideoCodec::kHevc && !transcode::EncoderAvailable(codec)) {
    ShowMessageBox(Handle(), LoadString(IDS_HEVC_ENCODER_MISSING), "", MB_OK);
    return;
  }
  if (!check.copyOnly && !transcode::SizeEncodable(inputWidth_, inputHeight_)) {
    ShowMessageBox(Handle(), LoadString(IDS_PICTURE_TOO_LARGE_TO_ENCODE), "", MB_OK);
    return;
  }
  transcode::TranscodeRequest request = convert::BuildConvertRequest(
      inputPath_, outputPath_, static_cast<convert::Quality>(quality), range, check.copyOnly, rotation_, codec);
  request.turn = OutputTurn();
  request.matchLenses = MatchLenses();
  KV_LOG_INFO(kLog, "converting %s into %s from %s for %s", inputPath_.c_str(), outputPath_.c_str(),
              convert::FormatRangeTime(range.startMs).c_str(), convert::FormatRangeTime(range.lengthMs).c_str());

  preview_->PausePreview();
  // The job reports progress on the worker's thread into progress_.
  job_ = std::make_unique<transcode::Job>();
  // This callback runs on the worker's thread, so it only stores to the atomic; the display timer
  // reads it on this thread.
  job_->SetProgress([this](float percent) { progress_.store(percent); });
  progress_.store(0.0f);
  cancelRequested_.store(false);
  estimate_.Start(TickCountMs());
  running_ = true;
  SetBusyLook(true, true);
  RefreshProgress();
  timers_.Set(kTimerDisplay, 1000);
  // The lambdas capture the job pointer and the window handle, not the dialog. The result reaches
  // the dialog only as the posted message, whose lParam holds the code. job_ is reset only in
  // OnJobEnded, and the destructor waits for the worker, so the pointer outlives Run.
  transcode::Job* job = job_.get();
  const WindowHandle self = Handle();
  worker_->Start([job, request] { return transcode::ResultCode(job->Run(request)); },
                 [self](int result) { PostMessage(self, WM_JOB_ENDED, 0, result); });
}

void CCompositeDlg::Stop() {
  // Ignored when nothing runs or a stop was already asked for.
  if (!running_ || cancelRequested_.load()) return;
  timers_.Kill(kTimerDisplay);
  if (job_) job_->Stop();
  // The progress is zeroed while the job winds down; OnJobEnded decides what is shown next.
  progress_.store(0.0f);
  cancelRequested_.store(true);
  RefreshProgress();
  // Start comes back when the job has returned (within half a second).
  buttons_[kStop]->setEnabled(false);
}

void CCompositeDlg::OnJobEnded(transcode::TranscodeResult result) {
  timers_.Kill(kTimerDisplay);
  // The job has returned, so job_ can go, and Busy now depends on the worker alone.
  running_ = false;
  job_.reset();
  if (cancelRequested_.load()) {
    RemovePartialOutput();
    cancelRequested_.store(false);
    // A close asked for during the job is carried out now; closeEvent sees running_ false and goes
    // on to its usual checks.
    if (quit_.load() || closePending_) {
      close();
      return;
    }
    SetBusyLook(false, false);
    RefreshProgress();
    UpdateOutputName();
    return;
  }
  // Full progress only on success, 0 on any failure.
  progress_.store(result == transcode::TranscodeResult::kOk ? 100.0f : 0.0f);
  RefreshProgress();
  SetBusyLook(false, false);
  if (result == transcode::TranscodeResult::kOk) {
    KV_LOG_INFO(kLog, "converted into %s", outputPath_.c_str());
    if (ShowMessageBoxById(Handle(), IDS_OPEN_OUTPUT_DIR, IDS_FINISH, MB_OKCANCEL) == IDOK) OpenFolder(outputFolder_);
  } else if (result == transcode::TranscodeResult::kOutputFailed) {
    ShowMessageBoxById(Handle(), IDS_CREATE_OUTPUT_FAILED, 0, MB_OK);
  } else {
    char code[32];
    // Any other failure shows its integer code after the message; 32 bytes hold "(errno=" and any
    // int.
    std::snprintf(code, sizeof code, "(errno=%d)", transcode::ResultCode(result));
    ShowMessageBox(Handle(), LoadString(IDS_CONVERT_FAILED) + code, "", MB_OK);
  }
  UpdateOutputName();
}

void CCompositeDlg::RemovePartialOutput() {
  // The name was free when the job started, so what stands there now is its output.
  if (outputPath_.empty() || !convert::PathIsTaken(outputPath_)) return;
  // A failed delete is only logged, with errno.
  if (::unlink(outputPath_.c_str()) != 0) KV_LOG_WARNING(kLog, "ret=%d", errno);
}

void CCompositeDlg::StitchPhoto(int quality) {
  // A stitch cannot be stopped, so the busy look shows no Stop button.
  SetBusyLook(true, false);
  StitchPhotoOptions options;
  options.turn = OutputTurn();
  options.matchLenses = MatchLenses();
  // The stitch blocks this thread until it finishes; no progress callback is given.
  const StitchCode result = StitchPhotoFile(inputPath_.c_str(), outputPath_.c_str(), rotation_, 0, quality, nullptr, options);
  SetBusyLook(false, false);
  if (result == StitchCode::kOk) {
    statusLabel_->setText(Text(IDS_STITCH_DONE));
    if (ShowMessageBoxById(Handle(), IDS_OPEN_OUTPUT_DIR, IDS_FINISH, MB_OKCANCEL) == IDOK) OpenFolder(outputFolder_);
  } else {
    KV_LOG_WARNING(kLog, "stitching %s failed with %d", inputPath_.c_str(), ToCode(result));
    statusLabel_->setText(Text(IDS_STITCH_FAILED));
    ShowMessageBox(Handle(), LoadString(IDS_STITCH_FAILED) + ".", "", MB_OK);
  }
  UpdateOutputName();
}

// ---- Display ----

void CCompositeDlg::ResetProgress() {
  progress_.store(0.0f);
  estimate_.Start(TickCountMs());
  RefreshProgress();
}

void CCompositeDlg::RefreshProgress() {
  const float progress = progress_.load();
  // The estimate gets every refresh's progress and time and returns the time left that is shown.
  const std::int64_t left = estimate_.Refresh(progress, TickCountMs());
  progressLabel_->setText(QString::fromStdString(convert::ProgressText(LoadString(IDS_PROGRESS), progress)));
  timeLeftLabel_->setText(QString::fromStdString(convert::TimeLeftText(LoadString(IDS_TIME_LEFT), left)));
  const std::string title = LoadString(IDS_TIP_CONVERTER);
  // The title shows the percentage only while a job is running.
  setWindowTitle(QString::fromStdString(running_ ? convert::TitleWithProgress(title, progress) : title));
}

void CCompositeDlg::SetBusyLook(bool busy, bool stoppable) {
  const bool haveInput = !inputPath_.empty();
  buttons_[kOpen]->setEnabled(!busy);
  buttons_[kStart]->setEnabled(!busy && haveInput);
  // Stop is enabled only for a busy state that can be stopped, so a photo stitch never enables it.
  // Merge and Upload are not touched here and stay enabled.
  buttons_[kStop]->setEnabled(busy && stoppable);
  buttons_[kBrowse]->setEnabled(!busy);
  quality_->setEnabled(!busy);
  codec_->setEnabled(!busy);
  for (QRadioButton* r : rotationButtons_) r->setEnabled(!busy);
  for (QWidget* w : std::initializer_list<QWidget*>{frontButton_, levelButton_, roll_, resetTurnButton_, matchLenses_})
    w->setEnabled(!busy);
  preview_->LockSelection(busy);
}

QString CCompositeDlg::OutputNameText() const { return outputNameText_->text(); }
QString CCompositeDlg::InputText() const { return inputLabel_->text(); }
QString CCompositeDlg::ProgressLabelText() const { return progressLabel_->text(); }
QString CCompositeDlg::TimeLeftLabelText() const { return timeLeftLabel_->text(); }
QString CCompositeDlg::StatusText() const { return statusLabel_->text(); }
// isHidden reflects the control's own visibility even while the dialog itself is not shown, unlike
// isVisible.
bool CCompositeDlg::QualityShown() const { return !quality_->isHidden(); }
// Empty while the note is hidden.
QString CCompositeDlg::CodecNoteText() const { return codecNote_->isHidden() ? QString() : codecNote_->text(); }

// ---- Merger, upload, messages, window ----

CMultiCompositeDlg* CCompositeDlg::Merger() const { return static_cast<CMultiCompositeDlg*>(merger_.data()); }

void CCompositeDlg::OpenMerger() {
  if (!merger_) {
    auto* merger = new CMultiCompositeDlg(this);
    // The Merger deletes itself when it closes, and merger_ is tested before each reuse.
    merger->setAttribute(Qt::WA_DeleteOnClose);
    CentreOn(merger, this);
    merger_ = merger;
  }
  merger_->show();
  merger_->raise();
  merger_->activateWindow();
}

void CCompositeDlg::ToggleUpload() {
  if (upload_->isVisible()) {
    upload_->hide();
    return;
  }
  // The upload dialog is centred again each time it is shown.
  CentreOn(upload_, this);
  upload_->show();
  upload_->raise();
}

LRESULT CCompositeDlg::OnMessage(unsigned msg, WPARAM, LPARAM lParam) {
  // The job's result, posted as its integer code.
  if (msg == WM_JOB_ENDED) OnJobEnded(static_cast<transcode::TranscodeResult>(lParam));
  return 0;
}

void CCompositeDlg::closeEvent(QCloseEvent* event) {
  if (running_) {
    // A conversion runs: ask, stop it, and close once the job has returned.
    if (closePending_ || ShowMessageBoxById(Handle(), IDS_CANCEL_STITCHING, 0, MB_OKCANCEL) != IDOK) {
      event->ignore();
      return;
    }
    closePending_ = true;
    quit_.store(true);
    // The close itself is repeated by OnJobEnded once the job has returned.
    Stop();
    event->ignore();
    return;
  }
  // The Merger goes first; a merge it runs may keep both open.
  if (merger_ && !merger_->close()) {
    event->ignore();
    return;
  }
  // The preview is stopped and the folder saved only when the close really goes ahead.
  preview_->StopPreview();
  upload_->hide();
  convert::SaveOutputFolder(outputFolder_);
  event->accept();
}

// Escape and other rejects go through close(), so closeEvent's checks apply.
void CCompositeDlg::reject() { close(); }

void CCompositeDlg::dragEnterEvent(QDragEnterEvent* event) {
  // Any list of URLs is accepted for the drag; the drop picks what it can use.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CCompositeDlg::dropEvent(QDropEvent* event) {
  for (const QUrl& url : event->mimeData()->urls()) {
    if (!url.isLocalFile()) continue;
    // Only the first local file is tried; SetInput reports a refusal.
    SetInput(url.toLocalFile().toStdString());
    break;
  }
  event->acceptProposedAction();
}

}  // namespace kv
