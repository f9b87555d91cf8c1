// Benchmark: the inside-the-sphere view of a double-fisheye picture drawn two ways on
// this machine's OpenGL, into the same 1024 x 597 window, in the same run:
//  - the renderer's way: the sphere mesh whose corners carry the grids' source
//    positions, split at the seam so that only the blend band reads both lenses;
//  - one pass over the window: each pixel's direction worked out in the fragment
//    program, its source positions read from a small map texture made from the grids
//    (one texel per grid point), both lenses blended in the band (an if/else, and a
//    variant that always reads both).
// Wall time and processor time (the software rasteriser's threads included) a frame,
// facing a lens and facing the seam; with a folder as argument the one-pass frames are
// saved there to be looked at. Needs an X display (run it under xvfb-run).
#include <GL/glew.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QImage>

#include "calib/calibration.h"
#include "calib/fisheye_mapping.h"
#include "render/cpu/rgb_to_yuv.h"
#include "render/gl/opengl_render.h"
#include "render/gl/render_target.h"
#include "tools/samplegen/camera_view.h"
#include "tools/samplegen/sample_files.h"
#include "tools/samplegen/scene.h"

// Last: Xlib's macros must not meet Qt's names.
#include <X11/Xlib.h>

namespace {

constexpr int kViewWidth = 1024, kViewHeight = 597;
constexpr float kFovDegrees = 90;

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }
double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

struct Cost {
  double wallMs, cpuMs;
};

template <typename Draw>
Cost Time(int frames, Draw draw) {
  draw();
  const double cpu = ProcessCpuSeconds();
  const auto start = Clock::now();
  for (int i = 0; i < frames; ++i) draw();
  return {Since(start) * 1000 / frames, (ProcessCpuSeconds() - cpu) * 1000 / frames};
}

// The planar 4:2:0 picture of the sample scene as the camera records it.
struct I420 {
  int width, height;
  std::vector<std::uint8_t> bytes;
  const std::uint8_t* Plane(int i) const {
    const size_t luma = static_cast<size_t>(width) * height;
    return bytes.data() + (i == 0 ? 0 : i == 1 ? luma : luma + luma / 4);
  }
};

I420 CameraPicture(const kv::samplegen::CameraSetup& setup, int width, int height) {
  const QImage frame = kv::samplegen::CameraView(setup, width, height, false)
                           .Render(kv::samplegen::DrawEquirectScene(2048, 1024), 0)
                           .convertToFormat(QImage::Format_RGB32);
  I420 p{width, height, std::vector<std::uint8_t>(static_cast<size_t>(width) * height * 3 / 2)};
  const kv::FixedRgbToYuv toYuv = kv::FixedRgbConversion(kv::YuvColour{kv::kYuvMatrixBT601, false});
  auto* y = const_cast<std::uint8_t*>(p.Plane(0));
  auto* u = const_cast<std::uint8_t*>(p.Plane(1));
  auto* v = const_cast<std::uint8_t*>(p.Plane(2));
  for (int row = 0; row < height; row += 2) {
    const size_t luma = static_cast<size_t>(row) * width, chroma = static_cast<size_t>(row / 2) * (width / 2);
    kv::BgraRowsToI420(frame.constScanLine(row), static_cast<int>(frame.bytesPerLine()), width, 2, toYuv, y + luma,
                       y + luma + width, u + chroma, v + chroma);
  }
  return p;
}

const char kPassVertex[] =
    "attribute vec2 a_Position;\n"
    "void main() { gl_Position = vec4(a_Position, 0.0, 1.0); }\n";

// The lens A axis is +x; the angle from it picks the map row (2 degrees a row), the
// azimuth around it, atan(y, z), the column (2 degrees a column, repeating). The blend weight is the mesh's: 0.5 - x / 0.11.
const char kPassFragmentHead[] =
    "uniform sampler2D sTexture;\n"
    "uniform sampler2D sTextureU;\n"
    "uniform sampler2D sTextureV;\n"
    "uniform sampler2D u_Map;\n"
    "uniform mat3 u_Rotation;\n"
    "uniform vec2 u_HalfSpan;\n"
    "uniform vec2 u_ViewSize;\n"
    "vec3 Sample(vec2 uv)\n"
    "{\n"
    "vec3 yuv = vec3(texture2D(sTexture, uv).r, texture2D(sTextureU, uv).r, texture2D(sTextureV, uv).r);\n"
    "return clamp(mat3(1.164, 1.164, 1.164, 0.0, -0.392, 2.017, 1.596, -0.813, 0.0) * (yuv - vec3(0.0625, 0.5, 0.5)),"
    " 0.0, 1.0);\n"
    "}\n"
    "void main()\n"
    "{\n"
    "vec2 ndc = gl_FragCoord.xy / u_ViewSize * 2.0 - 1.0;\n"
    "vec3 d = normalize(u_Rotation * vec3(ndc * u_HalfSpan, -1.0));\n"
    "float theta = acos(clamp(d.x, -1.0, 1.0));\n"
    "float phi = atan(d.y, d.z);\n"
    "vec4 m = texture2D(u_Map, vec2(phi * 0.1591549 + 0.5 / 180.0, (theta * 28.64789 + 0.5) / 91.0));\n"
    "float alpha = clamp(0.5 - d.x / 0.11, 0.0, 1.0);\n";
const char kPassBranchTail[] =
    "vec3 c;\n"
    "if (alpha <= 0.0) c = Sample(m.xy);\n"
    "else if (alpha >= 1.0) c = Sample(m.zw);\n"
    "else c = mix(Sample(m.xy), Sample(m.zw), alpha);\n"
    "gl_FragColor = vec4(c, 0.0);\n"
    "}\n";
const char kPassBothTail[] =
    "gl_FragColor = vec4(mix(Sample(m.xy), Sample(m.zw), alpha), 0.0);\n"
    "}\n";

GLuint Compile(GLenum type, const std::string& source) {
  GLuint shader = glCreateShader(type);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    std::fprintf(stderr, "shader: %s\n", log);
  }
  return shader;
}

GLuint Link(const std::string& fragment) {
  GLuint program = glCreateProgram();
  glAttachShader(program, Compile(GL_VERTEX_SHADER, kPassVertex));
  glAttachShader(program, Compile(GL_FRAGMENT_SHADER, fragment));
  glBindAttribLocation(program, 0, "a_Position");
  glLinkProgram(program);
  return program;
}

// A bound, linearly filtered texture, clamped across and repeating around when asked.
GLuint NewTexture(bool repeatAcross) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, repeatAcross ? GL_REPEAT : GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return texture;
}

GLuint PlaneTexture(const std::uint8_t* pixels, int width, int height) {
  const GLuint texture = NewTexture(false);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE8, width, height, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, pixels);
  return texture;
}

// The map: 91 rows of 2 degrees from the lens A axis, 180 columns around it (the
// grids' last column repeats the first); lens A's
// source position (rows 0..51) in red and green, lens B's (rows 39..90) in blue and
// alpha, as fractions of the picture.
GLuint MapTexture(const float* front, const float* back, int width, int height) {
  constexpr int kRows = 91;
  constexpr int kColumns = kv::kGridColumns - 1;
  std::vector<std::uint16_t> texels(static_cast<size_t>(kRows) * kColumns * 4, 0);
  auto put = [&](const float* grid, int gridRow, int row, int channel) {
    for (int c = 0; c < kColumns; ++c) {
      const float* p = grid + (static_cast<size_t>(gridRow) * kv::kGridColumns + c) * 2;
      std::uint16_t* t = &texels[(static_cast<size_t>(row) * kColumns + c) * 4 + channel];
      t[0] = static_cast<std::uint16_t>(std::lround(std::clamp(p[0] / width, 0.0f, 1.0f) * 65535));
      t[1] = static_cast<std::uint16_t>(std::lround(std::clamp(p[1] / height, 0.0f, 1.0f) * 65535));
    }
  };
  for (int row = 0; row < kRows; ++row) {
    if (row < kv::kDoubleGridRows) put(front, row, row, 0);
    if (row >= 39) put(back, row - 39, row, 2);
  }
  const GLuint texture = NewTexture(true);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16, kColumns, kRows, 0, GL_RGBA, GL_UNSIGNED_SHORT, texels.data());
  return texture;
}

// Rotation about the vertical axis by yaw degrees (column-major, as GL takes it).
void YawMatrix(float yawDegrees, float m[9]) {
  const float a = yawDegrees * static_cast<float>(M_PI) / 180, c = std::cos(a), s = std::sin(a);
  const float r[9] = {c, 0, -s, 0, 1, 0, s, 0, c};
  std::copy(r, r + 9, m);
}

// The frame just drawn, saved for a look (the bench's optional argument is a folder).
void SavePass(const std::string& folder, const std::string& name) {
  if (folder.empty()) return;
  QImage image(kViewWidth, kViewHeight, QImage::Format_RGBA8888);
  glReadPixels(0, 0, kViewWidth, kViewHeight, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
  image.mirrored().convertToFormat(QImage::Format_RGB888).save(QString::fromStdString(folder + "/" + name));
}

void Measure(int width, int height, int frames, Window window, const std::string& saveFolder) {
  using namespace kv;
  const samplegen::CameraSetup setup = samplegen::DefaultSetup(2);
  const I420 picture = CameraPicture(setup, width, height);
  std::vector<float> front(kDoubleGridFloats), back(kDoubleGridFloats);
  BuildDoubleFisheyeGrids(setup.dual, width, height, 181, 52, front.data(), back.data(), false);
  std::printf("%dx%d picture, %dx%d view, field of view %.0f degrees (ms a frame: wall / processor)\n", width,
              height, kViewWidth, kViewHeight, kFovDegrees);

  // The renderer: its sphere mode from inside, aimed at two yaws 90 degrees apart.
  {
    COpenglRender r(MakeWindowTarget(window), kNoWindow, kViewWidth, kViewHeight);
    r.SetSourceLayout(kLayoutDoubleFisheye, front.data(), back.data(), width, height);
    if (r.InitShaders() != InitShadersResult::kReady) return;
    r.SetVideoFrames(true);
    VideoPicture p;
    p.format = kPixelsI420;
    p.width = width;
    p.height = height;
    for (int i = 0; i < 3; ++i) p.planes[i] = picture.Plane(i);
    p.pitches[0] = width;
    p.pitches[1] = p.pitches[2] = width / 2;
    p.colour = YuvColour{kYuvMatrixBT601, false};
    r.SetFrameSize(width, height);
    r.RenderPicture(&p);
    for (float yaw : {0.0f, 90.0f}) {
      ViewAim aim;
      aim.yaw = yaw;
      aim.pitch = 0;
      aim.fov = kFovDegrees;
      r.AimView(kViewSphere, aim);
      const Cost mesh = Time(frames, [&] { r.RenderPicture(nullptr); });
      std::printf("  sphere mesh, yaw %3.0f:               %6.2f / %6.2f\n", yaw, mesh.wallMs, mesh.cpuMs);
    }
  }

  // One pass over the window.
  auto target = MakeWindowTarget(window);
  if (!target->Create() || glewInit() != GLEW_OK) return;
  const GLuint planes[3] = {PlaneTexture(picture.Plane(0), width, height),
                            PlaneTexture(picture.Plane(1), width / 2, height / 2),
                            PlaneTexture(picture.Plane(2), width / 2, height / 2)};
  const GLuint map = MapTexture(front.data(), back.data(), width, height);
  const float quad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
  const float halfY = std::tan(kFovDegrees * static_cast<float>(M_PI) / 360);
  for (auto [name, tail] : {std::pair{"one pass, if/else in the band", kPassBranchTail},
                            std::pair{"one pass, both lenses everywhere", kPassBothTail}}) {
    const GLuint program = Link(std::string(kPassFragmentHead) + tail);
    glUseProgram(program);
    const char* samplers[4] = {"sTexture", "sTextureU", "sTextureV", "u_Map"};
    for (int i = 0; i < 4; ++i) {
      glActiveTexture(GL_TEXTURE0 + i);
      glBindTexture(GL_TEXTURE_2D, i < 3 ? planes[i] : map);
      glUniform1i(glGetUniformLocation(program, samplers[i]), i);
    }
    glUniform2f(glGetUniformLocation(program, "u_HalfSpan"), halfY * kViewWidth / kViewHeight, halfY);
    glUniform2f(glGetUniformLocation(program, "u_ViewSize"), kViewWidth, kViewHeight);
    glViewport(0, 0, kViewWidth, kViewHeight);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
    glEnableVertexAttribArray(0);
    // Facing lens A's axis (+x) and facing the seam (-z).
    for (float yaw : {90.0f, 0.0f}) {
      float rotation[9];
      YawMatrix(yaw, rotation);
      glUniformMatrix3fv(glGetUniformLocation(program, "u_Rotation"), 1, GL_FALSE, rotation);
      const Cost pass = Time(frames, [&] {
        glClear(GL_COLOR_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        target->Present();
      });
      glClear(GL_COLOR_BUFFER_BIT);
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
      SavePass(saveFolder, "one-pass-" + std::to_string(width) + "-yaw" + std::to_string(static_cast<int>(yaw)) + ".png");
      std::printf("  %s, %s: %6.2f / %6.2f\n", name, yaw == 0 ? "facing the seam" : "facing a lens  ", pass.wallMs,
                  pass.cpuMs);
    }
    glDeleteProgram(program);
  }
  glDeleteTextures(3, planes);
  glDeleteTextures(1, &map);
  target->Release();
}

}  // namespace

int main(int argc, char** argv) {
  XInitThreads();
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "single_pass_bench needs an X display (xvfb-run)\n");
    return 1;
  }
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, kViewWidth, kViewHeight, 0, 0, 0);
  XMapWindow(display, window);
  XSync(display, False);
  for (auto [w, h, frames] : {std::tuple{3840, 1920, 60}, std::tuple{1920, 960, 60}}) Measure(w, h, frames, window, argc > 1 ? argv[1] : "");
  XDestroyWindow(display, window);
  XCloseDisplay(display);
  return 0;
}
