// Faults at the player's edges: the graphics driver without a context or without
// memory for a picture, the media engine or MediaInfo missing, a settings folder
// that cannot be written, a user folder that cannot take a screenshot. Each gets a
// clear message and leaves a player that still works.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>

#include <cstdlib>
#include <string>

#include "app/player_window_fixture.h"
#include "platform/strings/strings.h"
#include "platform/core/user_folder.h"
#include "render/gl/opengl_render.h"
#include "render/gl/render_faults.h"
#include "tools/samplegen/sample_files.h"

namespace kv {
namespace {

using test::Pump;
using test::PumpUntil;
using test::RecordedBoxes;

// Shares one set of sample files across the suite and clears any injected render fault after every
// test.
class Fault : public test::PlayerWindowTest {
 protected:
  // Made once for the suite: a three-second 640x320 silent camera video and a 1024x512 panorama,
  // kept until TearDownTestSuite deletes the folder.
  static void SetUpTestSuite() {
    folder_ = new test::TestFolder;
    samplegen::VideoSettings s;
    s.width = 640;
    s.height = 320;
    s.seconds = 3;
    s.audio = false;
    video_ = folder_->Path() + "camera.mp4";
    samplegen::WriteCameraVideo(video_, samplegen::DefaultSetup(2), s);
    panorama_ = folder_->Path() + "panorama.jpg";
    samplegen::WritePanoramaPhoto(panorama_, 1024, 512);
  }
  static void TearDownTestSuite() { delete folder_; }
  // The fault is cleared before the base tear-down, so even a test that stopped at a failed ASSERT
  // leaves the next test drawing normally.
  void TearDown() override {
    InjectRenderFault(RenderFault::kNone);
    test::PlayerWindowTest::TearDown();
  }
  void Stop() { SendMessage(dlg_->Handle(), WM_PLAYER_EVENT, kPlayerStopped, kStopFromUser); }

  static test::TestFolder* folder_;
  static std::string video_, panorama_;
};
test::TestFolder* Fault::folder_ = nullptr;
std::string Fault::video_, Fault::panorama_;

TEST_F(Fault, NoOpenGLContextIsToldAndTheNextFileStillOpens) {
  InjectRenderFault(RenderFault::kNoContext);
  Open(panorama_);
  Pump(200);
  // Exactly one box, with the general drawing message, and nothing left open.
  ASSERT_EQ(RecordedBoxes().size(), 1u);
  EXPECT_EQ(RecordedBoxes()[0], LoadString(IDS_DRAWING_FAILED)) << "not the OpenGL 2.0 message";
  EXPECT_FALSE(Engine().SomethingOpen());
  InjectRenderFault(RenderFault::kNone);
  RecordedBoxes().clear();
  Open(panorama_);
  EXPECT_TRUE(Engine().PhotoShown());
  EXPECT_TRUE(PumpUntil([&] { return Engine().Renderer()->FramesDrawn() > 0; }));
  EXPECT_TRUE(RecordedBoxes().empty());
}

TEST_F(Fault, NoTextureMemoryStopsTheVideoWithAMessage) {
  InjectRenderFault(RenderFault::kNoTextureMemory);
  Open(video_);
  // The box comes only once the video's pictures reach the renderer, so the wait is long.
  ASSERT_TRUE(PumpUntil([&] { return !RecordedBoxes().empty(); }, 30000)) << "the user is told";
  EXPECT_EQ(RecordedBoxes()[0], LoadString(IDS_DRAWING_FAILED));
  EXPECT_EQ(Engine().State(), kStateStopped);
  // More pictures arrive in these 300 ms; the box count must still be one.
  Pump(300);
  EXPECT_EQ(RecordedBoxes().size(), 1u) << "once, not for every picture";
  InjectRenderFault(RenderFault::kNone);
  Open(video_);
  // -1 shows in the failure text whether PlaybackStats filled in the counts.
  int decoded = -1, lost = -1;
  const bool plays = PumpUntil([&] { return Engine().Renderer()->FramesDrawn() > 3; }, 30000);
  Engine().PlaybackStats(&decoded, &lost);
  EXPECT_TRUE(plays) << "the player still plays (state " << Engine().State() << ", "
                     << Engine().Renderer()->FramesDrawn() << " drawn, " << decoded << " decoded, " << lost
                     << " lost, " << RecordedBoxes().size() << " boxes, pictures wanted "
                     << Engine().Renderer()->WantsVideoPicture() << ")";
}

TEST_F(Fault, WithoutMediaInfoFilesStillOpenAndWithoutTheEngineTheUserIsTold) {
  EngineLibraryNames noMediaInfo = test::BuildLibraries();
  noMediaInfo.mediaInfo = "libkv-no-such-mediainfo.so.0";
  // Assigning dlg_ destroys the fixture's window and puts one in its place whose MediaInfo library
  // name cannot load.
  dlg_ = std::make_unique<CVideoPlayerDlg>(noMediaInfo);
  dlg_->OnInitDialog();
  dlg_->show();
  Open(video_);
  // Without MediaInfo the size of 640 must still come from the probe, and the file plays with no
  // box.
  EXPECT_EQ(Engine().LastProbe().width, 640) << "FFmpeg tells the size";
  EXPECT_EQ(Engine().State(), kStatePlaying);
  EXPECT_TRUE(RecordedBoxes().empty());

  EngineLibraryNames noEngine = test::BuildLibraries();
  // A media engine name that cannot load: opening the video gives one box naming the missing
  // engine, yet the window stays up and a photo still shows.
  noEngine.vlc = "libkv-no-such-engine.so.5";
  dlg_ = std::make_unique<CVideoPlayerDlg>(noEngine);
  dlg_->OnInitDialog();
  dlg_->show();
  Open(video_);
  ASSERT_EQ(RecordedBoxes().size(), 1u);
  EXPECT_EQ(RecordedBoxes()[0], LoadString(IDS_ENGINE_MISSING));
  EXPECT_TRUE(dlg_->isVisible());
  Open(panorama_);
  EXPECT_TRUE(Engine().PhotoShown()) << "photos need no media engine";
}

TEST_F(Fault, ASettingsFolderThatCannotBeMadeLeavesTheDefaults) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  // The config home lies under a regular file, so no settings folder can be made and
  // GlobalSettingsPath gives an empty string.
  const std::string blocked = folder_->Path() + "a-file";
  ASSERT_TRUE(test::WriteFile(blocked, "not a folder"));
  setenv("XDG_CONFIG_HOME", (blocked + "/config").c_str(), 1);
  EXPECT_EQ(GlobalSettingsPath(), "");
  CVideoPlayerDlg dlg(test::BuildLibraries());
  dlg.OnInitDialog();
  EXPECT_FALSE(dlg.UserFolder().empty()) << "the default user folder";
  // The old value is put back, or the variable unset if there was none.
  if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
}

TEST_F(Fault, AScreenshotThatCannotBeWrittenIsToldAndLeavesNothing) {
  // A full file system when this process may mount a small one; else a folder that
  // cannot hold files at all (its parent is a file).
  const std::string mountPoint = output_.Path() + "full/";
  mkdir(mountPoint.c_str(), 0755);
  // Mounting needs privileges; on failure the test falls back to the folder below a plain file.
  const bool mounted = mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=16k") == 0;
  std::string folder = mountPoint;
  if (mounted) {
    // 15 KiB of filler in a 16 KiB file system leaves about 1 KiB, too little for the screenshot.
    test::WriteFile(mountPoint + "filler", std::string(15 * 1024, 'x'));
  } else {
    test::WriteFile(output_.Path() + "plain-file", "");
    // A path through a plain file, so creating any file in it fails.
    folder = output_.Path() + "plain-file/";
  }
  dlg_->SetUserFolder(folder);
  Open(panorama_);
  ASSERT_TRUE(PumpUntil([&] { return Engine().Renderer()->FramesDrawn() > 0; }));
  SendMessage(dlg_->Handle(), WM_TAKE_SCREENSHOT);
  ASSERT_TRUE(PumpUntil([&] { return !RecordedBoxes().empty(); }, 3000));
  EXPECT_EQ(RecordedBoxes()[0], LoadString(IDS_SCREENSHOT_FAILED) + ": " + dlg_->ScreenshotPath());
  struct stat st {};
  // stat failing means no partly written screenshot was left behind.
  EXPECT_NE(stat(dlg_->ScreenshotPath().c_str(), &st), 0) << "no cut file left behind";
  // The player goes on: another screenshot into a folder with room is saved.
  RecordedBoxes().clear();
  // The output folder has room, so the same screenshot request now succeeds.
  dlg_->SetUserFolder(output_.Path());
  SendMessage(dlg_->Handle(), WM_TAKE_SCREENSHOT);
  ASSERT_TRUE(PumpUntil([&] { return !RecordedBoxes().empty(); }, 3000));
  EXPECT_EQ(RecordedBoxes()[0], LoadString(IDS_SCREENSHOT_SAVED) + ": " + dlg_->ScreenshotPath());
  // Unmounted only when the mount succeeded.
  if (mounted) umount(mountPoint.c_str());
}

}  // namespace
}  // namespace kv
