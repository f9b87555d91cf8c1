#include "tools/kavoro360_view/view_mode_option.h"

#include "platform/strings/strings.h"
#include "render/models/view_modes.h"

namespace kv::cli {
namespace {

// Lower case (ASCII), without spaces, hyphens and underscores: "Little planet" and
// "little-planet" are one name.
std::string Folded(const std::string& text) {
  std::string folded;
  for (char c : text) {
    if (c == ' ' || c == '-' || c == '_' || c == '\t') continue;
    folded += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return folded;
}

// The tooltip of each mode's button: the name the player shows.
int TooltipOf(int mode) {
  switch (mode) {
    case kViewSphere: return IDS_TIP_VIEW_SPHERE;
    case kViewTile: return IDS_TIP_VIEW_TILE;
    case kViewPlanet: return IDS_TIP_VIEW_PLANET;
    case kViewHalfball: return IDS_TIP_VIEW_HALFBALL;
    case kViewIndome: return IDS_TIP_VIEW_INDOME;
    case kViewLayer: return IDS_TIP_VIEW_LAYER;
    default: return IDS_TIP_VIEW_2D;
  }
}

}  // namespace

const char kViewModeChoices[] =
    "sphere, tile, planet (Little planet), halfball (Half ball), indome (Dome), layer (Flat unwrap) or 2d";

int ParseViewModeOption(const std::string& text) {
  const std::string name = Folded(text);
  if (name.empty()) return kViewNone;
  if (const int mode = ViewModeOfName(name); mode != kViewNone) return mode;
  for (int mode = kViewSphere; mode <= kView2D; ++mode) {
    for (int language : {kLangEnglish, kLangChinese})
      if (name == Folded(LoadString(TooltipOf(mode), language))) return mode;
  }
  return kViewNone;
}

}  // namespace kv::cli
