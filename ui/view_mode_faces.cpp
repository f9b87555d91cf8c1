/*
 * Maps each view mode constant to its button's plain picture, selected picture and tooltip string
 * id, for the callers that draw mode buttons.
 */
#include "ui/view_mode_faces.h"

#include "platform/strings/strings.h"
#include "render/models/view_modes.h"

namespace kv {

ViewModeFace FaceOfViewMode(int mode) {
  switch (mode) {
    case kViewSphere: return {412, 413, IDS_TIP_VIEW_SPHERE};
    case kViewTile: return {424, 425, IDS_TIP_VIEW_TILE};
    // Unlike the other modes, planet's selected picture has the lower number.
    case kViewPlanet: return {462, 461, IDS_TIP_VIEW_PLANET};
    case kViewHalfball: return {416, 417, IDS_TIP_VIEW_HALFBALL};
    case kViewIndome: return {418, 419, IDS_TIP_VIEW_INDOME};
    case kViewLayer: return {420, 421, IDS_TIP_VIEW_LAYER};
    case kView2D: return {414, 415, IDS_TIP_VIEW_2D};
    // Unknown modes get all zeros, so a zero picture marks them.
    default: return {0, 0, 0};
  }
}

}  // namespace kv
