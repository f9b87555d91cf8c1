/*
 * Maps Qt key codes to the player's commands and names the keys whose shortcut handling is denied.
 * KeyActionFor returns a command with its turn, zoom, mode or roll value. Any key not listed gives
 * a kNone action, so it gets ordinary handling.
 */
#include "app/ui/player_keys.h"

#include <Qt>

namespace kv {

KeyAction KeyActionFor(int key) {
  // One arrow press turns the view as a short drag would.
  constexpr float kStep = 40;
  // One roll key press: a small turn, so that a held key levels a horizon smoothly.
  constexpr int kRollStep = 2;
  switch (key) {
    case Qt::Key_Space: return {KeyCommand::kTogglePlay};
    case Qt::Key_Escape: return {KeyCommand::kLeaveFullScreen};
    case Qt::Key_Return:
    case Qt::Key_Enter: return {KeyCommand::kSwallow};
    case Qt::Key_Left: return {KeyCommand::kTurn, -kStep, 0};
    case Qt::Key_Right: return {KeyCommand::kTurn, kStep, 0};
    case Qt::Key_Up: return {KeyCommand::kTurn, 0, -kStep};
    case Qt::Key_Down: return {KeyCommand::kTurn, 0, kStep};
    case Qt::Key_Plus:
    // Equal zooms in like Plus, so no Shift is needed where the two share a key.
    case Qt::Key_Equal: return {KeyCommand::kZoom, 0, 0, -1};
    case Qt::Key_Minus: return {KeyCommand::kZoom, 0, 0, 1};
    case Qt::Key_D: return {KeyCommand::kDirection};
    case Qt::Key_R: return {KeyCommand::kReset};
    case Qt::Key_F11:
    case Qt::Key_F: return {KeyCommand::kToggleFullScreen};
    case Qt::Key_S: return {KeyCommand::kScreenshot};
    case Qt::Key_V: return {KeyCommand::kToggleRecording};
    case Qt::Key_Q: return {KeyCommand::kRoll, 0, 0, -kRollStep};
    case Qt::Key_E: return {KeyCommand::kRoll, 0, 0, kRollStep};
    case Qt::Key_K: return {KeyCommand::kReframe};
    default:
      // Qt's digit codes are consecutive, so Key_3 gives mode 2: the modes count from 0.
      if (key >= Qt::Key_1 && key <= Qt::Key_7) return {KeyCommand::kViewMode, 0, 0, key - Qt::Key_1};
      return {};
  }
}

bool IsReservedKey(int key) {
  // Only these keys are denied shortcut handling; letter keys such as S, F or V are not.
  switch (key) {
    case Qt::Key_Escape: case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_Space:
    case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Up: case Qt::Key_Down:
    case Qt::Key_Plus: case Qt::Key_Equal: case Qt::Key_Minus:
      return true;
    default:
      return false;
  }
}

}  // namespace kv
