#pragma once
// The path of views a reframed clip follows: key views at times from the start of the
// output, with the views between them eased in and out of each key and the yaw
// turning the short way round.
#include <string>
#include <vector>

namespace kv::cli {

struct KeyView {
  double time = 0;  // seconds from the start of the output
  float yaw = 0, pitch = 0, fov = 0;
};

// "T:YAW,PITCH,FOV" -> a key view; false (and what is wrong) for anything else.
bool ParseKeyView(const std::string& text, KeyView* view, std::string* error);
// Seconds with decimals, or HH:MM:SS[.mmm]; false for anything else or a negative time.
bool ParseTime(const std::string& text, double* seconds);
// The view at time t of keys whose times rise strictly (at least one key).
KeyView ViewAt(const std::vector<KeyView>& keys, double t);

}  // namespace kv::cli
