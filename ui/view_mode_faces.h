#pragma once
// The face of each view mode's button, shared by the caption bar and the floating
// panel: its picture plain and selected, and its tooltip's string id.
namespace kv {

struct ViewModeFace {
  int plain;
  int selected;
  int tip;
};

// The face of a view mode (0 to 6); all zero for anything else.
ViewModeFace FaceOfViewMode(int mode);

}  // namespace kv
