/*
 * Tests CMediaEngine, the binding that loads the playback engine, a companion converter and a
 * media-info library by name and resolves their entry points into numbered slots. RealLibraries
 * takes the converter from the folder named by KV_BIN_DIR and leaves the other names at their
 * defaults. The missing-library test swaps in names that cannot load and checks that unresolved
 * slots stay null, that Open is refused and that the user is told why through a recording
 * message-box handler. Other tests cover opening twice, an engine instance started before the
 * first Open, two independent bindings, and the format of capture file names.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/strings/strings.h"
#include "platform/core/message_box.h"
#include "playback/engine/media_engine.h"

namespace kv {
namespace {

// Text of the last message box shown, so a test can check what the user was told.
std::string g_boxText;
// Records the text and returns IDOK at once, so no dialog waits for a user during the test.
int RecordBox(WindowHandle, const std::string& text, const std::string&, int) {
  g_boxText = text;
  return IDOK;
}

// Returns an empty prefix when KV_BIN_DIR is unset, so the library is then looked up by its bare
// name.
std::string BinDir() {
  const char* dir = std::getenv("KV_BIN_DIR");
  return dir ? std::string(dir) + "/" : std::string();
}

// Only the converter name is set here; the engine and media-info names keep the defaults of
// EngineLibraryNames.
EngineLibraryNames RealLibraries() {
  EngineLibraryNames names;
  names.convert = BinDir() + "libconvert.so";
  return names;
}

// Slots the standard engine does not export; the resolving test expects each of them to stay null.
const int kExtensionSlots[] = {Slot_libvlc_get_input_thread,           Slot_libvlc_media_tracks_get_arc,
                               Slot_libvlc_media_tracks_get_lock,      Slot_libvlc_media_tracks_get_unlock,
                               Slot_libvlc_media_get_object_arc,       Slot_libvlc_media_player_is_recordable,
                               Slot_libvlc_media_player_is_recording,  Slot_libvlc_media_player_record_start,
                               Slot_libvlc_media_player_record_stop};

TEST(MediaEngine, AFreshBindingHasNothingOpen) {
  CMediaEngine engine(RealLibraries());
  EXPECT_EQ(engine.State(), kStateNone);
  EXPECT_EQ(engine.EngineInstance(), nullptr);
  EXPECT_EQ(engine.Player(), nullptr);
  EXPECT_EQ(engine.Renderer(), nullptr);
  EXPECT_FALSE(engine.SomethingOpen());
  EXPECT_EQ(engine.ViewModes().ChosenMode(), kViewNone);
}

TEST(MediaEngine, ResolvesTheStandardTableFromTheInstalledEngine) {
  CMediaEngine engine(RealLibraries());
  // An empty version string means the engine library did not load, so the remaining checks would
  // be meaningless.
  ASSERT_FALSE(engine.EngineVersion().empty()) << "libvlc must be installed for this test";
  EXPECT_TRUE(engine.CanPlay()) << engine.MissingPlaybackEntryPoints();
  for (int slot : {Slot_libvlc_new, Slot_libvlc_media_player_set_hwnd, Slot_libvlc_video_take_snapshot,
                   Slot_input_Control, Slot_var_SetChecked, Slot_config_PutPsz})
    EXPECT_NE(engine.Slot(slot), nullptr) << EntryPoint(slot).name;
  // Names that the standard engine does not export stay empty rather than faked.
  for (int slot : kExtensionSlots) EXPECT_EQ(engine.Slot(slot), nullptr) << EntryPoint(slot).name;
  EXPECT_TRUE(engine.HasCompanion());
  EXPECT_TRUE(engine.HasMediaInfo());
}

TEST(MediaEngine, MissingLibrariesLeaveNullSlotsAndOpenIsRefused) {
  EngineLibraryNames names = RealLibraries();
  names.vlc = "libkv-no-such-engine.so.5";
  names.convert = "libkv-no-such-companion.so";
  names.mediaInfo = "libkv-no-such-mediainfo.so.0";
  CMediaEngine engine(names);
  // All three replaced libraries failed to load, so every slot whose library is not the core must
  // be null.
  for (int slot = 0; slot < kEngineSlotCount; ++slot) {
    EngineLibrary lib = EntryPoint(slot).library;
    if (lib != EngineLibrary::Core) {
      EXPECT_EQ(engine.Slot(slot), nullptr) << EntryPoint(slot).name;
    }
  }
  // The core library's name was not replaced, so its entry points still resolve while playback
  // remains impossible.
  EXPECT_NE(engine.Slot(Slot_input_Control), nullptr) << "the core library was still found";
  EXPECT_FALSE(engine.CanPlay());
  EXPECT_NE(engine.MissingPlaybackEntryPoints().find("libvlc_new"), std::string::npos);
  g_boxText.clear();
  // The recorder is installed just for Open and removed straight after, so later tests get the
  // default handler back.
  SetMessageBoxHandler(&RecordBox);
  EXPECT_EQ(engine.Open("/tmp/any.mp4", false), OpenResult::kEngineMissing);
  SetMessageBoxHandler(nullptr);
  EXPECT_EQ(g_boxText, LoadString(IDS_ENGINE_MISSING)) << "the user is told why";
  EXPECT_EQ(engine.State(), kStateNone);
  EXPECT_EQ(engine.EngineVersion(), "");
  EXPECT_FALSE(engine.HasCompanion());
  EXPECT_FALSE(engine.HasMediaInfo());
  // Capture operations report failure instead of pretending.
  EXPECT_EQ(engine.SetRotation(90), -1);
  EXPECT_EQ(engine.EngineSnapshot(), -1);
  EXPECT_EQ(engine.ToggleEngineRecording(), -1);
}

TEST(MediaEngine, OpeningTwiceReplacesThePlayer) {
  CMediaEngine engine(RealLibraries());
  // Open is expected to succeed even for a path that does not exist, so these tests need no media
  // file.
  ASSERT_EQ(engine.Open("/nonexistent/first.mp4", false), OpenResult::kOk);
  EXPECT_EQ(engine.State(), kStateOpened);
  EXPECT_NE(engine.EngineInstance(), nullptr);
  EXPECT_NE(engine.Player(), nullptr);
  const void* instance = engine.EngineInstance();
  ASSERT_EQ(engine.Open("/nonexistent/second.mp4", false), OpenResult::kOk);
  // The second Open must reuse the instance created by the first rather than create another.
  EXPECT_EQ(engine.EngineInstance(), instance) << "one engine instance per binding";
  // The standard engine has no recording of its own and no rotation entry point.
  EXPECT_EQ(engine.ToggleEngineRecording(), -1);
  EXPECT_EQ(engine.SetRotation(90), -1);
}

TEST(MediaEngine, AnInstanceStartedEarlyServesTheFirstOpenAndGoesWithTheBinding) {
  {
    CMediaEngine engine(RealLibraries());
    // Starting the instance early does not give it to the binding: EngineInstance stays null until
    // an Open takes it.
    engine.StartInstanceEarly();
    engine.StartInstanceEarly();  // a second call while the first is under way changes nothing
    EXPECT_EQ(engine.EngineInstance(), nullptr) << "not the binding's own until a file opens";
    ASSERT_EQ(engine.Open("/nonexistent/first.mp4", false), OpenResult::kOk);
    const void* instance = engine.EngineInstance();
    ASSERT_NE(instance, nullptr);
    // A further early start after the first Open does not replace the instance the binding already
    // owns.
    engine.StartInstanceEarly();
    ASSERT_EQ(engine.Open("/nonexistent/second.mp4", false), OpenResult::kOk);
    EXPECT_EQ(engine.EngineInstance(), instance);
  }
  // Started and never used: released with the binding (the leak checker watches).
  { CMediaEngine(RealLibraries()).StartInstanceEarly(); }
  // With the engine library missing, an early start leaves no instance.
  EngineLibraryNames missing = RealLibraries();
  missing.vlc = "libkv-no-such-engine.so.5";
  CMediaEngine without(missing);
  without.StartInstanceEarly();
  EXPECT_EQ(without.EngineInstance(), nullptr);
}

TEST(MediaEngine, TwoBindingsWorkIndependently) {
  CMediaEngine first(RealLibraries());
  CMediaEngine second(RealLibraries());
  ASSERT_EQ(first.Open("/nonexistent/a.mp4", false), OpenResult::kOk);
  ASSERT_EQ(second.Open("/nonexistent/b.mp4", false), OpenResult::kOk);
  // Each binding creates its own instance; two bindings never share one.
  EXPECT_NE(first.EngineInstance(), second.EngineInstance());
}

TEST(MediaEngine, CaptureNamesHaveNoZeroPadding) {
  // Fields are written without leading zeros and grouped as year, month and day, hour, minute and
  // second, then milliseconds: month 1 and day 2 give 12, and 3, 4 and 5 o'clock parts give 345.
  EXPECT_EQ(EngineCaptureName(2026, 1, 2, 3, 4, 5, 6), "2026_12_345_6");
  EXPECT_EQ(EngineCaptureName(2026, 12, 31, 23, 59, 58, 999), "2026_1231_235958_999");
}

}  // namespace
}  // namespace kv
