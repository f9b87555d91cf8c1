#pragma once
#include <string>

namespace kv {

// Folder of the running executable, with a trailing "/".
std::string ProgramFolder();

// The user's home folder with a trailing "/", from $HOME or the password database;
// empty when neither gives one.
std::string HomeFolder();

// A per-user folder for scratch and list files. It lives under $XDG_CACHE_HOME (or
// ~/.cache), is created with mode 0700, and is refused (empty result) when it is a
// symbolic link, belongs to another user or is open to other users and cannot be
// closed: nobody else may read or plant files there. The result ends with "/".
std::string PrivateTempFolder();

// The per-user folder of the settings files, $XDG_CONFIG_HOME/kavoro360/ (default
// ~/.config/kavoro360/), made and checked as PrivateTempFolder is. Ends with "/".
std::string ConfigFolder();

// True when path is a directory owned by the current user that no one else can
// write to or read (used by PrivateTempFolder; exposed for tests).
bool IsPrivateFolder(const std::string& path);

}  // namespace kv
