#include "playback/engine/media_engine.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <cctype>
#include <cstdarg>
#include <cmath>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <vector>

#include <vlc/vlc.h>

#include "platform/paths/dynamic_library.h"
#include "platform/ffmpeg_log/ffmpeg_log.h"
#include "platform/strings/strings.h"
#include "platform/log/log.h"
#include "platform/core/clock.h"
#include "platform/core/message_box.h"
#include "platform/paths/paths.h"
#include "platform/log/utf8_locale.h"
#include "platform/core/window_messages.h"
#include "playback/engine/frame_delivery.h"
#include "playback/probe/media_info.h"
#include "render/context/gl_context.h"
#include "render/gl/opengl_render.h"
#include "render/photo/photo_decoder.h"
#include "render/gl/render_target.h"

namespace kv {
namespace {

// Entry points that no standard libvlc declares; their call-site contracts.
using GetInputThreadFn = void* (*)(libvlc_media_player_t*);
using InputControlFn = int (*)(void* input, int query, ...);
using ConfigPutPszFn = void (*)(void* object, const char* name, const char* value);
// The engine's 8-byte variable value, passed by value; a text is its first word.
union EngineValue {
  std::int64_t number;
  char* text;
};
static_assert(sizeof(EngineValue) == 8, "engine values are 8 bytes");
using VarSetCheckedFn = int (*)(void* object, const char* name, int type, EngineValue value);
using ObjectReleaseFn = void (*)(void* object);
using RecordStartFn = int (*)(libvlc_media_player_t*, const char* path);
using RecordStopFn = int (*)(libvlc_media_player_t*);

constexpr int kInputGetVouts = 43;
constexpr int kFlatPhotoMaxSide = 4096;
constexpr int kVarString = 64;

struct UtcNow {
  int year, month, day, hour, minute, second, millisecond;
};

UtcNow Now() {
  struct timeval tv {};
  gettimeofday(&tv, nullptr);
  struct tm t {};
  gmtime_r(&tv.tv_sec, &t);
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
          static_cast<int>(tv.tv_usec / 1000)};
}

}  // namespace

std::string EngineCaptureName(int year, int month, int day, int hour, int minute, int second,
                              int millisecond) {
  char name[96];
  std::snprintf(name, sizeof name, "%d_%d%d_%d%d%d_%d", year, month, day, hour, minute, second,
                millisecond);
  return name;
}

CMediaEngine::CMediaEngine(const EngineLibraryNames& names) {
  // MediaInfo first, so that its object exists before anything else is tried.
  if (LoadMediaInfoLibrary(names.mediaInfo)) mediaInfo_ = CreateMediaInfo();

  vlcLib_.Open(names.vlc);
  coreLib_.Open(names.core);
  convertLib_.Open(names.convert);
  ResolveEntryPoints();

  EnsureUtf8Locale();
  glMajorVersion_ = ProbeGLMajorVersion(0);
}

void CMediaEngine::ResolveEntryPoints() {
  for (int slot = 0; slot < kEngineSlotCount; ++slot) {
    const EntryPointInfo& ep = EntryPoint(slot);
    void* fn = nullptr;
    switch (ep.library) {
      case EngineLibrary::Vlc:
        fn = vlcLib_.Symbol(ep.symbol);
        break;
      case EngineLibrary::VlcExtension:
        fn = vlcLib_.Symbol(ep.symbol);
        if (!fn) fn = convertLib_.Symbol(ep.symbol);
        break;
      case EngineLibrary::Core:
        fn = coreLib_.Symbol(ep.symbol);
        break;
      case EngineLibrary::Convert:
        fn = convertLib_.Symbol(ep.symbol);
        break;
    }
    entry_[slot] = fn;
  }
}

CMediaEngine::~CMediaEngine() {
  FinishEarlyInstance();
  eventSink_.store(nullptr);
  ReleasePlayer();
  if (media_ && entry_[Slot_libvlc_media_release])
    Entry<decltype(&libvlc_media_release)>(Slot_libvlc_media_release)(media_);
  media_ = nullptr;
  if (instance_) {
    if (entry_[Slot_libvlc_log_unset]) Entry<decltype(&libvlc_log_unset)>(Slot_libvlc_log_unset)(instance_);
    Entry<decltype(&libvlc_release)>(Slot_libvlc_release)(instance_);
    instance_ = nullptr;
  }
  if (photoMode_ && renderer_) renderer_->ReleaseGL();
  delete renderer_;
  renderer_ = nullptr;
  flatPhoto_ = QImage();
  DeleteMediaInfo(mediaInfo_);
  mediaInfo_ = nullptr;
}

void CMediaEngine::AttachWindows(WindowHandle videoWindow, WindowHandle mainWindow, unsigned long videoXWindow) {
  videoWindow_.store(videoWindow);
  mainWindow_.store(mainWindow);
  videoXWindow_ = videoXWindow;
}

void CMediaEngine::ReleasePlayer() {
  if (!player_) return;
  // A paused video thread held in the frame delivery must not hold up the stop.
  if (renderer_) renderer_->SetVideoPaused(false);
  Entry<decltype(&libvlc_media_player_stop)>(Slot_libvlc_media_player_stop)(player_);
  Entry<decltype(&libvlc_media_player_release)>(Slot_libvlc_media_player_release)(player_);
  player_ = nullptr;
  // Its events are all posted by now (the stop waited for its threads): any still on
  // their way to a window carry the serial before this one.
  ++playerSerial_;
}

libvlc_instance_t* CMediaEngine::NewInstance() const {
  // A decoder that falls behind may skip compressed pictures ("hurry up"), which
  // breaks every picture after them until the next key frame: smeared letters and
  // streaks on screen and in screenshots. Late pictures are dropped whole instead,
  // and a picture the decoder marks as damaged is never shown.
  const char* const options[] = {"--no-avcodec-hurry-up", "--no-avcodec-corrupted"};
  return Entry<decltype(&libvlc_new)>(Slot_libvlc_new)(2, options);
}

void CMediaEngine::StartInstanceEarly() {
  if (instance_ || instanceMaker_.joinable() || !CanPlay()) return;
  instanceMaker_ = std::thread([this] { earlyInstance_ = NewInstance(); });
}

void CMediaEngine::FinishEarlyInstance() {
  if (!instanceMaker_.joinable()) return;
  instanceMaker_.join();
  if (!instance_) instance_ = earlyInstance_;
  else if (earlyInstance_) Entry<decltype(&libvlc_release)>(Slot_libvlc_release)(earlyInstance_);
  earlyInstance_ = nullptr;
}

bool CMediaEngine::IsCurrentPlayer(unsigned serial) const { return player_ && serial == playerSerial_.load(); }

bool CMediaEngine::CanPlay() const { return MissingPlaybackEntryPoints().empty(); }

std::string CMediaEngine::MissingPlaybackEntryPoints() const {
  std::string missing;
  for (std::size_t i = 0; i < kPlaybackSlotCount; ++i) {
    int slot = kPlaybackSlots[i];
    if (entry_[slot]) continue;
    if (!missing.empty()) missing += ", ";
    missing += EntryPoint(slot).symbol;
  }
  return missing;
}

namespace {

// libvlc's own messages, through our logging. Its errors on a machine without sound
// come by the hundred a clip, so they are shown only when asked for (info and
// below); nothing it says stops or changes playback.
void EngineLogLine(void*, int level, const libvlc_log_t*, const char* format, va_list args) {
  const log::Level ours = level >= LIBVLC_ERROR ? log::Level::kInfo : log::Level::kDebug;
  if (!log::Enabled(ours)) return;
  log::WriteV(ours, "libvlc", format, args);
}

// The sound library's own complaints (a machine without a sound card gets a dozen
// lines each time the engine looks for an output), through our logging as debug lines.
void SoundLibraryLine(const char* file, int line, const char* function, int, const char* format, ...) {
  if (!log::Enabled(log::Level::kDebug)) return;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  log::Write(log::Level::kDebug, "alsa", "%s:%d (%s) %s", file ? file : "", line, function ? function : "", text);
}

// Installs SoundLibraryLine as the sound library's error handler. The engine's sound
// output loads the same library later and so reports through it too. The library
// stays loaded: its handler is process-wide.
void QuietSoundLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    DynamicLibrary alsa(DynamicLibrary::Lifetime::KeepLoaded);
    if (!alsa.OpenFromSystem("libasound.so.2")) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(alsa.Symbol("snd_lib_error_set_handler"))) set(&SoundLibraryLine);
  });
}

}  // namespace

void CMediaEngine::RouteEngineLog() {
  auto set = Entry<decltype(&libvlc_log_set)>(Slot_libvlc_log_set);
  if (set && instance_) set(instance_, &EngineLogLine, nullptr);
  QuietSoundLibrary();
  // The decoders inside the engine report the engine's own stops and seeks as FFmpeg
  // errors: nothing the user can act on, so they are debug lines in the player.
  log::SetFfmpegErrorLevel(log::Level::kDebug);
}

void CMediaEngine::OnEngineEvent(const libvlc_event_t* event, void* data) {
  // Runs on the engine's threads: only the sink is called, and it only posts.
  auto* engine = static_cast<CMediaEngine*>(data);
  EventSink sink = engine->eventSink_.load();
  if (!sink) return;
  switch (event->type) {
    case libvlc_MediaPlayerPlaying:
      // No libvlc call from here: the engine holds its event lock while it calls us,
      // and asking the player (its own lock) would invert the order Stop takes them
      // in. The window thread asks for the duration when the message arrives.
      sink(engine, kPlayerPlaying, 0, 0);
      break;
    case libvlc_MediaPlayerPaused:
      sink(engine, kPlayerPaused, 0, 0);
      break;
    case libvlc_MediaPlayerEndReached:
      // With the player's serial: a window that gets it after another file opened drops it.
      sink(engine, kPlayerStopped, 0, engine->playerSerial_.load());
      break;
    case libvlc_MediaPlayerPositionChanged:
      sink(engine, kPlayerPosition,
           static_cast<long long>(event->u.media_player_position_changed.new_position * kPositionScale), 0);
      break;
    default:
      break;
  }
}

COpenglRender* CMediaEngine::EnsureRenderer() {
  if (!renderer_) {
    int w = 1024, h = 512;
    XWindowSize(videoXWindow_, &w, &h);
    renderer_ = new COpenglRender(MakeWindowTarget(videoXWindow_), videoWindow_.load(), w, h);
    // On screen a picture shown smaller than it is goes up reduced.
    renderer_->SetTextureReduction(true);
    renderer_->SetDrawSmallerWhenBehind(drawSmallerWhenBehind_);
  }
  return renderer_;
}

void CMediaEngine::AdoptRenderer(COpenglRender* renderer) {
  delete renderer_;
  renderer_ = renderer;
}

int CMediaEngine::Probe(const std::string& path, bool photo) {
  probe_ = ProbeMediaFile(path, photo, mediaInfo_);
  return probe_.showable;
}

int CMediaEngine::StartMode() const {
  const ProbeResult& p = probe_;
  const int chosen = modes_.ChosenMode();
  // The user's choice carries over to the next file; one that cannot show it starts
  // in its layout's first mode. Before any choice a file starts in its own mode.
  if (chosen != kViewNone)
    return ViewModeSupported(p.layout, p.width, p.height, chosen) ? chosen : FirstViewMode(p.layout, p.width, p.height);
  if (ViewModeSupported(p.layout, p.width, p.height, p.modelIndex)) return p.modelIndex;
  return FirstViewMode(p.layout, p.width, p.height);
}

bool CMediaEngine::SelectViewMode(int mode) {
  const ProbeResult& p = probe_;
  if (!ViewModeSupported(p.layout, p.width, p.height, mode)) return false;
  modes_.SetChosenMode(mode);
  modes_.SetShownMode(mode);
  if (renderer_) renderer_->SetViewMode(mode);
  return true;
}

void CMediaEngine::RequestView(const ViewRequest& request) {
  if (!renderer_) return;
  const bool navigation = request.kind == ViewRequest::kDrag || request.kind == ViewRequest::kFling ||
                          request.kind == ViewRequest::kZoom;
  if (navigation && modes_.ShownMode() == kView2D) return;
  renderer_->PostViewRequest(request);
}

OpenResult CMediaEngine::Open(const std::string& path, bool photo) {
  // Photos are drawn without the media engine; videos need all of it.
  if (!photo && !CanPlay()) {
    KV_LOG_ERROR("engine", "media engine missing: %s", MissingPlaybackEntryPoints().c_str());
    ShowMessageBoxById(videoWindow_.load(), IDS_ENGINE_MISSING, 0, MB_OK);
    return OpenResult::kEngineMissing;
  }
  // Whatever plays stops first, and completely, before anything new is made.
  if (state_ != kStateNone) SendMessage(mainWindow_.load(), WM_PLAYER_EVENT, kPlayerStopped, kStopFromOtherWindow);
  if (photoMode_) {
    if (renderer_) renderer_->ReleaseGL();
    photoMode_ = 0;
    flatPhoto_ = QImage();
  }
  const ProbeResult& p = probe_;
  const int mode = StartMode();
  modes_.SetShownMode(mode);
  if (renderer_) renderer_->ClearNavigation();

  if (photo) {
    const OpenResult result = OpenPhoto(path, mode);
    // A photo that cannot be shown leaves nothing open behind it.
    if (result != OpenResult::kOk) {
      photoMode_ = 0;
      flatPhoto_ = QImage();
      if (renderer_) renderer_->ReleaseGL();
    }
    return result;
  }

  if (!instance_) {
    FinishEarlyInstance();
    if (!instance_) instance_ = NewInstance();
    if (!instance_) return OpenResult::kFailed;
    RouteEngineLog();
  }
  libvlc_media_t* media =
      Entry<decltype(&libvlc_media_new_path)>(Slot_libvlc_media_new_path)(instance_, path.c_str());
  if (!media) return OpenResult::kFailed;
  if (media_ && entry_[Slot_libvlc_media_release])
    Entry<decltype(&libvlc_media_release)>(Slot_libvlc_media_release)(media_);
  media_ = media;
  ReleasePlayer();
  player_ = Entry<decltype(&libvlc_media_player_new_from_media)>(Slot_libvlc_media_player_new_from_media)(media_);
  if (!player_) return OpenResult::kFailed;
  COpenglRender* renderer = EnsureRenderer();

  if (glMajorVersion_ >= 2) {
    renderer->SetSourceLayout(p.layout, p.GridA(), p.GridB(), p.width, p.height);
    renderer->SetLensOverlap(p.overlap);
    renderer->SetVideoFrames(true);
    renderer->SetFilePictures(p.width, p.height, p.colourMatrix, p.colourRange);
    renderer->ResetCurrentMode();
    renderer->SetViewMode(mode);
    renderer->ResetDrawScale(static_cast<long long>(TickCountMs()));
    Entry<decltype(&libvlc_video_set_format_callbacks)>(Slot_libvlc_video_set_format_callbacks)(
        player_, &VideoFormatCallback, &VideoCleanupCallback);
    Entry<decltype(&libvlc_video_set_callbacks)>(Slot_libvlc_video_set_callbacks)(
        player_, &VideoLockCallback, &VideoUnlockCallback, &VideoDisplayCallback, renderer);
  } else {
    if (ShowMessageBoxById(videoWindow_.load(), IDS_NO_OPENGL2_PLAY_FLAT, 0, MB_OKCANCEL) != IDOK)
      return OpenResult::kFailed;
    // Without OpenGL 2.0 the engine draws into the video area itself.
    using SetWindowFn = void (*)(libvlc_media_player_t*, uint32_t);
    Entry<SetWindowFn>(Slot_libvlc_media_player_set_hwnd)(player_, static_cast<uint32_t>(videoXWindow_));
  }
  AttachEvents();
  state_ = kStateOpened;
  return OpenResult::kOk;
}

OpenResult CMediaEngine::OpenPhoto(const std::string& path, int mode) {
  KV_LOG_DEBUG("engine", "opening a photo");
  const ProbeResult& p = probe_;
  COpenglRender* renderer = EnsureRenderer();
  photoMode_ = 1;
  if (glMajorVersion_ < 2) {
    if (ShowMessageBoxById(videoWindow_.load(), IDS_NO_OPENGL2_PLAY_FLAT, 0, MB_OKCANCEL) != IDOK)
      return OpenResult::kFailed;
    // The flat view stretches the photo over the video area at every redraw: a
    // picture of at most 4096 pixels a side keeps that quick and sharp enough.
    PhotoLimits limits;
    limits.maxSide = kFlatPhotoMaxSide;
    flatPhoto_ = DecodePhotoImage(path, limits);
    return flatPhoto_.isNull() ? OpenResult::kUnreadablePhoto : OpenResult::kOk;
  }
  renderer->SetSourceLayout(p.layout, p.GridA(), p.GridB(), p.width, p.height);
  const InitShadersResult shaders = renderer->InitShaders();
  if (shaders == InitShadersResult::kGLTooOld) return OpenResult::kFailed;
  if (shaders != InitShadersResult::kReady) return OpenResult::kDrawingFailed;
  renderer->SetViewMode(mode);
  switch (renderer->LoadImageFile(path)) {
    case LoadImageResult::kLoaded: return OpenResult::kOk;
    case LoadImageResult::kNoTexture: return OpenResult::kDrawingFailed;  // the picture is fine; the driver is not
    default: return OpenResult::kUnreadablePhoto;
  }
}

void CMediaEngine::AttachEvents() {
  libvlc_event_manager_t* events =
      Entry<decltype(&libvlc_media_player_event_manager)>(Slot_libvlc_media_player_event_manager)(player_);
  auto attach = Entry<decltype(&libvlc_event_attach)>(Slot_libvlc_event_attach);
  if (!events) return;
  for (libvlc_event_type_t type : {libvlc_MediaPlayerPlaying, libvlc_MediaPlayerPaused,
                                   libvlc_MediaPlayerEndReached, libvlc_MediaPlayerPositionChanged})
    attach(events, type, &CMediaEngine::OnEngineEvent, this);
}

void CMediaEngine::Play() {
  if (state_ == kStateNone || !player_) return;
  if (renderer_) renderer_->SetVideoPaused(false);
  Entry<decltype(&libvlc_media_player_play)>(Slot_libvlc_media_player_play)(player_);
  state_ = kStatePlaying;
}

void CMediaEngine::Pause() {
  if (state_ == kStateNone || !player_) return;
  if (renderer_) renderer_->SetVideoPaused(true);
  Entry<decltype(&libvlc_media_player_pause)>(Slot_libvlc_media_player_pause)(player_);
  state_ = kStatePaused;
}

void CMediaEngine::ResetView() {
  if (renderer_) renderer_->StopNavigation();
}

void CMediaEngine::Stop() {
  if (state_ == kStateNone) return;
  ResetView();
  if (!player_) return;
  ReleasePlayer();
  if (renderer_) renderer_->SetVideoPaused(false);
  state_ = kStateStopped;
}

void CMediaEngine::SetVolume(int volume) {
  if (state_ == kStateNone || !player_) return;
  Entry<decltype(&libvlc_audio_set_volume)>(Slot_libvlc_audio_set_volume)(player_, static_cast<int>(volume * 1.25));
}

void CMediaEngine::SetPosition(double fraction) {
  if (state_ == kStateNone || !player_) return;
  if (renderer_) renderer_->ExpectNewPictures();
  Entry<decltype(&libvlc_media_player_set_position)>(Slot_libvlc_media_player_set_position)(
      player_, static_cast<float>(fraction));
}

long long CMediaEngine::GetTime() const {
  if (!player_) return 0;
  return Entry<decltype(&libvlc_media_player_get_time)>(Slot_libvlc_media_player_get_time)(player_);
}

long long CMediaEngine::GetLength() const {
  if (!player_ || !media_) return 0;
  const long long length =
      Entry<decltype(&libvlc_media_player_get_length)>(Slot_libvlc_media_player_get_length)(player_);
  const long long duration = Entry<decltype(&libvlc_media_get_duration)>(Slot_libvlc_media_get_duration)(media_);
  // The media's duration may not be known yet when playback starts; the player's is.
  return duration > 0 ? duration : length;
}

void CMediaEngine::SetMute(bool mute) {
  if (state_ == kStateNone || !player_) return;
  Entry<decltype(&libvlc_audio_set_mute)>(Slot_libvlc_audio_set_mute)(player_, mute ? 1 : 0);
}

bool CMediaEngine::RedrawStillPicture() {
  if (!renderer_ || glMajorVersion_ < 2) return false;
  // A still picture is drawn only when it would look different: an untouched view
  // costs nothing. A playing video draws every picture by itself.
  const bool still = photoMode_ || (state_ == kStatePaused && renderer_->FrameReady());
  if (!still) return false;
  const RedrawState state = renderer_->PendingRedraw();
  // Inertia fading below the stop speed takes one more step to come to rest.
  const bool settling = state.yawVelocity != 0 || state.pitchVelocity != 0;
  if (!ShouldRedraw(state) && !settling) return false;
  renderer_->RenderFrame(nullptr);
  return true;
}

void CMediaEngine::RedrawVideo() {
  if (renderer_ && !photoMode_ && renderer_->FrameReady()) renderer_->RenderFrame(nullptr);
}

void CMediaEngine::NextFrame() {
  if (!player_) return;
  if (renderer_) renderer_->ExpectNewPictures();
  Entry<decltype(&libvlc_media_player_next_frame)>(Slot_libvlc_media_player_next_frame)(player_);
}

int CMediaEngine::SetRotation(int degrees) {
  auto getInput = Entry<GetInputThreadFn>(Slot_libvlc_get_input_thread);
  auto control = Entry<InputControlFn>(Slot_input_Control);
  auto release = Entry<ObjectReleaseFn>(Slot_vlc_object_release);
  auto putPsz = Entry<ConfigPutPszFn>(Slot_config_PutPsz);
  auto setChecked = Entry<VarSetCheckedFn>(Slot_var_SetChecked);
  if (!player_ || !getInput || !control || !release || !putPsz || !setChecked) return -1;

  char text[16];
  std::snprintf(text, sizeof text, "%d", degrees);
  if (renderer_) renderer_->ExpectNewPictures();  // the video thread applies the rotation
  void* input = getInput(player_);
  if (!input) return -1;
  void** vouts = nullptr;
  size_t count = 0;
  int result = control(input, kInputGetVouts, &vouts, &count);
  release(input);
  if (result != 0 || count < 1 || !vouts) return -1;
  void* vout = vouts[0];
  for (size_t i = 1; i < count; ++i) release(vouts[i]);
  std::free(vouts);

  EngineValue value{};
  if (degrees != 0) {
    value.text = text;
    putPsz(vout, "transform-type", text);
    setChecked(vout, "transform-type", kVarString, value);
    value.text = const_cast<char*>("transform");
    putPsz(vout, "video-filter", "transform");
    setChecked(vout, "video-filter", kVarString, value);
  } else {
    value.text = const_cast<char*>("");
    setChecked(vout, "video-filter", kVarString, value);
  }
  release(vout);
  return 0;
}

std::string CMediaEngine::CaptureFolder(const char* name) const {
  std::string folder = ProgramFolder() + name + "/";
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) mkdir(folder.c_str(), 0755);
  return folder;
}

int CMediaEngine::EngineSnapshot() {
  auto getSize = Entry<decltype(&libvlc_video_get_size)>(Slot_libvlc_video_get_size);
  auto snapshot = Entry<decltype(&libvlc_video_take_snapshot)>(Slot_libvlc_video_take_snapshot);
  if (!player_ || !snapshot) return -1;
  // The engine takes the picture on its video thread: a paused one must not be held.
  if (renderer_) renderer_->ExpectNewPictures();
  unsigned width = 0, height = 0;
  if (!getSize || getSize(player_, 0, &width, &height) != 0 || width == 0 || height == 0) {
    width = 200;
    height = 200;
  }
  UtcNow t = Now();
  std::string path = CaptureFolder("snapshots") +
                     EngineCaptureName(t.year, t.month, t.day, t.hour, t.minute, t.second,
                                       t.millisecond) +
                     ".png";
  return snapshot(player_, 0, path.c_str(), width, height);
}

int CMediaEngine::ToggleEngineRecording() {
  if (state_ == kStateStopped) return -1;
  auto start = Entry<RecordStartFn>(Slot_libvlc_media_player_record_start);
  auto stop = Entry<RecordStopFn>(Slot_libvlc_media_player_record_stop);
  if (!player_ || !start || !stop) return -1;
  if (recording_) {
    stop(player_);
    recording_ = 0;
    return 0;
  }
  UtcNow t = Now();
  std::string path = CaptureFolder("records") + EngineCaptureName(t.year, t.month, t.day, t.hour,
                                                                   t.minute, t.second,
                                                                   t.millisecond);
  if (start(player_, path.c_str()) != 0) return -1;
  recording_ = 1;
  return 0;
}

bool CMediaEngine::PlaybackStats(int* decoded, int* lost) const {
  auto stats = Entry<decltype(&libvlc_media_get_stats)>(Slot_libvlc_media_get_stats);
  libvlc_media_stats_t s{};
  if (!stats || !media_ || !stats(media_, &s)) return false;
  *decoded = s.i_decoded_video;
  *lost = s.i_lost_pictures;
  return true;
}

void CMediaEngine::SetDrawSmallerWhenBehind(bool on) {
  drawSmallerWhenBehind_ = on;
  if (renderer_) renderer_->SetDrawSmallerWhenBehind(on);
}

void CMediaEngine::FollowLostPictures() {
  int decoded = 0, lost = 0;
  if (!renderer_ || photoMode_ || !PlaybackStats(&decoded, &lost)) return;
  renderer_->OnLostPictures(static_cast<long long>(TickCountMs()), lost);
}

std::string CMediaEngine::EngineVersion() const {
  auto version = Entry<decltype(&libvlc_get_version)>(Slot_libvlc_get_version);
  const char* text = version ? version() : nullptr;
  return text ? text : "";
}

}  // namespace kv
