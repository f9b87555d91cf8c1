/*
 * Draws the current picture, either a video frame handed in or a loaded photo, onto a shape model
 * or the flat quad with OpenGL, and captures snapshots and recording frames from what it drew.
 * drawMutex_ guards most state. Setters called from other threads record requests, such as mode,
 * size, flip, layout or snapshot, and RenderFrame applies them under the same lock. InitShaders
 * must succeed before RenderFrame draws; it builds the program and texture once, and later calls
 * only mark the texture for reallocation. Stopped recordings are closed on one background thread,
 * which is joined before the next close and on destruction.
 */
#include "render/opengl_render.h"

#include <GL/glew.h>

#include <QFile>
#include <QImage>

#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/clock.h"
#include "platform/log.h"
#include "render/render_faults.h"
#include "render/shader_sources.h"

namespace kv {
namespace {

// A process-wide factory for recording sinks; StartRecording reads it on every start, and null
// means recording is unavailable.
std::atomic<RecordingSinkFactory> g_sinkFactory{nullptr};
// Renderers whose context, program and texture exist (for leak checks over long runs).
std::atomic<int> g_liveGLSetups{0};

// The flat quad of the 2D mode.
const float kFlatPositions[] = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
const float kFlatUv[] = {1, 1, 0, 1, 1, 0, 0, 0};
const std::uint16_t kFlatIndices[] = {0, 1, 2, 1, 3, 2};

// Compiles one shader; 0 and a diagnostic line on failure.
GLuint Compile(GLenum kind, const char* source, const char* label) {
  GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint status = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  // Anything other than GL_TRUE (1) counts as failure. The log is cut to 255 characters and the
  // shader deleted, so no half-built object is kept.
  if (status != 1) {
    char log[256] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    KV_LOG_ERROR("render", "COpenglRender::InitShader[%s]:%s", label, log);
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

}  // namespace

void SetRecordingSinkFactory(RecordingSinkFactory factory) { g_sinkFactory = factory; }

int COpenglRender::LiveGLSetups() { return g_liveGLSetups.load(); }

// Models are sized by the view's diagonal. Slots 0..5 follow the view mode numbers: sphere, tile
// (pitch limited), planet (starting 90° down and homing there), half ball, dome and layer.
// SetFlipped, ApplyViewMode and UpdateMatrices cast slots to these types, so the order must stay.
COpenglRender::COpenglRender(std::unique_ptr<RenderTarget> target, WindowHandle window, int viewWidth,
                             int viewHeight)
    : target_(std::move(target)), window_(window) {
  SetIdentityM(modelView_);
  SetIdentityM(projection_);
  // The version is probed once: below 2, InitShaders refuses and RenderFrame does nothing.
  glMajorVersion_ = target_->ProbeMajorVersion();
  const float diagonal = static_cast<float>(std::sqrt(static_cast<double>(viewWidth) * viewWidth +
                                                      static_cast<double>(viewHeight) * viewHeight));
  models_[0] = std::make_unique<CBallModel>(diagonal);
  auto tile = std::make_unique<CBallModel>(diagonal);
  tile->pitchLimited = true;
  models_[1] = std::move(tile);
  auto planet = std::make_unique<CBallModel>(diagonal);
  planet->pitch -= 90;
  planet->homePitchDown = true;
  models_[2] = std::move(planet);
  models_[3] = std::make_unique<CHalfBallModel>(diagonal);
  models_[4] = std::make_unique<CIndomeModel>(diagonal);
  models_[5] = std::make_unique<CLayerModel>(diagonal);
}

// GL objects are freed under the lock. A running recording is detached there but closed outside
// it, on the finisher thread, which is then joined so no thread outlives the renderer.
COpenglRender::~COpenglRender() {
  std::unique_ptr<RecordingSink> sink;
  {
    std::lock_guard<std::mutex> lock(drawMutex_);
    ReleaseGLLocked();
    sink = DetachRecordingLocked();
  }
  // A recording still running is finished and reported; none is reported otherwise.
  FinishRecording(std::move(sink));
  if (finisher_.joinable()) finisher_.join();
}

// Regenerates only the meshes of the modes the layout supports, each with its field-of-view
// limits, and resets fov to the default; the other models keep their meshes.
void COpenglRender::SetSourceLayout(int layout, const float* gridA, const float* gridB, int width,
                                    int height) {
  std::lock_guard<std::mutex> lock(drawMutex_);
  layout_ = layout;
  fisheyeLayout_ = (layout == kLayoutSingleFisheye || layout == kLayoutDoubleFisheye) ? 1 : 0;
  struct Generation {
    int model;
    bool grids;
    float minFov, maxFov, defaultFov;
    float eye;  // 0: leave the eye where it is
  };
  auto generate = [&](const Generation& g) {
    CShapeModel* m = models_[static_cast<size_t>(g.model)].get();
    // Only fisheye generations pass the lens grids with their kTextureGridFloats size;
    // equirectangular ones pass none.
    m->GenerateMesh(g.grids ? gridA : nullptr, g.grids ? kTextureGridFloats : 0, width, height,
                    g.grids ? gridB : nullptr);
    m->minFov = g.minFov;
    m->maxFov = g.maxFov;
    m->defaultFov = g.defaultFov;
    m->fov = g.defaultFov;
    if (g.eye != 0) m->SetEyeDistance(g.eye);
  };
  if (layout == kLayoutSingleFisheye) {
    for (const Generation& g : {Generation{3, true, 60, 134, 122, 0}, Generation{4, true, 60, 70, 65, 0},
                                Generation{5, true, 60, 90, 85, 0}})
      generate(g);
  } else if (layout == kLayoutDoubleFisheye) {
    for (const Generation& g : {Generation{0, true, 70, 136, 136, 0}, Generation{1, true, 90, 90, 90, 0},
                                Generation{2, true, 100, 160, 160, -1.0f}})
      generate(g);
  } else if (layout == kLayoutEquirect && width == 2 * height) {
    for (const Generation& g : {Generation{0, false, 65, 126, 126, 0}, Generation{1, false, 80, 80, 80, 0},
                                Generation{2, false, 100, 160, 160, -0.88f}})
      generate(g);
  }
  // The attribute pointers refer to the regenerated arrays from the next frame on.
  currentMode_ = kViewNone;
  // viewChanged_ makes PendingRedraw ask for a frame, and clearing drawFailureReported_ lets a
  // failure on the new source be reported again.
  viewChanged_ = true;
  drawFailureReported_ = false;
}

// Returns kShadersReady, kShadersGLTooOld, kShadersNoEntryPoints or kShadersBuildFailed.
int COpenglRender::InitShaders() {
  std::lock_guard<std::mutex> lock(drawMutex_);
  if (glReady_) {
    // A new video format: the next upload allocates the texture anew.
    textureNeedsAlloc_ = 1;
    return kShadersReady;
  }
  if (glMajorVersion_ < 2) return kShadersGLTooOld;
  textureNeedsAlloc_ = 1;
  // A context that cannot be created, or an injected kNoContext fault, is reported to the window
  // once, through ReportDrawFailure.
  if (InjectedRenderFault() == RenderFault::kNoContext || (!target_->IsCreated() && !target_->Create())) {
    KV_LOG_ERROR("render", "no OpenGL context could be created");
    ReportDrawFailure();
    return kShadersNoEntryPoints;
  }
  target_->MakeCurrent();
  KV_LOG_INFO("render", "Using GL %s", reinterpret_cast<const char*>(glGetString(GL_VERSION)));
  // Without a GLX display (an EGL context) GLEW still loads the GL entry points.
  GLenum err = glewInit();
  // glewInit needs the current context made just above; the glCreateShader check catches a load
  // that lacks the GL 2 shader entry points.
  if ((err != GLEW_OK && err != GLEW_ERROR_NO_GLX_DISPLAY) || !glCreateShader) {
    KV_LOG_ERROR("render", "GLEW: %s", reinterpret_cast<const char*>(glewGetErrorString(err)));
    target_->Release();
    return kShadersNoEntryPoints;
  }
  KV_LOG_INFO("render", "Using GLEW %s", reinterpret_cast<const char*>(glewGetString(GLEW_VERSION)));

  // Once glReady_ is set, InitShaders builds nothing until ReleaseGL, so the layout set before
  // this call decides which program is used.
  const bool dual = layout_ == kLayoutDoubleFisheye && fisheyeLayout_;
  vertexShader_ = Compile(GL_VERTEX_SHADER, dual ? kDoubleFisheyeVertexShader : kPlainVertexShader, "Vertex");
  if (!vertexShader_) {
    // ReleaseGLLocked deletes whatever was made so far, releases the context and leaves glReady_
    // false.
    ReleaseGLLocked();
    return kShadersBuildFailed;
  }
  fragmentShader_ =
      Compile(GL_FRAGMENT_SHADER, dual ? kDoubleFisheyeFragmentShader : kPlainFragmentShader, "Fragment");
  if (!fragmentShader_) {
    ReleaseGLLocked();
    return kShadersBuildFailed;
  }
  program_ = glCreateProgram();
  glAttachShader(program_, vertexShader_);
  glAttachShader(program_, fragmentShader_);
  glLinkProgram(program_);
  GLint linked = 0;
  glGetProgramiv(program_, GL_LINK_STATUS, &linked);
  if (linked != 1) {
    char log[256] = {};
    glGetProgramInfoLog(program_, sizeof log, nullptr, log);
    KV_LOG_ERROR("render", "COpenglRender::InitShaders[Program]:%s", log);
    ReleaseGLLocked();
    return kShadersBuildFailed;
  }
  locPosition_ = glGetAttribLocation(program_, "a_Position");
  locUV_ = glGetAttribLocation(program_, "a_UV");
  // locUVB_ is -1 when the linked program has no a_UVB; the draw code checks it before use.
  locUVB_ = glGetAttribLocation(program_, "a_UVB");
  locMMatrix_ = glGetUniformLocation(program_, "u_MMatrix");
  locPMatrix_ = glGetUniformLocation(program_, "u_PMatrix");
  glGenTextures(1, &texture_);
  glBindTexture(GL_TEXTURE_2D, texture_);
  // Linear filters without mipmaps, since the texture has a single level.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glReady_ = true;
  ++g_liveGLSetups;
  target_->DoneCurrent();
  return kShadersReady;
}

void COpenglRender::ReleaseGL() {
  std::lock_guard<std::mutex> lock(drawMutex_);
  ReleaseGLLocked();
}

// GL names can only be deleted with the context current; if it cannot be made current, they are
// dropped anyway. The live count drops only if a setup was counted. Resetting currentMode_ makes
// the next frame set the attribute pointers again.
void COpenglRender::ReleaseGLLocked() {
  if (target_->IsCreated() && target_->MakeCurrent()) {
    if (program_) {
      if (vertexShader_) glDetachShader(program_, vertexShader_);
      if (fragmentShader_) glDetachShader(program_, fragmentShader_);
      glDeleteProgram(program_);
    }
    if (vertexShader_) glDeleteShader(vertexShader_);
    if (fragmentShader_) glDeleteShader(fragmentShader_);
    if (texture_) glDeleteTextures(1, &texture_);
  }
  program_ = vertexShader_ = fragmentShader_ = texture_ = 0;
  target_->Release();
  if (glReady_) --g_liveGLSetups;
  glReady_ = false;
  currentMode_ = kViewNone;
}

int COpenglRender::LoadImageFile(const std::string& path) {
  if (path.empty()) return kImageNoPath;
  // Decoding and conversion run without the lock; only the copy into photoPixels_ holds it.
  QImage image(QString::fromStdString(path));
  if (image.isNull()) {
    KV_LOG_WARNING("render", "load file[%s] failed.", path.c_str());
    return kImageUndecodable;
  }
  image = image.convertToFormat(QImage::Format_BGR888);  // 24-bit, rows padded to 4 bytes
  std::lock_guard<std::mutex> lock(drawMutex_);
  // bytesPerLine includes the row padding, so the copy keeps padded rows, matching GL's default
  // unpack alignment of 4.
  const size_t bytes = static_cast<size_t>(image.bytesPerLine()) * image.height();
  try {
    photoPixels_.assign(image.constBits(), image.constBits() + bytes);
  } catch (const std::bad_alloc&) {
    return kImageNoMemory;
  }
  photoBytes_ = static_cast<int>(bytes);
  textureWidth_ = image.width();
  textureHeight_ = image.height();
  // With videoFrames_ zero, RenderFrame uploads photoPixels_ instead of the frame it is given, and
  // photoDirty_ makes it do so once.
  videoFrames_ = 0;
  photoDirty_ = true;
  textureNeedsAlloc_ = 1;
  return kImageLoaded;
}

void COpenglRender::SetFrameSize(int width, int height) {
  std::lock_guard<std::mutex> lock(drawMutex_);
  // Only a size change reallocates; the same size keeps the cheaper glTexSubImage2D path.
  if (width != textureWidth_ || height != textureHeight_) textureNeedsAlloc_ = 1;
  textureWidth_ = width;
  textureHeight_ = height;
}

void COpenglRender::SetViewMode(int mode) {
  std::lock_guard<std::mutex> lock(drawMutex_);
  // The switch itself happens in the next RenderFrame, through ApplyViewMode.
  requestedMode_ = mode;
  if (currentMode_ != kViewNone) currentModel_ = models_[static_cast<size_t>(currentMode_)].get();
  else if (mode >= 0 && mode < 6) currentModel_ = models_[static_cast<size_t>(mode)].get();
}

// Gathers under the lock what would make the next frame differ. That covers the shape model's
// inertia and homing (none in 2D), a mode not yet applied, a photo not yet uploaded, a window
// change, a pending snapshot and a running recording.
RedrawState COpenglRender::PendingRedraw() {
  std::lock_guard<std::mutex> lock(drawMutex_);
  RedrawState state;
  const CShapeModel* model = requestedMode_ == kView2D ? nullptr : currentModel_;
  if (model) {
    state.yawVelocity = model->yawVelocity;
    state.pitchVelocity = model->pitchVelocity;
    state.resetAnimating = model->resetPending;
  }
  state.viewChanged = viewChanged_ || requestedMode_ != currentMode_;
  // Video uploads every frame anyway, so a dirty photo counts only when no video frames come.
  state.pictureChanged = !videoFrames_ && photoDirty_;
  state.windowChanged = windowChanged_;
  state.snapshotRequested = snapshotPending_ != 0;
  state.recording = recording_ != 0;
  return state;
}

void COpenglRender::MarkWindowChanged() {
  std::lock_guard<std::mutex> lock(drawMutex_);
  windowChanged_ = true;
}

void COpenglRender::SetVideoPaused(bool paused) { videoPaused_.store(paused); }

void COpenglRender::ExpectNewPictures() {
  // Long enough for the engine to decode and show the picture of a seek.
  picturesExpectedUntil_.store(static_cast<long long>(TickCountMs()) + 1500);
}

// Playing video always wants pictures. When paused, it wants them for 1500 ms after
// ExpectNewPictures, and otherwise only when ShouldRedraw finds work. It must not be called with
// drawMutex_ held, since PendingRedraw locks it.
bool COpenglRender::WantsVideoPicture() {
  if (!videoPaused_.load()) return true;
  if (static_cast<long long>(TickCountMs()) < picturesExpectedUntil_.load()) return true;
  return ShouldRedraw(PendingRedraw());
}

void COpenglRender::SetFlipped(int flag) {
  std::lock_guard<std::mutex> lock(drawMutex_);
  flipped_ = flag ? 1 : 0;
  viewChanged_ = true;
  // Sphere, tile, planet and half ball gain 180° of pitch when turned over and lose it when turned
  // back; the dome's pitch is set outright, to 180 or 0.
  for (int i : {0, 1, 2}) {
    auto* ball = static_cast<CBallModel*>(models_[static_cast<size_t>(i)].get());
    ball->flipped = flipped_ != 0;
    ball->pitch += flipped_ ? 180.0f : -180.0f;
  }
  auto* half = static_cast<CHalfBallModel*>(models_[3].get());
  half->flipped = flipped_ != 0;
  half->pitch += flipped_ ? 180.0f : -180.0f;
  auto* dome = static_cast<CIndomeModel*>(models_[4].get());
  dome->flipped = flipped_ != 0;
  dome->pitch = flipped_ ? 180.0f : 0.0f;
}

// Called from RenderFrame with the lock held, the context current and the program in use. It acts
// only on a mode change: it points the attributes at the new arrays and picks the index list.
void COpenglRender::ApplyViewMode() {
  if (requestedMode_ == currentMode_) return;
  const int mode = requestedMode_;
  if (mode == kView2D) {
    glEnableVertexAttribArray(static_cast<GLuint>(locUV_));
    // These pointers are into process memory and are read at every draw, so the arrays must stay
    // alive and in place while the mode is current.
    glVertexAttribPointer(static_cast<GLuint>(locUV_), 2, GL_FLOAT, GL_FALSE, 0, kFlatUv);
    glEnableVertexAttribArray(static_cast<GLuint>(locPosition_));
    glVertexAttribPointer(static_cast<GLuint>(locPosition_), 3, GL_FLOAT, GL_FALSE, 0, kFlatPositions);
    if (locUVB_ >= 0) {
      // The double-fisheye program blends a second coordinate set by x; on the flat
      // quad both sets are the frame's own, so the whole frame shows.
      glEnableVertexAttribArray(static_cast<GLuint>(locUVB_));
      glVertexAttribPointer(static_cast<GLuint>(locUVB_), 2, GL_FLOAT, GL_FALSE, 0, kFlatUv);
    }
    // The 2D matrices are set only here, because RenderFrame skips UpdateMatrices in 2D.
    SetIdentityM(projection_);
    PerspectiveM(projection_, 90, 1, 0.1f, 100);
    SetIdentityM(modelView_);
    SetLookAtM(modelView_, 0, 0, -1, 0, 0, 0, 0, 1, 0);
    glUniformMatrix4fv(locMMatrix_, 1, GL_FALSE, modelView_);
    glUniformMatrix4fv(locPMatrix_, 1, GL_FALSE, projection_);
    drawIndices_ = kFlatIndices;
    drawIndexCount_ = flatIndexCount_;
  } else if (mode >= 0 && mode < 6) {
    CShapeModel* m = models_[static_cast<size_t>(mode)].get();
    currentModel_ = m;
    glEnableVertexAttribArray(static_cast<GLuint>(locUV_));
    glVertexAttribPointer(static_cast<GLuint>(locUV_), 2, GL_FLOAT, GL_FALSE, 0, m->Uv());
    // Sphere, tile and planet enable a_UVB, and a double-fisheye source points it at the model's
    // lens B coordinates.
    if (mode <= kViewPlanet && locUVB_ >= 0) {
      glEnableVertexAttribArray(static_cast<GLuint>(locUVB_));
      if (layout_ == kLayoutDoubleFisheye && fisheyeLayout_)
        glVertexAttribPointer(static_cast<GLuint>(locUVB_), 2, GL_FLOAT, GL_FALSE, 0, m->UvB());
    }
    glEnableVertexAttribArray(static_cast<GLuint>(locPosition_));
    glVertexAttribPointer(static_cast<GLuint>(locPosition_), 3, GL_FLOAT, GL_FALSE, 0, m->Positions());
    // The dome's pitch is fixed by the flip and is reapplied on each switch to it.
    if (mode == kViewIndome) {
      auto* dome = static_cast<CIndomeModel*>(m);
      dome->flipped = flipped_ != 0;
      dome->pitch = flipped_ ? 180.0f : 0.0f;
    }
    drawIndices_ = m->Indices();
    drawIndexCount_ = m->indexCount;
  }
  currentMode_ = requestedMode_;
}

// Advances the model's view by one update every frame, then rebuilds both matrices. Yaw about y is
// applied to the model first, then pitch about x, then the look-at from eyeZ.
void COpenglRender::UpdateMatrices() {
  CShapeModel* m = currentModel_;
  if (!m) return;
  m->Update(flipped_ != 0);
  if (currentMode_ == kViewLayer) {
    auto* layer = static_cast<CLayerModel*>(m);
    // The layer model can replace its uv array during Update; uvDirty re-points a_UV at it once,
    // then is cleared.
    if (layer->uvDirty) {
      glEnableVertexAttribArray(static_cast<GLuint>(locUV_));
      glVertexAttribPointer(static_cast<GLuint>(locUV_), 2, GL_FLOAT, GL_FALSE, 0, layer->Uv());
      layer->uvDirty = false;
    }
  }
  const bool planet = currentMode_ == kViewPlanet;
  SetIdentityM(projection_);
  PerspectiveM(projection_, m->fov, 1.0f, planet ? 0.001f : m->nearPlane, planet ? 80000.0f : 100.0f);
  SetIdentityM(modelView_);
  SetLookAtM(modelView_, 0, 0, m->eyeZ, 0, 0, 0, 0, 1, 0);
  Mat4 rotation;
  SetRotateM(rotation, m->GetPitch(), 1, 0, 0);
  MultiplyMM(modelView_, modelView_, rotation);
  SetRotateM(rotation, flipped_ ? -m->GetYaw() : m->GetYaw() + 0.0f, 0, 1, 0);
  MultiplyMM(modelView_, modelView_, rotation);
  glUniformMatrix4fv(locMMatrix_, 1, GL_FALSE, modelView_);
  glUniformMatrix4fv(locPMatrix_, 1, GL_FALSE, projection_);
  PostMessage(window_, WM_RENDER_VIEW_UPDATED);
}

// For a 1080x1920 window and a 1920x1080 picture, 1080·1080 < 1920·1920, so vh = (1166400 + 960) /
// 1920 = 608, centred at y = 656.
void COpenglRender::ViewportFor(int mode, bool flipped, int w, int h, int out[4], int pw, int ph) {
  if (mode == kViewIndome) {
    out[0] = 0, out[1] = flipped ? 0 : -h, out[2] = w, out[3] = 2 * h;
  } else if (mode == kView2D) {
    int vw = w, vh = h;
    if (pw > 0 && ph > 0) {
      const long long wide = static_cast<long long>(w) * ph, tall = static_cast<long long>(h) * pw;
      if (wide > tall) vw = static_cast<int>((static_cast<long long>(h) * pw + ph / 2) / ph);
      else vh = static_cast<int>((static_cast<long long>(w) * ph + pw / 2) / pw);
    }
    out[0] = (w - vw) / 2, out[1] = (h - vh) / 2, out[2] = vw, out[3] = vh;
  } else if (h <= w) {
    out[0] = 0, out[1] = (h - w) / 2, out[2] = w, out[3] = w;
  } else {
    out[0] = (w - h) / 2, out[1] = 0, out[2] = h, out[3] = h;
  }
}

// pixels is read only while videoFrames_ is nonzero and must then hold textureWidth_ x
// textureHeight_ BGRA pixels.
void COpenglRender::RenderFrame(const std::uint8_t* pixels) {
  if (glMajorVersion_ < 2) return;
  std::lock_guard<std::mutex> lock(drawMutex_);
  // Nothing is drawn until InitShaders has succeeded, or when the context cannot be made current.
  if (!glReady_ || !target_->MakeCurrent()) return;
  int w = 0, h = 0;
  target_->Size(&w, &h);

  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture_);
  // Video frames arrive as BGRA from the engine's buffer; a photo is uploaded once.
  const std::uint8_t* source = videoFrames_ ? pixels : (photoDirty_ ? photoPixels_.data() : nullptr);
  if (source) {
    const GLenum format = videoFrames_ ? GL_BGRA : GL_BGR;
    const GLint internal = videoFrames_ ? GL_RGBA8 : GL_RGB;
    // B, G, R, A bytes are, on this little-endian machine, the packed 8-8-8-8 reversed
    // layout: drivers that store textures that way copy them without conversion.
    const GLenum pixelType = videoFrames_ ? GL_UNSIGNED_INT_8_8_8_8_REV : GL_UNSIGNED_BYTE;
    if (textureNeedsAlloc_) {
      // Errors already queued are drained first, so the check after glTexImage2D sees only its
      // own.
      while (glGetError() != GL_NO_ERROR) {
      }
      glTexImage2D(GL_TEXTURE_2D, 0, internal, textureWidth_, textureHeight_, 0, format, pixelType, source);
      const GLenum error = InjectedRenderFault() == RenderFault::kNoTextureMemory ? GL_OUT_OF_MEMORY : glGetError();
      if (error != GL_NO_ERROR) {
        // The driver could not hold the picture: nothing sensible can be drawn.
        KV_LOG_ERROR("render", "the %dx%d picture could not be made a texture (GL error 0x%x)", textureWidth_,
                     textureHeight_, error);
        glBindTexture(GL_TEXTURE_2D, 0);
        target_->DoneCurrent();
        ReportDrawFailure();
        return;
      }
      // A failed allocation returns before this line, leaving textureNeedsAlloc_ set, so the next
      // frame allocates again.
      textureNeedsAlloc_ = 0;
      ++textureAllocations_;
    } else {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, textureWidth_, textureHeight_, format, pixelType, source);
    }
    if (!videoFrames_) photoDirty_ = false;
  }

  glUseProgram(program_);
  // Mode, matrices and viewport are applied after the upload and under the same lock, so a mode
  // requested from another thread takes effect in this frame.
  ApplyViewMode();
  if (currentMode_ != kView2D) UpdateMatrices();
  ViewportFor(currentMode_, flipped_ != 0, w, h, viewport_, textureWidth_, textureHeight_);
  glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
  // Front faces are culled, so only the side of the mesh facing the inside is drawn.
  glCullFace(GL_FRONT);
  glEnable(GL_CULL_FACE);
  // No draw happens until a mode has supplied indices.
  if (drawIndices_ && drawIndexCount_ > 0)
    glDrawElements(GL_TRIANGLES, drawIndexCount_, GL_UNSIGNED_SHORT, drawIndices_);
  glBindTexture(GL_TEXTURE_2D, 0);
  // The read-backs come before the swap: they must see the frame just drawn.
  CaptureSnapshot(w, h);
  CaptureRecordingFrame(w, h);
  target_->Present();
  // glFinish waits for the GPU before the context is released and the frame counted.
  glFinish();
  ++framesDrawn_;
  // The change flags are cleared only after a presented frame; the early returns above keep them
  // set.
  viewChanged_ = windowChanged_ = false;
  target_->DoneCurrent();
}

void COpenglRender::ReportDrawFailure() {
  // Once per opened file: the window tells the user and stops.
  if (drawFailureReported_.exchange(true)) return;
  PostMessage(window_, WM_DRAW_FAILED);
}

void COpenglRender::RequestSnapshot(const std::string& path) {
  std::lock_guard<std::mutex> lock(drawMutex_);
  snapshotPath_ = path;
  snapshotPending_ = 1;
}

void COpenglRender::CaptureSnapshot(int w, int h) {
  // The pending flag is cleared before saving, so a failed save is reported, not retried.
  if (!snapshotPending_ || w <= 0 || h <= 0) return;
  snapshotPending_ = 0;
  // Format_RGB32 rows are 4·w bytes, a multiple of the pack alignment 4, so glReadPixels fills
  // image.bits() row for row.
  QImage image(w, h, QImage::Format_RGB32);  // B, G, R, unused bytes, as read
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, image.bits());
  // OpenGL gives the rows bottom-up.
  const QString path = QString::fromStdString(snapshotPath_);
  if (image.mirrored(false, true).save(path)) {
    PostMessage(window_, WM_SNAPSHOT_SAVED, kSnapshotWritten);
    return;
  }
  // A full disk leaves a cut file behind: it is no screenshot, so it goes.
  KV_LOG_ERROR("render", "snapshot [%s] could not be written", snapshotPath_.c_str());
  // A failed save removes any partial file at the path before reporting kSnapshotFailed.
  QFile::remove(path);
  PostMessage(window_, WM_SNAPSHOT_SAVED, kSnapshotFailed);
}

void COpenglRender::CaptureRecordingFrame(int w, int h) {
  // Reads the frame just drawn into recordBuffer_, then swaps h/2 row pairs in place through one
  // scratch row; an odd middle row stays put.
  if (!recorder_ || !recording_ || w <= 0 || h <= 0) return;
  // The buffers follow the view's size, so a larger window never overflows them.
  const size_t rowBytes = static_cast<size_t>(w) * 4;
  if (recordBuffer_.size() < rowBytes * h) recordBuffer_.resize(rowBytes * h);
  if (rowScratch_.size() < rowBytes) rowScratch_.resize(rowBytes);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, recordBuffer_.data());
  for (int i = 0; i < h / 2; ++i) {
    std::uint8_t* top = recordBuffer_.data() + rowBytes * i;
    std::uint8_t* bottom = recordBuffer_.data() + rowBytes * (h - 1 - i);
    std::memcpy(rowScratch_.data(), top, rowBytes);
    std::memcpy(top, bottom, rowBytes);
    std::memcpy(bottom, rowScratch_.data(), rowBytes);
  }
  // WriteFrame receives top-down BGRA rows of 4·w bytes.
  recorder_->WriteFrame(recordBuffer_.data(), w, h);
}

// Returns kRecordAlreadyRunning, kRecordNoPipeline, kRecordOpenFailed, kRecordSetupFailed or
// kRecordStarted.
int COpenglRender::StartRecording(const std::string& sourcePath, const std::string& recordPath,
                                  long long parameter) {
  std::lock_guard<std::mutex> lock(drawMutex_);
  if (recording_) return kRecordAlreadyRunning;
  RecordingSinkFactory factory = g_sinkFactory.load();
  recorder_ = factory ? factory() : nullptr;
  if (!recorder_) return kRecordNoPipeline;
  // A start that fails leaves nothing behind and reports no saved recording.
  auto abandon = [this](int code) {
    recorder_->Close();
    recorder_.reset();
    recordBuffer_.clear();
    rowScratch_.clear();
    return code;
  };
  if (recorder_->Open(sourcePath, recordPath) != 0) return abandon(kRecordOpenFailed);
  // The second step runs only for sinks that ask for it, with the caller's parameter.
  if (recorder_->NeedsSecondStep() && recorder_->SecondStep(parameter) != 0) return abandon(kRecordSetupFailed);
  // Frames are written from the next RenderFrame on, once recording_ is set.
  recording_ = 1;
  return kRecordStarted;
}

// The sink is detached under the lock, so no later frame writes to it, then closed off the lock on
// the finisher thread. Stopping with no recording does nothing.
void COpenglRender::StopRecording() {
  std::unique_ptr<RecordingSink> sink;
  {
    std::lock_guard<std::mutex> lock(drawMutex_);
    sink = DetachRecordingLocked();
  }
  FinishRecording(std::move(sink));
}

void COpenglRender::WaitForFinishedRecording() {
  // Blocks until the last detached recording is closed and WM_RECORD_STOPPED has been posted.
  if (finisher_.joinable()) finisher_.join();
}

// The caller holds drawMutex_. shrink_to_fit asks for the read-back buffers' memory back as well.
std::unique_ptr<RecordingSink> COpenglRender::DetachRecordingLocked() {
  if (!recording_) return nullptr;
  recording_ = 0;
  std::unique_ptr<RecordingSink> sink = std::move(recorder_);
  recordBuffer_.clear();
  recordBuffer_.shrink_to_fit();
  rowScratch_.clear();
  rowScratch_.shrink_to_fit();
  return sink;
}

void COpenglRender::FinishRecording(std::unique_ptr<RecordingSink> sink) {
  if (!sink) return;
  // One file is finished at a time, in the order the recordings stopped.
  if (finisher_.joinable()) finisher_.join();
  const WindowHandle window = window_;
  // The thread captures the window handle and owns the sink, not this; the result reaches WPARAM
  // through intptr_t.
  finisher_ = std::thread([window, finishing = std::move(sink)]() mutable {
    const int result = finishing->Close();
    // The sink is destroyed before the window is told.
    finishing.reset();
    PostMessage(window, WM_RECORD_STOPPED, static_cast<WPARAM>(static_cast<std::intptr_t>(result)));
  });
}

}  // namespace kv
