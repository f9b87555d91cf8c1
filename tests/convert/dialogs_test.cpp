// The Converter, the Merger and the preview as the user drives them, on small camera
// files made by the sample generator, under a virtual X server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTreeWidget>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "app/player_window_fixture.h"
#include "calib/panorama_metadata.h"
#include "convert/composite_dlg.h"
#include "convert/multi_composite_dlg.h"
#include "convert/output_folder.h"
#include "convert/transcode_preview_dlg.h"
#include "engine/transcode_fixtures.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/window_messages.h"
#include "support/test_folder.h"
#include "tools/samplegen/sample_files.h"
#include "ui/upload_dlg.h"
#include "ui/range_slider.h"

namespace kv {
namespace {

using test::PumpUntil;

struct Box {
  std::string text, caption;
  int buttons;
};
std::vector<Box> g_boxes;
int g_answer = IDCANCEL;  // the answer to questions

int RecordBox(WindowHandle, const std::string& text, const std::string& caption, int buttons) {
  g_boxes.push_back({text, caption, buttons});
  return buttons == MB_OKCANCEL ? g_answer : IDOK;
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
  const std::string& Spherical() {
    if (spherical_.empty()) {
      spherical_ = folder_.Path() + "spherical.mp4";
      samplegen::WriteSphericalVideo(spherical_, Settings());
    }
    return spherical_;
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
        test::RunJob(convert::BuildConvertArgs(Video(), out, convert::Quality::kLow, {0, 1000}, false));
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
  std::string video_, photo_, spherical_, plain_;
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
    dlg->SetFolderOpener([this](const std::string& folder) { opened_.push_back(folder); });
    dlg->show();
    return dlg;
  }

  static double DurationSeconds(const std::string& path) {
    const nlohmann::json probe = test::Probe(path);
    return probe.contains("format") ? std::stod(probe["format"]["duration"].get<std::string>()) : -1.0;
  }

  test::TestFolder output_;
  std::vector<std::string> opened_;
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
  EXPECT_EQ(preview->ThumbTimeText(), "00:00:04");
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

TEST_F(Dialogs, APhotoIsStitchedAtOnceAndStitchedOrForeignFilesAreRefused) {
  auto dlg = MakeConverter();
  ASSERT_TRUE(dlg->SetInput(Samples::Get().Photo()));
  EXPECT_TRUE(dlg->InputIsPhoto());
  EXPECT_EQ(dlg->OutputNameText(), "camera_kavoro360_0.jpg");
  dlg->Start();
  EXPECT_FALSE(dlg->Busy());
  const std::string out = output_.Path() + "camera_kavoro360_0.jpg";
  EXPECT_EQ(IsPanoramaJpeg(out.c_str()), 1);
  EXPECT_EQ(dlg->StatusText(), "Image stitching done");
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].caption, "Finish");
  EXPECT_EQ(dlg->OutputNameText(), "camera_kavoro360_1.jpg");
  // One button shows and hides the upload dialog.
  dlg->Button(CCompositeDlg::kUpload)->click();
  EXPECT_TRUE(dlg->UploadDialog()->isVisible());
  dlg->Button(CCompositeDlg::kUpload)->click();
  EXPECT_FALSE(dlg->UploadDialog()->isVisible());

  struct Case {
    std::string path;
    const char* refusal;
  };
  for (const Case& c : {Case{Samples::Get().Spherical(), "This file is already stitched!"},
                        Case{Samples::Get().Plain(), "This file is not captured by a qualified camera!"}}) {
    g_boxes.clear();
    ASSERT_TRUE(dlg->SetInput(c.path));
    test::Pump(300);  // the preview opens it (and refuses a foreign file itself)
    dlg->Start();
    ASSERT_FALSE(g_boxes.empty()) << c.path;
    EXPECT_EQ(g_boxes.back().text, c.refusal);
    EXPECT_FALSE(dlg->Busy());
  }
  // Nothing but the stitched photo was written.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(output_.Path()), {}), 1);
}

TEST_F(Dialogs, MergerRefusesUnstitchedFilesAndRenumbersAfterADelete) {
  ASSERT_TRUE(convert::SaveOutputFolder(output_.Path()));
  CMultiCompositeDlg merger(nullptr);
  merger.show();
  EXPECT_EQ(merger.OutputFolder(), output_.Path());
  EXPECT_FALSE(merger.Button(CMultiCompositeDlg::kStart)->isEnabled());
  const std::string camera = Samples::Get().Video(), stitched = Samples::Get().Spherical();
  EXPECT_EQ(merger.AddFiles({camera}), 0);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].text, "This file is not yet stitched, please stitch firstly!\nFile Path: " + camera);
  EXPECT_EQ(g_boxes[0].caption, "");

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
  ASSERT_EQ(merger.AddFiles(Samples::Get().Converted()), 2);
  merger.Button(CMultiCompositeDlg::kStart)->click();
  EXPECT_TRUE(merger.Busy());
  EXPECT_FALSE(merger.Button(CMultiCompositeDlg::kAdd)->isEnabled());
  ASSERT_TRUE(PumpUntil([&] { return !merger.Busy(); }, 60000));
  const std::string out = merger.OutputPath();
  EXPECT_EQ(out.rfind(output_.Path(), 0), 0u);
  EXPECT_NE(out.find("_merge"), std::string::npos);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].text, "Merge file saved in: " + out);
  EXPECT_EQ(g_boxes[0].caption, "Finish");
  EXPECT_EQ(IsSphericalMp4(out.c_str()), 1);
  EXPECT_NEAR(DurationSeconds(out), 2.0, 0.2);
  EXPECT_EQ(merger.ProgressLabelText(), "Progress:100% ");
  // Nothing is left of the list file in the private folder.
  for (const auto& entry : std::filesystem::directory_iterator(PrivateTempFolder()))
    EXPECT_EQ(entry.path().filename().string().rfind("merge-", 0), std::string::npos) << entry.path();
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
