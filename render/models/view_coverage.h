#pragma once
// Whether the view sees the sphere's outline: from outside, a sphere shows as a disc
// (convex), so the window lies wholly on the sphere when each of its four corners
// does. Views that never show the outline may draw the sphere with fewer triangles,
// since only its outline would show where edges cut across the curved surface.

namespace kv {

// projection and modelView: column-major 4x4 matrices, a perspective projection and
// a rigid model-view; viewport: x, y, width, height of the drawing area, part of
// which may lie outside the window of windowWidth x windowHeight pixels. True when
// every corner of the window looks at the sphere of the given radius around the
// origin (always, from inside it).
bool SphereFillsWindow(const float* projection, const float* modelView, const int viewport[4], int windowWidth,
                       int windowHeight, float radius);

}  // namespace kv
