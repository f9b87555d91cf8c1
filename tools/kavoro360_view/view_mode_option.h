#pragma once
// The --mode option of render and reframe: a view mode by the tool's own name
// (sphere, tile, planet, halfball, indome, layer, 2d) or by the name the player shows
// on its view buttons ("Little planet", "Half ball", "Dome", "Flat unwrap", ...), in
// either language, whatever the case and with or without spaces.
#include <string>

namespace kv::cli {

// The ViewMode of the name, or kViewNone (-1).
int ParseViewModeOption(const std::string& text);

// What --mode takes, for its error message and help.
extern const char kViewModeChoices[];

}  // namespace kv::cli
