// Screenshots and screen recordings of the main window under a virtual X server: names
// that never overwrite, Record then Stop giving a playable file with the sound, and the
// playback bar's stop ending a recording.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QElapsedTimer>
#include <QImage>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/ui/capture_control.h"
#include "app/ui/dlg_set_language.h"
#include "app/core/language_file.h"
#include "platform/strings/strings.h"
#include "app/ui/video_player_dlg.h"
#include "platform/core/window_messages.h"
#include "mp4/mp4_common.h"
#include "mp4/mp4_file_stream.h"
#include "mp4/mp4_reader.h"
#include "platform/core/message_box.h"
#include "render/gl/opengl_render.h"
#include "app/player_window_fixture.h"
#include "support/run_program.h"
#include "support/test_folder.h"
#include "tools/samplegen/sample_files.h"
#include "ui/bottom_dlg.h"
#include "ui/button_ex.h"
#include "ui/caption_dlg.h"
#include "ui/float_dlg.h"
#include "ui/track_bar.h"

namespace kv {
namespace {

using test::Pump;
std::vector<std::string>& g_boxes = test::RecordedBoxes();

template <typename Condition>
bool PumpUntil(Condition done, int ms = 15000) {
  return test::PumpUntil(done, ms);
}

// The handlers of the tracks of an MP4 file, and the samples of its video track.
std::vector<std::uint32_t> Handlers(const std::string& path, std::size_t* videoSamples) {
  std::vector<std::uint32_t> handlers;
  MP4StreamDesc stream;
  MP4LocalFileStream(path.c_str(), &stream);
  MP4Spliter* reader = nullptr;
  if (MP4SpliterOpen(&stream, MP4_OPEN_ALL_TRACKS, &reader, 0) != 0) return handlers;
  MP4TrackList list{};
  MP4SpliterGetTrackList(reader, &list);
  std::vector<MP4TrackEntry> entries(list.tracks, list.tracks + list.count);
  std::vector<std::uint8_t> buffer(4 << 20);
  for (const MP4TrackEntry& e : entries) {
    handlers.push_back(e.handler);
    if (e.handler != MP4_HANDLER_VIDEO) continue;
    MP4SampleInfo info{};
    while (MP4SpliterReadSample(reader, e.trackId, buffer.data(), static_cast<std::uint32_t>(buffer.size()), &info) == 0)
      ++*videoSamples;
  }
  MP4SpliterClose(reader);
  return handlers;
}

// What ffmpeg says decoding the whole file ("" when it decodes cleanly). No shell: the
// user folder's name holds an apostrophe. A recording's pictures carry the times they
// were drawn at (variable frame rate), so they keep the file's own time base.
std::string DecodeErrors(const std::string& path) {
  const test::ProgramRun run = test::RunProgram(
      {"/usr/bin/ffmpeg", "-v", "error", "-xerror", "-i", path, "-enc_time_base", "-1", "-f", "null", "-"});
  return run.status == 0 ? run.err : "exit " + std::to_string(run.status) + ": " + run.err;
}

class Capture : public test::PlayerWindowTest {
 protected:
  static void SetUpTestSuite() {
    folder_ = new test::TestFolder;
    samplegen::VideoSettings s;
    s.width = 640;
    s.height = 320;
    s.seconds = 6;
    s.audio = true;
    video_ = folder_->Path() + "camera.mp4";
    samplegen::WriteCameraVideo(video_, samplegen::DefaultSetup(2), s);
    panorama_ = folder_->Path() + "panorama.jpg";
    samplegen::WritePanoramaPhoto(panorama_, 1024, 512);
  }
  static void TearDownTestSuite() { delete folder_; }
  // A user folder whose name needs more than ASCII.
  std::string UserFolder() override {
    userFolder_ = output_.Path() + "Jo's récords 🎥/";
    mkdir(userFolder_.c_str(), 0755);
    return userFolder_;
  }
  bool Recording() const { return dlg_->Bars().recording; }

  static test::TestFolder* folder_;
  static std::string video_, panorama_;
  std::string userFolder_;
};
test::TestFolder* Capture::folder_ = nullptr;
std::string Capture::video_, Capture::panorama_;

TEST_F(Capture, RecordThenStopWritesAPlayableFile) {
  struct Case {
    std::string file;
    bool sound;
  };
  for (const Case& c : {Case{video_, true}, Case{panorama_, false}}) {
    g_boxes.clear();
    Open(c.file);
    ASSERT_EQ(dlg_->PhotoFlag(), !c.sound);
    ASSERT_TRUE(PumpUntil([&] { return Engine().Renderer() && Engine().Renderer()->FramesDrawn() > 3; }));
    CButtonEx* record = dlg_->FloatingPanel()->Button(CFloatDlg::kRecord);
    ASSERT_TRUE(record->isEnabled());
    record->click();
    ASSERT_TRUE(PumpUntil([&] { return Recording(); }, 3000)) << c.file;
    EXPECT_EQ(dlg_->RecordPath().rfind(userFolder_ + "ScreenRecord_", 0), 0u);
    EXPECT_TRUE(dlg_->CaptionBar()->Recording());
    EXPECT_TRUE(dlg_->FloatingPanel()->Recording());
    EXPECT_FALSE(dlg_->PlaybackBar()->SeekSlider()->isEnabled()) << "no seeking while recording";
    // Two seconds, and at least 15 drawn frames however slowly this machine draws.
    const auto drawnBefore = Engine().Renderer()->FramesDrawn();
    Pump(2000);
    PumpUntil([&] { return Engine().Renderer()->FramesDrawn() >= drawnBefore + 15; }, 30000);
    dlg_->FloatingPanel()->SetRecordPressTime(0);  // the button's three seconds are over
    record->click();
    ASSERT_TRUE(PumpUntil([&] { return !g_boxes.empty(); })) << "the saved box, " << c.file << ", recording " << Recording();
    EXPECT_EQ(g_boxes[0], LoadString(IDS_RECORD_SAVED) + ": " + dlg_->RecordPath());
    EXPECT_FALSE(Recording());
    EXPECT_FALSE(dlg_->CaptionBar()->Recording());
    // The position comes back for a video; a photo has none.
    EXPECT_EQ(dlg_->PlaybackBar()->SeekSlider()->isEnabled(), !dlg_->PhotoFlag());
    std::size_t frames = 0;
    const auto handlers = Handlers(dlg_->RecordPath(), &frames);
    EXPECT_EQ(handlers.size(), c.sound ? 2u : 1u) << c.file;
    EXPECT_GT(frames, 10u) << "about two seconds of drawn frames";
    EXPECT_EQ(DecodeErrors(dlg_->RecordPath()), "");
    SendMessage(dlg_->Handle(), WM_PLAYER_EVENT, kPlayerStopped, kStopFromUser);
  }
}

// A language change restarts the player. While a recording runs it asks first: Cancel
// keeps the recording and the language; OK saves the recording, then restarts.
TEST_F(Capture, ALanguageChangeAsksBeforeItStopsARecordingAndRestartsWhenItIsSaved) {
  test::TestFolder settings;
  const std::string languageFile = settings.Path() + "Language.ini";
  CDlgSetLanguage* language = dlg_->LanguageDialog();
  language->SetLanguageFile(languageFile);
  std::vector<QStringList> restarts;
  dlg_->SetProgramStarter([&](const QStringList& arguments) { restarts.push_back(arguments); });
  Open(video_);
  ASSERT_TRUE(PumpUntil([&] { return Engine().Renderer() && Engine().Renderer()->FramesDrawn() > 3; }));
  SendMessage(dlg_->Handle(), WM_START_SCREEN_RECORD);
  ASSERT_TRUE(Recording());
  Pump(800);
  // Paused, so that the short video is still open whatever the machine's speed.
  SendMessage(dlg_->Handle(), WM_PLAY_TOGGLE);
  ASSERT_EQ(Engine().State(), kStatePaused);

  static int answer;
  SetMessageBoxHandler([](WindowHandle, const std::string& text, const std::string&, int buttons) {
    g_boxes.push_back(text);
    return buttons == MB_OKCANCEL ? answer : IDOK;
  });
  auto choose = [&](int entry) {
    SendMessage(dlg_->Handle(), WM_SHOW_LANGUAGE);
    language->List()->setCurrentIndex(entry);
    language->OkButton()->click();
    Pump(100);
  };
  answer = IDCANCEL;
  g_boxes.clear();
  choose(1);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_NE(g_boxes[0].find(LoadString(IDS_WORK_RECORDING)), std::string::npos) << g_boxes[0];
  EXPECT_TRUE(Recording()) << "Cancel keeps the recording";
  EXPECT_EQ(ReadLanguageFile(languageFile), 0) << "and the language";
  Pump(300);
  EXPECT_TRUE(restarts.empty());
  EXPECT_TRUE(dlg_->isVisible());

  answer = IDOK;
  g_boxes.clear();
  choose(1);
  EXPECT_EQ(ReadLanguageFile(languageFile), kLangChinese);
  // The recording is saved (its box comes first), then the player restarts on the file.
  ASSERT_TRUE(PumpUntil([&] { return !restarts.empty(); }));
  ASSERT_GE(g_boxes.size(), 2u);
  EXPECT_EQ(g_boxes[1], LoadString(IDS_RECORD_SAVED) + ": " + dlg_->RecordPath());
  EXPECT_EQ(DecodeErrors(dlg_->RecordPath()), "");
  ASSERT_EQ(restarts.size(), 1u);
  ASSERT_FALSE(restarts[0].isEmpty());
  EXPECT_EQ(restarts[0].last(), QString::fromStdString(video_));
  EXPECT_TRUE(PumpUntil([&] { return !dlg_->isVisible(); }, 3000)) << "this instance ends";
  SetUiLanguage(kLangEnglish);
}

TEST_F(Capture, ThePlaybackBarsStopEndsTheRecording) {
  Open(video_);
  ASSERT_TRUE(PumpUntil([&] { return Engine().Renderer() && Engine().Renderer()->FramesDrawn() > 3; }));
  SendMessage(dlg_->Handle(), WM_START_SCREEN_RECORD);
  ASSERT_TRUE(Recording());
  Pump(1200);
  dlg_->PlaybackBar()->Button(CBOTTOMDLG::kStop)->click();
  ASSERT_TRUE(PumpUntil([&] { return !g_boxes.empty(); }));
  EXPECT_EQ(Engine().State(), kStateStopped);
  EXPECT_FALSE(Recording());
  EXPECT_EQ(g_boxes[0], LoadString(IDS_RECORD_SAVED) + ": " + dlg_->RecordPath());
  EXPECT_EQ(DecodeErrors(dlg_->RecordPath()), "");
  // A stop with nothing recording changes nothing and shows nothing.
  SendMessage(dlg_->Handle(), WM_STOP_SCREEN_RECORD);
  Pump(200);
  EXPECT_EQ(g_boxes.size(), 1u);
}

TEST_F(Capture, ScreenshotsWithinOneSecondKeepBothPictures) {
  Open(video_);
  ASSERT_TRUE(PumpUntil([&] { return Engine().Renderer() && Engine().Renderer()->FrameReady(); }));
  SendMessage(dlg_->Handle(), WM_PLAY_TOGGLE);
  ASSERT_EQ(Engine().State(), kStatePaused);
  std::vector<std::string> paths;
  for (int i = 0; i < 3; ++i) {
    SendMessage(dlg_->Handle(), WM_TAKE_SCREENSHOT);
    paths.push_back(dlg_->ScreenshotPath());
    ASSERT_TRUE(PumpUntil([&] { return g_boxes.size() == paths.size(); }, 3000));
  }
  // The same second (or the next one at worst): never the same name.
  EXPECT_NE(paths[0], paths[1]);
  EXPECT_NE(paths[1], paths[2]);
  EXPECT_NE(paths[0], paths[2]);
  for (const std::string& p : paths) EXPECT_FALSE(QImage(QString::fromStdString(p)).isNull()) << p;
}

TEST(CaptureNames, FreePathsNeverOverwrite) {
  test::TestFolder folder;
  const std::string f = folder.Path();
  const std::string name = CaptureControl::ScreenshotName(2026, 3, 4, 5, 6, 7);
  EXPECT_EQ(name, "ScreenShot_2026-03-04-05-06-07.jpg");
  EXPECT_EQ(CaptureControl::RecordName(2026, 12, 31, 23, 59, 58), "ScreenRecord_2026-12-31-23-59-58.mp4");
  EXPECT_EQ(CaptureControl::FreePath(f, name, {}), f + name);
  std::ofstream(f + name) << "x";
  EXPECT_EQ(CaptureControl::FreePath(f, name, {}), f + "ScreenShot_2026-03-04-05-06-07_2.jpg");
  EXPECT_EQ(CaptureControl::FreePath(f, name, {f + "ScreenShot_2026-03-04-05-06-07_2.jpg"}),
            f + "ScreenShot_2026-03-04-05-06-07_3.jpg")
      << "a name handed out whose picture is not written yet counts as taken";
}

}  // namespace
}  // namespace kv
