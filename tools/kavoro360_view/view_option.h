#pragma once
// The reframe subcommand's --view and time options.
#include <string>

#include "convert/reframe/view_path.h"

namespace kv::cli {

// "T:YAW,PITCH,FOV[,ROLL]" -> a key view at T seconds (mode and the rest left as
// they are); false (and what is wrong) for anything else.
bool ParseKeyView(const std::string& text, reframe::KeyView* view, std::string* error);
// Seconds with decimals, or HH:MM:SS[.mmm]; false for anything else or a negative time.
bool ParseTime(const std::string& text, double* seconds);

}  // namespace kv::cli
