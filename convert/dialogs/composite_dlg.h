#pragma once
// CCompositeDlg: the Converter. It turns one camera file into a stitched
// equirectangular file: a video through a transcoder job of its own on a worker
// thread (progress, time left, Stop), a photo through the photo stitcher.
// The preview panel plays the input and selects the part of a video to convert;
// "Merge" opens the Merger, and one button shows the upload dialog.
#include <QDialog>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "calib/stitch_turn.h"
#include "convert/dialogs/progress_display.h"
#include "engine/transcode/transcode_request.h"
#include "engine/transcode/transcode_result.h"
#include "platform/core/messages.h"
#include "platform/core/window_timers.h"
#include "playback/engine/media_engine.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kv {

class CMultiCompositeDlg;
class CTranscodePreviewDlg;
class CUploadDlg;

namespace convert {
class JobWorker;
}
namespace transcode {
class Job;
}

class CCompositeDlg : public QDialog, public MessageWindow {
 public:
  enum Control { kOpen, kStart, kStop, kOpenDir, kBrowse, kMerge, kUpload, kControlCount };
  static constexpr int kRotations[4] = {0, 90, 180, 270};

  explicit CCompositeDlg(QWidget* parent, const EngineLibraryNames& engineLibraries = EngineLibraryNames());
  ~CCompositeDlg() override;

  // Makes path the input (the open dialog, a drop). photo: the caller knows it is a
  // photo (else the extension decides). A file that cannot be converted (unreadable,
  // already stitched, not from a qualified camera) is refused with a box that says
  // why, and the input stays as it was. False when refused and while a job runs.
  bool SetInput(const std::string& path, bool photo = false);
  // The same for a file the dialog is offered without asking (the main window's
  // current file): refused without a box.
  bool OfferInput(const std::string& path, bool photo = false);

  // The controls' actions (the buttons call them; tests too).
  void Start();
  void Stop();
  void OpenOutputFolder();
  void SetOutputFolder(const std::string& folder);  // as Browse does
  void SetQuality(int index);                        // 0 Low, 1 Medium, 2 High
  // The video codec: set by the input's width when an input is taken (H.264 up to
  // 4096 pixels, HEVC above), the user's choice after that.
  void SetCodec(transcode::VideoCodec codec);
  transcode::VideoCodec Codec() const;
  void SetRotation(int degrees);
  // The output's front and level, as the picture the player shows it (the preview's):
  // the front where the preview looks, the level its tilt, the roll as typed. Baked
  // into the stitch with the rotation; kept per file for the session.
  void SetFrontFromView();
  void LevelFromView();
  void SetRoll(double degrees);
  void ResetTurn();
  const StitchTurn& Turn() const { return turn_; }
  QString TurnText() const;
  // Whether the two lenses' exposure and colour are matched (on unless unticked).
  void SetMatchLenses(bool match);
  bool MatchLenses() const;
  void OpenMerger();

  // Opens folders ("Open Dir", the finish box) and returns false when nothing could
  // open it (a box then names the folder); tests replace the file manager.
  void SetFolderOpener(std::function<bool(const std::string&)> opener) { openFolder_ = std::move(opener); }

  bool Busy() const;
  const std::string& Input() const { return inputPath_; }
  bool InputIsPhoto() const { return photo_; }
  const std::string& OutputFolder() const { return outputFolder_; }
  // The output of the last job started (the name shown is that of the next one).
  const std::string& OutputPath() const { return outputPath_; }
  int Rotation() const { return rotation_; }
  QString OutputNameText() const;
  QString InputText() const;
  QString ProgressLabelText() const;
  QString TimeLeftLabelText() const;
  QString StatusText() const;
  // Whether the quality list shows (a video's setting only).
  bool QualityShown() const;
  // The line under the quality that says H.264 this wide will not play on many
  // devices; empty when hidden.
  QString CodecNoteText() const;
  float Progress() const { return progress_.load(); }
  QPushButton* Button(Control control) const { return buttons_[control]; }
  CTranscodePreviewDlg* Preview() const { return preview_; }
  CMultiCompositeDlg* Merger() const;
  CUploadDlg* UploadDialog() const { return upload_; }

  LRESULT OnMessage(unsigned msg, WPARAM wParam, LPARAM lParam) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildControls();
  void Retranslate();
  bool TakeInput(const std::string& path, bool photo, bool tell);
  void ChooseInput();
  void OpenFolder(const std::string& folder);
  void Browse();
  void ToggleUpload();
  void StitchPhoto(int quality);
  void OnJobEnded(transcode::TranscodeResult result);
  void ResetProgress();
  void RefreshProgress();
  // The first free name of the output for the current input, rotation and folder.
  std::string NextOutputPath() const;
  void UpdateOutputName();
  void SetBusyLook(bool busy, bool stoppable);
  void UpdateCodecNote();
  void RemovePartialOutput();
  // Shows the turn and keeps it for the input; the preview looks at the output's front.
  void TakeTurn(const StitchTurn& turn, bool aimPreview);
  // The turn the stitch bakes in, with the rotation.
  StitchTurn OutputTurn() const;

  CTranscodePreviewDlg* preview_ = nullptr;
  CUploadDlg* upload_ = nullptr;
  QPointer<QWidget> merger_;
  QPushButton* buttons_[kControlCount] = {};
  QRadioButton* rotationButtons_[4] = {};
  QComboBox* quality_ = nullptr;
  QComboBox* codec_ = nullptr;  // 0 H.264, 1 HEVC
  QLabel* codecLabel_ = nullptr;
  QLabel* codecNote_ = nullptr;
  QLabel* inputLabel_ = nullptr;
  QLabel* rotationLabel_ = nullptr;
  QLabel* turnLabel_ = nullptr;
  QPushButton* frontButton_ = nullptr;
  QPushButton* levelButton_ = nullptr;
  QLabel* rollLabel_ = nullptr;
  QDoubleSpinBox* roll_ = nullptr;
  QPushButton* resetTurnButton_ = nullptr;
  QLabel* turnText_ = nullptr;
  QCheckBox* matchLenses_ = nullptr;
  QLabel* qualityLabel_ = nullptr;
  QLabel* outputPathLabel_ = nullptr;
  QLineEdit* outputPathText_ = nullptr;
  QLabel* outputNameLabel_ = nullptr;
  QLabel* outputNameText_ = nullptr;
  QLabel* progressLabel_ = nullptr;
  QLabel* timeLeftLabel_ = nullptr;
  QLabel* statusLabel_ = nullptr;

  std::string inputPath_;
  bool photo_ = false;
  int inputWidth_ = 0, inputHeight_ = 0;
  int cameraType_ = 0;
  long long inputDurationMs_ = 0;  // from the container, when the preview cannot tell
  std::string outputFolder_;
  std::string outputPath_;
  int rotation_ = 0;
  StitchTurn turn_;  // of the picture the preview shows (before the rotation)

  // Shared with the worker, which runs the job (progress, busy, cancel, quit).
  std::atomic<float> progress_{0.0f};
  std::atomic<bool> cancelRequested_{false};
  std::atomic<bool> quit_{false};
  bool running_ = false;       // a video job was started and its end not yet handled
  bool closePending_ = false;  // close once the stopped job has ended
  convert::TimeLeftEstimate estimate_;
  WindowTimers timers_;
  std::function<bool(const std::string&)> openFolder_;
  std::unique_ptr<transcode::Job> job_;  // the running video job: its progress and Stop
  std::unique_ptr<convert::JobWorker> worker_;  // last: stopped and joined first
};

}  // namespace kv
