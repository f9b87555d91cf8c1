#include "render/gl/shader_sources.h"

#include "render/gl/video_picture.h"

namespace kv {

const char kPlainVertexShader[] =
    "uniform mat4 u_MMatrix;\n"
    "uniform mat4 u_PMatrix;\n"
    "attribute vec4 a_Position;\n"
    "attribute vec2 a_UV;\n"
    "varying vec2 v_UV;\n"
    "void main()\n"
    "{\n"
    "gl_Position = u_PMatrix * u_MMatrix * a_Position;\n"
    "v_UV = a_UV;\n"
    "}\n";

const char kDoubleFisheyeVertexShader[] =
    "uniform mat4 u_MMatrix;\n"
    "uniform mat4 u_PMatrix;\n"
    "attribute vec4 a_Position;\n"
    "attribute vec2 a_UV;\n"
    "attribute vec2 a_UVB;\n"
    "varying vec2 v_UV;\n"
    "varying vec2 v_UVB;\n"
    "varying float v_pos_x;\n"
    "void main()\n"
    "{\n"
    "gl_Position = u_PMatrix * u_MMatrix * a_Position;\n"
    "v_pos_x = a_Position.x;\n"
    "v_UV = a_UV.xy;\n"
    "v_UVB = a_UVB.xy;\n"
    "}\n";

namespace {

const char kSampleBgra[] =
    "uniform sampler2D sTexture;\n"
    "vec4 Sample(vec2 uv)\n"
    "{\n"
    "return texture2D(sTexture, uv);\n"
    "}\n";

// Texture coordinates run over the luma plane; u_ChromaScale maps them onto the
// chroma planes, which for an odd side hold half a texel more than half the picture.
// Matched() corrects each lens's Y, U and V (the matched lenses of a double fisheye;
// the identity otherwise): the lens is the half of the picture the coordinate lies in
// along u_LensSplit.
const char kYuvUniforms[] =
    "uniform sampler2D sTexture;\n"
    "uniform sampler2D sTextureU;\n"
    "uniform sampler2D sTextureV;\n"
    "uniform mat3 u_YuvMatrix;\n"
    "uniform vec3 u_YuvOffset;\n"
    "uniform vec2 u_ChromaScale;\n"
    "uniform vec3 u_LensScale[2];\n"
    "uniform vec3 u_LensOffset[2];\n"
    "uniform vec2 u_LensSplit;\n"
    "vec3 Matched(vec3 yuv, vec2 uv)\n"
    "{\n"
    "float second = step(0.5, dot(uv, u_LensSplit));\n"
    "return yuv * mix(u_LensScale[0], u_LensScale[1], second) + mix(u_LensOffset[0], u_LensOffset[1], second);\n"
    "}\n"
    "vec4 ToRgb(vec3 yuv)\n"
    "{\n"
    "return vec4(clamp(u_YuvMatrix * yuv + u_YuvOffset, 0.0, 1.0), 1.0);\n"
    "}\n";

const char kSampleI420[] =
    "vec4 Sample(vec2 uv)\n"
    "{\n"
    "vec2 c = uv * u_ChromaScale;\n"
    "return ToRgb(Matched(vec3(texture2D(sTexture, uv).r, texture2D(sTextureU, c).r, texture2D(sTextureV, c).r), uv));\n"
    "}\n";

const char kSampleNV12RedGreen[] =
    "vec4 Sample(vec2 uv)\n"
    "{\n"
    "return ToRgb(Matched(vec3(texture2D(sTexture, uv).r, texture2D(sTextureU, uv * u_ChromaScale).rg), uv));\n"
    "}\n";

const char kSampleNV12LuminanceAlpha[] =
    "vec4 Sample(vec2 uv)\n"
    "{\n"
    "return ToRgb(Matched(vec3(texture2D(sTexture, uv).r, texture2D(sTextureU, uv * u_ChromaScale).ra), uv));\n"
    "}\n";

const char kPlainMain[] =
    "varying vec2 v_UV;\n"
    "void main()\n"
    "{\n"
    "gl_FragColor = Sample(v_UV);\n"
    "}\n";

// Only the band within 0.055 of the seam needs both lenses; elsewhere one is read.
// The blend weight of lens B is 0.5 - x / 0.11 clamped to 0..1: one lens outside the
// band within 0.055 of the seam plane. The output alpha is 0.
const char kSeamBlendMain[] =
    "varying vec2 v_UV;\n"
    "varying vec2 v_UVB;\n"
    "varying float v_pos_x;\n"
    "void main()\n"
    "{\n"
    "float alpha = clamp(0.5 - (v_pos_x / 0.11), 0.0, 1.0);\n"
    "gl_FragColor = vec4(mix(Sample(v_UV).rgb, Sample(v_UVB).rgb, alpha), 0.0);\n"
    "}\n";

const char kLensAMain[] =
    "varying vec2 v_UV;\n"
    "void main()\n"
    "{\n"
    "gl_FragColor = vec4(Sample(v_UV).rgb, 0.0);\n"
    "}\n";

const char kLensBMain[] =
    "varying vec2 v_UVB;\n"
    "void main()\n"
    "{\n"
    "gl_FragColor = vec4(Sample(v_UVB).rgb, 0.0);\n"
    "}\n";

}  // namespace

std::string FragmentShaderSource(int program, int pixelFormat, bool redGreen) {
  std::string source;
  if (pixelFormat == kPixelsI420 || pixelFormat == kPixelsNV12) {
    source = kYuvUniforms;
    source += pixelFormat == kPixelsI420 ? kSampleI420 : redGreen ? kSampleNV12RedGreen : kSampleNV12LuminanceAlpha;
  } else {
    source = kSampleBgra;
  }
  static const char* const kMains[kFragmentPrograms] = {kPlainMain, kSeamBlendMain, kLensAMain, kLensBMain};
  source += kMains[program];
  return source;
}

}  // namespace kv
