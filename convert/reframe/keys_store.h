#pragma once
// Where the Reframe window keeps each source's keys between sessions: one keys file
// per source in the user's private settings folder, named by a hash of the source's
// full path, so the keys come back when the same file is opened again and a source
// on read-only media needs no file beside it.
#include <string>

namespace kv::reframe {

// The keys file for a source ("" when the settings folder cannot be had). The
// folder is made (private to the user) when missing.
std::string StoredKeysPath(const std::string& sourcePath);

}  // namespace kv::reframe
