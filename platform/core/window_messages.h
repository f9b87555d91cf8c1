#pragma once
// Numbers of the private window messages the player's windows, the renderer and the
// engine binding exchange, with the values some of them carry. Every layer that
// sends or handles one of these uses the name from here, never the bare number.

namespace kv {

enum WindowMessage : unsigned {
  WM_TAKE_SCREENSHOT = 1134,
  WM_START_SCREEN_RECORD = 1135,
  WM_STOP_SCREEN_RECORD = 1136,
  WM_RANGE_CHANGED = 1174,        // 0x496, range slider -> its owner
  WM_PLAY_TOGGLE = 1229,
  WM_PLAY_POSITION = 1234,
  WM_SET_VOLUME = 1235,
  WM_SEEK = 1236,
  WM_CLOSE_PLAYER = 1241,
  WM_MINIMIZE_PLAYER = 1243,
  WM_SHOW_SKIN_MENU = 1244,       // the caption's palette button
  WM_SHOW_LANGUAGE = 1245,
  WM_FLIP_VIEW = 1246,            // the playback bar's flip button: the direction command
  WM_OPEN_FILE = 1248,
  WM_TOGGLE_LOOP = 1251,
  WM_REWIND = 1254,               // back to the start of the file
  WM_NEXT_FRAME = 1255,
  WM_SET_MUTE = 1256,
  WM_FULL_SCREEN = 1257,
  WM_PLAYER_EVENT = 1262,
  WM_CAPTION_ENTER = 1264,
  WM_CAPTION_LEAVE = 1265,
  WM_BAR_ENTER = 1266,            // the pointer is over the playback bar: keep the bars
  WM_BAR_LEAVE = 1267,
  WM_TOGGLE_PANEL = 1269,
  WM_OPEN_CONVERTER = 1272,
  WM_SHOW_PANEL = 1273,
  WM_HIDE_PANEL_LATER = 1274,
  WM_RENDER_VIEW_UPDATED = 1280,  // 0x500, renderer -> its window: the opened file's first picture is drawn
  WM_VIEW_DRAG = 1281,            // 0x501, lParam: two floats; wParam kViewDragRolls: a roll drag
  WM_VIEW_FLING = 1282,           // 0x502, lParam: two floats; wParam kViewDragRolls: none
  WM_VIEW_ZOOM = 1283,            // 0x503
  WM_VIEW_MODE = 1284,            // 0x504, lParam: a ViewCommand
  WM_OPEN_DROPPED = 1287,
  WM_HIDE_PANEL = 1288,
  WM_VIEW_EXPOSED = 1289,         // the video area was resized or uncovered: draw its picture again
  WM_DRAW_FAILED = 1290,          // renderer -> its window -> the main window: a picture cannot be drawn
  WM_RECORD_STOPPED = 1292,       // 0x50C, renderer -> its window -> the main window
  WM_SNAPSHOT_SAVED = 1293,       // 0x50D, renderer -> its window -> the main window
  WM_JOB_ENDED = 1294,            // a dialog's job worker -> its dialog; lParam: the job's result
  WM_MEDIA_ENDED = 1295,          // event relay -> its window: the end of the media; lParam: the player's serial
  WM_OPEN_REFRAME = 1296,         // playback bar or key -> the main window: the Reframe window on the file
};

// Event codes carried by WM_PLAYER_EVENT (wParam), and the engine binding's event
// sink codes.
enum PlayerEventCode {
  kPlayerStopped = 1258,
  kPlayerPaused = 1259,
  kPlayerPlaying = 1260,
  kPlayerPosition = 1261,
};

// lParam of a stop: from another window, from the user interface, or the end of the media.
constexpr long kStopFromOtherWindow = 0;
constexpr long kStopFromUser = 1275;
constexpr long kStopAtEnd = 1276;

// wParam of WM_SNAPSHOT_SAVED: whether the file was written.
// wParam of WM_VIEW_DRAG and WM_VIEW_FLING for a drag with Shift held: it turns the
// view about its line of sight, and its release flings nothing.
constexpr unsigned kViewDragRolls = 1;

constexpr unsigned kSnapshotWritten = 0;
constexpr unsigned kSnapshotFailed = 1;

// lParam of WM_VIEW_MODE: a view mode (0 to 6) or one of the two commands.
enum ViewCommand {
  kViewCommandSphere = 0,
  kViewCommandTile = 1,
  kViewCommandPlanet = 2,
  kViewCommandHalfball = 3,
  kViewCommandIndome = 4,
  kViewCommandLayer = 5,
  kViewCommand2D = 6,
  kViewCommandDirection = 8,
  kViewCommandReset = 9,
};

// wParam of WM_SET_VOLUME and WM_SEEK from the playback bar: the slider's control id.
constexpr unsigned kVolumeSliderId = 1021;
constexpr unsigned kSeekSliderId = 1020;

// Positions in WM_PLAY_POSITION and WM_SEEK are in ten-thousandths of the duration
// (0 to 10000), fine enough for one-second steps on videos of over two hours.
constexpr int kPositionScale = 10000;

}  // namespace kv
