#pragma once
// Where the player keeps its settings between runs, and the few it keeps besides the
// user folder and the language: the folder the open dialog last used, and how a view
// that falls behind is drawn.
#include <string>

namespace kv {

// The settings folder (ConfigFolder). Files that earlier versions kept in the cache
// folder (the global settings file and the language file) are moved here the first
// time, unless the settings folder already has its own. Empty when no private folder
// can be had.
std::string SettingsFolder();

// Moves the old settings files from oldFolder into newFolder (both ending with "/")
// where newFolder lacks them; exposed for tests.
void MoveOldSettings(const std::string& oldFolder, const std::string& newFolder);

// Whether a playing video's view may be drawn smaller, and scaled up, while this
// machine loses pictures (on when nothing is stored).
bool DrawSmallerWhenBehind();
void SetDrawSmallerWhenBehind(bool on);

// The folder the open-file dialog last chose a file in ("" when none is stored).
std::string LastOpenFolder();
void SetLastOpenFolder(const std::string& folder);

}  // namespace kv
