#pragma once
// COpenglRender: draws the current video frame or photo onto one of the shape models
// (or a flat quad) with OpenGL 2.0 shaders, takes snapshots of the drawn view and
// reads every drawn frame back for screen recording. It owns the view: the models'
// orientation changes only here, from the view requests it applies under its draw
// lock at the start of each draw.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/messages.h"
#include "platform/core/window_messages.h"
#include "render/models/matrix_math.h"
#include "render/models/draw_scale.h"
#include "render/models/model_set.h"
#include "render/photo/photo_decoder.h"
#include "render/models/redraw_decision.h"
#include "render/gl/reduced_view.h"
#include "render/gl/render_target.h"
#include "render/gl/shader_sources.h"
#include "render/models/shape_models.h"
#include "render/gl/live_lens_match.h"
#include "render/gl/video_picture.h"
#include "render/gl/video_textures.h"
#include "render/models/view_geometry.h"
#include "render/models/view_modes.h"
#include "render/gl/view_navigator.h"

namespace kv {

// Where recorded frames go: opened with the played file and the output file, an
// optional second setup step with a parameter (the playback time), one call per
// frame of 4-byte B, G, R, A pixels, and a close that finishes the file (0 when the
// file was written).
class RecordingSink {
 public:
  virtual ~RecordingSink() = default;
  virtual int Open(const std::string& sourcePath, const std::string& outputPath) = 0;
  virtual bool NeedsSecondStep() const = 0;
  virtual int SecondStep(long long parameter) = 0;
  virtual int WriteFrame(const std::uint8_t* bgra, int width, int height) = 0;
  virtual int Close() = 0;
};
using RecordingSinkFactory = std::unique_ptr<RecordingSink> (*)();
// Installs the recording pipeline; without one, recordings cannot start.
void SetRecordingSinkFactory(RecordingSinkFactory factory);

// Results of the renderer's operations (0 is always success). The values are the
// ones the command-line tool prints.
enum class [[nodiscard]] InitShadersResult : int {
  kReady = 0,           // context, program and texture exist (or existed already)
  kGLTooOld = 1,        // the driver offers less than OpenGL 2.0
  kNoEntryPoints = -1,  // no context, or the GL entry points could not be loaded
  kBuildFailed = -2,    // a shader did not compile or the program did not link
};
enum class [[nodiscard]] LoadImageResult : int {
  kLoaded = 0,
  kNoPath = -1,
  kUndecodable = -2,  // not a picture the decoder reads, or damaged or cut
  kNoMemory = -3,     // neither the picture nor a texture for it could be had
  kTooLarge = -4,     // larger than the graphics can show even at 1/8 of its size
  kNoTexture = -5,    // the driver refused a texture for it, even at 1/8 of its size
};
enum class [[nodiscard]] StartRecordingResult : int {
  kStarted = 0,
  kAlreadyRunning = -1,
  kNoPipeline = -4,   // no recording pipeline is installed
  kOpenFailed = -5,   // the pipeline could not open its files
  kSetupFailed = -6,  // the pipeline's second setup step failed
};
// The results as the integers they stand for (logs, printed results).
constexpr int ToCode(InitShadersResult result) { return static_cast<int>(result); }
constexpr int ToCode(LoadImageResult result) { return static_cast<int>(result); }
constexpr int ToCode(StartRecordingResult result) { return static_cast<int>(result); }

// A view set from outside the window (the command-line tool, tests): the model is
// sent home first when `home`, then given the yaw, pitch and field of view set here.
struct ViewAim {
  bool home = false;
  std::optional<float> yaw, pitch, fov, roll;
};

class COpenglRender {
 public:
  // target: where to draw; window: receives the renderer's messages; viewWidth and
  // viewHeight: the view's size until the target reports one (its diagonal scales
  // drags and flings).
  COpenglRender(std::unique_ptr<RenderTarget> target, WindowHandle window, int viewWidth,
                int viewHeight);
  ~COpenglRender();
  COpenglRender(const COpenglRender&) = delete;
  COpenglRender& operator=(const COpenglRender&) = delete;

  // Regenerates the models for a newly opened file and sets their field-of-view limits.
  void SetSourceLayout(int layout, const float* gridA, const float* gridB, int width, int height);
  // Makes the context (once: later calls reuse it), the programs of the current layout
  // and the texture, on the calling thread.
  InitShadersResult InitShaders();
  // Decodes a photo for drawing. With the context made (after InitShaders) the photo
  // goes straight into a texture, strip by strip, at the largest of 1/1, 1/2, 1/4 and
  // 1/8 of its size that fits the GL's texture limit and the photo memory budget; the
  // grids given to SetSourceLayout are scaled with it. The previous photo stays when
  // the new one cannot be loaded.
  LoadImageResult LoadImageFile(const std::string& path);
  // Photos decode to at most maxSide pixels a side even where the GL takes more
  // (0: the GL's limit alone), and within budgetBytes (photo_decoder.h).
  void LimitPhotoSize(int maxSide, std::size_t budgetBytes = kPhotoBudgetBytes);
  // The size the shown photo was decoded to, and its scale (1, 2, 4 or 8: one decoded
  // pixel per that many stored pixels a side).
  int PhotoWidth() const { return videoFrames_ ? 0 : textureWidth_; }
  int PhotoHeight() const { return videoFrames_ ? 0 : textureHeight_; }
  int PhotoScale() const { return photoScale_; }
  // Draws one complete frame: the given 4-byte BGRA pixels of a video frame (null:
  // draw again with what the texture holds), or the loaded photo.
  void RenderFrame(const std::uint8_t* pixels);
  // Draws one complete frame from a video picture in any VideoPixelFormat (null: draw
  // again with what the textures hold). A picture larger than the GL's texture limit
  // is not uploaded.
  void RenderPicture(const VideoPicture* picture);
  // A newly opened video's overlap pairs (calib/photo_stitcher.h): its first pictures
  // match the two lenses of a double fisheye; none leaves the pictures as they are.
  void SetLensOverlap(LensOverlap overlap);
  // What matching the lenses of the played video found (the identity until then).
  LensMatch LensMatchShown();
  // The view: requests from any thread, applied under the draw lock at the start of
  // the next draw (view_navigator.h). The caller checks that the source shows a mode,
  // and that navigation is on (it is off in the 2D mode).
  void PostViewRequest(const ViewRequest& request) { navigator_.Post(request); }
  void SetViewMode(int mode) { navigator_.Post(ViewRequest::Mode(mode)); }
  void SetFlipped(int flag) { navigator_.Post(ViewRequest::Flip(flag != 0)); }
  // The navigation requests waiting for the next draw.
  NavigationRequests ViewRequests() const { return navigator_.Requests(); }
  // A newly opened file: navigation requests still waiting are dropped.
  void ClearNavigation() { navigator_.Clear(); }
  // Playback stopped: requests are dropped and the current model turns back home.
  void StopNavigation();
  // Applies what waits (a mode, the flip) and then sets the view of the model of mode
  // at once (a shape mode; nothing otherwise).
  void AimView(int mode, const ViewAim& aim);
  // What would make the next draw look different from the last one (navigation
  // requests included): a still picture is drawn only then.
  RedrawState PendingRedraw();
  // The view was resized or uncovered: its picture must be drawn again.
  void MarkWindowChanged();
  // A paused video's pictures are drawn only when they would look different; a seek
  // or frame step while paused expects new pictures for a moment (ExpectNewPictures).
  void SetVideoPaused(bool paused);
  void ExpectNewPictures();
  // Whether the frame delivery should draw the picture it was handed (any picture
  // while playing; while paused only one expected or one the view needs).
  bool WantsVideoPicture();
  // While paused the engine copies its last picture into the frame buffer and offers
  // it again about twelve times a second (a 4K picture is 11 MB a copy). The frame
  // delivery holds the engine's video thread here instead, for at most maxMs or until
  // WakeVideoThread: playing, a seek, a frame step or a stop wake it at once. A paused
  // view is redrawn from the uploaded textures on the window's thread meanwhile.
  void HoldPausedVideoThread(int maxMs);
  void WakeVideoThread();
  // Frees the programs, the textures and the context.
  void ReleaseGL();
  // Screen recording, into the installed pipeline's sink or, when one is given, into
  // sink (a job that draws with a renderer of its own brings its own).
  StartRecordingResult StartRecording(const std::string& sourcePath, const std::string& recordPath,
                                      long long parameter, std::unique_ptr<RecordingSink> sink = nullptr);
  // Ends the recording. The sink finishes its file on a thread of its own (encoding
  // what it still holds can take seconds), so neither drawing nor the window waits;
  // WM_RECORD_STOPPED follows when the file is finished, with wParam 0 when it was written,
  // else the sink's code. The destructor waits for a file still being finished.
  void StopRecording();
  // Waits until the file of the last stopped recording is finished.
  void WaitForFinishedRecording();
  // The next drawn frame is written to path (format by extension); WM_SNAPSHOT_SAVED follows.
  void RequestSnapshot(const std::string& path);

  // Size of the next frame to upload (set by the frame delivery before each draw).
  void SetFrameSize(int width, int height);
  void SetVideoFrames(bool video) { videoFrames_ = video ? 1 : 0; }
  // Set before every video draw: a picture has arrived since the file was opened.
  void SetFrameReady() { frameReady_ = 1; }
  bool FrameReady() const { return frameReady_ != 0; }
  void ResetCurrentMode() { currentMode_ = kViewNone; }
  // What the opened file declares of its pictures: their size (0 when unknown) and
  // colours (YuvMatrix, YuvRange; unknown when it has none), for the frame delivery.
  void SetFilePictures(int width, int height, int matrix, int range) {
    fileWidth_ = width;
    fileHeight_ = height;
    fileMatrix_ = matrix;
    fileRange_ = range;
  }
  int FilePictureWidth() const { return fileWidth_; }
  int FilePictureHeight() const { return fileHeight_; }
  int FileColourMatrix() const { return fileMatrix_; }
  int FileColourRange() const { return fileRange_; }
  // The largest texture side the GL takes (known after InitShaders; 0 before).
  int MaxTextureSize() const { return maxTextureSize_; }

  // The lock every draw holds; take it to read the drawn matrices and viewport.
  std::mutex& DrawMutex() { return drawMutex_; }

  int GLMajorVersion() const { return glMajorVersion_; }
  int Layout() const { return models_.Layout(); }
  // The mode last asked for (applied at the next draw when it still waits).
  int RequestedMode() const;
  // The models, to read: only the renderer changes them.
  const CShapeModel* CurrentModel() const { return currentModel_; }
  const CShapeModel* Model(int index) const { return models_.Model(index); }
  // A copy of a model's view taken under the drawing lock, for threads that do not draw.
  ViewState ModelView(int index);
  // Whether the picture is turned over (or is about to be, at the next draw).
  bool Flipped() const;
  bool Recording() const { return recording_ != 0; }
  // Whether video pictures are reduced before upload where the view shows them smaller
  // than they are (the player's window; off by default, so off-screen drawings, which
  // are compared pixel for pixel, see the whole picture). Call before drawing starts.
  void SetTextureReduction(bool on) { textureReduction_ = on; }
  // How many times the last uploaded picture's sides were halved (0 .. 2).
  int TextureHalvings() const { return shownHalvings_.load(); }
  // Whether a playing video's view is drawn smaller and scaled up to the window while
  // the engine loses pictures (draw_scale.h; off by default, as for the reduction
  // above). Any thread.
  void SetDrawSmallerWhenBehind(bool on) { drawScale_.SetEnabled(on); }
  bool DrawsSmallerWhenBehind() const { return drawScale_.Enabled(); }
  // The window's thread: a file opened (nowMs of the monotonic clock), and the engine's
  // count of pictures lost since then, read about twice a second while it plays.
  void ResetDrawScale(long long nowMs) { drawScale_.Reset(nowMs); }
  void OnLostPictures(long long nowMs, int lost);
  // The fraction of the window's sides the last frame was drawn at (1: whole).
  float LastDrawScale() const { return lastDrawScale_.load(); }
  // Texture storage allocations since the renderer was made (the BGRA texture, and each
  // set of YUV plane textures).
  int TextureAllocations() const { return textureAllocations_ + videoTextures_.Allocations(); }
  // Contexts created since the renderer was made.
  int ContextsCreated() const { return contextsCreated_; }
  // Frames drawn since the renderer was made.
  long long FramesDrawn() const { return framesDrawn_; }
  const float* ModelView() const { return modelView_; }
  const float* Projection() const { return projection_; }
  // The last viewport set (x, y, width, height).
  const int* Viewport() const { return viewport_; }

  // Renderers in the process whose GL context, program and texture exist now.
  static int LiveGLSetups();

  // The viewport of a mode in the view (view_geometry.h).
  static void ViewportFor(int mode, bool flipped, int width, int height, int out[4], int pictureWidth = 0,
                          int pictureHeight = 0);

 private:
  // The view requests waiting, at the start of a draw (view size w x h).
  void ApplyViewRequestsLocked(int w, int h);
  void ApplyModeLocked(int mode);
  void ApplyFlipLocked(bool flipped);
  void ApplyViewMode();
  void UpdateMatrices();
  void CaptureSnapshot(int width, int height);
  // Decides from the view just drawn how far the next picture is reduced.
  void ChooseTextureHalvingsLocked();
  void CaptureRecordingFrame(int width, int height);
  void ReleaseGLLocked();
  // Decodes the opened photo into a new texture (the context is current); the old
  // texture is replaced only on success.
  LoadImageResult UploadPhotoLocked(PhotoDecoder& decoder);
  // Decodes the opened photo into photoPixels_ for the first frame to upload.
  LoadImageResult BufferPhotoLocked(PhotoDecoder& decoder);
  // Posts WM_DRAW_FAILED to the window, once per opened file.
  void ReportDrawFailure();
  // The program for the current layout and a pixel format, built on first use (the
  // context is current); null when it does not compile or link.
  struct Program {
    unsigned id = 0, vertexShader = 0, fragmentShader = 0;
    int locUVB = -1, locMMatrix = -1, locPMatrix = -1;
    int locYuvMatrix = -1, locYuvOffset = -1, locChromaScale = -1;
    int locLensScale = -1, locLensOffset = -1, locLensSplit = -1;
  };
  Program* ProgramLocked(int pixelFormat);
  // The program of a FragmentProgram kind and a pixel format, built on first use.
  Program* ProgramLocked(int kind, int pixelFormat);
  bool BuildProgram(int kind, int pixelFormat, Program* out);
  // Makes program current, with the planes' uniforms; a change of program binds the
  // attribute arrays again at the next ApplyViewMode.
  void UseProgramLocked(Program* program, int pixelFormat);
  // The colour conversion and chroma scale of the shown YUV planes, into program.
  void SetPictureUniforms(const Program* program, int pixelFormat);
  // Sorts the triangles of a double-fisheye model by the seam band: those wholly on
  // lens A's side, wholly on lens B's side, and those in the band.
  void SplitAtSeam(const CShapeModel* model);
  // Draws the current model's triangles; a split model part by part, each with the
  // program that reads only what it needs.
  void DrawModelLocked(Program* program, int pixelFormat);
  // Ends a running recording under the draw lock; the sink to close, or null.
  std::unique_ptr<RecordingSink> DetachRecordingLocked();
  void FinishRecording(std::unique_ptr<RecordingSink> sink);

  // ---- Fixed at construction; read by every thread.
  std::unique_ptr<RenderTarget> target_;  // used only under drawMutex_
  WindowHandle window_;                   // receives the renderer's messages
  int glMajorVersion_ = 0;
  int viewWidth_ = 0, viewHeight_ = 0;  // the view's size while the target reports none

  // ---- View requests: posted by the window thread under the navigator's own lock,
  // taken by the thread that draws at the start of each draw.
  ViewNavigator navigator_;

  // ---- The shown source and view: set by the window thread (a file opened, a
  // command) and the thread that draws, under drawMutex_.
  std::mutex drawMutex_;
  // The models of the six shape modes for the opened file's layout (model_set.h).
  ShapeModelSet models_;
  CShapeModel* currentModel_ = nullptr;
  int currentMode_ = kViewNone;
  // Also read without the lock by RequestedMode and Flipped.
  std::atomic<int> requestedMode_{kView2D};
  std::atomic<int> flipped_{0};
  bool viewChanged_ = true;    // a flip, a new layout or a new photo not drawn yet
  bool windowChanged_ = true;  // resized or uncovered since the last draw
  bool firstPictureReported_ = false;  // the opened file's first picture was drawn
  float defaultFov_ = 90;

  // ---- The picture, under drawMutex_: a photo loaded by the window thread, video
  // pictures sized by the engine's video thread. videoFrames_ changes only while no
  // draw runs (a file opening, the video thread's format negotiation).
  int videoFrames_ = 1;
  std::vector<std::uint8_t> photoPixels_;  // a photo decoded before the context existed
  int photoBytes_ = 0;
  int photoScale_ = 1;
  int photoMaxSide_ = 0;
  std::size_t photoBudget_ = kPhotoBudgetBytes;
  bool photoDirty_ = false;
  int textureWidth_ = 1, textureHeight_ = 1;

  // ---- GL objects and drawing state: the thread that draws (the engine's video
  // thread while playing, the window thread for a still picture; never both at once)
  // with the context current, under drawMutex_.
  // Programs by [FragmentProgram][VideoPixelFormat]; the attribute locations are the
  // same in all of them (bound before linking).
  Program programs_[kFragmentPrograms][kVideoPixelFormats];
  Program* activeProgram_ = nullptr;
  int locPosition_ = -1, locUV_ = -1, locUVB_ = -1;
  int locMMatrix_ = -1, locPMatrix_ = -1;
  // Per index list (the model's full one, its sparse one): lens A, lens B, the band.
  std::vector<std::uint16_t> seamParts_[2][3];
  bool sparseView_ = false;  // the model has a sparse list and the view does not show its outline
  bool seamSplit_ = false;
  unsigned texture_ = 0;
  VideoTextures videoTextures_;
  LiveLensMatch lensMatch_;  // the played file's lenses, matched from its first pictures
  bool textureReduction_ = false;
  int textureHalvings_ = 0;  // for the next upload
  std::atomic<int> shownHalvings_{0};  // of the textures drawn
  // A playing video's view drawn smaller while pictures are lost.
  DrawScale drawScale_;
  ReducedView reducedView_;
  std::atomic<float> lastDrawScale_{1.0f};
  bool densityKnown_ = false;
  int densityMode_ = -1;
  int densityPicture_[2] = {0, 0};
  bool densitySparse_ = false;
  Mat4 densityProjection_ = {};
  Mat4 densityModelView_ = {};
  int densityViewport_[4] = {0, 0, 0, 0};
  int shownFormat_ = kPixelsBGRA;  // what the video textures hold
  YuvColour shownColour_;
  int textureNeedsAlloc_ = 1;
  int textureAllocations_ = 0;
  int maxTextureSize_ = 0;
  int contextsCreated_ = 0;
  bool glReady_ = false;
  bool warnedTooLarge_ = false;
  bool warnedNotCurrent_ = false;  // under the draw lock
  Mat4 modelView_;
  Mat4 projection_;
  int viewport_[4] = {0, 0, 0, 0};
  const std::uint16_t* drawIndices_ = nullptr;
  int drawIndexCount_ = 0;

  // ---- Captures, under drawMutex_: asked for by the window thread, taken by the
  // thread that draws from the frame just drawn.
  std::string snapshotPath_;
  int snapshotPending_ = 0;
  std::unique_ptr<RecordingSink> recorder_;
  std::vector<std::uint8_t> recordBuffer_;
  std::vector<std::uint8_t> rowScratch_;
  // The window thread alone (stop, destruction): finishes the last recording's file.
  std::thread finisher_;

  // ---- Flags any thread reads and writes without a lock.
  std::atomic<int> recording_{0};
  std::atomic<bool> videoPaused_{false};
  std::atomic<bool> drawFailureReported_{false};
  std::atomic<long long> picturesExpectedUntil_{0};  // milliseconds of the monotonic clock
  // What the opened file declares, set by the window thread, read by the video thread.
  std::atomic<int> fileWidth_{0}, fileHeight_{0};
  std::atomic<int> fileMatrix_{kYuvMatrixUnknown}, fileRange_{kYuvRangeUnknown};
  std::atomic<int> frameReady_{0};
  std::atomic<long long> framesDrawn_{0};

  // ---- The paused video thread's hold: it waits on holdWake_ until holdGeneration_
  // (under holdMutex_) changes; the window thread wakes it.
  std::mutex holdMutex_;
  std::condition_variable holdWake_;
  std::uint64_t holdGeneration_ = 0;
};

}  // namespace kv
