#pragma once
// The player's keys: what each key does in the main window. Escape, Enter and Space
// never close the window or press a focused button; the arrows turn the view except
// in the playback bar, where they step frames. F11 and F toggle full screen, S takes a
// screenshot and V starts or stops recording the view. Q and E turn the view about its
// line of sight (roll), anticlockwise and clockwise.
namespace kv {

enum class KeyCommand {
  kNone,            // not the player's key: ordinary handling
  kSwallow,         // the player's key with nothing to do (Enter)
  kTogglePlay,      // Space
  kLeaveFullScreen, // Escape
  kTurn,            // arrows: turn by (dx, dy) drag units
  kZoom,            // + / = zoom in (step -1), - zoom out (step 1)
  kViewMode,        // 1..7: the view modes in the order of their buttons
  kDirection,       // D
  kReset,           // R
  kToggleFullScreen,// F11, F
  kScreenshot,      // S
  kToggleRecording, // V
  kRoll,            // Q, E: turn about the line of sight by value degrees (positive: clockwise)
  kReframe,         // K: the Reframe window (key views)
};

struct KeyAction {
  KeyCommand command = KeyCommand::kNone;
  float dx = 0, dy = 0;  // kTurn
  int value = 0;         // kZoom: the wheel step; kViewMode: the mode; kRoll: degrees
};

// The action of a key (a Qt::Key value).
KeyAction KeyActionFor(int key);

// True for the keys whose shortcut handling must be denied so that the press reaches
// the player (they would otherwise activate buttons or close dialogs).
bool IsReservedKey(int key);

}  // namespace kv
