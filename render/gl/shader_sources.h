#pragma once
// The renderer's GLSL programs: a plain pair that samples one texture coordinate set,
// and a double-fisheye pair that blends both lenses across the seam plane x = 0. The
// fragment programs read the picture through Sample(), written for each pixel format:
// a BGRA texture as it is, YUV planes corrected per lens (u_LensScale, u_LensOffset,
// u_LensSplit: matched lenses) and converted to RGB (u_YuvMatrix, u_YuvOffset) before
// the lenses are blended.
#include <string>

#include "render/models/view_geometry.h"

namespace kv {

extern const char kPlainVertexShader[];
extern const char kDoubleFisheyeVertexShader[];

// What a fragment program draws: one texture coordinate set (the plain program), or
// with the double-fisheye vertex program both lenses blended across the seam, or one
// lens alone (for the triangles that lie wholly on its side of the seam band, where
// the blend would give that lens anyway at half the texture reads).
enum FragmentProgram {
  kFragmentPlain = 0,
  kFragmentSeamBlend = 1,
  kFragmentLensA = 2,
  kFragmentLensB = 3,
};
constexpr int kFragmentPrograms = 4;
// The seam band's half width, kSeamHalfWidth, is in render/models/view_geometry.h.

// The fragment program of a kind for a VideoPixelFormat. redGreen: the chroma of NV12
// is in a red-green texture (else luminance-alpha).
std::string FragmentShaderSource(int program, int pixelFormat, bool redGreen);

}  // namespace kv
