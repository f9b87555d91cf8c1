#pragma once
// The file that keeps a clip's key views: what the player's Reframe window saves and
// reads back, and what `kavoro360 reframe --keys` reads. A small JSON object:
//
//   {
//     "version": 1,
//     "width": 1920, "height": 1080,
//     "keys": [
//       {"time": 1.5, "mode": "sphere", "yaw": 30, "pitch": -10, "roll": 0, "fov": 90,
//        "arrive": "smooth", "hold": false},
//       ...
//     ]
//   }
//
// "time" is seconds of the source and rises strictly from key to key; "mode" is a view
// mode by the command line's name; "yaw" is within [-360, 360], "pitch" within
// [-90, 90], "roll" within [-180, 180] and "fov" above 0 and below 180 (degrees);
// "arrive" is "smooth" (eased in and out) or "linear"; "hold": the view stays still
// until the next key. "roll", "arrive" and "hold" may be left out (0, "smooth", false);
// so may the output size ("width" and "height", even, from 16 to 16384, both or
// neither). Other fields are passed over, so that a later version can add some.
#include <string>
#include <vector>

#include "convert/reframe/view_path.h"

namespace kv::reframe {

constexpr int kKeysFileVersion = 1;

struct KeysFile {
  std::vector<KeyView> keys;
  int width = 0, height = 0;  // the output size; 0: not given
  std::vector<int> modeLines;  // the line of each key's "mode" (read files only), for refusals
};

enum class [[nodiscard]] KeysFileResult : int {
  kOk = 0,
  kUnreadable = 1,  // the file cannot be opened or read
  kInvalid = 2,     // not JSON, or not a keys file of this version: the error says where
  kWriteFailed = 3,
};

// Reads a keys file. On failure *error says why, naming the line and the field.
KeysFileResult ReadKeysFile(const std::string& path, KeysFile* file, std::string* error);
// The same for text already read (the line numbers are the text's).
KeysFileResult ParseKeysText(const std::string& text, KeysFile* file, std::string* error);
// Writes the keys (one key a line), replacing path only once the whole file is written.
KeysFileResult WriteKeysFile(const std::string& path, const KeysFile& file, std::string* error);
// The text WriteKeysFile writes.
std::string KeysText(const KeysFile& file);

}  // namespace kv::reframe
