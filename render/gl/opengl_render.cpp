#include "render/gl/opengl_render.h"

#include <GL/glew.h>

#include <QFile>
#include <QImage>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/core/clock.h"
#include "platform/log/log.h"
#include "render/gl/render_faults.h"
#include "render/gl/shader_sources.h"
#include "render/models/texel_density.h"

namespace kv {
namespace {

std::atomic<RecordingSinkFactory> g_sinkFactory{nullptr};
// Renderers whose context, program and texture exist (for leak checks over long runs).
std::atomic<int> g_liveGLSetups{0};

// Attribute slots, the same in every program.
constexpr GLuint kAttribPosition = 0, kAttribUV = 1, kAttribUVB = 2;

// Compiles one shader; 0 and a diagnostic line on failure.
GLuint Compile(GLenum kind, const char* source, const char* label) {
  GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint status = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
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

COpenglRender::COpenglRender(std::unique_ptr<RenderTarget> target, WindowHandle window, int viewWidth,
                             int viewHeight)
    : target_(std::move(target)), window_(window), viewWidth_(viewWidth), viewHeight_(viewHeight) {
  SetIdentityM(modelView_);
  SetIdentityM(projection_);
  glMajorVersion_ = target_->ProbeMajorVersion();
}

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

void COpenglRender::SetSourceLayout(int layout, const float* gridA, const float* gridB, int width,
                                    int height) {
  std::lock_guard<std::mutex> lock(drawMutex_);
  models_.SetSourceLayout(layout, gridA, gridB, width, height);
  // The attribute pointers refer to the regenerated arrays from the next frame on.
  currentMode_ = kViewNone;
  viewChanged_ = true;
  firstPictureReported_ = false;
  drawFailureReported_ = false;
  warnedNotCurrent_ = false;
}

InitShadersResult COpenglRender::InitShaders() {
  std::lock_guard<std::mutex> lock(drawMutex_);
  if (glMajorVersion_ < 2) return InitShadersResult::kGLTooOld;
  // One context for the life of the view: the engine negotiates the video format
  // several times as a file starts, and each time only the programs of the layout
  // are checked.
  if (InjectedRenderFault() == RenderFault::kNoContext) {
    KV_LOG_ERROR("render", "no OpenGL context could be created");
    ReportDrawFailure();
    return InitShadersResult::kNoEntryPoints;
  }
  if (!target_->IsCreated()) {
    if (!target_->Create()) {
      KV_LOG_ERROR("render", "no OpenGL context could be created");
      ReportDrawFailure();
      return InitShadersResult::kNoEntryPoints;
    }
    ++contextsCreated_;
    KV_LOG_INFO("render", "Using GL %s", reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    // Without a GLX display (an EGL context) GLEW still loads the GL entry points.
    GLenum err = glewInit();
    if ((err != GLEW_OK && err != GLEW_ERROR_NO_GLX_DISPLAY) || !glCreateShader) {
      KV_LOG_ERROR("render", "GLEW: %s", reinterpret_cast<const char*>(glewGetErrorString(err)));
      target_->Release();
      return InitShadersResult::kNoEntryPoints;
    }
    KV_LOG_INFO("render", "Using GLEW %s", reinterpret_cast<const char*>(glewGetString(GLEW_VERSION)));
  } else if (!target_->MakeCurrent()) {
    KV_LOG_ERROR("render", "the view's OpenGL context could not be made current");
    return InitShadersResult::kNoEntryPoints;
  }
  if (!glReady_) {
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    maxTextureSize_ = static_cast<int>(maxSize);
    videoTextures_.Init();
    textureNeedsAlloc_ = 1;
  }
  // The programs of this layout for the photo and packed video pictures and for
  // planar YUV; the NV12 one is built when such a picture comes.
  if (!ProgramLocked(kPixelsBGRA) || !ProgramLocked(kPixelsI420)) {
    ReleaseGLLocked();
    return InitShadersResult::kBuildFailed;
  }
  if (!texture_) {
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  if (!glReady_) ++g_liveGLSetups;
  glReady_ = true;
  target_->DoneCurrent();
  return InitShadersResult::kReady;
}

bool COpenglRender::BuildProgram(int kind, int pixelFormat, Program* out) {
  const bool dual = kind != kFragmentPlain;
  Program p;
  p.vertexShader = Compile(GL_VERTEX_SHADER, dual ? kDoubleFisheyeVertexShader : kPlainVertexShader, "Vertex");
  if (!p.vertexShader) return false;
  const std::string fragment = FragmentShaderSource(kind, pixelFormat, videoTextures_.RedGreen());
  p.fragmentShader = Compile(GL_FRAGMENT_SHADER, fragment.c_str(), "Fragment");
  if (!p.fragmentShader) {
    glDeleteShader(p.vertexShader);
    return false;
  }
  p.id = glCreateProgram();
  glAttachShader(p.id, p.vertexShader);
  glAttachShader(p.id, p.fragmentShader);
  // The same attribute slots in every program, so a change of program keeps them.
  glBindAttribLocation(p.id, kAttribPosition, "a_Position");
  glBindAttribLocation(p.id, kAttribUV, "a_UV");
  glBindAttribLocation(p.id, kAttribUVB, "a_UVB");
  glLinkProgram(p.id);
  GLint linked = 0;
  glGetProgramiv(p.id, GL_LINK_STATUS, &linked);
  if (linked != 1) {
    char log[256] = {};
    glGetProgramInfoLog(p.id, sizeof log, nullptr, log);
    KV_LOG_ERROR("render", "COpenglRender::InitShaders[Program]:%s", log);
    glDeleteProgram(p.id);
    glDeleteShader(p.vertexShader);
    glDeleteShader(p.fragmentShader);
    return false;
  }
  p.locUVB = glGetAttribLocation(p.id, "a_UVB");
  p.locMMatrix = glGetUniformLocation(p.id, "u_MMatrix");
  p.locPMatrix = glGetUniformLocation(p.id, "u_PMatrix");
  p.locYuvMatrix = glGetUniformLocation(p.id, "u_YuvMatrix");
  p.locYuvOffset = glGetUniformLocation(p.id, "u_YuvOffset");
  p.locChromaScale = glGetUniformLocation(p.id, "u_ChromaScale");
  p.locLensScale = glGetUniformLocation(p.id, "u_LensScale");
  p.locLensOffset = glGetUniformLocation(p.id, "u_LensOffset");
  p.locLensSplit = glGetUniformLocation(p.id, "u_LensSplit");
  glUseProgram(p.id);
  glUniform1i(glGetUniformLocation(p.id, "sTexture"), 0);
  glUniform1i(glGetUniformLocation(p.id, "sTextureU"), 1);
  glUniform1i(glGetUniformLocation(p.id, "sTextureV"), 2);
  glUseProgram(activeProgram_ ? activeProgram_->id : 0);
  *out = p;
  return true;
}

COpenglRender::Program* COpenglRender::ProgramLocked(int pixelFormat) {
  return ProgramLocked(models_.BlendsLenses() ? kFragmentSeamBlend : kFragmentPlain, pixelFormat);
}

COpenglRender::Program* COpenglRender::ProgramLocked(int kind, int pixelFormat) {
  Program* p = &programs_[kind][pixelFormat];
  if (!p->id && !BuildProgram(kind, pixelFormat, p)) return nullptr;
  return p;
}

void COpenglRender::UseProgramLocked(Program* p, int pixelFormat) {
  if (p != activeProgram_) {
    activeProgram_ = p;
    glUseProgram(p->id);
    locPosition_ = kAttribPosition;
    locUV_ = kAttribUV;
    locUVB_ = p->locUVB;
    locMMatrix_ = p->locMMatrix;
    locPMatrix_ = p->locPMatrix;
    // The arrays of the previous program go; the mode binds this one's at once.
    glDisableVertexAttribArray(kAttribUVB);
    currentMode_ = kViewNone;
  } else {
    glUseProgram(p->id);
  }
  SetPictureUniforms(p, pixelFormat);
}

void COpenglRender::SetPictureUniforms(const Program* p, int pixelFormat) {
  if (pixelFormat == kPixelsBGRA) return;
  float matrix[9], offset[3];
  YuvToRgbCoefficients(shownColour_, matrix, offset);
  glUniformMatrix3fv(p->locYuvMatrix, 1, GL_FALSE, matrix);
  glUniform3fv(p->locYuvOffset, 1, offset);
  const float w = static_cast<float>(videoTextures_.Width()), h = static_cast<float>(videoTextures_.Height());
  glUniform2f(p->locChromaScale, w / (2.0f * ChromaSide(videoTextures_.Width())),
              h / (2.0f * ChromaSide(videoTextures_.Height())));
  float lensScale[2][3], lensOffset[2][3], split[2];
  lensMatch_.Uniforms(lensScale, lensOffset);
  lensMatch_.Split(split);
  glUniform3fv(p->locLensScale, 2, &lensScale[0][0]);
  glUniform3fv(p->locLensOffset, 2, &lensOffset[0][0]);
  glUniform2fv(p->locLensSplit, 1, split);
}

void COpenglRender::SetLensOverlap(LensOverlap overlap) {
  std::lock_guard<std::mutex> lock(drawMutex_);
  lensMatch_.Reset(std::move(overlap));
}

LensMatch COpenglRender::LensMatchShown() {
  std::lock_guard<std::mutex> lock(drawMutex_);
  return lensMatch_.Match();
}

void COpenglRender::ReleaseGL() {
  std::lock_guard<std::mutex> lock(drawMutex_);
  ReleaseGLLocked();
}

void COpenglRender::ReleaseGLLocked() {
  // Destroying the context frees its programs, textures and framebuffers with it, so
  // it is not made current for that: as the window closes, the driver would make its
  // drawable again for a window on its way out, at a size of its own (gigabytes seen).
  for (auto& byFormat : programs_)
    for (Program& p : byFormat) p = Program();
  activeProgram_ = nullptr;
  videoTextures_.Forget();
  reducedView_.Forget();
  texture_ = 0;
  target_->Release();
  if (glReady_) --g_liveGLSetups;
  glReady_ = false;
  currentMode_ = kViewNone;
}

void COpenglRender::LimitPhotoSize(int maxSide, std::size_t budgetBytes) {
  std::lock_guard<std::mutex> lock(drawMutex_);
  photoMaxSide_ = maxSide;
  photoBudget_ = budgetBytes;
}

LoadImageResult COpenglRender::LoadImageFile(const std::string& path) {
  if (path.empty()) return LoadImageResult::kNoPath;
  std::lock_guard<std::mutex> lock(drawMutex_);
  // With the context made, the photo is decoded straight into its texture.
  const bool direct = glReady_ && target_->MakeCurrent();
  PhotoLimits limits;
  limits.budgetBytes = photoBudget_;
  if (direct) {
    GLint glLimit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &glLimit);
    limits.maxSide = static_cast<int>(glLimit);
  }
  if (photoMaxSide_ > 0) limits.maxSide = limits.maxSide > 0 ? std::min(limits.maxSide, photoMaxSide_) : photoMaxSide_;

  const auto start = std::chrono::steady_clock::now();
  PhotoDecoder decoder;
  LoadImageResult result = LoadImageResult::kUndecodable;
  switch (decoder.Open(path, limits)) {
    case PhotoDecodeResult::kOk:
      result = direct ? UploadPhotoLocked(decoder) : BufferPhotoLocked(decoder);
      break;
    case PhotoDecodeResult::kTooLarge:
      KV_LOG_WARNING("render", "photo [%s] of %dx%d is too large to show, even at 1/8 (limit %d a side)", path.c_str(),
                     decoder.StoredWidth(), decoder.StoredHeight(), limits.maxSide);
      result = LoadImageResult::kTooLarge;
      break;
    case PhotoDecodeResult::kNoMemory:
      result = LoadImageResult::kNoMemory;
      break;
    default:
      break;
  }
  if (direct) target_->DoneCurrent();
  if (result != LoadImageResult::kLoaded) {
    KV_LOG_WARNING("render", "load file[%s] failed.", path.c_str());
    return result;
  }
  const long long ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  KV_LOG_INFO("render", "photo %dx%d shown at %dx%d (1/%d; texture limit %d), decoded in %lld ms",
              decoder.StoredWidth(), decoder.StoredHeight(), decoder.Width(), decoder.Height(), decoder.Denominator(),
              limits.maxSide, ms);
  textureWidth_ = decoder.Width();
  textureHeight_ = decoder.Height();
  photoScale_ = decoder.Denominator();
  videoFrames_ = 0;
  viewChanged_ = true;  // the new photo is not drawn yet
  if (decoder.ScaleX() != models_.MeshScaleX() || decoder.ScaleY() != models_.MeshScaleY()) {
    models_.GenerateMeshes(decoder.ScaleX(), decoder.ScaleY(), decoder.Width(), decoder.Height());
    currentMode_ = kViewNone;
  }
  return LoadImageResult::kLoaded;
}

LoadImageResult COpenglRender::UploadPhotoLocked(PhotoDecoder& decoder) {
  while (glGetError() != GL_NO_ERROR) {
  }
  GLuint fresh = 0;
  glGenTextures(1, &fresh);
  glBindTexture(GL_TEXTURE_2D, fresh);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // 4-byte B, G, R, A rows are, on this little-endian machine, the packed 8-8-8-8
  // reversed layout that drivers store without conversion. The storage is made
  // first; a GL that cannot hold it gets the next smaller scale.
  for (;;) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, decoder.Width(), decoder.Height(), 0, GL_BGRA,
                 GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    const GLenum error = InjectedRenderFault() == RenderFault::kNoTextureMemory ? GL_OUT_OF_MEMORY : glGetError();
    if (error == GL_NO_ERROR) break;
    KV_LOG_WARNING("render", "no texture of %dx%d (GL error 0x%x)", decoder.Width(), decoder.Height(), error);
    if (!decoder.ReduceScale()) {
      glBindTexture(GL_TEXTURE_2D, 0);
      glDeleteTextures(1, &fresh);
      return LoadImageResult::kNoTexture;
    }
  }
  // Strips of 64 rows: the whole picture is never held outside the texture.
  constexpr int kStripRows = 64;
  const std::size_t stride = static_cast<std::size_t>(decoder.Width()) * 4;
  std::vector<std::uint8_t> strip;
  try {
    strip.resize(stride * kStripRows);
  } catch (const std::bad_alloc&) {
    glDeleteTextures(1, &fresh);
    return LoadImageResult::kNoMemory;
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  int y = 0;
  PhotoDecodeResult code = PhotoDecodeResult::kOk;
  while (y < decoder.Height()) {
    int rows = 0;
    code = decoder.ReadRows(strip.data(), stride, kStripRows, &rows);
    if (code != PhotoDecodeResult::kOk || rows == 0) break;
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, decoder.Width(), rows, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                    strip.data());
    y += rows;
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  if (y < decoder.Height()) {
    glDeleteTextures(1, &fresh);
    return code == PhotoDecodeResult::kNoMemory ? LoadImageResult::kNoMemory : LoadImageResult::kUndecodable;
  }
  if (texture_) glDeleteTextures(1, &texture_);
  texture_ = fresh;
  ++textureAllocations_;
  textureNeedsAlloc_ = 0;
  photoDirty_ = false;
  photoPixels_.clear();
  photoPixels_.shrink_to_fit();
  photoBytes_ = 0;
  return LoadImageResult::kLoaded;
}

LoadImageResult COpenglRender::BufferPhotoLocked(PhotoDecoder& decoder) {
  // The first frame uploads the photo as 24-bit B, G, R rows padded to 4 bytes.
  const std::size_t width = static_cast<std::size_t>(decoder.Width());
  const std::size_t stride = (width * 3 + 3) / 4 * 4;
  std::vector<std::uint8_t> pixels, row;
  try {
    pixels.resize(stride * static_cast<std::size_t>(decoder.Height()));
    row.resize(width * 4);
  } catch (const std::bad_alloc&) {
    return LoadImageResult::kNoMemory;
  }
  for (int y = 0; y < decoder.Height(); ++y) {
    int rows = 0;
    const PhotoDecodeResult code = decoder.ReadRows(row.data(), row.size(), 1, &rows);
    if (code != PhotoDecodeResult::kOk || rows != 1)
      return code == PhotoDecodeResult::kNoMemory ? LoadImageResult::kNoMemory : LoadImageResult::kUndecodable;
    std::uint8_t* out = pixels.data() + stride * static_cast<std::size_t>(y);
    for (std::size_t x = 0; x < width; ++x) std::memcpy(out + x * 3, row.data() + x * 4, 3);
  }
  photoPixels_ = std::move(pixels);
  photoBytes_ = static_cast<int>(std::min<std::size_t>(photoPixels_.size(), INT32_MAX));
  photoDirty_ = true;
  textureNeedsAlloc_ = 1;
  return LoadImageResult::kLoaded;
}

void COpenglRender::SetFrameSize(int width, int height) {
  std::lock_guard<std::mutex> lock(drawMutex_);
  if (width != textureWidth_ || height != textureHeight_) textureNeedsAlloc_ = 1;
  textureWidth_ = width;
  textureHeight_ = height;
}

int COpenglRender::RequestedMode() const {
  const int waiting = navigator_.Requests().mode;
  return waiting != kViewNone ? waiting : requestedMode_.load();
}

bool COpenglRender::Flipped() const {
  const int waiting = navigator_.Requests().flip;
  return (waiting >= 0 ? waiting : flipped_.load()) != 0;
}

void COpenglRender::ApplyModeLocked(int mode) {
  requestedMode_ = mode;
  // Navigation goes on with the model shown until the new mode is drawn.
  const int shown = currentMode_ >= 0 && currentMode_ < kShapeModelCount ? currentMode_ : mode;
  if (shown >= 0 && shown < kShapeModelCount) currentModel_ = models_.Model(shown);
}

void COpenglRender::ApplyViewRequestsLocked(int w, int h) {
  const NavigationRequests requests = navigator_.Take();
  if (requests.flip >= 0) ApplyFlipLocked(requests.flip != 0);
  if (requests.mode != kViewNone) ApplyModeLocked(requests.mode);
  if (w <= 0 || h <= 0) w = viewWidth_, h = viewHeight_;
  ViewNavigator::ApplyTo(requests, currentModel_, currentMode_, w, h);
}

void COpenglRender::StopNavigation() {
  navigator_.Clear();
  std::lock_guard<std::mutex> lock(drawMutex_);
  if (!currentModel_) return;
  ViewState& view = currentModel_->View();
  view.yaw = 0;
  view.pitch = 0;
  view.resetPending = true;
}

void COpenglRender::AimView(int mode, const ViewAim& aim) {
  std::lock_guard<std::mutex> lock(drawMutex_);
  int w = 0, h = 0;
  target_->Size(&w, &h);
  ApplyViewRequestsLocked(w, h);
  if (mode < 0 || mode >= kShapeModelCount) return;
  CShapeModel* model = models_.Model(mode);
  if (aim.home) {
    model->ResetView();
    model->View().roll = 0;
  }
  // The models snap a yaw outside [0, 360) back to 0.
  if (aim.yaw) model->View().yaw = YawDegrees(*aim.yaw);
  if (aim.pitch) model->View().pitch = *aim.pitch;
  if (aim.fov) model->SetFov(*aim.fov);
  if (aim.roll) model->View().roll = static_cast<float>(SignedDegrees(*aim.roll));
}

RedrawState COpenglRender::PendingRedraw() {
  const NavigationRequests waiting = navigator_.Requests();
  std::lock_guard<std::mutex> lock(drawMutex_);
  RedrawState state;
  state.navigationPending =
      waiting.zoomPending || waiting.dragPending || waiting.flingPending || waiting.resetPending || waiting.rollPending;
  const CShapeModel* model = requestedMode_ == kView2D ? nullptr : currentModel_;
  if (model) {
    state.yawVelocity = model->View().yawVelocity;
    state.pitchVelocity = model->View().pitchVelocity;
    state.resetAnimating = model->View().resetPending;
  }
  state.viewChanged =
      viewChanged_ || requestedMode_ != currentMode_ || waiting.mode != kViewNone || waiting.flip >= 0;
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

void COpenglRender::SetVideoPaused(bool paused) {
  videoPaused_.store(paused);
  if (!paused) WakeVideoThread();
  // A picture drawn smaller while playing is drawn whole once paused.
  if (paused && lastDrawScale_.load() < 1.0f) MarkWindowChanged();
}

void COpenglRender::ExpectNewPictures() {
  // Long enough for the engine to decode and show the picture of a seek.
  picturesExpectedUntil_.store(static_cast<long long>(TickCountMs()) + 1500);
  WakeVideoThread();
}

void COpenglRender::HoldPausedVideoThread(int maxMs) {
  std::unique_lock<std::mutex> lock(holdMutex_);
  const std::uint64_t generation = holdGeneration_;
  holdWake_.wait_for(lock, std::chrono::milliseconds(maxMs), [&] {
    return holdGeneration_ != generation || !videoPaused_.load();
  });
}

void COpenglRender::WakeVideoThread() {
  {
    std::lock_guard<std::mutex> lock(holdMutex_);
    ++holdGeneration_;
  }
  holdWake_.notify_all();
}

bool COpenglRender::WantsVideoPicture() {
  if (!videoPaused_.load()) return true;
  // A picture that went up reduced while playing goes up again whole once paused (the
  // engine offers the paused picture again; uploads while paused are never reduced).
  if (shownHalvings_.load() > 0) return true;
  if (static_cast<long long>(TickCountMs()) < picturesExpectedUntil_.load()) return true;
  return ShouldRedraw(PendingRedraw());
}

void COpenglRender::ApplyFlipLocked(bool flipped) {
  // A flag already shown changes nothing (turned over and back before a draw).
  if (flipped == (flipped_ != 0)) return;
  flipped_ = flipped ? 1 : 0;
  viewChanged_ = true;
  models_.ApplyFlip(flipped);
}

void COpenglRender::ApplyViewMode() {
  if (requestedMode_ == currentMode_) return;
  const int mode = requestedMode_;
  if (mode == kView2D) {
    glEnableVertexAttribArray(static_cast<GLuint>(locUV_));
    glVertexAttribPointer(static_cast<GLuint>(locUV_), 2, GL_FLOAT, GL_FALSE, 0, kFlatUv);
    glEnableVertexAttribArray(static_cast<GLuint>(locPosition_));
    glVertexAttribPointer(static_cast<GLuint>(locPosition_), 3, GL_FLOAT, GL_FALSE, 0, kFlatPositions);
    if (locUVB_ >= 0) {
      // The double-fisheye program blends a second coordinate set by x; on the flat
      // quad both sets are the frame's own, so the whole frame shows.
      glEnableVertexAttribArray(static_cast<GLuint>(locUVB_));
      glVertexAttribPointer(static_cast<GLuint>(locUVB_), 2, GL_FLOAT, GL_FALSE, 0, kFlatUv);
    }
    FlatViewMatrices(projection_, modelView_);
    glUniformMatrix4fv(locMMatrix_, 1, GL_FALSE, modelView_);
    glUniformMatrix4fv(locPMatrix_, 1, GL_FALSE, projection_);
    drawIndices_ = kFlatIndices;
    drawIndexCount_ = kFlatIndexCount;
  } else if (mode >= 0 && mode < 6) {
    CShapeModel* m = models_.Model(mode);
    currentModel_ = m;
    glEnableVertexAttribArray(static_cast<GLuint>(locUV_));
    glVertexAttribPointer(static_cast<GLuint>(locUV_), 2, GL_FLOAT, GL_FALSE, 0, m->Uv());
    if (mode <= kViewPlanet && locUVB_ >= 0) {
      glEnableVertexAttribArray(static_cast<GLuint>(locUVB_));
      if (models_.BlendsLenses())
        glVertexAttribPointer(static_cast<GLuint>(locUVB_), 2, GL_FLOAT, GL_FALSE, 0, m->UvB());
    }
    glEnableVertexAttribArray(static_cast<GLuint>(locPosition_));
    glVertexAttribPointer(static_cast<GLuint>(locPosition_), 3, GL_FLOAT, GL_FALSE, 0, m->Positions());
    models_.EnterMode(mode, flipped_ != 0);
    drawIndices_ = m->Indices();
    drawIndexCount_ = m->IndexCount();
    if (mode <= kViewPlanet && models_.BlendsLenses()) SplitAtSeam(m);
    else seamSplit_ = false;
  }
  currentMode_ = requestedMode_;
}

void COpenglRender::UpdateMatrices() {
  CShapeModel* m = currentModel_;
  if (!m) return;
  m->Update(flipped_ != 0);
  if (currentMode_ == kViewLayer) {
    auto* layer = static_cast<CLayerModel*>(m);
    if (layer->UvDirty()) {
      glEnableVertexAttribArray(static_cast<GLuint>(locUV_));
      glVertexAttribPointer(static_cast<GLuint>(locUV_), 2, GL_FLOAT, GL_FALSE, 0, layer->Uv());
      layer->TakeUv();
    }
  }
  ShapeViewMatrices(*m, currentMode_, flipped_ != 0, projection_, modelView_);
  glUniformMatrix4fv(locMMatrix_, 1, GL_FALSE, modelView_);
  glUniformMatrix4fv(locPMatrix_, 1, GL_FALSE, projection_);
}

void COpenglRender::ViewportFor(int mode, bool flipped, int w, int h, int out[4], int pw, int ph) {
  ::kv::ViewportFor(mode, flipped, w, h, out, pw, ph);
}

void COpenglRender::RenderFrame(const std::uint8_t* pixels) {
  if (!pixels) {
    RenderPicture(nullptr);
    return;
  }
  // Rows without padding, of the size SetFrameSize gave.
  VideoPicture picture;
  picture.format = kPixelsBGRA;
  picture.planes[0] = pixels;
  RenderPicture(&picture);
}

void COpenglRender::RenderPicture(const VideoPicture* picture) {
  if (glMajorVersion_ < 2) return;
  std::lock_guard<std::mutex> lock(drawMutex_);
  if (!glReady_) return;
  if (!target_->MakeCurrent()) {
    // Said once per file: without a current context nothing is drawn, picture after picture.
    if (!warnedNotCurrent_) KV_LOG_ERROR("render", "the view's OpenGL context could not be made current: nothing is drawn");
    warnedNotCurrent_ = true;
    return;
  }
  int w = 0, h = 0;
  target_->Size(&w, &h);
  // The view requests made since the last draw, so that the whole frame sees one view.
  ApplyViewRequestsLocked(w, h);

  glEnable(GL_TEXTURE_2D);
  if (picture && videoFrames_) {
    const int pw = picture->width > 0 ? picture->width : textureWidth_;
    const int ph = picture->height > 0 ? picture->height : textureHeight_;
    if (pw > maxTextureSize_ || ph > maxTextureSize_) {
      // Refused when the format was negotiated; never handed to the GL.
      if (!warnedTooLarge_) KV_LOG_ERROR("render", "a %dx%d picture is larger than the GL takes (%d)", pw, ph, maxTextureSize_);
      warnedTooLarge_ = true;
      picture = nullptr;
    } else if (pw != textureWidth_ || ph != textureHeight_) {
      textureWidth_ = pw;
      textureHeight_ = ph;
      textureNeedsAlloc_ = 1;
    }
  }
  if (picture && videoFrames_ && picture->format != kPixelsBGRA) {
    // A paused picture is drawn at full size: zooming in on it brings no new picture.
    const int halvings = textureReduction_ && !videoPaused_.load() ? textureHalvings_ : 0;
    const int uploaded = videoTextures_.Upload(*picture, halvings);
    if (uploaded == VideoTextures::kNoTextureMemory) {
      // The driver could not hold the picture: nothing sensible can be drawn.
      target_->DoneCurrent();
      ReportDrawFailure();
      return;
    }
    if (uploaded == VideoTextures::kUploaded) {
      shownHalvings_.store(halvings);
      shownFormat_ = picture->format;
      shownColour_ = picture->colour;
      lensMatch_.Take(*picture);
    }
  }
  const std::uint8_t* pixels = picture && picture->format == kPixelsBGRA ? picture->planes[0] : nullptr;
  glBindTexture(GL_TEXTURE_2D, texture_);
  // Video frames arrive as BGRA from the engine's buffer; a photo is uploaded once.
  const std::uint8_t* source = videoFrames_ ? pixels : (photoDirty_ ? photoPixels_.data() : nullptr);
  if (source) {
    const GLenum format = videoFrames_ ? GL_BGRA : GL_BGR;
    const GLint internal = videoFrames_ ? GL_RGBA8 : GL_RGB;
    // B, G, R, A bytes are, on this little-endian machine, the packed 8-8-8-8 reversed
    // layout: drivers that store textures that way copy them without conversion.
    const GLenum pixelType = videoFrames_ ? GL_UNSIGNED_INT_8_8_8_8_REV : GL_UNSIGNED_BYTE;
    // Rows of a video picture are read its pitch apart.
    if (videoFrames_) glPixelStorei(GL_UNPACK_ROW_LENGTH, picture->pitches[0] / 4);
    if (textureNeedsAlloc_) {
      while (glGetError() != GL_NO_ERROR) {
      }
      glTexImage2D(GL_TEXTURE_2D, 0, internal, textureWidth_, textureHeight_, 0, format, pixelType, source);
      const GLenum error = InjectedRenderFault() == RenderFault::kNoTextureMemory ? GL_OUT_OF_MEMORY : glGetError();
      if (error != GL_NO_ERROR) {
        // The driver could not hold the picture: nothing sensible can be drawn.
        KV_LOG_ERROR("render", "the %dx%d picture could not be made a texture (GL error 0x%x)", textureWidth_,
                     textureHeight_, error);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glBindTexture(GL_TEXTURE_2D, 0);
        target_->DoneCurrent();
        ReportDrawFailure();
        return;
      }
      textureNeedsAlloc_ = 0;
      ++textureAllocations_;
    } else {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, textureWidth_, textureHeight_, format, pixelType, source);
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (videoFrames_) shownFormat_ = kPixelsBGRA;
    if (!videoFrames_) photoDirty_ = false;
  }

  // While a playing video loses pictures its view is drawn smaller and scaled up; a
  // paused view, a photo, a screenshot and a recorded frame are drawn whole.
  const bool mayReduce = videoFrames_ && !videoPaused_.load() && !snapshotPending_ && !recording_.load();
  const float scale = mayReduce ? drawScale_.Scale() : 1.0f;
  const int drawWidth = std::max(1, static_cast<int>(std::lround(w * scale)));
  const int drawHeight = std::max(1, static_cast<int>(std::lround(h * scale)));
  const bool reduced = scale < 1.0f && reducedView_.Begin(drawWidth, drawHeight);
  lastDrawScale_.store(reduced ? scale : 1.0f);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  const int pixelFormat = videoFrames_ ? shownFormat_ : kPixelsBGRA;
  Program* program = ProgramLocked(pixelFormat);
  if (program) {
    UseProgramLocked(program, pixelFormat);
    if (pixelFormat != kPixelsBGRA) videoTextures_.Bind();
    ApplyViewMode();
    if (currentMode_ != kView2D) UpdateMatrices();
    ViewportFor(currentMode_, flipped_ != 0, w, h, viewport_, textureWidth_, textureHeight_);
    if (reduced) {
      // The same rectangle in the smaller picture.
      const double sx = static_cast<double>(drawWidth) / w, sy = static_cast<double>(drawHeight) / h;
      const int x0 = static_cast<int>(std::lround(viewport_[0] * sx));
      const int y0 = static_cast<int>(std::lround(viewport_[1] * sy));
      glViewport(x0, y0, static_cast<int>(std::lround((viewport_[0] + viewport_[2]) * sx)) - x0,
                 static_cast<int>(std::lround((viewport_[1] + viewport_[3]) * sy)) - y0);
    } else {
      glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
    }
    // The sparse sphere serves only where its outline is out of view.
    sparseView_ = SparseMeshServes(currentModel_, currentMode_, projection_, modelView_, viewport_, w, h);
    glCullFace(GL_FRONT);
    glEnable(GL_CULL_FACE);
    DrawModelLocked(program, pixelFormat);
    if (pixelFormat != kPixelsBGRA) videoTextures_.Unbind();
    if (textureReduction_ && pixelFormat != kPixelsBGRA) ChooseTextureHalvingsLocked();
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  if (reduced) reducedView_.End(0, 0, w, h);
  // The read-backs come before the swap: they must see the frame just drawn.
  CaptureSnapshot(w, h);
  CaptureRecordingFrame(w, h);
  target_->Present();
  glFinish();
  ++framesDrawn_;
  viewChanged_ = windowChanged_ = false;
  target_->DoneCurrent();
  // The window learns once per opened file that its pictures are on screen.
  if (!firstPictureReported_) {
    firstPictureReported_ = true;
    PostMessage(window_, WM_RENDER_VIEW_UPDATED);
  }
}

void COpenglRender::ChooseTextureHalvingsLocked() {
  // Worked out again only when what the view shows has changed.
  const bool sameView = densityKnown_ && densityMode_ == currentMode_ && densityPicture_[0] == textureWidth_ &&
                        densityPicture_[1] == textureHeight_ && densitySparse_ == sparseView_ &&
                        std::equal(projection_, projection_ + 16, densityProjection_) &&
                        std::equal(modelView_, modelView_ + 16, densityModelView_) &&
                        std::equal(viewport_, viewport_ + 4, densityViewport_);
  if (sameView) return;
  float pixelsPerTexel = 0;
  if (currentMode_ == kView2D) {
    pixelsPerTexel = std::min(static_cast<float>(viewport_[2]) / textureWidth_,
                              static_cast<float>(viewport_[3]) / textureHeight_);
  } else if (currentModel_) {
    const std::uint16_t* indices = sparseView_ ? currentModel_->SparseIndices().data() : currentModel_->Indices();
    const int count = sparseView_ ? static_cast<int>(currentModel_->SparseIndices().size()) : currentModel_->IndexCount();
    pixelsPerTexel = PixelsPerTexel(projection_, modelView_, viewport_, currentModel_->Positions(), currentModel_->Uv(),
                                    indices, count, textureWidth_, textureHeight_);
  }
  const int halvings = ::kv::TextureHalvings(pixelsPerTexel, textureHalvings_);
  if (halvings != textureHalvings_)
    KV_LOG_DEBUG("render", "pictures of %dx%d go up with their sides halved %d times (%.2f pixels a texel)",
                 textureWidth_, textureHeight_, halvings, pixelsPerTexel);
  textureHalvings_ = halvings;
  densityKnown_ = true;
  densityMode_ = currentMode_;
  densitySparse_ = sparseView_;
  std::copy(projection_, projection_ + 16, densityProjection_);
  std::copy(modelView_, modelView_ + 16, densityModelView_);
  std::copy(viewport_, viewport_ + 4, densityViewport_);
  densityPicture_[0] = textureWidth_;
  densityPicture_[1] = textureHeight_;
}

void COpenglRender::OnLostPictures(long long nowMs, int lost) {
  const int before = drawScale_.Step();
  drawScale_.OnLostPictures(nowMs, lost);
  const int after = drawScale_.Step();
  if (after != before)
    KV_LOG_INFO("render", "the playing view is drawn at %d%% of the window's size (%d pictures lost so far)",
                static_cast<int>(std::lround(DrawScale::ScaleOfStep(after) * 100)), lost);
}

void COpenglRender::ReportDrawFailure() {
  // Once per opened file: the window tells the user and stops.
  if (drawFailureReported_.exchange(true)) return;
  PostMessage(window_, WM_DRAW_FAILED);
}

void COpenglRender::SplitAtSeam(const CShapeModel* m) {
  for (auto& list : seamParts_)
    for (auto& part : list) part.clear();
  seamSplit_ = false;
  const float* positions = m->Positions();
  if (!positions || !m->Indices() || m->IndexCount() <= 0) return;
  auto split = [&](const std::uint16_t* indices, int count, std::vector<std::uint16_t>* parts) {
    for (int t = 0; t + 2 < count; t += 3) {
      float lowest = 1e9f, highest = -1e9f;
      for (int k = 0; k < 3; ++k) {
        const float x = positions[3 * indices[t + k]];
        lowest = std::min(lowest, x);
        highest = std::max(highest, x);
      }
      // x only varies linearly across a triangle, so its corners decide.
      const int part = lowest >= kSeamHalfWidth ? 0 : highest <= -kSeamHalfWidth ? 1 : 2;
      parts[part].insert(parts[part].end(), indices + t, indices + t + 3);
    }
  };
  split(m->Indices(), m->IndexCount(), seamParts_[0]);
  split(m->SparseIndices().data(), static_cast<int>(m->SparseIndices().size()), seamParts_[1]);
  seamSplit_ = true;
}

void COpenglRender::DrawModelLocked(Program* program, int pixelFormat) {
  if (!drawIndices_ || drawIndexCount_ <= 0) return;
  const bool split = seamSplit_ && program == ProgramLocked(kFragmentSeamBlend, pixelFormat) &&
                     currentMode_ >= kViewSphere && currentMode_ <= kViewPlanet;
  if (!split) {
    if (sparseView_)
      glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(currentModel_->SparseIndices().size()), GL_UNSIGNED_SHORT,
                     currentModel_->SparseIndices().data());
    else
      glDrawElements(GL_TRIANGLES, drawIndexCount_, GL_UNSIGNED_SHORT, drawIndices_);
    return;
  }
  const std::vector<std::uint16_t>* parts = seamParts_[sparseView_ ? 1 : 0];
  static const int kKinds[3] = {kFragmentLensA, kFragmentLensB, kFragmentSeamBlend};
  for (int part = 0; part < 3; ++part) {
    if (parts[part].empty()) continue;
    Program* p = ProgramLocked(kKinds[part], pixelFormat);
    if (!p) p = program;  // the blend gives the same picture, only slower
    if (p != program) {
      glUseProgram(p->id);
      glUniformMatrix4fv(p->locMMatrix, 1, GL_FALSE, modelView_);
      glUniformMatrix4fv(p->locPMatrix, 1, GL_FALSE, projection_);
      SetPictureUniforms(p, pixelFormat);
    }
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(parts[part].size()), GL_UNSIGNED_SHORT, parts[part].data());
  }
  glUseProgram(program->id);
}

void COpenglRender::RequestSnapshot(const std::string& path) {
  std::lock_guard<std::mutex> lock(drawMutex_);
  snapshotPath_ = path;
  snapshotPending_ = 1;
}

void COpenglRender::CaptureSnapshot(int w, int h) {
  if (!snapshotPending_ || w <= 0 || h <= 0) return;
  snapshotPending_ = 0;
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
  QFile::remove(path);
  PostMessage(window_, WM_SNAPSHOT_SAVED, kSnapshotFailed);
}

void COpenglRender::CaptureRecordingFrame(int w, int h) {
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
  recorder_->WriteFrame(recordBuffer_.data(), w, h);
}

StartRecordingResult COpenglRender::StartRecording(const std::string& sourcePath, const std::string& recordPath,
                                                   long long parameter, std::unique_ptr<RecordingSink> sink) {
  std::lock_guard<std::mutex> lock(drawMutex_);
  if (recording_) return StartRecordingResult::kAlreadyRunning;
  RecordingSinkFactory factory = g_sinkFactory.load();
  recorder_ = sink ? std::move(sink) : factory ? factory() : nullptr;
  if (!recorder_) return StartRecordingResult::kNoPipeline;
  // A start that fails leaves nothing behind and reports no saved recording.
  auto abandon = [this](StartRecordingResult code) {
    recorder_->Close();
    recorder_.reset();
    recordBuffer_.clear();
    rowScratch_.clear();
    return code;
  };
  if (recorder_->Open(sourcePath, recordPath) != 0) return abandon(StartRecordingResult::kOpenFailed);
  if (recorder_->NeedsSecondStep() && recorder_->SecondStep(parameter) != 0)
    return abandon(StartRecordingResult::kSetupFailed);
  recording_ = 1;
  return StartRecordingResult::kStarted;
}

void COpenglRender::StopRecording() {
  std::unique_ptr<RecordingSink> sink;
  {
    std::lock_guard<std::mutex> lock(drawMutex_);
    sink = DetachRecordingLocked();
  }
  FinishRecording(std::move(sink));
}

void COpenglRender::WaitForFinishedRecording() {
  if (finisher_.joinable()) finisher_.join();
}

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
  finisher_ = std::thread([window, finishing = std::move(sink)]() mutable {
    const int result = finishing->Close();
    finishing.reset();
    PostMessage(window, WM_RECORD_STOPPED, static_cast<WPARAM>(static_cast<std::intptr_t>(result)));
  });
}

ViewState COpenglRender::ModelView(int index) {
  std::lock_guard<std::mutex> lock(drawMutex_);
  const CShapeModel* model = models_.Model(index);
  return model ? model->View() : ViewState();
}

}  // namespace kv
