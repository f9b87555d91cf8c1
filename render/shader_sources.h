#pragma once
// The renderer's GLSL programs: a plain pair that samples one texture coordinate set,
// and a double-fisheye pair that blends both lenses across the seam plane x = 0. The
// fragment programs read the picture through Sample(), written for each pixel format:
// a BGRA texture as it is, YUV planes converted to RGB (u_YuvMatrix, u_YuvOffset)
// before the lenses are blended.
#include <string>

namespace kv {

extern const char kPlainVertexShader[];
extern const char kDoubleFisheyeVertexShader[];

// The fragment program for a VideoPixelFormat. redGreen: the chroma of NV12 is in a
// red-green texture (else luminance-alpha).
std::string FragmentShaderSource(bool doubleFisheye, int pixelFormat, bool redGreen);

}  // namespace kv
