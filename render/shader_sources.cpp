/*
 * Holds the GLSL source texts as C strings. Both vertex programs transform a_Position by u_PMatrix
 * times u_MMatrix and pass texture coordinates through. The double-fisheye vertex program also
 * passes the second lens's coordinates and the model-space x, which its fragment program uses to
 * weight the two samples.
 */
#include "render/shader_sources.h"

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

const char kPlainFragmentShader[] =
    "varying vec2 v_UV;\n"
    "uniform sampler2D sTexture;\n"
    "const float M_PI = 3.14159265358979;\n"
    "const float M_PI2 = M_PI/2.0;\n"
    "const float M_2PI = M_PI*2.0;\n"
    "void main()\n"
    "{\n"
    "gl_FragColor = texture2D(sTexture, v_UV);\n"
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

// The weight of the second lens is alpha = 0.5 - x / 0.11, clamped to [0, 1]. At x = 0 each lens
// contributes half; at x <= -0.055 only colB shows, and at x >= 0.055 only colA. Both samples get
// alpha 1 before mixing.
const char kDoubleFisheyeFragmentShader[] =
    "varying vec2 v_UV;\n"
    "varying vec2 v_UVB;\n"
    "varying float v_pos_x;\n"
    "uniform sampler2D sTexture;\n"
    "void main()\n"
    "{\n"
    "vec4 colA = texture2D(sTexture, v_UV);\n"
    "vec4 colB = texture2D(sTexture, v_UVB);\n"
    "colA.a = 1.0;\n"
    "colB.a = 1.0;\n"
    "float alpha = 0.5 - (v_pos_x / 0.11);\n"
    "if (alpha <= 0.0) {\n"
    "alpha = 0.0;\n"
    "} else if (alpha >= 1.0) {\n"
    "alpha = 1.0;\n"
    "}gl_FragColor = colB * alpha + colA * (1.0 - alpha);\n"
    "gl_FragColor.a = 0.0;\n"
    "}\n";

}  // namespace kv
