// The main window under a real window manager: moving it by its caption bar and full
// screen by a double click on the caption. Run by under_window_manager.sh, which gives
// the program a virtual X server of its own with openbox; the pointer is driven
// through the X server (xdotool), so every press and motion passes the window manager
// as a user's would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <string>
#include <vector>

#include "app/player_window_fixture.h"
#include "app/ui/video_player_dlg.h"
#include "convert/dialogs/composite_dlg.h"
#include "platform/core/x11_display.h"
#include "ui/caption_dlg.h"

// Places print as (x, y) in a failure.
inline void PrintTo(const QPoint& p, std::ostream* os) { *os << "(" << p.x() << ", " << p.y() << ")"; }

namespace kv {
namespace {

using test::Pump;
using test::PumpUntil;

// Runs xdotool with the arguments and lets the window see what it did.
void Xdo(const QStringList& args) {
  QProcess xdo;
  xdo.start(QStringLiteral("xdotool"), args);
  ASSERT_TRUE(xdo.waitForFinished(5000)) << args.join(' ').toStdString();
  ASSERT_EQ(xdo.exitCode(), 0) << args.join(' ').toStdString();
  Pump(60);
}

// A left-button drag from (x, y) by (dx, dy) in screen pixels, in small steps.
void Drag(int x, int y, int dx, int dy) {
  Xdo({"mousemove", QString::number(x), QString::number(y)});
  Xdo({"mousedown", "1"});
  for (int i = 1; i <= 10; ++i)
    Xdo({"mousemove", QString::number(x + dx * i / 10), QString::number(y + dy * i / 10)});
  Xdo({"mouseup", "1"});
  Pump(300);
}

void DoubleClick(int x, int y) {
  Xdo({"mousemove", QString::number(x), QString::number(y)});
  Xdo({"click", "--repeat", "2", "--delay", "80", "1"});
}

class UnderWindowManager : public test::PlayerWindowTest {
 protected:
  void SetUp() override {
    test::PlayerWindowTest::SetUp();
    dlg_->move(0, 0);
    ASSERT_TRUE(PumpUntil([&] { return dlg_->isVisible() && dlg_->pos() == QPoint(0, 0); }, 3000));
  }
  QPoint Place() const { return dlg_->frameGeometry().topLeft(); }
};

TEST_F(UnderWindowManager, DraggingTheCaptionMovesTheWindowByThePointersTravel) {
  Drag(300, 14, 100, 50);
  EXPECT_EQ(Place(), QPoint(100, 50));
  // A second drag from wherever the caption now is.
  Drag(400, 64, -60, 30);
  EXPECT_EQ(Place(), QPoint(40, 80));
  // A click without motion leaves the window where it is.
  Xdo({"mousemove", "500", "95"});
  Xdo({"click", "1"});
  Pump(300);
  EXPECT_EQ(Place(), QPoint(40, 80));
}

TEST_F(UnderWindowManager, ADoubleClickOnTheCaptionGoesFullScreenAndBack) {
  Drag(300, 14, 100, 50);
  ASSERT_EQ(Place(), QPoint(100, 50));
  DoubleClick(500, 64);
  ASSERT_TRUE(PumpUntil([&] { return dlg_->FullScreen() && dlg_->geometry() == dlg_->screen()->geometry(); }, 3000));
  // Back again with a double click on the caption, which shows itself under the pointer.
  Xdo({"mousemove", "500", "40"});
  DoubleClick(500, 14);
  ASSERT_TRUE(PumpUntil([&] { return !dlg_->FullScreen() && Place() == QPoint(100, 50); }, 3000))
      << Place().x() << "," << Place().y();
  // After the round trip a plain click on the caption moves nothing.
  Xdo({"mousemove", "600", "64"});
  Xdo({"click", "1"});
  Pump(300);
  EXPECT_EQ(Place(), QPoint(100, 50));
  EXPECT_EQ(dlg_->size(), QSize(1024, 597));
}

// The client windows the manager stacks, bottom to top.
std::vector<unsigned long> Stacking() {
  QProcess xprop;
  xprop.start(QStringLiteral("xprop"), {"-root", "_NET_CLIENT_LIST_STACKING"});
  xprop.waitForFinished(5000);
  std::vector<unsigned long> windows;
  const QString text = QString::fromLatin1(xprop.readAllStandardOutput());
  for (const QString& part : text.mid(text.indexOf('#') + 1).split(',', Qt::SkipEmptyParts))
    windows.push_back(part.trimmed().toULong(nullptr, 16));
  return windows;
}

bool Above(unsigned long upper, unsigned long lower) {
  const std::vector<unsigned long> order = Stacking();
  const auto u = std::find(order.begin(), order.end(), upper), l = std::find(order.begin(), order.end(), lower);
  return u != order.end() && l != order.end() && u > l;
}

// A window's frame as the window manager drew it (Qt may learn of it late).
QRect ManagedFrame(QWidget* window) {
  FrameExtents e;
  if (!ReadFrameExtents(window->winId(), &e)) return window->geometry();
  return window->geometry().marginsAdded(QMargins(e.left, e.top, e.right, e.bottom));
}

TEST_F(UnderWindowManager, TheConverterOpensCentredOnTheWindowAndStaysAboveIt) {
  Drag(300, 14, 200, 150);
  ASSERT_EQ(Place(), QPoint(200, 150));
  SendMessage(dlg_->Handle(), WM_OPEN_CONVERTER);
  CCompositeDlg* converter = nullptr;
  // The Converter loads its own media engine first, which takes a while on a busy machine.
  ASSERT_TRUE(PumpUntil([&] {
    converter = dlg_->Converter();
    return converter && converter->isVisible() && ManagedFrame(converter) != converter->geometry();
  }, 30000)) << "the manager frames the Converter: " << (converter ? "shown " + std::to_string(converter->isVisible()) : "none");
  QPoint offset;
  EXPECT_TRUE(PumpUntil([&] {
    offset = ManagedFrame(converter).center() - dlg_->frameGeometry().center();
    return offset.manhattanLength() <= 4;
  }, 5000)) << offset.x() << "," << offset.y();
  Pump(300);
  const QRect frame = ManagedFrame(converter);
  EXPECT_TRUE(dlg_->screen()->availableGeometry().contains(frame)) << "its title bar is on the screen";
  ASSERT_NE(converter->windowHandle(), nullptr);
  EXPECT_EQ(converter->windowHandle()->transientParent(), dlg_->windowHandle());
  // A click on the main window raises it, but not over the Converter it owns.
  const QPoint free = dlg_->frameGeometry().topLeft() + QPoint(20, 200);
  ASSERT_FALSE(frame.contains(free));
  Xdo({"mousemove", QString::number(free.x()), QString::number(free.y())});
  Xdo({"click", "1"});
  Pump(300);
  EXPECT_TRUE(Above(converter->winId(), dlg_->winId()));
  converter->close();
  Pump(100);
}

}  // namespace
}  // namespace kv
