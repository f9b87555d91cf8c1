/*
 * Drives the player window end to end, through its messages, keys and mouse events, on sample
 * files made once for the whole run: playback controls, the refusal of a plain video, photos and
 * their view modes, drag, fling, zoom and roll, unreadable files and their reasons, restarts,
 * redraws, border resizing and full screen. Most tests use PlayerWindowTest's Open, Engine, dlg_
 * and output_, and read the message boxes through g_boxes; a test that expects boxes clears the
 * list first, and others expect it empty.
 */
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QElapsedTimer>
#include <QPushButton>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/ui/dlg_set_language.h"
#include "app/core/language_file.h"
#include "platform/strings/strings.h"
#include "app/ui/video_player_dlg.h"
#include "ui/bottom_dlg.h"
#include "platform/core/window_messages.h"
#include "platform/core/message_box.h"
#include "render/gl/opengl_render.h"
#include "app/player_window_fixture.h"
#include "support/large_photos.h"
#include "support/test_folder.h"
#include "tools/samplegen/sample_files.h"
#include "ui/caption_dlg.h"
#include "ui/float_dlg.h"
#include "ui/video_control.h"
#include "ui/button_ex.h"
#include "ui/track_bar.h"

namespace kv {
namespace {

using test::Pump;
using test::PumpUntil;
// Bound once to the fixture's list of recorded box texts, so clearing or reading g_boxes works on
// that same list.
std::vector<std::string>& g_boxes = test::RecordedBoxes();

// The sample files, made once for all tests.
class Samples {
 public:
  // A function-local static: the samples are written on the first call only, and every later test
  // reuses the same files.
  static Samples& Get() {
    static Samples samples;
    return samples;
  }
  std::string video, plain, spherical, panorama, photo;

 private:
  // Four-second 640x320 silent videos (one from two lenses, one already spherical), a 1024x512
  // panorama and a 640x480 single-lens photo, all in one folder that lives as long as the static.
  Samples() {
    const std::string f = folder_.Path();
    samplegen::VideoSettings s;
    s.width = 640;
    s.height = 320;
    s.seconds = 4;
    s.audio = false;
    video = f + "camera.mp4";
    samplegen::WriteCameraVideo(video, samplegen::DefaultSetup(2), s);
    spherical = f + "spherical.mp4";
    samplegen::WriteSphericalVideo(spherical, s);
    plain = f + "plain.mp4";
    // A one-second 320x240 test pattern with nothing made by the camera, which the player must
    // refuse. The path goes to the shell in single quotes, so this needs a sample folder path
    // without an apostrophe.
    std::system(("ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=10 -t 1 -y '" + plain + "'").c_str());
    panorama = f + "panorama.jpg";
    samplegen::WritePanoramaPhoto(panorama, 1024, 512);
    photo = f + "camera.JPG";  // an upper-case name is a photo all the same
    samplegen::WriteCameraPhoto(photo, samplegen::DefaultSetup(1), 640, 480);
  }
  test::TestFolder folder_;
};

using Player = test::PlayerWindowTest;

TEST_F(Player, PlaysPausesSeeksAndStopsACameraVideo) {
  Open(Samples::Get().video);
  ASSERT_EQ(Engine().State(), kStatePlaying);
  EXPECT_TRUE(dlg_->VideoArea()->isVisible());
  // Timer 2 runs while a video plays; the stop below checks that it is ended.
  EXPECT_TRUE(dlg_->TimerRunning(2));
  ASSERT_TRUE(PumpUntil([&] { return Engine().Renderer() && Engine().Renderer()->FrameReady(); }));
  // The duration text reads 00:00:00 until the length is known, so the check waits for any other
  // value.
  ASSERT_TRUE(PumpUntil([&] { return dlg_->Bars().durationText != "00:00:00"; }));
  // A four-second clip: whole seconds, truncated (the last frame ends at 4 s or just before).
  EXPECT_TRUE(dlg_->Bars().durationText == "00:00:04" || dlg_->Bars().durationText == "00:00:03")
      << dlg_->Bars().durationText;
  ASSERT_TRUE(PumpUntil([&] { return dlg_->Position() > 0; })) << "position reports arrive";

  SendMessage(dlg_->Handle(), WM_PLAY_TOGGLE);
  EXPECT_EQ(Engine().State(), kStatePaused);
  EXPECT_FALSE(dlg_->Bars().playingLook);
  SendMessage(dlg_->Handle(), WM_PLAY_TOGGLE);
  EXPECT_EQ(Engine().State(), kStatePlaying);

  // The position is set at once to half the scale; on the 4-second clip that is about 2 s, so the
  // engine's time reaching 1500 ms shows that playback really moved.
  SendMessage(dlg_->Handle(), WM_SEEK, 1020, kPositionScale / 2);
  EXPECT_EQ(dlg_->Position(), kPositionScale / 2);
  EXPECT_TRUE(PumpUntil([&] { return Engine().GetTime() >= 1500; })) << "the seek moved playback";

  SendMessage(dlg_->Handle(), WM_PLAYER_EVENT, kPlayerStopped, kStopFromUser);
  EXPECT_EQ(Engine().State(), kStateStopped);
  EXPECT_FALSE(dlg_->VideoArea()->isVisible());
  EXPECT_EQ(dlg_->Bars().durationText, "00:00:00");
  EXPECT_EQ(dlg_->Position(), 0);
  // After a stop nothing can be recorded, while the current file is kept so that play can open it
  // again.
  EXPECT_FALSE(dlg_->Bars().recordEnabled);
  EXPECT_FALSE(dlg_->TimerRunning(2));
  EXPECT_EQ(dlg_->CurrentFile(), Samples::Get().video) << "play opens the same file again";
  EXPECT_TRUE(g_boxes.empty());
}

TEST_F(Player, APlainVideoIsRefused) {
  // A refused file leaves one box and no player at all (state none, not stopped), and the title
  // keeps the program name only.
  Open(Samples::Get().plain);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0], LoadString(IDS_NOT_QUALIFIED_CAMERA));
  EXPECT_TRUE(dlg_->NotQualified());
  EXPECT_EQ(Engine().State(), kStateNone);
  EXPECT_FALSE(dlg_->VideoArea()->isVisible());
  EXPECT_EQ(dlg_->Bars().title, "") << "the refused name does not stay in the title";
  EXPECT_EQ(dlg_->windowTitle(), "Kavoro 360 Player");
}

TEST_F(Player, FinishedPanoramasAreShown) {
  Open(Samples::Get().spherical);
  EXPECT_EQ(Engine().State(), kStatePlaying);
  EXPECT_TRUE(PumpUntil([&] { return Engine().Renderer()->FrameReady(); }));
  SendMessage(dlg_->Handle(), WM_PLAYER_EVENT, kPlayerStopped, kStopFromUser);
  Open(Samples::Get().panorama);
  EXPECT_TRUE(dlg_->PhotoFlag());
  EXPECT_TRUE(Engine().PhotoShown());
  // Timer 5 runs while a photo is shown, as for the drawn photo in the test below.
  EXPECT_TRUE(dlg_->TimerRunning(5));
  EXPECT_TRUE(g_boxes.empty());
  // A photo has no pause, frame steps, loop or position: they are shown disabled.
  for (int id : {CBOTTOMDLG::kPlay, CBOTTOMDLG::kNext, CBOTTOMDLG::kBack, CBOTTOMDLG::kLoop})
    EXPECT_FALSE(dlg_->PlaybackBar()->Button(id)->isEnabled()) << id;
  EXPECT_FALSE(dlg_->PlaybackBar()->SeekSlider()->isEnabled());
}

// The end of a file the user has left can arrive after the next file opened: it stops
// nothing but the file it belongs to.
TEST_F(Player, TheEndOfAFileLeftBehindStopsNothingElse) {
  Open(Samples::Get().video);
  ASSERT_TRUE(PumpUntil([&] { return Engine().State() == kStatePlaying; }));
  // The serial names the player opened for this video; an end message carries it in lParam, and
  // one whose serial is not the current player's is dropped, whether a photo or another video is
  // open now.
  const unsigned left = Engine().PlayerSerial();
  SendMessage(dlg_->Handle(), WM_PLAYER_EVENT, kPlayerStopped, kStopFromUser);
  Open(Samples::Get().panorama);
  ASSERT_TRUE(Engine().PhotoShown());
  SendMessage(dlg_->Handle(), WM_MEDIA_ENDED, 0, left);
  EXPECT_TRUE(Engine().PhotoShown());
  EXPECT_TRUE(dlg_->TimerRunning(5)) << "the photo is still drawn";
  SendMessage(dlg_->Handle(), WM_PLAYER_EVENT, kPlayerStopped, kStopFromUser);
  Open(Samples::Get().video);
  ASSERT_TRUE(PumpUntil([&] { return Engine().State() == kStatePlaying; }));
  SendMessage(dlg_->Handle(), WM_MEDIA_ENDED, 0, left);
  EXPECT_EQ(Engine().State(), kStatePlaying);
  // Its own end stops it.
  SendMessage(dlg_->Handle(), WM_MEDIA_ENDED, 0, Engine().PlayerSerial());
  EXPECT_EQ(Engine().State(), kStateStopped);
}

TEST_F(Player, DragFlingAndZoomMoveThePhotoView) {
  Open(Samples::Get().photo);
  ASSERT_TRUE(dlg_->PhotoFlag());
  ASSERT_TRUE(dlg_->TimerRunning(5));
  // The photo is switched to the half ball, and Pump gives the renderer time to build the model
  // read below.
  SendMessage(dlg_->Handle(), WM_VIEW_MODE, 0, kViewHalfball);
  Pump(100);
  const CShapeModel* model = Engine().Renderer()->CurrentModel();
  ASSERT_NE(model, nullptr);
  const float yaw = model->View().yaw, pitch = model->View().pitch;
  const QSize view = dlg_->VideoArea()->size();
  // half is half the diagonal of the video area in pixels; for a 1024x512 area it is sqrt(1024² +
  // 512²) / 2, about 572.
  const double half = std::sqrt(double(view.width()) * view.width() + double(view.height()) * view.height()) / 2;

  float drag[2] = {100, 0};  // 20 pixels to the left: dx = 20 x 5
  SendMessage(dlg_->Handle(), WM_VIEW_DRAG, 0, reinterpret_cast<LPARAM>(drag));
  Pump(100);
  // The half ball keeps whole degrees: the turn is truncated at the next update.
  EXPECT_EQ(model->View().yaw, std::trunc(yaw + 100 * 60 / half));
  EXPECT_EQ(model->View().pitch, pitch);

  float fling[2] = {0, 4000};
  SendMessage(dlg_->Handle(), WM_VIEW_FLING, 0, reinterpret_cast<LPARAM>(fling));
  Pump(60);
  EXPECT_GT(model->View().pitchVelocity, 0);
  // After 60 ms the pitch speed must have started but stay below 4000 / (2 × half), about 3.5 for
  // half 572.
  EXPECT_LT(model->View().pitchVelocity, 4000 / (2 * half));
  EXPECT_TRUE(PumpUntil([&] { return model->View().pitchVelocity == 0; }, 5000)) << "inertia fades away";

  // Tile mode of a panorama: the field of view is fixed, zooming changes nothing.
  SendMessage(dlg_->Handle(), WM_PLAYER_EVENT, kPlayerStopped, kStopFromUser);
  Open(Samples::Get().panorama);
  SendMessage(dlg_->Handle(), WM_VIEW_MODE, 0, kViewTile);
  Pump(60);
  SendMessage(dlg_->Handle(), WM_VIEW_ZOOM, 0, -120);
  Pump(60);
  // Tile mode keeps a field of view of 80 whatever the wheel does.
  EXPECT_EQ(Engine().Renderer()->CurrentModel()->View().fov, 80);
  SendMessage(dlg_->Handle(), WM_VIEW_MODE, 0, kViewSphere);
  Pump(60);
  SendMessage(dlg_->Handle(), WM_VIEW_ZOOM, 0, 120);  // wheel back: zoom out by 10, within 65..126
  Pump(60);
  // A sphere at the top of its range stays at 126; one wheel step forward (-120) then narrows it
  // by 10 to 116.
  EXPECT_EQ(Engine().Renderer()->CurrentModel()->View().fov, 126);
  SendMessage(dlg_->Handle(), WM_VIEW_ZOOM, 0, -120);
  Pump(60);
  EXPECT_EQ(Engine().Renderer()->CurrentModel()->View().fov, 116);
  // In 2D drags are ignored.
  SendMessage(dlg_->Handle(), WM_VIEW_MODE, 0, kView2D);
  SendMessage(dlg_->Handle(), WM_VIEW_DRAG, 0, reinterpret_cast<LPARAM>(drag));
  // In 2D the drag sets no pending request in the renderer at all.
  EXPECT_FALSE(Engine().Renderer()->ViewRequests().dragPending);
}

TEST_F(Player, DroppingThreeFilesPlaysTheFirst) {
  auto* drop = new DropHandle{{Samples::Get().video, Samples::Get().panorama, Samples::Get().photo}};
  // Posted, not sent, so the drop is handled by the event loop that PumpUntil runs; of the three
  // files only the first, the video, is opened.
  PostMessage(dlg_->Handle(), WM_OPEN_DROPPED, 0, reinterpret_cast<LPARAM>(drop));
  ASSERT_TRUE(PumpUntil([&] { return Engine().State() == kStatePlaying; }));
  EXPECT_EQ(dlg_->CurrentFile(), Samples::Get().video);
  EXPECT_FALSE(dlg_->PhotoFlag());
}

TEST_F(Player, ScreenshotOfAPausedVideoIsTakenAtOnce) {
  Open(Samples::Get().video);
  ASSERT_TRUE(PumpUntil([&] { return Engine().Renderer()->FrameReady(); }));
  SendMessage(dlg_->Handle(), WM_PLAY_TOGGLE);
  ASSERT_EQ(Engine().State(), kStatePaused);
  SendMessage(dlg_->Handle(), WM_TAKE_SCREENSHOT);
  // The path is chosen as soon as the message is handled; rfind with position 0 checks that it
  // starts with the user folder and the ScreenShot_ prefix.
  EXPECT_EQ(dlg_->ScreenshotPath().rfind(output_.Path() + "ScreenShot_", 0), 0u);
  ASSERT_TRUE(PumpUntil([&] { return !g_boxes.empty(); }, 3000));
  EXPECT_EQ(g_boxes[0], LoadString(IDS_SCREENSHOT_SAVED) + ": " + dlg_->ScreenshotPath());
  EXPECT_FALSE(QImage(QString::fromStdString(dlg_->ScreenshotPath())).isNull());
}

TEST_F(Player, OnlyTheModesTheSourceCanShowAreOffered) {
  // A single-fisheye photo starts in the half ball, and the panel says so.
  Open(Samples::Get().photo);
  ASSERT_TRUE(Engine().PhotoShown());
  EXPECT_EQ(Engine().ViewModes().ShownMode(), kViewHalfball);
  CFloatDlg* panel = dlg_->FloatingPanel();
  EXPECT_EQ(panel->Button(CFloatDlg::kHalfball)->NormalNumber(), 417);
  EXPECT_TRUE(panel->Button(CFloatDlg::kSphere)->isHidden());
  EXPECT_TRUE(dlg_->CaptionBar()->Button(CCaptionDlg::kSphere)->isHidden());
  // The sphere cannot show it: its key and its message are ignored.
  QKeyEvent one(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier);
  QApplication::sendEvent(dlg_->VideoArea(), &one);
  SendMessage(dlg_->Handle(), WM_VIEW_MODE, 0, kViewTile);
  EXPECT_EQ(Engine().ViewModes().ShownMode(), kViewHalfball);
  EXPECT_EQ(Engine().Renderer()->RequestedMode(), kViewHalfball);
  // Key 6 chooses the layer mode, which this photo can show.
  QKeyEvent six(QEvent::KeyPress, Qt::Key_6, Qt::NoModifier);
  QApplication::sendEvent(dlg_->VideoArea(), &six);
  EXPECT_EQ(Engine().ViewModes().ShownMode(), kViewLayer);
  EXPECT_EQ(panel->Button(CFloatDlg::kLayer)->NormalNumber(), 421);

  // The chosen layer mode cannot show a double fisheye: it starts in the sphere.
  SendMessage(dlg_->Handle(), WM_PLAYER_EVENT, kPlayerStopped, kStopFromUser);
  Open(Samples::Get().video);
  ASSERT_EQ(Engine().State(), kStatePlaying);
  EXPECT_EQ(Engine().ViewModes().ShownMode(), kViewSphere);
  EXPECT_EQ(Engine().Renderer()->RequestedMode(), kViewSphere);
  EXPECT_EQ(panel->Button(CFloatDlg::kSphere)->NormalNumber(), 413);
  EXPECT_TRUE(panel->Button(CFloatDlg::kLayer)->isHidden());
  EXPECT_EQ(dlg_->windowTitle(), QStringLiteral("camera.mp4 — Kavoro 360 Player"));
  // Key 4 has no effect on a two-lens video, which keeps the sphere.
  QKeyEvent four(QEvent::KeyPress, Qt::Key_4, Qt::NoModifier);
  QApplication::sendEvent(dlg_->VideoArea(), &four);
  EXPECT_EQ(Engine().ViewModes().ShownMode(), kViewSphere) << "the half ball is not offered for two lenses";
}

TEST_F(Player, QAndEAndAShiftDragRollTheViewAndResetLevelsIt) {
  Open(Samples::Get().photo);
  ASSERT_TRUE(Engine().PhotoShown());
  ASSERT_TRUE(PumpUntil([&] { return Engine().Renderer()->CurrentModel() != nullptr; }));
  const CShapeModel* model = Engine().Renderer()->CurrentModel();
  auto key = [&](int k) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(dlg_->VideoArea(), &press);
  };
  // Three presses of E and one of Q at 2 degrees each: 3 × 2 - 2 = 4 degrees of roll.
  for (int k : {Qt::Key_E, Qt::Key_E, Qt::Key_E, Qt::Key_Q}) key(k);
  EXPECT_TRUE(PumpUntil([&] { return model->View().roll == 4; })) << model->View().roll;  // 2 degrees a press
  // Shift and a drag 100 pixels to the right: 30 degrees clockwise, and no flick after it.
  const float yaw = model->View().yaw;
  auto mouse = [&](QEvent::Type type, int x, Qt::MouseButtons buttons) {
    const QPoint local(x, 100);
    QMouseEvent e(type, local, dlg_->VideoArea()->mapToGlobal(local), Qt::LeftButton, buttons, Qt::ShiftModifier);
    QApplication::sendEvent(dlg_->VideoArea(), &e);
  };
  // Two moves of 50 pixels each add up to the 100 pixels of the drag, which adds 30 degrees to the
  // roll of 4.
  mouse(QEvent::MouseButtonPress, 100, Qt::LeftButton);
  mouse(QEvent::MouseMove, 150, Qt::LeftButton);
  mouse(QEvent::MouseMove, 200, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, 200, Qt::NoButton);
  // The roll is a float, so 34 is compared within 1e-3 rather than exactly.
  EXPECT_TRUE(PumpUntil([&] { return std::fabs(model->View().roll - 34) < 1e-3; })) << model->View().roll;
  EXPECT_EQ(model->View().yaw, yaw) << "a roll drag does not turn";
  EXPECT_EQ(model->View().yawVelocity, 0) << "nor fling";
  // R brings the roll back to 0.
  key(Qt::Key_R);
  EXPECT_TRUE(PumpUntil([&] { return model->View().roll == 0; })) << model->View().roll;
}

TEST_F(Player, PlaysFilesWhoseNamesNeedMoreThanAscii) {
  // Folder and file names hold an apostrophe, accented letters and an emoji, so the probe, the
  // opening and the title all get paths that are not plain ASCII.
  const std::string folder = output_.Path() + "l'été 😀 dir/";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string video = folder + "caméra d'or 😀.mp4", photo = folder + "photo d'été 😀.JPEG";
  ASSERT_TRUE(std::filesystem::copy_file(Samples::Get().video, video));
  ASSERT_TRUE(std::filesystem::copy_file(Samples::Get().photo, photo));
  Open(video);
  ASSERT_EQ(Engine().State(), kStatePlaying) << "probed and opened";
  EXPECT_TRUE(PumpUntil([&] { return Engine().Renderer()->FrameReady(); }));
  EXPECT_EQ(dlg_->windowTitle(), QString::fromStdString("caméra d'or 😀.mp4 — Kavoro 360 Player"));
  SendMessage(dlg_->Handle(), WM_PLAYER_EVENT, kPlayerStopped, kStopFromUser);
  Open(photo);
  EXPECT_TRUE(Engine().PhotoShown());
  // Camera type 1 is the same setup the photo was made with (DefaultSetup(1)).
  EXPECT_EQ(Engine().LastProbe().cameraType, 1);
  EXPECT_TRUE(g_boxes.empty());
}

TEST_F(Player, FilesThatCannotBeReadAreNamedWithTheReason) {
  const std::string f = output_.Path();
  test::WriteFile(f + "empty.mp4", "");
  std::string noise(200000, '\0');
  // Bytes from the index alone, shifted right by 13, so the noise is the same on every run; the
  // player must take it as not media under either extension.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
  test::WriteFile(f + "noise.mp4", noise);
  test::WriteFile(f + "noise.jpg", noise);
  // A 72-megapixel panorama cut short: its headers pass the probe, its picture is not whole.
  ASSERT_EQ(test::WriteLargePanorama(f + "whole.jpg"), "");
  ASSERT_TRUE(test::WriteTruncatedCopy(f + "whole.jpg", f + "cut.jpg", 0.7));
  // A folder with a video's name, to reach the folder reason.
  mkdir((f + "clips.mp4").c_str(), 0755);
  struct Case {
    std::string path, name;
    FileProblem reason;
  };
  // One file for each reason; missing.mp4 is never created.
  const Case cases[] = {{f + "missing.mp4", "missing.mp4", FileProblem::kMissing},
                        {f + "clips.mp4", "clips.mp4", FileProblem::kFolder},
                        {f + "empty.mp4", "empty.mp4", FileProblem::kEmpty},
                        {f + "noise.mp4", "noise.mp4", FileProblem::kNotMedia},
                        {f + "noise.jpg", "noise.jpg", FileProblem::kNotMedia},
                        {f + "cut.jpg", "cut.jpg", FileProblem::kCutShort}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    g_boxes.clear();
    Open(c.path);
    ASSERT_EQ(g_boxes.size(), 1u);
    // The box must equal the message built for that path and reason, and hold both the quoted file
    // name and the reason's text.
    EXPECT_EQ(g_boxes[0], CannotReadMessage(c.path, c.reason));
    EXPECT_NE(g_boxes[0].find("\"" + c.name + "\""), std::string::npos) << g_boxes[0];
    EXPECT_NE(g_boxes[0].find(FileProblemText(c.reason)), std::string::npos) << g_boxes[0];
    // A file that cannot be read leaves no player and no name in the title.
    EXPECT_EQ(Engine().State(), kStateNone);
    EXPECT_EQ(dlg_->windowTitle(), QStringLiteral("Kavoro 360 Player"));
  }
  // The reasons differ from each other, and say what and which in both languages.
  EXPECT_EQ(CannotReadMessage("/home/me/a b.mp4", FileProblem::kEmpty),
            "\"a b.mp4\" cannot be read: the file is empty.\n/home/me");
  EXPECT_EQ(CannotReadMessage("/clip.mp4", FileProblem::kMissing), "\"clip.mp4\" cannot be read: the file does not exist.\n/");
  SetUiLanguage(kLangChinese);
  // The Chinese text uses its own quotes and colon, and the % in the name comes out as it stands.
  EXPECT_EQ(CannotReadMessage("x/100%2.mp4", FileProblem::kFolder), "无法读取“100%2.mp4”：这是一个文件夹，不是文件。\nx");
  // English again, so later tests compare against English strings.
  SetUiLanguage(kLangEnglish);
}

TEST_F(Player, NextFramePausesFirstAndBackGoesToTheStart) {
  Open(Samples::Get().video);
  // Past 1 s first, so that going back to the start is a visible change.
  ASSERT_TRUE(PumpUntil([&] { return Engine().GetTime() > 1000; }));
  // A next frame while playing pauses the video, and the play button loses its playing look.
  SendMessage(dlg_->Handle(), WM_NEXT_FRAME);
  EXPECT_EQ(Engine().State(), kStatePaused);
  EXPECT_FALSE(dlg_->Bars().playingLook);
  // The position is 0 at once, and the engine's time comes back under 500 ms.
  SendMessage(dlg_->Handle(), WM_REWIND);
  EXPECT_EQ(dlg_->Position(), 0);
  EXPECT_TRUE(PumpUntil([&] { return Engine().GetTime() < 500; })) << "back at the start";
}

TEST_F(Player, ARestartContinuesWhereThePlayerWas) {
  // StartAt before Open makes playback begin near 2.5 s; reaching 2000 ms within 3 s shows it did
  // not start from 0.
  dlg_->StartAt(2500);
  Open(Samples::Get().video);
  ASSERT_TRUE(PumpUntil([&] { return Engine().GetTime() >= 2000; }, 3000)) << Engine().GetTime();
  using D = CVideoPlayerDlg;
  // The path always comes last after "--"; --start-at with the time is added only for the first
  // case, not when the third flag is false, and a false second flag or an empty path gives no
  // arguments.
  EXPECT_EQ(D::RestartArguments("/v/a.mp4", true, true, 1234),
            (QStringList{"--start-at", "1234", "--", "/v/a.mp4"}));
  EXPECT_EQ(D::RestartArguments("/p/a.jpg", true, false, 0), (QStringList{"--", "/p/a.jpg"}));
  EXPECT_TRUE(D::RestartArguments("/v/a.mp4", false, true, 99).isEmpty()) << "nothing shown: nothing reopened";
  EXPECT_TRUE(D::RestartArguments("", true, true, 99).isEmpty());
}

// Pumps until the renderer has drawn nothing for half a second (at most 10 s): the
// draws of an opening (first picture, exposure, the way home) are over, however slow
// the machine.
void WaitForDrawingToSettle(const COpenglRender& renderer) {
  // Every 100 ms, quiet grows by 100 if no frame was drawn and drops to 0 if one was; for example,
  // with draws until 300 ms and none after, quiet reaches 500 at about 800 ms and the loop ends,
  // and it never runs past 10 s.
  long long last = renderer.FramesDrawn();
  for (int quiet = 0, waited = 0; quiet < 500 && waited < 10000; waited += 100) {
    Pump(100);
    const long long now = renderer.FramesDrawn();
    quiet = now == last ? quiet + 100 : 0;
    last = now;
  }
}

TEST_F(Player, AStillPictureIsNotDrawnAgainUntilSomethingChanges) {
  // A photo: drawn when it opens, then left alone until the user moves it.
  Open(Samples::Get().panorama);
  ASSERT_TRUE(PumpUntil([&] { return Engine().Renderer() && Engine().Renderer()->FramesDrawn() > 0; }));
  WaitForDrawingToSettle(*Engine().Renderer());
  long long before = Engine().Renderer()->FramesDrawn();
  Pump(2000);
  // At most two draws are allowed in two idle seconds, to leave room for a late timer or exposure
  // step.
  EXPECT_LE(Engine().Renderer()->FramesDrawn() - before, 2) << "an untouched photo is not drawn again";
  float drag[2] = {100, 0};
  SendMessage(dlg_->Handle(), WM_VIEW_DRAG, 0, reinterpret_cast<LPARAM>(drag));
  // Any new draw within a second counts.
  EXPECT_TRUE(PumpUntil([&] { return Engine().Renderer()->FramesDrawn() > before + 0; }, 1000)) << "a drag draws";

  // A paused video: its last picture is not drawn over and over either.
  SendMessage(dlg_->Handle(), WM_PLAYER_EVENT, kPlayerStopped, kStopFromUser);
  Open(Samples::Get().video);
  ASSERT_TRUE(PumpUntil([&] { return Engine().Renderer()->FrameReady(); }));
  SendMessage(dlg_->Handle(), WM_PLAY_TOGGLE);
  ASSERT_EQ(Engine().State(), kStatePaused);
  WaitForDrawingToSettle(*Engine().Renderer());
  before = Engine().Renderer()->FramesDrawn();
  Pump(2000);
  EXPECT_LE(Engine().Renderer()->FramesDrawn() - before, 2) << "a paused video is not drawn again";
  SendMessage(dlg_->Handle(), WM_VIEW_DRAG, 0, reinterpret_cast<LPARAM>(drag));
  // No pump here: the drag on a paused video is drawn while the sent message is handled.
  EXPECT_GT(Engine().Renderer()->FramesDrawn(), before) << "a drag on a paused video draws at once";
}

TEST(PlayerFormats, DurationsAndCaptureNames) {
  // 3725000 ms is 3600 s + 120 s + 5 s, so 01:02:05; 360000000 ms is 100 hours, shown with three
  // digits rather than wrapped.
  EXPECT_EQ(CVideoPlayerDlg::FormatDuration(3725000), "01:02:05");
  EXPECT_EQ(CVideoPlayerDlg::FormatDuration(360000000), "100:00:00");
  EXPECT_EQ(CVideoPlayerDlg::FormatDuration(0), "00:00:00");
  // Every field of the date and time is zero-padded to two digits.
  EXPECT_EQ(CVideoPlayerDlg::ScreenshotName(2026, 3, 4, 5, 6, 7), "ScreenShot_2026-03-04-05-06-07.jpg");
  EXPECT_EQ(CVideoPlayerDlg::RecordName(2026, 12, 31, 23, 59, 58), "ScreenRecord_2026-12-31-23-59-58.mp4");
  // The extension is compared without regard to case: jpg, jpeg and bmp are photos, png is not.
  EXPECT_TRUE(IsPhotoFileName("/x/Y.JPG"));
  EXPECT_TRUE(IsPhotoFileName("a.bmp"));
  EXPECT_TRUE(IsPhotoFileName("a.jpeg"));
  EXPECT_TRUE(IsPhotoFileName("B.JPEG"));
  EXPECT_FALSE(IsPhotoFileName("a.png"));
}

TEST(LanguageDialog, StoresANewChoiceAndRestarts) {
  test::TestFolder folder;
  const std::string file = folder.Path() + "Language.ini";
  SetUiLanguage(kLangEnglish);
  int restarts = 0;
  // A dialog with no parent and no window handle, so only its list, its OK button and its file are
  // tried.
  CDlgSetLanguage dlg(nullptr, kNoWindow);
  dlg.resize(240, 140);
  dlg.SetLanguageFile(file);
  dlg.SetRestart([&] { ++restarts; });
  dlg.Initialise();
  // Two entries, and with English in use the first is chosen.
  EXPECT_EQ(dlg.List()->count(), 2);
  EXPECT_EQ(dlg.List()->currentIndex(), 0);
  dlg.OkButton()->click();  // the language in use: nothing stored, no restart
  EXPECT_EQ(ReadLanguageFile(file), 0);
  EXPECT_EQ(restarts, 0);
  dlg.List()->setCurrentIndex(1);
  dlg.OkButton()->click();
  EXPECT_EQ(ReadLanguageFile(file), kLangChinese);
  EXPECT_EQ(restarts, 1);
  std::FILE* f = std::fopen(file.c_str(), "rb");
  unsigned char bytes[8] = {};
  // Up to 8 bytes are asked for, so a longer file would show up; it holds exactly 4.
  EXPECT_EQ(std::fread(bytes, 1, 8, f), 4u) << "exactly four bytes";
  std::fclose(f);
  // The choice is stored little-endian in the first two bytes, here 2052.
  EXPECT_EQ(bytes[0] | (bytes[1] << 8), 2052);
  // A language that has no entry in the list gives -1.
  EXPECT_EQ(CDlgSetLanguage::EntryOfLanguage(1031), -1);
  // A neither-English-nor-Chinese system preselects nothing.
  SetUiLanguage(0);
  dlg.Initialise();
  EXPECT_EQ(dlg.List()->currentIndex(), -1);
  SetUiLanguage(kLangEnglish);
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

TEST_F(Player, BorderResizesAndFullScreenComesAndGoes) {
  // Dragging the bottom-right corner 100 pixels out grows the window; dragging the
  // left edge inwards stops at the minimum width.
  const QRect before = dlg_->geometry();
  // Sends one mouse event to the window itself, where the border is handled, with its local and
  // global positions.
  auto press = [&](QPoint local, QPoint global, QEvent::Type type, Qt::MouseButtons buttons) {
    QMouseEvent e(type, local, global, Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(dlg_.get(), &e);
  };
  // Two pixels inside the bottom-right corner, so the press lands on the border.
  const QPoint corner(before.width() - 2, before.height() - 2);
  const QPoint cornerGlobal = dlg_->mapToGlobal(corner);
  press(corner, cornerGlobal, QEvent::MouseButtonPress, Qt::LeftButton);
  press(corner + QPoint(100, 60), cornerGlobal + QPoint(100, 60), QEvent::MouseMove, Qt::LeftButton);
  press(corner + QPoint(100, 60), cornerGlobal + QPoint(100, 60), QEvent::MouseButtonRelease, Qt::NoButton);
  Pump(50);
  // A drag of 100 by 60 grows the window by exactly that much.
  EXPECT_EQ(dlg_->width(), before.width() + 100);
  EXPECT_EQ(dlg_->height(), before.height() + 60);
  // One pixel inside the left edge; dragging 500 pixels inwards would leave less than the minimum,
  // so the width stops at kMinWidth.
  const QPoint left(1, 300);
  const QPoint leftGlobal = dlg_->mapToGlobal(left);
  press(left, leftGlobal, QEvent::MouseButtonPress, Qt::LeftButton);
  press(left + QPoint(500, 0), leftGlobal + QPoint(500, 0), QEvent::MouseMove, Qt::LeftButton);
  press(left + QPoint(500, 0), leftGlobal + QPoint(500, 0), QEvent::MouseButtonRelease, Qt::NoButton);
  Pump(50);
  EXPECT_EQ(dlg_->width(), CVideoPlayerDlg::kMinWidth);

  // Timer 3 runs only while in full screen and is stopped when it is left.
  SendMessage(dlg_->Handle(), WM_FULL_SCREEN);
  EXPECT_TRUE(dlg_->FullScreen());
  EXPECT_TRUE(dlg_->TimerRunning(3));
  // Escape sent to the video area leaves full screen without closing the window.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(dlg_->VideoArea(), &escape);
  EXPECT_FALSE(dlg_->FullScreen()) << "Escape leaves full screen";
  EXPECT_TRUE(dlg_->isVisible()) << "and does not close the window";
  EXPECT_FALSE(dlg_->TimerRunning(3));
}

TEST_F(Player, FullScreenGivesThePictureTheWholeScreenAndTheUsualKeysToggleIt) {
  Open(Samples::Get().video);
  ASSERT_TRUE(PumpUntil([&] { return Engine().State() == kStatePlaying; }));
  auto key = [&](int k) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(dlg_->VideoArea(), &press);
    Pump(50);
  };
  auto doubleClick = [&] {
    const QPoint at(200, 200);
    QMouseEvent e(QEvent::MouseButtonDblClick, at, dlg_->VideoArea()->mapToGlobal(at), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(dlg_->VideoArea(), &e);
    Pump(50);
  };
  const QRect normal = dlg_->geometry();
  // F11, F and a double click on the picture each toggle; Escape only leaves.
  struct Step {
    std::function<void()> action;
    bool fullScreen;
  };
  // F11, F and a double click each switch full screen on and off; the last step presses Escape
  // once more while windowed, and the window must stay as it is.
  const std::vector<Step> steps = {{[&] { key(Qt::Key_F11); }, true},  {[&] { key(Qt::Key_F11); }, false},
                                   {[&] { key(Qt::Key_F); }, true},    {[&] { key(Qt::Key_F); }, false},
                                   {doubleClick, true},                {doubleClick, false},
                                   {[&] { key(Qt::Key_F); }, true},    {[&] { key(Qt::Key_Escape); }, false},
                                   {[&] { key(Qt::Key_Escape); }, false}};
  for (size_t i = 0; i < steps.size(); ++i) {
    steps[i].action();
    ASSERT_EQ(dlg_->FullScreen(), steps[i].fullScreen) << "step " << i;
    // Each time full screen is left, the window returns to the geometry it had before.
    if (!steps[i].fullScreen) {
      EXPECT_EQ(dlg_->geometry(), normal) << "step " << i;
    }
  }

  // In full screen the picture covers the whole window, with no bands where the bars
  // were; the bars lie over it and go after 3 seconds.
  key(Qt::Key_F11);
  ASSERT_TRUE(dlg_->FullScreen());
  // In full screen the picture covers the whole window, with the 30-pixel caption bar and the
  // 55-pixel playback bar lying over its edges.
  EXPECT_EQ(dlg_->VideoArea()->geometry(), dlg_->rect());
  EXPECT_EQ(dlg_->CaptionBar()->geometry(), QRect(0, 0, dlg_->width(), 30));
  EXPECT_EQ(dlg_->PlaybackBar()->geometry(), QRect(0, dlg_->height() - 55, dlg_->width(), 55));
  // The bars hide after 3 seconds; the wait allows up to 5.
  EXPECT_TRUE(PumpUntil([&] { return !dlg_->CaptionBar()->isVisible() && !dlg_->PlaybackBar()->isVisible(); }, 5000));
  // Back in a window the bars take their own bands again.
  key(Qt::Key_F11);
  EXPECT_TRUE(dlg_->CaptionBar()->isVisible());
  EXPECT_TRUE(dlg_->PlaybackBar()->isVisible());
  // Back in a window the picture again sits between the bands: 30 rows from the top and 85 rows
  // shorter than the window.
  EXPECT_EQ(dlg_->VideoArea()->geometry(), QRect(0, 30, normal.width(), normal.height() - 85));
}

}  // namespace
}  // namespace kv
