/*
 * Binds the player to libvlc, loaded at run time. The constructor opens the libraries and fills a
 * table of entry points, and calls go through Entry with a slot, so a missing symbol is a null
 * slot. Open makes the libvlc instance on first use. It then either shows a photo on the renderer,
 * or makes a media and a player whose pictures reach the same renderer through the frame
 * callbacks. Playback calls check the state and the player first. Player events come back on
 * libvlc's threads through OnEngineEvent to the event sink.
 */
#include "playback/media_engine.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <cctype>
#include <cmath>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <vector>

#include <vlc/vlc.h>

#include "platform/strings.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/utf8_locale.h"
#include "platform/window_messages.h"
#include "playback/frame_delivery.h"
#include "playback/media_info.h"
#include "render/gl_context.h"
#include "render/opengl_render.h"
#include "render/render_target.h"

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
// The union is passed by value where the engine expects one 8-byte argument, and the assert keeps
// the two in step on every build.
static_assert(sizeof(EngineValue) == 8, "engine values are 8 bytes");
using VarSetCheckedFn = int (*)(void* object, const char* name, int type, EngineValue value);
using ObjectReleaseFn = void (*)(void* object);
using RecordStartFn = int (*)(libvlc_media_player_t*, const char* path);
using RecordStopFn = int (*)(libvlc_media_player_t*);

// Codes handed unchanged to the input control and checked-set entry points in SetRotation.
constexpr int kInputGetVouts = 43;
constexpr int kVarString = 64;

// A UTC time, broken into the fields that make up a capture file's name.
struct UtcNow {
  int year, month, day, hour, minute, second, millisecond;
};

// Whole seconds come from gettimeofday through the reentrant gmtime_r, and milliseconds from the
// microseconds, truncated: 123999 microseconds give 123.
UtcNow Now() {
  struct timeval tv {};
  gettimeofday(&tv, nullptr);
  struct tm t {};
  gmtime_r(&tv.tv_sec, &t);
  // tm counts years from 1900 and months from 0, so both are shifted to calendar numbers: tm_mon 0
  // becomes month 1.
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
          static_cast<int>(tv.tv_usec / 1000)};
}

}  // namespace

std::string EngineCaptureName(int year, int month, int day, int hour, int minute, int second,
                              int millisecond) {
  // 96 bytes hold seven full-width ints, the three separators and the terminator, so snprintf
  // never truncates. Hour 9, minute 5, second 7 and millisecond 40 end the name in "957_40".
  char name[96];
  std::snprintf(name, sizeof name, "%d_%d%d_%d%d%d_%d", year, month, day, hour, minute, second,
                millisecond);
  return name;
}

// The results of the library opens are not checked here. The slots resolved from them decide,
// through CanPlay, whether playback is possible.
CMediaEngine::CMediaEngine(const EngineLibraryNames& names) {
  // MediaInfo first, so that its object exists before anything else is tried.
  if (LoadMediaInfoLibrary(names.mediaInfo)) m_mediaInfo = CreateMediaInfo();

  m_vlcLib.Open(names.vlc);
  m_coreLib.Open(names.core);
  m_convertLib.Open(names.convert);
  ResolveEntryPoints();

  EnsureUtf8Locale();
  // The GL major version found here picks, in Open, between shader drawing (2 and up) and flat
  // playback.
  m_glMajorVersion = ProbeGLMajorVersion(0);
}

// Fills every slot once, from the library its table entry names; a symbol that is not found leaves
// its slot null.
void CMediaEngine::ResolveEntryPoints() {
  for (int slot = 0; slot < kEngineSlotCount; ++slot) {
    const EntryPointInfo& ep = EntryPoint(slot);
    void* fn = nullptr;
    switch (ep.library) {
      case EngineLibrary::Vlc:
        fn = m_vlcLib.Symbol(ep.symbol);
        break;
      // Extension symbols are looked up in libvlc first, and in the companion library only when
      // libvlc lacks them.
      case EngineLibrary::VlcExtension:
        fn = m_vlcLib.Symbol(ep.symbol);
        if (!fn) fn = m_convertLib.Symbol(ep.symbol);
        break;
      case EngineLibrary::Core:
        fn = m_coreLib.Symbol(ep.symbol);
        break;
      case EngineLibrary::Convert:
        fn = m_convertLib.Symbol(ep.symbol);
        break;
    }
    m_entry[slot] = fn;
  }
}

// Teardown follows dependencies. The sink is cleared first, so events raised while the player
// stops are dropped. The player goes before its media, and the log callback is unset before the
// instance that calls it is released. A photo's GL resources are freed before the renderer is
// deleted.
CMediaEngine::~CMediaEngine() {
  m_eventSink.store(nullptr);
  ReleasePlayer();
  if (m_media && m_entry[Slot_libvlc_media_release])
    Entry<decltype(&libvlc_media_release)>(Slot_libvlc_media_release)(m_media);
  m_media = nullptr;
  if (m_instance) {
    if (m_entry[Slot_libvlc_log_unset]) Entry<decltype(&libvlc_log_unset)>(Slot_libvlc_log_unset)(m_instance);
    Entry<decltype(&libvlc_release)>(Slot_libvlc_release)(m_instance);
    m_instance = nullptr;
  }
  if (m_photoMode && m_renderer) m_renderer->ReleaseGL();
  delete m_renderer;
  m_renderer = nullptr;
  m_flatPhoto = QImage();
  DeleteMediaInfo(m_mediaInfo);
  m_mediaInfo = nullptr;
}

// The two window handles are stored atomically; the native window is a plain field, read when the
// renderer or flat playback is set up.
void CMediaEngine::AttachWindows(WindowHandle videoWindow, WindowHandle mainWindow, unsigned long videoXWindow) {
  m_videoWindow.store(videoWindow);
  m_mainWindow.store(mainWindow);
  m_videoXWindow = videoXWindow;
}

// Stops before releasing, so playback has ended before the player goes; with a null player it does
// nothing.
void CMediaEngine::ReleasePlayer() {
  if (!m_player) return;
  Entry<decltype(&libvlc_media_player_stop)>(Slot_libvlc_media_player_stop)(m_player);
  Entry<decltype(&libvlc_media_player_release)>(Slot_libvlc_media_player_release)(m_player);
  m_player = nullptr;
}

bool CMediaEngine::CanPlay() const { return MissingPlaybackEntryPoints().empty(); }

// Walks only the playback slots and joins the names of the null ones with ", ". When all are
// present it returns an empty string, which is what CanPlay tests.
std::string CMediaEngine::MissingPlaybackEntryPoints() const {
  std::string missing;
  for (std::size_t i = 0; i < kPlaybackSlotCount; ++i) {
    int slot = kPlaybackSlots[i];
    if (m_entry[slot]) continue;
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
  // libvlc's error level and above becomes info, anything lower becomes debug, and the line is
  // formatted only when that level is enabled.
  const log::Level ours = level >= LIBVLC_ERROR ? log::Level::kInfo : log::Level::kDebug;
  if (!log::Enabled(ours)) return;
  log::WriteV(ours, "libvlc", format, args);
}

}  // namespace

// Needs both the log_set entry point and an instance; Open calls it right after creating the
// instance.
void CMediaEngine::RouteEngineLog() {
  auto set = Entry<decltype(&libvlc_log_set)>(Slot_libvlc_log_set);
  if (set && m_instance) set(m_instance, &EngineLogLine, nullptr);
}

void CMediaEngine::OnEngineEvent(const libvlc_event_t* event, void* data) {
  // Runs on the engine's threads: only the sink is called, and it only posts.
  auto* engine = static_cast<CMediaEngine*>(data);
  EventSink sink = engine->m_eventSink.load();
  if (!sink) return;
  switch (event->type) {
    case libvlc_MediaPlayerPlaying:
      // Playing carries the length in the extra value, read at that moment through GetLength.
      sink(engine, kPlayerPlaying, 0, engine->GetLength());
      break;
    case libvlc_MediaPlayerPaused:
      sink(engine, kPlayerPaused, 0, 0);
      break;
    case libvlc_MediaPlayerEndReached:
      sink(engine, kPlayerStopped, 0, 0);
      break;
    case libvlc_MediaPlayerPositionChanged:
      // The position, a fraction of the duration, is scaled by kPositionScale and truncated to an
      // integer to fit the sink's value.
      sink(engine, kPlayerPosition,
           static_cast<long long>(event->u.media_player_position_changed.new_position * kPositionScale), 0);
      break;
    default:
      break;
  }
}

// Made once and kept for the engine's life, or until AdoptRenderer replaces it. 1024 x 512 is the
// size given unless XWindowSize writes the window's own.
COpenglRender* CMediaEngine::EnsureRenderer() {
  if (!m_renderer) {
    int w = 1024, h = 512;
    XWindowSize(m_videoXWindow, &w, &h);
    m_renderer = new COpenglRender(MakeWindowTarget(m_videoXWindow), m_videoWindow.load(), w, h);
  }
  return m_renderer;
}

// Takes ownership: the renderer held before is deleted, and the new one is deleted later by the
// destructor or by the next adoption.
void CMediaEngine::AdoptRenderer(COpenglRender* renderer) {
  delete m_renderer;
  m_renderer = renderer;
}

// The whole probe result is kept for StartMode, SelectViewMode and Open's layout set-up; only its
// showable flag is returned.
int CMediaEngine::Probe(const std::string& path, bool photo) {
  m_probe = ProbeMediaFile(path, photo, m_mediaInfo);
  return m_probe.showable;
}

int CMediaEngine::StartMode() const {
  const ProbeResult& p = m_probe;
  const int chosen = m_navigation.ChosenMode();
  // The user's choice carries over to the next file; one that cannot show it starts
  // in its layout's first mode. Before any choice a file starts in its own mode.
  if (chosen != kViewNone)
    return ViewModeSupported(p.layout, p.width, p.height, chosen) ? chosen : FirstViewMode(p.layout, p.width, p.height);
  if (ViewModeSupported(p.layout, p.width, p.height, p.modelIndex)) return p.modelIndex;
  return FirstViewMode(p.layout, p.width, p.height);
}

// An unsupported mode changes nothing. Otherwise the mode becomes both the one carried to later
// files and the one shown now, and it reaches the renderer only if one exists.
bool CMediaEngine::SelectViewMode(int mode) {
  const ProbeResult& p = m_probe;
  if (!ViewModeSupported(p.layout, p.width, p.height, mode)) return false;
  m_navigation.SetChosenMode(mode);
  m_navigation.SetShownMode(mode);
  if (m_renderer) m_renderer->SetViewMode(mode);
  return true;
}

// The steps run in order: the availability check, then the instance, then stopping the old file
// through the main window, then dropping photo state. The start mode is computed from the probe
// before the navigation record is cleared.
int CMediaEngine::Open(const std::string& path, bool photo) {
  if (!CanPlay()) {
    KV_LOG_ERROR("engine", "media engine missing: %s", MissingPlaybackEntryPoints().c_str());
    ShowMessageBoxById(m_videoWindow.load(), IDS_ENGINE_MISSING, 0, MB_OK);
    return kOpenEngineMissing;
  }
  if (!m_instance) {
    m_instance = Entry<decltype(&libvlc_new)>(Slot_libvlc_new)(0, nullptr);
    if (!m_instance) return kOpenFailed;
    RouteEngineLog();
  }
  // Whatever plays stops first, and completely, before anything new is made.
  if (m_state != kStateNone) SendMessage(m_mainWindow.load(), WM_PLAYER_EVENT, kPlayerStopped, kStopFromOtherWindow);
  // The previous file's photo GL resources and flat picture are freed, so a video opened next
  // starts from a plain renderer.
  if (m_photoMode) {
    if (m_renderer) m_renderer->ReleaseGL();
    m_photoMode = 0;
    m_flatPhoto = QImage();
  }
  const ProbeResult& p = m_probe;
  const int mode = StartMode();
  m_navigation.Clear();
  m_navigation.SetShownMode(mode);

  if (photo) {
    KV_LOG_DEBUG("engine", "opening a photo");
    COpenglRender* renderer = EnsureRenderer();
    m_photoMode = 1;
    // Below OpenGL 2.0 a photo is only decoded into a 32-bit RGB QImage. Declining the prompt
    // fails the open, and a file QImage cannot read gives kOpenUnreadablePhoto.
    if (m_glMajorVersion < 2) {
      if (ShowMessageBoxById(m_videoWindow.load(), IDS_NO_OPENGL2_PLAY_FLAT, 0, MB_OKCANCEL) != IDOK) return kOpenFailed;
      m_flatPhoto = QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
      return m_flatPhoto.isNull() ? kOpenUnreadablePhoto : kOpenOk;
    }
    // The layout reaches the renderer before the shaders are built and the mode is set.
    renderer->SetSourceLayout(p.layout, p.GridA(), p.GridB(), p.width, p.height);
    if (renderer->InitShaders() != 0) return kOpenFailed;
    renderer->SetViewMode(mode);
    return renderer->LoadImageFile(path) == 0 ? kOpenOk : kOpenUnreadablePhoto;
  }

  // A photo never reaches libvlc. For a video, the old media and player are released only once the
  // new media exists, so a path libvlc rejects leaves the previous ones in place.
  libvlc_media_t* media =
      Entry<decltype(&libvlc_media_new_path)>(Slot_libvlc_media_new_path)(m_instance, path.c_str());
  if (!media) return kOpenFailed;
  if (m_media && m_entry[Slot_libvlc_media_release])
    Entry<decltype(&libvlc_media_release)>(Slot_libvlc_media_release)(m_media);
  m_media = media;
  if (m_player) {
    Entry<decltype(&libvlc_media_player_release)>(Slot_libvlc_media_player_release)(m_player);
    m_player = nullptr;
  }
  m_player = Entry<decltype(&libvlc_media_player_new_from_media)>(Slot_libvlc_media_player_new_from_media)(m_media);
  if (!m_player) return kOpenFailed;
  COpenglRender* renderer = EnsureRenderer();

  // The picture callbacks get the renderer as their context; VideoFormatCallback swaps it for the
  // frame record once libvlc knows the picture size.
  if (m_glMajorVersion >= 2) {
    renderer->SetSourceLayout(p.layout, p.GridA(), p.GridB(), p.width, p.height);
    renderer->SetVideoFrames(true);
    renderer->ResetCurrentMode();
    renderer->SetViewMode(mode);
    Entry<decltype(&libvlc_video_set_format_callbacks)>(Slot_libvlc_video_set_format_callbacks)(
        m_player, &VideoFormatCallback, &VideoCleanupCallback);
    Entry<decltype(&libvlc_video_set_callbacks)>(Slot_libvlc_video_set_callbacks)(
        m_player, &VideoLockCallback, &VideoUnlockCallback, &VideoDisplayCallback, renderer);
  } else {
    if (ShowMessageBoxById(m_videoWindow.load(), IDS_NO_OPENGL2_PLAY_FLAT, 0, MB_OKCANCEL) != IDOK) return kOpenFailed;
    // Without OpenGL 2.0 the engine draws into the video area itself.
    using SetWindowFn = void (*)(libvlc_media_player_t*, uint32_t);
    // The native window id is narrowed to the 32 bits this entry point takes.
    Entry<SetWindowFn>(Slot_libvlc_media_player_set_hwnd)(m_player, static_cast<uint32_t>(m_videoXWindow));
  }
  // Events are attached and the state becomes opened only on success, and Play and the other
  // playback calls require that state.
  AttachEvents();
  m_state = kStateOpened;
  return kOpenOk;
}

// The event manager belongs to the player, so events are attached again for each new player. The
// engine is passed as the callback data, and the destructor releases the player before anything
// else it points to.
void CMediaEngine::AttachEvents() {
  libvlc_event_manager_t* events =
      Entry<decltype(&libvlc_media_player_event_manager)>(Slot_libvlc_media_player_event_manager)(m_player);
  auto attach = Entry<decltype(&libvlc_event_attach)>(Slot_libvlc_event_attach);
  if (!events) return;
  for (libvlc_event_type_t type : {libvlc_MediaPlayerPlaying, libvlc_MediaPlayerPaused,
                                   libvlc_MediaPlayerEndReached, libvlc_MediaPlayerPositionChanged})
    attach(events, type, &CMediaEngine::OnEngineEvent, this);
}

// The state follows the request at once, not libvlc's events, which arrive later through the sink.
void CMediaEngine::Play() {
  if (m_state == kStateNone || !m_player) return;
  Entry<decltype(&libvlc_media_player_play)>(Slot_libvlc_media_player_play)(m_player);
  m_state = kStatePlaying;
}

void CMediaEngine::Pause() {
  if (m_state == kStateNone || !m_player) return;
  Entry<decltype(&libvlc_media_player_pause)>(Slot_libvlc_media_player_pause)(m_player);
  m_state = kStatePaused;
}

// Drawing on the engine's video thread also reads the model, so yaw, pitch and the reset flag
// change under the renderer's draw mutex. With no model, only the pending requests are cleared.
void CMediaEngine::ResetView() {
  m_navigation.Clear();
  if (m_renderer && m_renderer->CurrentModel()) {
    std::lock_guard<std::mutex> lock(m_renderer->DrawMutex());
    CShapeModel* model = m_renderer->CurrentModel();
    model->yaw = 0;
    model->pitch = 0;
    model->resetPending = true;
  }
}

// The view is reset even without a player, as for a photo; the state becomes stopped only when a
// player was released.
void CMediaEngine::Stop() {
  if (m_state == kStateNone) return;
  ResetView();
  if (!m_player) return;
  ReleasePlayer();
  m_state = kStateStopped;
}

// The 0..100 volume is scaled by 1.25 and truncated: 100 becomes 125, and 50 becomes 62.
void CMediaEngine::SetVolume(int volume) {
  if (m_state == kStateNone || !m_player) return;
  Entry<decltype(&libvlc_audio_set_volume)>(Slot_libvlc_audio_set_volume)(m_player, static_cast<int>(volume * 1.25));
}

// Narrowed to the float fraction libvlc takes.
void CMediaEngine::SetPosition(double fraction) {
  if (m_state == kStateNone || !m_player) return;
  Entry<decltype(&libvlc_media_player_set_position)>(Slot_libvlc_media_player_set_position)(
      m_player, static_cast<float>(fraction));
}

long long CMediaEngine::GetTime() const {
  if (!m_player) return 0;
  return Entry<decltype(&libvlc_media_player_get_time)>(Slot_libvlc_media_player_get_time)(m_player);
}

bool CMediaEngine::IsPlaying() const {
  return m_player && Entry<decltype(&libvlc_media_player_is_playing)>(Slot_libvlc_media_player_is_playing)(m_player);
}

long long CMediaEngine::GetLength() const {
  if (!m_player || !m_media) return 0;
  const long long length =
      Entry<decltype(&libvlc_media_player_get_length)>(Slot_libvlc_media_player_get_length)(m_player);
  const long long duration = Entry<decltype(&libvlc_media_get_duration)>(Slot_libvlc_media_get_duration)(m_media);
  // The media's duration may not be known yet when playback starts; the player's is.
  return duration > 0 ? duration : length;
}

void CMediaEngine::SetMute(bool mute) {
  if (m_state == kStateNone || !m_player) return;
  Entry<decltype(&libvlc_audio_set_mute)>(Slot_libvlc_audio_set_mute)(m_player, mute ? 1 : 0);
}

// A photo has no incoming pictures, so with OpenGL 2.0 or later it is drawn here on every call,
// whether or not the view changed.
bool CMediaEngine::ApplyNavigation(int viewWidth, int viewHeight) {
  if (!m_renderer) return false;
  const bool changed = m_navigation.Apply(m_renderer, viewWidth, viewHeight);
  if (m_photoMode && m_glMajorVersion >= 2) m_renderer->RenderFrame(nullptr);
  return changed;
}

// Only for video, and only after a picture has arrived; the null pixels make the renderer draw
// from what it already holds.
void CMediaEngine::RedrawVideo() {
  if (m_renderer && !m_photoMode && m_renderer->FrameReady()) m_renderer->RenderFrame(nullptr);
}

void CMediaEngine::NextFrame() {
  if (!m_player) return;
  Entry<decltype(&libvlc_media_player_next_frame)>(Slot_libvlc_media_player_next_frame)(m_player);
}

// Works through libvlc's internal objects. It needs all five internal entry points, takes the
// first video output of the player's input, sets the transform filter on it, and releases every
// reference it took.
int CMediaEngine::SetRotation(int degrees) {
  auto getInput = Entry<GetInputThreadFn>(Slot_libvlc_get_input_thread);
  auto control = Entry<InputControlFn>(Slot_input_Control);
  auto release = Entry<ObjectReleaseFn>(Slot_vlc_object_release);
  auto putPsz = Entry<ConfigPutPszFn>(Slot_config_PutPsz);
  auto setChecked = Entry<VarSetCheckedFn>(Slot_var_SetChecked);
  if (!m_player || !getInput || !control || !release || !putPsz || !setChecked) return -1;

  char text[16];
  std::snprintf(text, sizeof text, "%d", degrees);
  void* input = getInput(m_player);
  if (!input) return -1;
  void** vouts = nullptr;
  size_t count = 0;
  // The input is released as soon as the outputs are fetched; only the first output is kept, the
  // rest are released and the array is freed.
  int result = control(input, kInputGetVouts, &vouts, &count);
  release(input);
  if (result != 0 || count < 1 || !vouts) return -1;
  void* vout = vouts[0];
  for (size_t i = 1; i < count; ++i) release(vouts[i]);
  std::free(vouts);

  EngineValue value{};
  // A nonzero angle sets both the stored option and the live variable: first the transform type as
  // text (90 gives "90"), then the filter itself. 0 only empties the filter variable and leaves
  // the transform type as it was.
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

// Returns the program folder plus the name and a slash, creating the folder with mode 0755 when it
// is absent or not a directory.
std::string CMediaEngine::CaptureFolder(const char* name) const {
  std::string folder = ProgramFolder() + name + "/";
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) mkdir(folder.c_str(), 0755);
  return folder;
}

// When the video size is unknown or zero, the snapshot is 200 x 200; the file is named from the
// current UTC time with a .png suffix.
int CMediaEngine::EngineSnapshot() {
  auto getSize = Entry<decltype(&libvlc_video_get_size)>(Slot_libvlc_video_get_size);
  auto snapshot = Entry<decltype(&libvlc_video_take_snapshot)>(Slot_libvlc_video_take_snapshot);
  if (!m_player || !snapshot) return -1;
  unsigned width = 0, height = 0;
  if (!getSize || getSize(m_player, 0, &width, &height) != 0 || width == 0 || height == 0) {
    width = 200;
    height = 200;
  }
  UtcNow t = Now();
  std::string path = CaptureFolder("snapshots") +
                     EngineCaptureName(t.year, t.month, t.day, t.hour, t.minute, t.second,
                                       t.millisecond) +
                     ".png";
  return snapshot(m_player, 0, path.c_str(), width, height);
}

// A second call stops what the first one started. The recording path is the capture name without
// an extension, and a failed start leaves the flag clear.
int CMediaEngine::ToggleEngineRecording() {
  if (m_state == kStateStopped) return -1;
  auto start = Entry<RecordStartFn>(Slot_libvlc_media_player_record_start);
  auto stop = Entry<RecordStopFn>(Slot_libvlc_media_player_record_stop);
  if (!m_player || !start || !stop) return -1;
  if (m_recording) {
    stop(m_player);
    m_recording = 0;
    return 0;
  }
  UtcNow t = Now();
  std::string path = CaptureFolder("records") + EngineCaptureName(t.year, t.month, t.day, t.hour,
                                                                   t.minute, t.second,
                                                                   t.millisecond);
  if (start(m_player, path.c_str()) != 0) return -1;
  m_recording = 1;
  return 0;
}

// The outputs are written only when the stats call succeeds; otherwise they keep their values.
bool CMediaEngine::PlaybackStats(int* decoded, int* lost) const {
  auto stats = Entry<decltype(&libvlc_media_get_stats)>(Slot_libvlc_media_get_stats);
  libvlc_media_stats_t s{};
  if (!stats || !m_media || !stats(m_media, &s)) return false;
  *decoded = s.i_decoded_video;
  *lost = s.i_lost_pictures;
  return true;
}

// A missing entry point and a null answer both give an empty string.
std::string CMediaEngine::EngineVersion() const {
  auto version = Entry<decltype(&libvlc_get_version)>(Slot_libvlc_get_version);
  const char* text = version ? version() : nullptr;
  return text ? text : "";
}

}  // namespace kv
