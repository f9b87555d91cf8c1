/*
 * Drives the player's Qt widgets with synthesised mouse, enter and leave events. It then checks
 * their pictures, geometry, timers and the messages they send to the main window. A Recorder
 * stands in for that window and keeps the messages, which arrive only once the event queue runs,
 * so tests call processEvents before reading them. Pump runs the event loop for real time, so
 * timer-driven behaviour such as the seek thumb hiding and the record button blinking can happen.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>

#include <vector>

#include "platform/core/window_messages.h"
#include "platform/core/messages.h"
#include "platform/qt/pictures.h"
#include "platform/strings/strings.h"
#include "render/models/view_modes.h"
#include "ui/bottom_dlg.h"
#include "ui/button_ex.h"
#include "ui/caption_dlg.h"
#include "ui/float_dlg.h"
#include "ui/range_slider.h"
#include "ui/skin_colour.h"
#include "ui/track_bar.h"
#include "ui/upload_dlg.h"

namespace kv {
namespace {

// Runs the event loop in slices of up to 10 ms until ms milliseconds have passed, letting timers
// fire.
void Pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons = Qt::LeftButton) {
  // The button that changed is always reported as left; buttons gives the state held afterwards,
  // so releases pass Qt::NoButton.
  QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// Records the messages the bars post to the main window.
struct Recorder : MessageWindow {
  // Keeps every message in arrival order and answers 0.
  LRESULT OnMessage(unsigned msg, WPARAM w, LPARAM l) override {
    got.push_back({msg, w, l});
    return 0;
  }
  struct Message {
    unsigned msg;
    WPARAM w;
    LPARAM l;
  };
  std::vector<Message> got;
  // Counts the messages of one kind, for checks where other messages also arrive.
  int Count(unsigned msg) const {
    int n = 0;
    for (const auto& m : got) n += m.msg == msg;
    return n;
  }
};

// Press, release, double-click and release must count as two clicks, so the double-click press is
// not swallowed.
TEST(ButtonEx, DoubleClickIsTwoClicksAndAMissingHoverKeepsTheFace) {
  QWidget parent;
  CButtonEx button(&parent);
  button.SetImages(163, 0, 162, 314);
  button.resize(30, 30);
  int clicks = 0;
  QObject::connect(&button, &CButtonEx::clicked, [&] { ++clicks; });
  Mouse(&button, QEvent::MouseButtonPress, {10, 10});
  Mouse(&button, QEvent::MouseButtonRelease, {10, 10}, Qt::NoButton);
  Mouse(&button, QEvent::MouseButtonDblClick, {10, 10});
  Mouse(&button, QEvent::MouseButtonRelease, {10, 10}, Qt::NoButton);
  EXPECT_EQ(clicks, 2);
  // Hovering without a hover picture draws the normal face.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(&button, &enter);
  EXPECT_TRUE(button.Hovering());
  const QImage hovered = button.grab().toImage();
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&button, &leave);
  // The picture grabbed while hovering must equal the one grabbed after leaving.
  EXPECT_EQ(hovered, button.grab().toImage());
}

// The default skin colour must return the picture unchanged. Saturation 0 must turn pure blue into
// a grey equal to the blue weight, about 0.0820 × 255 = 21. A second field of 0.2 must lift red
// from 0 to about 0.2 × 255 = 51.
TEST(SkinColour, DefaultsLeavePicturesUnchangedAndSaturationGreys) {
  const QImage picture = LoadPicture(413);
  ASSERT_FALSE(picture.isNull());
  EXPECT_EQ(ApplySkinColour(picture, SkinColour{}), picture);
  QImage blue(1, 1, QImage::Format_ARGB32);
  blue.setPixel(0, 0, qRgb(0, 0, 255));
  const QRgb grey = ApplySkinColour(blue, SkinColour{0.0f, 0, 0, 0, 0}).pixel(0, 0);
  EXPECT_EQ(qRed(grey), qGreen(grey));
  EXPECT_EQ(qGreen(grey), qBlue(grey));
  EXPECT_NEAR(qBlue(grey), 0.0820 * 255, 1.0);  // the blue luminance weight
  const QRgb brighter = ApplySkinColour(blue, SkinColour{1.0f, 0.2f, 0, 0, 0}).pixel(0, 0);
  EXPECT_NEAR(qRed(brighter), 51, 1);
}

TEST(SeekBar, JumpsToTheClickAndReportsTrackThenPosition) {
  CSliderCtrlEx slider(nullptr);
  slider.resize(200, 14);
  // With the range 0 to 100 across 200 pixels, a press at x 100 lands on 50.
  slider.SetRange(0, 100);
  std::vector<std::pair<int, int>> reports;
  slider.OnScroll([&](int code, int pos) { reports.push_back({code, pos}); });
  Mouse(&slider, QEvent::MouseButtonPress, {100, 7});
  EXPECT_EQ(slider.Position(), 50);
  Mouse(&slider, QEvent::MouseButtonRelease, {100, 7}, Qt::NoButton);
  ASSERT_EQ(reports.size(), 2u);
  // A click that moves the thumb reports the track code first, then the position code, both with
  // the new value.
  EXPECT_EQ(reports[0], std::make_pair(TrackBar::kThumbTrack, 50));
  EXPECT_EQ(reports[1], std::make_pair(TrackBar::kThumbPosition, 50));
  // Clicking where it already is reports nothing at all.
  reports.clear();
  Mouse(&slider, QEvent::MouseButtonPress, {100, 7});
  Mouse(&slider, QEvent::MouseButtonRelease, {100, 7}, Qt::NoButton);
  EXPECT_TRUE(reports.empty());
}

// After the pointer leaves, the thumb must still show at 1.5 s and be gone by 2.5 s, so the hide
// delay falls between the two.
TEST(SeekBar, ThumbStaysTwoSecondsAfterThePointerLeaves) {
  CSliderCtrlEx slider(nullptr);
  slider.resize(200, 14);
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(&slider, &enter);
  EXPECT_TRUE(slider.ThumbVisible());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&slider, &leave);
  Pump(1500);
  EXPECT_TRUE(slider.ThumbVisible());
  Pump(1000);
  EXPECT_FALSE(slider.ThumbVisible());
}

TEST(RangeSlider, MapsValuesToPixelsAndReportsOnRelease) {
  Recorder owner;
  // 77 is the id the slider echoes back as the message's wParam.
  CRangeSlider range(nullptr, owner.Handle(), 77);
  range.resize(220, 20);
  range.SetMargin(10);
  EXPECT_EQ(range.ValueToPixel(50, 220), 110);
  EXPECT_EQ(range.PixelToValue(110, 220), 50);
  range.SetRange(20, 60);
  // Pressing 3 pixels left of the start value's pixel grabs the start thumb, and dragging to value
  // 30's pixel moves the start there. Only the release sends WM_RANGE_CHANGED, with the id and
  // kStart.
  Mouse(&range, QEvent::MouseButtonPress, {range.ValueToPixel(20, 220) - 3, 10});  // the start thumb
  Mouse(&range, QEvent::MouseMove, {range.ValueToPixel(30, 220) - 3, 10});
  Mouse(&range, QEvent::MouseButtonRelease, {range.ValueToPixel(30, 220) - 3, 10}, Qt::NoButton);
  EXPECT_NEAR(range.Start(), 30, 1);
  // The range message reaches the recorder only once the event queue is processed.
  QApplication::processEvents();
  ASSERT_EQ(owner.got.size(), 1u);
  EXPECT_EQ(owner.got[0].msg, WM_RANGE_CHANGED);
  EXPECT_EQ(owner.got[0].w, 77u);
  EXPECT_EQ(owner.got[0].l, CRangeSlider::kStart);
}

TEST(PlaybackBar, LayoutTimesAndMessages) {
  Recorder main;
  CBOTTOMDLG bar(nullptr, main.Handle());
  bar.resize(1920, 55);
  bar.show();
  // s = 1.5 on a 1920-pixel bar: the volume slider at 1920 - 105 - 120, 105 wide.
  EXPECT_EQ(bar.VolumeSlider()->geometry(), QRect(1695, 55 - 32, 105, 25));
  // The play button is centred, with x = (1920 - 35) / 2 = 942.
  EXPECT_EQ(bar.Button(CBOTTOMDLG::kPlay)->geometry(), QRect((1920 - 35) / 2, 20, 30, 30));
  EXPECT_EQ(bar.VolumeSlider()->Position(), 50);
  EXPECT_EQ(bar.VolumeSlider()->Maximum(), 80);
  bar.resize(800, 55);
  // The volume slider scales with the bar: at 800 pixels it is 800 × 70 / 640 = 87 wide after
  // integer division.
  EXPECT_EQ(bar.VolumeSlider()->width(), 800 * 70 / 640);
  struct Time {
    long long ms;
    const char* text;
  };
  // Times show hours, minutes and seconds, with hours allowed past two digits: 443045000 ms is 123
  // h 4 min 5 s, and 3725000 ms is 1 h 2 min 5 s.
  for (const Time& t : {Time{3725000, "01:02:05"}, Time{0, "00:00:00"}, Time{443045000, "123:04:05"}}) {
    bar.SetTime(0.5, t.ms);
    EXPECT_EQ(bar.TimeText(), QString::fromLatin1(t.text));
  }
  bar.Button(CBOTTOMDLG::kStop)->click();
  bar.Button(CBOTTOMDLG::kVol)->click();
  QApplication::processEvents();
  // Stop sends two messages, first a user stop event and then a stop of screen recording. The
  // volume button then sends mute with wParam 1.
  ASSERT_EQ(main.got.size(), 3u);
  EXPECT_EQ(main.got[0].msg, static_cast<unsigned>(WM_PLAYER_EVENT));
  EXPECT_EQ(main.got[0].w, static_cast<WPARAM>(kPlayerStopped));
  EXPECT_EQ(main.got[0].l, kStopFromUser);
  EXPECT_EQ(main.got[1].msg, static_cast<unsigned>(WM_STOP_SCREEN_RECORD));
  EXPECT_EQ(main.got[2].msg, static_cast<unsigned>(WM_SET_MUTE));
  EXPECT_EQ(main.got[2].w, 1u);
  // The seek slider's end is never requested.
  main.got.clear();
  CSliderCtrlEx* seek = bar.SeekSlider();
  // The press lies past the right end of the seek bar, so it would ask for the end position; the
  // bar must send no seek for it.
  Mouse(seek, QEvent::MouseButtonPress, {seek->width() + 50, 7});
  Mouse(seek, QEvent::MouseButtonRelease, {seek->width() + 50, 7}, Qt::NoButton);
  QApplication::processEvents();
  EXPECT_EQ(main.Count(WM_SEEK), 0);
  // Back to the start and next frame do something; the loop button shows its state.
  bar.Button(CBOTTOMDLG::kBack)->click();
  bar.Button(CBOTTOMDLG::kNext)->click();
  QApplication::processEvents();
  EXPECT_EQ(main.Count(WM_REWIND), 1);
  EXPECT_EQ(main.Count(WM_NEXT_FRAME), 1);
  EXPECT_EQ(bar.Button(CBOTTOMDLG::kLoop)->toolTip().toStdString(), LoadString(IDS_TIP_LOOP_OFF));
  // Turning looping on must switch the loop button's picture and its tooltip to the "on" string.
  bar.SetLooping(true);
  EXPECT_EQ(bar.Button(CBOTTOMDLG::kLoop)->NormalNumber(), 171);
  EXPECT_EQ(bar.Button(CBOTTOMDLG::kLoop)->toolTip().toStdString(), LoadString(IDS_TIP_LOOP_ON));
}

// For each language, after Retranslate every CButtonEx child of the three bars must have a
// non-empty tooltip that matches the strings for that language. The UI language is global, so it
// is set back to English at the end.
TEST(Bars, EveryButtonHasATooltipInTheLanguageInUse) {
  Recorder main;
  CBOTTOMDLG bar(nullptr, main.Handle());
  CCaptionDlg caption(nullptr, main.Handle());
  CFloatDlg panel(nullptr, main.Handle());
  for (int language : {kLangEnglish, kLangChinese}) {
    SetUiLanguage(language);
    bar.Retranslate();
    caption.Retranslate();
    panel.Retranslate();
    for (QWidget* owner : {static_cast<QWidget*>(&bar), static_cast<QWidget*>(&caption), static_cast<QWidget*>(&panel)})
      for (CButtonEx* b : owner->findChildren<CButtonEx*>())
        EXPECT_FALSE(b->toolTip().isEmpty()) << owner->metaObject()->className() << " " << language;
    EXPECT_EQ(bar.Button(CBOTTOMDLG::kPlay)->toolTip().toStdString(), LoadString(IDS_TIP_PLAY, language));
    EXPECT_EQ(caption.Button(CCaptionDlg::kMax)->toolTip().toStdString(), LoadString(IDS_TIP_FULL_SCREEN, language));
  }
  SetUiLanguage(kLangEnglish);
}

TEST(CaptionBar, ViewButtonsFollowTheSource) {
  Recorder main;
  CCaptionDlg caption(nullptr, main.Handle());
  caption.resize(1022, 30);
  caption.show();
  struct Case {
    int layout, w, h;
    std::vector<int> shown;
  };
  using C = CCaptionDlg;
  // Only the modes the source can show; an ordinary picture (only 2D) gets none.
  const Case cases[] = {
      {1, 1920, 1080, {C::kDirection, C::kHalfBall, C::kInDome, C::kLayer, C::k2D}},
      {2, 3840, 1920, {C::kDirection, C::k2D, C::kSphere}},
      {0, 1280, 640, {C::kDirection, C::k2D, C::kSphere}},
      {0, 1920, 1080, {}},
      {0, 0, 0, {}},
  };
  // With layout 0, a 2:1 picture gets the same view buttons as layout 2, while a 16:9 picture or
  // an empty size gets none.
  for (const Case& c : cases) {
    caption.SetSourceLayout(c.layout, c.w, c.h);
    int visible = 0;
    for (int id : {C::k2D, C::kSphere, C::kHalfBall, C::kInDome, C::kLayer, C::kDirection})
      visible += caption.Button(id)->isVisible();
    EXPECT_EQ(visible, static_cast<int>(c.shown.size())) << c.w << "x" << c.h;
    for (int id : c.shown) EXPECT_TRUE(caption.Button(id)->isVisible()) << id;
  }
  caption.SetSourceLayout(2, 3840, 1920);
  // Each click sends WM_VIEW_MODE with its command in lParam, in click order.
  caption.Button(C::k2D)->click();
  caption.Button(C::kDirection)->click();
  QApplication::processEvents();
  ASSERT_EQ(main.Count(WM_VIEW_MODE), 2);
  EXPECT_EQ(main.got[0].l, kViewCommand2D);
  EXPECT_EQ(main.got[1].l, kViewCommandDirection);
  // The looks follow what the main window shows, not the clicks.
  caption.SetShownMode(kView2D);
  caption.SetUpsideDown(true);
  EXPECT_EQ(caption.Button(C::k2D)->NormalNumber(), 415);
  EXPECT_EQ(caption.Button(C::kSphere)->NormalNumber(), 412);
  EXPECT_EQ(caption.Button(C::kDirection)->NormalNumber(), 422);
}

// A second click within three seconds of starting is ignored. After SetRecordPressTime(0) moves
// the press far into the past, the next click stops recording.
TEST(FloatingPanel, RecordLastsThreeSecondsAndModesSelectTheirPictures) {
  Recorder main;
  CFloatDlg panel(nullptr, main.Handle());
  panel.resize(1024, 30);
  panel.Button(CFloatDlg::kRecord)->click();
  panel.SetRecording(true);
  panel.Button(CFloatDlg::kRecord)->click();  // within three seconds: keeps recording
  QApplication::processEvents();
  EXPECT_EQ(main.Count(WM_START_SCREEN_RECORD), 1);
  EXPECT_EQ(main.Count(WM_STOP_SCREEN_RECORD), 0);
  panel.SetRecordPressTime(0);  // long ago
  panel.Button(CFloatDlg::kRecord)->click();
  QApplication::processEvents();
  EXPECT_EQ(main.Count(WM_STOP_SCREEN_RECORD), 1);
  // Runs the event loop so the blink timer can change the record button's picture.
  Pump(600);
  EXPECT_EQ(panel.Button(CFloatDlg::kRecord)->NormalNumber(), 469) << "blinking while recording";
  panel.SetRecording(false);
  EXPECT_EQ(panel.Button(CFloatDlg::kRecord)->NormalNumber(), 467);

  // A double fisheye offers sphere, tile and planet only, and the shown one is selected.
  panel.show();
  // Layout 2 at 3840 x 1920 limits the panel to sphere, tile and planet.
  panel.SetSupportedModes(2, 3840, 1920);
  panel.SetShownMode(kViewTile);
  for (int id : {CFloatDlg::kSphere, CFloatDlg::kTile, CFloatDlg::kPlanet}) EXPECT_TRUE(panel.Button(id)->isVisible());
  for (int id : {CFloatDlg::kHalfball, CFloatDlg::kIndome, CFloatDlg::kLayer})
    EXPECT_FALSE(panel.Button(id)->isVisible());
  EXPECT_EQ(panel.Button(CFloatDlg::kSphere)->NormalNumber(), 412);
  EXPECT_EQ(panel.Button(CFloatDlg::kTile)->NormalNumber(), 425) << "the shown mode's picture, its own";
  EXPECT_EQ(panel.Button(CFloatDlg::kPlanet)->NormalNumber(), 462);
  panel.Button(CFloatDlg::kPlanet)->click();
  QApplication::processEvents();
  // The planet click's view command must be the last message sent.
  EXPECT_EQ(main.got.back().l, kViewCommandPlanet);
  // A single fisheye: the half-sphere modes, the half ball selected.
  panel.SetSupportedModes(1, 1920, 1080);
  panel.SetShownMode(kViewHalfball);
  for (int id : {CFloatDlg::kHalfball, CFloatDlg::kIndome, CFloatDlg::kLayer}) EXPECT_TRUE(panel.Button(id)->isVisible());
  for (int id : {CFloatDlg::kSphere, CFloatDlg::kTile, CFloatDlg::kPlanet}) EXPECT_FALSE(panel.Button(id)->isVisible());
  EXPECT_EQ(panel.Button(CFloatDlg::kHalfball)->NormalNumber(), 417);
  EXPECT_EQ(panel.Button(CFloatDlg::kSphere)->NormalNumber(), 412);
}

// The opener is replaced, so nothing is launched. Clicking the site's button must pass its https
// address to the opener and hide the dialog, which keeps its 300 x 150 size.
TEST(UploadDialog, OpensTheSitesPageAndHides) {
  CUploadDlg dlg(nullptr);
  QString opened;
  dlg.SetOpener([&](const QString& address) {
    opened = address;
    return true;
  });
  dlg.show();
  dlg.Button(CUploadDlg::kYoutube)->click();
  EXPECT_EQ(opened, CUploadDlg::UploadAddress(CUploadDlg::kYoutube));
  EXPECT_TRUE(opened.startsWith(QStringLiteral("https://")));
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(dlg.size(), QSize(300, 150));
}

}  // namespace
}  // namespace kv
