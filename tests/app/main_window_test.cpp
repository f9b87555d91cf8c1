/*
 * Checks the main window with no file open: its title, frameless 1024x597 geometry at the origin,
 * icon, theme and user folder, the hidden video area under the caption band, the skin pictures,
 * the minimum size, swallowed keys, the painted background and the close message. Each test builds
 * and shows its own window in SetUp instead of using the shared player fixture, so no file opening
 * or box recording takes part.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPixmap>

#include <cstdlib>
#include <string>

#include "app/player_window_fixture.h"
#include "app/ui/video_player_dlg.h"
#include "platform/core/window_messages.h"
#include "platform/qt/pictures.h"
#include "ui/video_control.h"

namespace kv {
namespace {

using test::Pump;

class MainWindow : public ::testing::Test {
 protected:
  // Pump(100) lets the show and the first layout and paint events run before any geometry or pixel
  // is checked.
  void SetUp() override {
    dlg_ = std::make_unique<CVideoPlayerDlg>(test::BuildLibraries());
    dlg_->OnInitDialog();
    dlg_->show();
    Pump(100);
  }
  std::unique_ptr<CVideoPlayerDlg> dlg_;
};

TEST_F(MainWindow, IsABorderless1024x597WindowAtTheOrigin) {
  EXPECT_EQ(dlg_->windowTitle(), "Kavoro 360 Player");
  EXPECT_TRUE(dlg_->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(dlg_->geometry(), QRect(0, 0, 1024, 597));
  EXPECT_FALSE(dlg_->windowIcon().isNull());
  EXPECT_EQ(dlg_->ThemeId(), 2);
  EXPECT_FALSE(dlg_->UserFolder().empty());
  EXPECT_EQ(dlg_->UserFolder().back(), '/');
  // The video area is placed but hidden until a file plays.
  ASSERT_NE(dlg_->VideoArea(), nullptr);
  // 85 is the 30-pixel caption band above plus the 55-pixel playback band below, so at 597 rows
  // the video area gets 512.
  EXPECT_EQ(dlg_->VideoArea()->geometry(), QRect(0, 30, 1024, 597 - 85));
  EXPECT_FALSE(dlg_->VideoArea()->isVisible());
  EXPECT_NE(dlg_->VideoArea()->NativeWindow(), 0u);
}

TEST_F(MainWindow, EverySkinPictureResolves) {
  // SkinImage takes the index into kSkinImageNumbers, not the picture number itself, while
  // HasPicture takes the number.
  for (size_t i = 0; i < CVideoPlayerDlg::kSkinImageNumbers.size(); ++i) {
    EXPECT_TRUE(HasPicture(CVideoPlayerDlg::kSkinImageNumbers[i]));
    EXPECT_FALSE(dlg_->SkinImage(static_cast<int>(i)).isNull());
  }
  EXPECT_TRUE(HasPicture(CVideoPlayerDlg::kIconNumber));
  // 1 is not a skin number: it has no picture, and loading it gives a null image rather than
  // failing.
  EXPECT_FALSE(HasPicture(1)) << "unknown numbers give no picture";
  EXPECT_TRUE(LoadPicture(1).isNull());
}

TEST_F(MainWindow, CannotBeMadeSmallerThanItsMinimum) {
  // A resize below the minimum is held at 1024x597; a larger one is kept and the video area
  // follows, 700 - 85 = 615 rows tall.
  dlg_->resize(800, 400);
  Pump(50);
  EXPECT_GE(dlg_->width(), 1024);
  EXPECT_GE(dlg_->height(), 597);
  dlg_->resize(1200, 700);
  Pump(50);
  EXPECT_EQ(dlg_->VideoArea()->geometry(), QRect(0, 30, 1200, 700 - 85));
}

TEST_F(MainWindow, EscapeEnterAndSpaceAreSwallowed) {
  for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(dlg_.get(), &press);
    // The same press goes to the window and to the video area, since either can hold the focus
    // when a key arrives.
    QApplication::sendEvent(dlg_->VideoArea(), &press);
    Pump(20);
    EXPECT_TRUE(dlg_->isVisible()) << "key " << key << " closed the window";
  }
}

TEST_F(MainWindow, PaintsTheDarkGradientBackground) {
  QImage shot = dlg_->grab().toImage();
  ASSERT_FALSE(shot.isNull());
  // The hidden video area lets the background show through in the middle.
  for (int y : {100, 110, 119}) {
    QColor c = shot.pixelColor(512, y);
    EXPECT_GE(c.red(), 0x09);
    EXPECT_LE(c.red(), 0x20);
    EXPECT_EQ(c.red(), c.green());
    EXPECT_EQ(c.red(), c.blue());
  }
  // The gradient runs from lighter at the top of each 20-pixel tile to darker.
  EXPECT_GT(shot.pixelColor(512, 100).red(), shot.pixelColor(512, 119).red());
}

TEST_F(MainWindow, CloseMessageEndsTheWindow) {
  EXPECT_TRUE(IsWindow(dlg_->Handle()));
  SendMessage(dlg_->Handle(), WM_CLOSE_PLAYER);
  Pump(50);
  EXPECT_FALSE(dlg_->isVisible());
  dlg_.reset();
  Pump(20);  // the stop posted behind the close finds no window and is dropped
}

}  // namespace
}  // namespace kv
