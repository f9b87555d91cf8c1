#pragma once
// The renderer's GLSL programs: a plain pair that samples one texture coordinate set,
// and a double-fisheye pair that blends both lenses across the seam plane x = 0.

namespace kv {

extern const char kPlainVertexShader[];
extern const char kPlainFragmentShader[];
extern const char kDoubleFisheyeVertexShader[];
extern const char kDoubleFisheyeFragmentShader[];

}  // namespace kv
