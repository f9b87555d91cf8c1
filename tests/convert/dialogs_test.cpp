// The Converter, the Merger and the preview as the user drives them, on small camera
// files made by the sample generator, under a virtual X server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTreeWidget>
#include <QWindow>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/player_window_fixture.h"
#include "calib/panorama_metadata.h"
#include "calib/stitch_photo_file.h"
#include "convert/dialogs/composite_dlg.h"
#include "convert/core/convert_args.h"
#include "convert/dialogs/multi_composite_dlg.h"
#include "convert/dialogs/output_folder.h"
#include "convert/dialogs/transcode_preview_dlg.h"
#include "engine/transcode_fixtures.h"
#include "platform/strings/file_problem.h"
#include "platform/core/message_box.h"
#include "platform/paths/paths.h"
#include "platform/strings/strings.h"
#include "platform/core/window_messages.h"
#include "support/test_folder.h"
#include "tools/samplegen/sample_files.h"
#include "ui/button_ex.h"
#include "ui/upload_dlg.h"
#include "ui/range_slider.h"

namespace kv {
namespace {

using test::PumpUntil;

struct Box {
  std::string text, caption;
  int buttons;
  WindowHandle owner;
};
std::vector<Box> g_boxes;
int g_answer = IDCANCEL;  // the answer to questions

int RecordBox(WindowHandle owner, const std::string& text, const std::string& caption, int buttons) {
  g_boxes.push_back({text, caption, buttons, owner});
  return buttons == MB_OKCANCEL ? g_answer : IDOK;
}

// Types text into a field as the user does: replaces what is there and presses Enter.
void Type(QLineEdit* field, const QString& text) {
  field->selectAll();
  field->insert(text);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(field, &press);
}

// The sample files, each made on first use (CTest runs every test in a process of
// its own).
class Samples {
 public:
  static Samples& Get() {
    static Samples samples;
    return samples;
  }
  const std::string& Video() {
    if (video_.empty()) {
      video_ = folder_.Path() + "camera.mp4";
      samplegen::VideoSettings s = Settings();
      s.seconds = 6;
      samplegen::WriteCameraVideo(video_, samplegen::DefaultSetup(2), s);
    }
    return video_;
  }
  const std::string& Photo() {
    if (photo_.empty()) {
      photo_ = folder_.Path() + "camera.jpg";
      samplegen::WriteCameraPhoto(photo_, samplegen::DefaultSetup(1), 640, 480);
    }
    return photo_;
  }
  const std::string& DoublePhoto() {
    if (doublePhoto_.empty()) {
      doublePhoto_ = folder_.Path() + "double camera.jpg";
      samplegen::WriteCameraPhoto(doublePhoto_, samplegen::DefaultSetup(2), 960, 480);
    }
    return doublePhoto_;
  }
  const std::string& Spherical() {
    if (spherical_.empty()) {
      spherical_ = folder_.Path() + "spherical.mp4";
      samplegen::WriteSphericalVideo(spherical_, Settings());
    }
    return spherical_;
  }
  // A stitched video of half the converted ones' size.
  const std::string& SmallSpherical() {
    if (smallSpherical_.empty()) {
      smallSpherical_ = folder_.Path() + "small spherical.mp4";
      samplegen::VideoSettings s = Settings();
      s.width = 320;
      s.height = 160;
      samplegen::WriteSphericalVideo(smallSpherical_, s);
    }
    return smallSpherical_;
  }
  // A camera video wider than most devices play in H.264 (a fifth of a second).
  const std::string& Wide() {
    if (wide_.empty()) {
      wide_ = folder_.Path() + "wide camera.mp4";
      samplegen::VideoSettings s = Settings();
      s.width = 4352;
      s.height = 2176;
      s.seconds = 0.2;
      s.audio = false;
      samplegen::WriteCameraVideo(wide_, samplegen::DefaultSetup(2), s);
    }
    return wide_;
  }
  const std::string& Plain() {
    if (plain_.empty()) {
      plain_ = folder_.Path() + "plain.mp4";
      test::Shell("ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=10 -t 1 -y " + test::Quoted(plain_));
    }
    return plain_;
  }
  // Two stitched outputs of the transcoder (a second of the camera video each), the
  // second with an apostrophe in its path.
  const std::vector<std::string>& Converted() {
    if (converted_.empty()) {
      converted_ = {folder_.Path() + "first part.mp4", folder_.Path() + "it's the second.mp4"};
      for (const std::string& out : converted_)
        test::RunJob(convert::BuildConvertRequest(Video(), out, convert::Quality::kLow, {0, 1000}, false));
    }
    return converted_;
  }

 private:
  static samplegen::VideoSettings Settings() {
    samplegen::VideoSettings s;
    s.width = 640;
    s.height = 320;
    s.seconds = 1;
    return s;
  }
  test::TestFolder folder_;
  std::string video_, photo_, doublePhoto_, spherical_, smallSpherical_, plain_, wide_;
  std::vector<std::string> converted_;
};

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    g_boxes.clear();
    g_answer = IDCANCEL;
    SetMessageBoxHandler(&RecordBox);
  }
  void TearDown() override { SetMessageBoxHandler(nullptr); }

  // A Converter writing into the test's folder, its folder opener recorded.
  std::unique_ptr<CCompositeDlg> MakeConverter() {
    auto dlg = std::make_unique<CCompositeDlg>(nullptr, test::BuildLibraries());
    dlg->SetOutputFolder(output_.Path());
    dlg->SetFolderOpener([this](const std::string& folder) {
      opened_.push_back(folder);
      return fileManager_;
    });
    dlg->show();
    return dlg;
  }

  static double DurationSeconds(const std::string& path) {
    const nlohmann::json probe = test::Probe(path);
    return probe.contains("format") ? std::stod(probe["format"]["duration"].get<std::string>()) : -1.0;
  }

  test::TestFolder output_;
  std::vector<std::string> opened_;
  bool fileManager_ = true;  // whether the folder opener finds a program
};

TEST_F(Dialogs, StopRemovesThePartialFileThenTheSelectedRangeBecomesASphericalVideo) {
  const std::string video = Samples::Get().Video();
  auto dlg = MakeConverter();
  ASSERT_TRUE(dlg->SetInput(video));
  EXPECT_FALSE(dlg->InputIsPhoto());
  EXPECT_EQ(dlg->InputText(), "camera.mp4   (640 x 320)");
  EXPECT_EQ(dlg->OutputNameText(), "camera_kavoro360_0.mp4");
  CTranscodePreviewDlg* preview = dlg->Preview();
  ASSERT_TRUE(PumpUntil([&] { return preview->Duration() > 0; }));
  EXPECT_EQ(preview->DurationText(), "00:00:06");
  EXPECT_EQ(preview->RangeEnd(), kPositionScale);

  // Stop while the engine writes: the partial file goes, and Start comes back.
  dlg->SetQuality(2);
  dlg->Button(CCompositeDlg::kStart)->click();
  ASSERT_TRUE(dlg->Busy());
  EXPECT_TRUE(dlg->Button(CCompositeDlg::kStop)->isEnabled());
  EXPECT_FALSE(dlg->Button(CCompositeDlg::kStart)->isEnabled());
  ASSERT_TRUE(PumpUntil([&] { return dlg->Progress() > 0.0f; }, 30000));
  const std::string partial = dlg->OutputPath();
  EXPECT_TRUE(test::Exists(partial));
  // The title carries the percentage while the job runs.
  EXPECT_TRUE(PumpUntil([&] { return dlg->windowTitle().endsWith(QStringLiteral("% Converter")); }, 3000))
      << dlg->windowTitle().toStdString();
  dlg->Button(CCompositeDlg::kStop)->click();
  EXPECT_FALSE(dlg->Button(CCompositeDlg::kStop)->isEnabled());
  ASSERT_TRUE(PumpUntil([&] { return !dlg->Busy(); }));
  EXPECT_FALSE(test::Exists(partial));
  EXPECT_TRUE(g_boxes.empty());
  EXPECT_TRUE(dlg->Button(CCompositeDlg::kStart)->isEnabled());
  EXPECT_EQ(dlg->ProgressLabelText(), "Progress:0.00% ");
  EXPECT_EQ(dlg->windowTitle(), "Converter");

  // The middle half, chosen with the range slider's two thumbs.
  CRangeSlider* range = preview->RangeSlider();
  range->SetRange(2500, 7500);
  SendMessage(preview->Handle(), WM_RANGE_CHANGED, CTranscodePreviewDlg::kRangeSliderId, CRangeSlider::kStart);
  SendMessage(preview->Handle(), WM_RANGE_CHANGED, CTranscodePreviewDlg::kRangeSliderId, CRangeSlider::kRange);
  EXPECT_EQ(preview->RangeStart(), 2500);
  EXPECT_EQ(preview->RangeEnd(), 7500);
  // The times a quarter and three quarters into the video, and what lies between.
  const long long quarter = preview->Duration() / 4, threeQuarters = preview->Duration() * 3 / 4;
  EXPECT_EQ(preview->StartField()->text().toStdString(), convert::FormatRangeTime(quarter));
  EXPECT_EQ(preview->EndField()->text().toStdString(), convert::FormatRangeTime(threeQuarters));
  EXPECT_EQ(preview->LengthText().toStdString(), "Length: " + convert::FormatRangeTime(threeQuarters - quarter));
  dlg->SetQuality(0);
  dlg->Button(CCompositeDlg::kStart)->click();
  ASSERT_TRUE(PumpUntil([&] { return !dlg->Busy(); }, 60000));
  const std::string out = dlg->OutputPath();
  EXPECT_EQ(out, output_.Path() + "camera_kavoro360_0.mp4");
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].text, "Do you want to open the output directory?");
  EXPECT_EQ(g_boxes[0].caption, "Finish");
  EXPECT_EQ(g_boxes[0].buttons, MB_OKCANCEL);
  EXPECT_TRUE(opened_.empty()) << "the box was answered Cancel";
  EXPECT_EQ(IsSphericalMp4(out.c_str()), 1);
  EXPECT_NEAR(DurationSeconds(out), 3.0, 0.25);
  EXPECT_EQ(dlg->ProgressLabelText(), "Progress:100% ");
  EXPECT_EQ(dlg->TimeLeftLabelText(), "Time Left:00:00:00");
  // The next run would not overwrite it.
  EXPECT_EQ(dlg->OutputNameText(), "camera_kavoro360_1.mp4");
}

TEST_F(Dialogs, TheCodecFollowsThePictureAndH264TooWideForDevicesIsSaidUnderIt) {
  auto dlg = MakeConverter();
  ASSERT_TRUE(dlg->SetInput(Samples::Get().Wide()));
  EXPECT_EQ(dlg->Codec(), transcode::VideoCodec::kHevc) << "wider than 4096 pixels";
  EXPECT_TRUE(dlg->CodecNoteText().isEmpty());
  dlg->SetCodec(transcode::VideoCodec::kH264);
  EXPECT_EQ(dlg->CodecNoteText().toStdString(), LoadString(IDS_H264_TOO_WIDE_FOR_DEVICES));
  // A narrower input brings H.264 back, without the line; HEVC may still be chosen
  // and is what the Converter writes.
  ASSERT_TRUE(dlg->SetInput(Samples::Get().Video()));
  EXPECT_EQ(dlg->Codec(), transcode::VideoCodec::kH264);
  EXPECT_TRUE(dlg->CodecNoteText().isEmpty());
  dlg->SetCodec(transcode::VideoCodec::kHevc);
  CTranscodePreviewDlg* preview = dlg->Preview();
  ASSERT_TRUE(PumpUntil([&] { return preview->Duration() > 0; }));
  preview->RangeSlider()->SetRange(0, 1700);  // a second of the six
  SendMessage(preview->Handle(), WM_RANGE_CHANGED, CTranscodePreviewDlg::kRangeSliderId, CRangeSlider::kRange);
  dlg->SetQuality(0);
  dlg->Button(CCompositeDlg::kStart)->click();
  ASSERT_TRUE(PumpUntil([&] { return !dlg->Busy(); }, 60000));
  const nlohmann::json probe = test::Probe(dlg->OutputPath());
  ASSERT_TRUE(probe.contains("streams") && !probe["streams"].empty());
  EXPECT_EQ(probe["streams"][0]["codec_tag_string"], "hvc1");
  EXPECT_EQ(IsSphericalMp4(dlg->OutputPath().c_str()), 1);
}

// The output's front and level come from the preview: Set front takes where it
// looks, Level its tilt, the roll can be typed (the preview then turns to what the
// output's front will show). The turn stays with its file for the session, and the
// photo written is the one the photo stitcher makes with that turn, its lenses
// matched or not as ticked.
TEST_F(Dialogs, TheFrontAndLevelComeFromThePreviewAndStayWithTheFile) {
  auto dlg = MakeConverter();
  const std::string photo = Samples::Get().DoublePhoto();
  ASSERT_TRUE(dlg->SetInput(photo));
  CTranscodePreviewDlg* preview = dlg->Preview();
  ViewState view;
  ASSERT_TRUE(PumpUntil([&] { return preview->CurrentView(&view); }));
  EXPECT_FALSE(dlg->Turn().IsTurned());
  EXPECT_EQ(dlg->TurnText().toStdString(), LoadString(IDS_TURN_NONE));
  // The player's views count their yaw from the east: -60 looks 30 degrees east of
  // the picture's middle.
  preview->AimView(-60, 10, 5);
  ASSERT_TRUE(PumpUntil([&] { return preview->CurrentView(&view) && std::fabs(view.roll - 5) < 0.01f; }));
  dlg->SetFrontFromView();
  EXPECT_NEAR(dlg->Turn().yaw, 30, 0.01);
  EXPECT_NEAR(dlg->Turn().pitch, 10, 0.01);
  EXPECT_EQ(dlg->Turn().roll, 0);
  dlg->LevelFromView();
  EXPECT_NEAR(dlg->Turn().roll, 5, 0.01);
  EXPECT_NE(dlg->TurnText().indexOf(QStringLiteral("30°")), -1) << dlg->TurnText().toStdString();
  dlg->SetRoll(-3);
  ASSERT_TRUE(PumpUntil([&] { return preview->CurrentView(&view) && std::fabs(view.roll + 3) < 0.01f; }));
  EXPECT_NEAR(SignedDegrees(view.yaw), -60, 0.01);

  ASSERT_TRUE(dlg->SetInput(Samples::Get().Photo()));
  EXPECT_FALSE(dlg->Turn().IsTurned());
  ASSERT_TRUE(dlg->SetInput(photo));
  EXPECT_NEAR(dlg->Turn().yaw, 30, 0.01);
  EXPECT_NEAR(dlg->Turn().roll, -3, 0.01);

  dlg->SetMatchLenses(false);
  dlg->Start();
  ASSERT_TRUE(PumpUntil([&] { return test::Exists(dlg->OutputPath()) && !dlg->Busy(); }));
  StitchPhotoOptions options;
  options.turn = dlg->Turn();
  options.matchLenses = false;
  const std::string direct = output_.Path() + "direct.jpg";
  ASSERT_EQ(StitchPhotoFile(photo.c_str(), direct.c_str(), 0, 0, 1, nullptr, options), StitchCode::kOk);
  std::ifstream a(dlg->OutputPath(), std::ios::binary), b(direct, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
  const std::string expected((std::istreambuf_iterator<char>(b)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(written.empty());
  EXPECT_TRUE(written == expected) << "the dialog's photo differs from the stitcher's with the same turn";
}

TEST_F(Dialogs, ClosingDuringAConversionAsksAndStopsItWhenConfirmed) {
  auto dlg = MakeConverter();
  ASSERT_TRUE(dlg->SetInput(Samples::Get().Video()));
  ASSERT_TRUE(PumpUntil([&] { return dlg->Preview()->Duration() > 0; }));
  dlg->SetQuality(2);
  dlg->Start();
  ASSERT_TRUE(PumpUntil([&] { return dlg->Progress() > 0.0f; }, 30000));
  const std::string partial = dlg->OutputPath();
  dlg->close();  // answered Cancel: it goes on
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].text, "Do you want to cancel the stitching?");
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_TRUE(dlg->Busy());
  g_answer = IDOK;
  dlg->close();
  ASSERT_TRUE(PumpUntil([&] { return !dlg->Busy() && !dlg->isVisible(); }));
  EXPECT_FALSE(test::Exists(partial));
  EXPECT_EQ(g_boxes.size(), 2u);
}

TEST_F(Dialogs, TypedTimesMoveTheThumbsAndTimesOutsideTheVideoAreClampedOrRefused) {
  struct Parse {
    const char* text;
    long long ms;  // -1: refused
  };
  for (const Parse& p : {Parse{"1:02:03", 3723000}, Parse{" 00:00:01.5 ", 1500}, Parse{"123:00:00.25", 442800250},
                         Parse{"00:00:07.045", 7045}, Parse{"00:60:00", -1}, Parse{"00:00:01.2345", -1},
                         Parse{"1:2:3", -1}, Parse{"90", -1}, Parse{"", -1}}) {
    long long ms = -1;
    EXPECT_EQ(CTranscodePreviewDlg::ParseTime(p.text, &ms), p.ms >= 0) << p.text;
    if (p.ms >= 0) {
      EXPECT_EQ(ms, p.ms) << p.text;
    }
  }

  // What the Converter hands the engine for a selection in milliseconds: exact, clamped
  // to the video, and a second long at least.
  struct Range {
    long long start, end, startMs, lengthMs;
  };
  for (const Range& r : {Range{1500, 4000, 1500, 2500}, Range{5000, 9000, 5000, 1000}, Range{500, 700, 0, 1200},
                         Range{-20, 6000, 0, 6000}}) {
    const convert::TimeRange range = convert::RangeFromTimes(r.start, r.end, 6000);
    EXPECT_EQ(range.startMs, r.startMs) << r.start << ".." << r.end;
    EXPECT_EQ(range.lengthMs, r.lengthMs) << r.start << ".." << r.end;
  }

  auto dlg = MakeConverter();
  ASSERT_TRUE(dlg->SetInput(Samples::Get().Video()));
  CTranscodePreviewDlg* preview = dlg->Preview();
  ASSERT_TRUE(PumpUntil([&] { return preview->Duration() > 0; }));
  const long long duration = preview->Duration();
  const QString end = QString::fromStdString(convert::FormatRangeTime(duration));
  EXPECT_EQ(preview->EndField()->text(), end);
  EXPECT_TRUE(dlg->QualityShown());
  EXPECT_TRUE(preview->VideoControlsShown());

  // Typed in the order given, each on what the ones before left.
  struct Case {
    bool start;
    const char* typed;
    long long startMs, endMs;  // the selection afterwards (-1: the duration)
    QString note;              // what the field says about it
  };
  const Case cases[] = {
      {true, "00:00:01.5", 1500, -1, ""},
      {false, "00:00:04", 1500, 4000, ""},
      {false, "00:01:00", 1500, -1, "The video ends at " + end + ": the time was set there."},
      {true, "00:00:59", 1500, -1, "The start cannot come after the end (" + end + ")."},
      {false, "00:00:01.250", 1500, -1, "The end cannot come before the start (00:00:01.500)."},
      {true, "five past one", 1500, -1, "Type a time as HH:MM:SS or HH:MM:SS.mmm and press Enter."},
  };
  for (const Case& c : cases) {
    Type(c.start ? preview->StartField() : preview->EndField(), QString::fromLatin1(c.typed));
    const long long endMs = c.endMs < 0 ? duration : c.endMs;
    EXPECT_EQ(preview->RangeStartMs(), c.startMs) << c.typed;
    EXPECT_EQ(preview->RangeEndMs(), endMs) << c.typed;
    // The fields show what is kept, the thumbs stand there.
    EXPECT_EQ(preview->StartField()->text().toStdString(), convert::FormatRangeTime(c.startMs)) << c.typed;
    EXPECT_EQ(preview->EndField()->text().toStdString(), convert::FormatRangeTime(endMs)) << c.typed;
    EXPECT_EQ(preview->LengthText().toStdString(), "Length: " + convert::FormatRangeTime(endMs - c.startMs));
    EXPECT_EQ(preview->RangeSlider()->Start(), std::round(c.startMs * double(kPositionScale) / duration)) << c.typed;
    EXPECT_EQ(preview->TimeNote(), c.note) << c.typed;
  }
  EXPECT_TRUE(g_boxes.empty());
}

TEST_F(Dialogs, AChoiceThatCannotBeConvertedIsRefusedAtOnceAndThePreviousInputStays) {
  auto dlg = MakeConverter();
  ASSERT_TRUE(dlg->SetInput(Samples::Get().Photo()));
  EXPECT_TRUE(dlg->InputIsPhoto());
  // A photo shows its picture only: nothing to play, cut, time or set the quality of.
  EXPECT_FALSE(dlg->Preview()->VideoControlsShown());
  EXPECT_FALSE(dlg->QualityShown());
  EXPECT_EQ(dlg->OutputNameText(), "camera_kavoro360_0.jpg");

  const std::string empty = output_.Path() + "empty clip.mp4", missing = output_.Path() + "gone.mp4";
  ASSERT_TRUE(test::WriteFile(empty, ""));
  struct Case {
    std::string path;
    std::string box;
  };
  const Case cases[] = {
      {Samples::Get().Spherical(), "This file is already stitched!"},
      {Samples::Get().Plain(), "This file is not captured by a qualified camera!"},
      {empty, CannotReadMessage(empty, FileProblem::kEmpty)},
      {missing, CannotReadMessage(missing, FileProblem::kMissing)},
  };
  for (const Case& c : cases) {
    g_boxes.clear();
    EXPECT_FALSE(dlg->SetInput(c.path)) << c.path;
    ASSERT_EQ(g_boxes.size(), 1u) << c.path;
    EXPECT_EQ(g_boxes[0].text, c.box);
    EXPECT_EQ(g_boxes[0].owner, dlg->Handle());
    EXPECT_EQ(dlg->Input(), Samples::Get().Photo());
    EXPECT_EQ(dlg->OutputNameText(), "camera_kavoro360_0.jpg");
  }
  EXPECT_NE(g_boxes.back().text.find("\"gone.mp4\""), std::string::npos) << "the box names the file";
  // Offered without asking (the main window's file), a refused file brings no box.
  g_boxes.clear();
  EXPECT_FALSE(dlg->OfferInput(Samples::Get().Spherical()));
  EXPECT_TRUE(g_boxes.empty());

  // The photo is stitched at once.
  test::Pump(300);
  ASSERT_TRUE(g_boxes.empty()) << g_boxes[0].text;
  dlg->Start();
  EXPECT_FALSE(dlg->Busy());
  const std::string out = output_.Path() + "camera_kavoro360_0.jpg";
  EXPECT_EQ(IsPanoramaJpeg(out.c_str()), 1);
  EXPECT_EQ(dlg->StatusText(), "Image stitching done");
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].caption, "Finish");
  EXPECT_EQ(dlg->OutputNameText(), "camera_kavoro360_1.jpg");
  // Nothing but the stitched photo (and the empty file made here) was written.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(output_.Path()), {}), 2);

  // A video brings the controls back.
  ASSERT_TRUE(dlg->SetInput(Samples::Get().Video()));
  EXPECT_TRUE(dlg->Preview()->VideoControlsShown());
  EXPECT_TRUE(dlg->QualityShown());
}

TEST_F(Dialogs, APreviewedFileThatIsGoneIsNamedWithTheReason) {
  const std::string copy = output_.Path() + "moved away.mp4";
  std::filesystem::copy_file(Samples::Get().Video(), copy);
  auto dlg = MakeConverter();
  ASSERT_TRUE(dlg->SetInput(copy));
  // Removed before the preview opens it (its play command is posted).
  std::filesystem::remove(copy);
  ASSERT_TRUE(PumpUntil([] { return !g_boxes.empty(); }, 5000));
  EXPECT_EQ(g_boxes[0].text, CannotReadMessage(copy, FileProblem::kMissing));
  EXPECT_EQ(g_boxes[0].owner, dlg->Preview()->Handle());
}

TEST_F(Dialogs, WithoutAFileManagerOrBrowserABoxGivesTheFolderOrAddress) {
  auto dlg = MakeConverter();
  fileManager_ = false;
  dlg->Button(CCompositeDlg::kOpenDir)->click();
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].text, "No file manager was found to open this folder:\n" + output_.Path());
  EXPECT_EQ(opened_, std::vector<std::string>{output_.Path()});

  // One button shows and hides the upload dialog; a site without a browser gives a box.
  dlg->Button(CCompositeDlg::kUpload)->click();
  EXPECT_TRUE(dlg->UploadDialog()->isVisible());
  dlg->Button(CCompositeDlg::kUpload)->click();
  EXPECT_FALSE(dlg->UploadDialog()->isVisible());
  dlg->Button(CCompositeDlg::kUpload)->click();
  dlg->UploadDialog()->SetOpener([](const QString&) { return false; });
  dlg->UploadDialog()->Button(CUploadDlg::kYouku)->click();
  EXPECT_FALSE(dlg->UploadDialog()->isVisible());
  ASSERT_EQ(g_boxes.size(), 2u);
  EXPECT_EQ(g_boxes[1].text, "No web browser was found to open this address:\n" +
                                 CUploadDlg::UploadAddress(CUploadDlg::kYouku).toStdString());
  EXPECT_EQ(g_boxes[1].owner, dlg->Handle());
}

TEST_F(Dialogs, TheConverterAndTheMergerOpenCentredOverTheirWindowAndStayAboveIt) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  struct Case {
    const char* what;
    QRect parent;
  };
  // A main window in the middle of the screen, and one at its top, lower than the
  // Converter: that one cannot be centred and is kept whole on the screen.
  const Case cases[] = {
      {"middle", QRect(QPoint(0, 0), QSize(900, 700)).translated(screen.center() - QPoint(450, 350))},
      {"top", QRect(screen.topLeft(), QSize(900, 500))},
  };
  for (const Case& c : cases) {
    QDialog main;
    main.setGeometry(c.parent);
    main.show();
    CCompositeDlg converter(&main, test::BuildLibraries());
    converter.show();
    test::Pump(100);
    // A dialog window with the main window as its transient parent: what makes the
    // window manager keep it above.
    EXPECT_EQ(converter.windowType(), Qt::Dialog) << c.what;
    ASSERT_NE(converter.windowHandle(), nullptr);
    EXPECT_EQ(converter.windowHandle()->transientParent(), main.windowHandle()) << c.what;
    const QRect frame = converter.frameGeometry();
    EXPECT_TRUE(screen.contains(frame)) << c.what;
    if (std::string(c.what) == "middle") {
      EXPECT_LE((frame.center() - main.frameGeometry().center()).manhattanLength(), 2) << c.what;
    } else {
      EXPECT_EQ(frame.top(), screen.top());
      EXPECT_LE(std::abs(frame.center().x() - main.frameGeometry().center().x()), 1);
    }

    converter.OpenMerger();
    CMultiCompositeDlg* merger = converter.Merger();
    ASSERT_NE(merger, nullptr);
    test::Pump(100);
    EXPECT_EQ(merger->windowType(), Qt::Dialog);
    EXPECT_EQ(merger->windowHandle()->transientParent(), converter.windowHandle()) << c.what;
    EXPECT_LE((merger->frameGeometry().center() - frame.center()).manhattanLength(), 2) << c.what;
    merger->close();
    converter.close();
  }
}

TEST_F(Dialogs, MergerRefusesUnstitchedFilesAndRenumbersAfterADelete) {
  ASSERT_TRUE(convert::SaveOutputFolder(output_.Path()));
  CMultiCompositeDlg merger(nullptr);
  merger.show();
  EXPECT_EQ(merger.OutputFolder(), output_.Path());
  EXPECT_FALSE(merger.Button(CMultiCompositeDlg::kStart)->isEnabled());
  const std::string camera = Samples::Get().Video(), stitched = Samples::Get().Spherical();
  const std::string empty = output_.Path() + "empty.mp4";
  ASSERT_TRUE(test::WriteFile(empty, ""));
  EXPECT_EQ(merger.AddFiles({camera, empty}), 0);
  ASSERT_EQ(g_boxes.size(), 2u);
  EXPECT_EQ(g_boxes[0].text, "This file is not yet stitched, please stitch firstly!\nFile Path: " + camera);
  EXPECT_EQ(g_boxes[0].caption, "");
  EXPECT_EQ(g_boxes[1].text, CannotReadMessage(empty, FileProblem::kEmpty));
  std::filesystem::remove(empty);

  const std::string a = Samples::Get().Converted()[0], b = Samples::Get().Converted()[1];
  EXPECT_EQ(merger.AddFiles({a, stitched, b, stitched, a}), 5);
  EXPECT_TRUE(merger.Button(CMultiCompositeDlg::kStart)->isEnabled());
  merger.List()->topLevelItem(1)->setSelected(true);
  merger.List()->topLevelItem(3)->setSelected(true);
  merger.Button(CMultiCompositeDlg::kDelete)->click();
  ASSERT_EQ(merger.RowCount(), 3);
  const std::string left[] = {a, b, a};
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(merger.RowText(row, 0).toStdString(), QString::asprintf("%03d", row + 1).toStdString());
    EXPECT_EQ(merger.RowText(row, 1).toStdString(), left[row]);
  }

  // Rows move up and down, renumbered; a row at an end stays there.
  auto order = [&] {
    std::string rows;
    for (int row = 0; row < merger.RowCount(); ++row)
      rows += merger.RowText(row, 0).toStdString() + "=" + (merger.RowText(row, 1).toStdString() == a ? "a " : "b ");
    return rows;
  };
  merger.List()->clearSelection();
  merger.List()->topLevelItem(1)->setSelected(true);
  merger.Button(CMultiCompositeDlg::kUp)->click();
  EXPECT_EQ(order(), "001=b 002=a 003=a ");
  merger.Button(CMultiCompositeDlg::kUp)->click();
  EXPECT_EQ(order(), "001=b 002=a 003=a ");
  merger.Button(CMultiCompositeDlg::kDown)->click();
  merger.Button(CMultiCompositeDlg::kDown)->click();
  EXPECT_EQ(order(), "001=a 002=a 003=b ");
  EXPECT_TRUE(merger.List()->topLevelItem(2)->isSelected()) << "the moved row stays selected";
  g_boxes.clear();
  merger.List()->clearSelection();
  merger.DeleteSelected();
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].text, "Please select Files!");
  merger.List()->selectAll();
  merger.DeleteSelected();
  EXPECT_EQ(merger.RowCount(), 0);
  EXPECT_FALSE(merger.Button(CMultiCompositeDlg::kStart)->isEnabled());
}

TEST_F(Dialogs, MergerJoinsTwoConvertedFilesOneWithAnApostropheInItsPath) {
  ASSERT_TRUE(convert::SaveOutputFolder(output_.Path()));
  CMultiCompositeDlg merger(nullptr);
  merger.show();
  // The default name is that of the time.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{14}_merge\\.mp4$")).match(merger.NameField()->text()).hasMatch())
      << merger.NameField()->text().toStdString();
  ASSERT_EQ(merger.AddFiles(Samples::Get().Converted()), 2);
  // A name of the user's that is taken: the next free one is used, and said.
  ASSERT_TRUE(test::WriteFile(output_.Path() + "holiday.mp4", "keep me"));
  merger.NameField()->selectAll();
  merger.NameField()->insert(QStringLiteral(" holiday "));
  merger.Button(CMultiCompositeDlg::kStart)->click();
  EXPECT_TRUE(merger.Busy());
  EXPECT_FALSE(merger.Button(CMultiCompositeDlg::kAdd)->isEnabled());
  EXPECT_EQ(merger.NameField()->text(), "holiday_1.mp4");
  ASSERT_TRUE(PumpUntil([&] { return !merger.Busy(); }, 60000));
  const std::string out = merger.OutputPath();
  EXPECT_EQ(out, output_.Path() + "holiday_1.mp4");
  EXPECT_EQ(test::Shell("cat " + test::Quoted(output_.Path() + "holiday.mp4")).out, "keep me");
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].text,
            "Merge file saved in: " + out + "\n\"holiday.mp4\" already exists, so the next free name was used.");
  EXPECT_EQ(g_boxes[0].caption, "Finish");
  EXPECT_EQ(merger.NameField()->text(), " holiday ") << "the user's name stays for the next merge";
  EXPECT_EQ(IsSphericalMp4(out.c_str()), 1);
  EXPECT_NEAR(DurationSeconds(out), 2.0, 0.2);
  EXPECT_EQ(merger.ProgressLabelText(), "Progress:100% ");
  // Nothing is left of the list file in the private folder.
  for (const auto& entry : std::filesystem::directory_iterator(PrivateTempFolder()))
    EXPECT_EQ(entry.path().filename().string().rfind("merge-", 0), std::string::npos) << entry.path();
}

TEST_F(Dialogs, AFailedMergeSaysWhyInTheEnginesWords) {
  ASSERT_TRUE(convert::SaveOutputFolder(output_.Path()));
  CMultiCompositeDlg merger(nullptr);
  merger.show();
  ASSERT_EQ(merger.AddFiles({Samples::Get().Converted()[0], Samples::Get().SmallSpherical()}), 2);
  merger.Start();
  ASSERT_TRUE(PumpUntil([&] { return !merger.Busy(); }, 60000));
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].text,
            "Merge file failed!\nfile 2 (small spherical.mp4) differs from file 1 (first part.mp4): picture 320x160 "
            "instead of 640x320");
  EXPECT_EQ(g_boxes[0].caption, "Finish");
  EXPECT_EQ(g_boxes[0].owner, merger.Handle());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(output_.Path()), {}), 0) << "nothing is written";
}

using MainWindowConverter = test::PlayerWindowTest;

TEST_F(MainWindowConverter, OpensOnceWithTheFileBeingPlayedAndASecondRequestRaisesIt) {
  const std::string video = Samples::Get().Video();
  Open(video);
  ASSERT_EQ(Engine().State(), kStatePlaying);
  SendMessage(dlg_->Handle(), WM_OPEN_CONVERTER);
  CCompositeDlg* converter = dlg_->Converter();
  ASSERT_NE(converter, nullptr);
  EXPECT_TRUE(converter->isVisible());
  EXPECT_EQ(converter->Input(), video);
  ASSERT_TRUE(PumpUntil([&] { return Engine().State() == kStateStopped; }));  // the player stops for it
  SendMessage(dlg_->Handle(), WM_OPEN_CONVERTER);
  EXPECT_EQ(dlg_->Converter(), converter);
  int converters = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) converters += dynamic_cast<CCompositeDlg*>(w) != nullptr;
  EXPECT_EQ(converters, 1);
  converter->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(dlg_->Converter(), nullptr);
  SendMessage(dlg_->Handle(), WM_OPEN_CONVERTER);
  EXPECT_NE(dlg_->Converter(), nullptr);
}

}  // namespace
}  // namespace kv
