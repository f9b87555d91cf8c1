#pragma once
// CMediaEngine: the binding to the media engine (libvlc and our companion library)
// and the playback state of one window that plays. It loads the libraries, resolves
// the entry-point table, opens a probed file on libvlc and the renderer, drives
// play, pause, stop, seek, volume and frame steps, keeps the chosen view mode, and
// relays the engine's events to an event sink. What may be shown is decided before,
// by the probe (media_probe.h); the binding only applies that decision.
#include <QImage>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/paths/dynamic_library.h"
#include "platform/core/messages.h"
#include "playback/engine/engine_entry_points.h"
#include "playback/probe/media_probe.h"
#include "render/models/view_modes.h"
#include "render/gl/view_navigator.h"

struct libvlc_instance_t;
struct libvlc_media_player_t;
struct libvlc_media_t;
struct libvlc_event_t;

namespace kv {

class COpenglRender;

// File names of the libraries the binding loads; tests replace them.
struct EngineLibraryNames {
  std::string vlc = "libvlc.so.5";
  std::string core = "libvlccore.so.9";
  std::string convert = "libconvert.so";
  std::string mediaInfo = "libmediainfo.so.0";
};

// The view mode the user chose (kViewNone until a choice is made; kept across files)
// and the mode being shown.
class ViewModeChoice {
 public:
  int ChosenMode() const { return chosen_; }
  void SetChosenMode(int mode) { chosen_ = mode; }
  int ShownMode() const { return shown_; }
  void SetShownMode(int mode) { shown_ = mode; }

 private:
  int chosen_ = kViewNone;
  int shown_ = kViewNone;
};

// Player states.
enum PlayerState { kStateNone = 0, kStateOpened = 1, kStatePlaying = 2, kStatePaused = 3, kStateStopped = 4 };

// Results of CMediaEngine::Open.
enum class [[nodiscard]] OpenResult : int {
  kOk = 0,
  kFailed = 1,           // the engine instance, media, player or drawing could not be
                         // made, or flat playback (no OpenGL 2.0) was declined
  kEngineMissing = 2,    // a library or playback entry point is missing; the user was told
  kUnreadablePhoto = 3,  // the photo could not be decoded
  kDrawingFailed = 4,    // OpenGL 2.0 is there, but no context or program could be made
};

class CMediaEngine {
 public:
  // Called on the engine's threads for player events (kPlayerStopped, kPlayerPaused,
  // kPlayerPlaying, kPlayerPosition with the position in ten-thousandths in value).
  // It must only post messages and never call back into the engine: the engine holds
  // its own locks while it calls. The receiver of kPlayerPlaying asks GetLength.
  using EventSink = void (*)(CMediaEngine* engine, int code, long long value, long long extra);

  explicit CMediaEngine(const EngineLibraryNames& names = EngineLibraryNames());
  ~CMediaEngine();
  CMediaEngine(const CMediaEngine&) = delete;
  CMediaEngine& operator=(const CMediaEngine&) = delete;

  // The resolved entry point of a slot, null when missing.
  void* Slot(int slot) const { return entry_[slot]; }
  template <typename Fn>
  Fn Entry(int slot) const {
    return reinterpret_cast<Fn>(entry_[slot]);
  }

  // True when every entry point that opening and playing a file needs is present.
  bool CanPlay() const;
  // Names of the missing playback entry points, comma separated (for diagnostics).
  std::string MissingPlaybackEntryPoints() const;
  // Starts making the engine's instance (about 70 ms of loading) on a thread of its
  // own while the window is being built, so that the first file opened does not wait
  // for it. Nothing when the engine cannot play or the instance exists.
  void StartInstanceEarly();

  // The windows the binding works with: the video area (the renderer draws on its
  // native window and posts to it) and the main window (player events, stop requests).
  void AttachWindows(WindowHandle videoWindow, WindowHandle mainWindow, unsigned long videoXWindow);
  WindowHandle MainWindow() const { return mainWindow_.load(); }
  WindowHandle VideoWindow() const { return videoWindow_.load(); }
  // Installs the function the engine's threads call with player events; null: none.
  void SetEventSink(EventSink sink) { eventSink_.store(sink); }

  // Probes a file (media_probe.h) and keeps the result for the next Open: its
  // layout, picture size, grids and start mode. Returns ProbeResult::showable.
  int Probe(const std::string& path, bool photo);
  const ProbeResult& LastProbe() const { return probe_; }
  // Takes a probe made elsewhere for the next Open.
  void UseProbe(ProbeResult probe) { probe_ = std::move(probe); }
  // Draws with this renderer instead of one on the video area (off-screen drawing);
  // the binding owns it from here on. Only before the first open.
  void AdoptRenderer(COpenglRender* renderer);

  // Opens the last probed file (path and photo flag as probed).
  OpenResult Open(const std::string& path, bool photo);

  // Playback operations; each does nothing while no file is open (state 0).
  void Play();
  void Pause();
  void Stop();
  void ResetView();
  void SetVolume(int volume);         // 0..100
  void SetPosition(double fraction);  // 0.0 .. 1.0 of the duration
  long long GetTime() const;          // milliseconds; 0 without a player
  long long GetLength() const;        // milliseconds
  void SetMute(bool mute);
  void NextFrame();

  int State() const { return state_; }
  bool HasPlayer() const { return player_ != nullptr; }
  // The end of the media reaches the event sink with its player's serial (extra); a
  // window asks here whether that player is still the one playing, since the end of
  // a file the user has left may arrive after the next file opened.
  bool IsCurrentPlayer(unsigned serial) const;
  unsigned PlayerSerial() const { return playerSerial_.load(); }
  // A photo is shown (drawn by the renderer, or flat without OpenGL 2.0).
  bool PhotoShown() const { return photoMode_ != 0; }
  // Something is open: a player or a photo.
  bool SomethingOpen() const { return player_ != nullptr || photoMode_ != 0; }
  // The renderer on the video area; null until the first open.
  COpenglRender* Renderer() const { return renderer_; }
  int GLMajorVersion() const { return glMajorVersion_; }
  // The photo shown flat when there is no OpenGL 2.0 (empty otherwise).
  const QImage& FlatPhoto() const { return flatPhoto_; }

  // The chosen and the shown view mode (the window thread's).
  ViewModeChoice& ViewModes() { return modes_; }
  // Shows a view mode (when the open source supports it; otherwise nothing happens).
  // Returns true when the mode was asked of the renderer.
  bool SelectViewMode(int mode);
  // Hands a view request to the renderer, which applies it at its next draw. Drags,
  // flings and wheel steps are dropped in the 2D mode, and everything while there is
  // no renderer yet.
  void RequestView(const ViewRequest& request);
  // Draws a shown photo, or a paused video's last picture, again when it would look
  // different. True when it was drawn.
  bool RedrawStillPicture();
  // Draws the last video picture again with the current view (a paused video).
  void RedrawVideo();

  // Turns the video by 0, 90, 180 or 270 degrees through the engine's video filter.
  // 0 on success; -1 when no file is open or the engine offers no means to do it.
  int SetRotation(int degrees);
  // Saves the engine's current picture as PNG in "<program folder>snapshots/".
  // The result of the engine call, or -1 when it cannot be made.
  int EngineSnapshot();
  // Starts or stops the engine's own recording into "<program folder>records/".
  // 0 when toggled; -1 when the engine has no recording or nothing plays.
  int ToggleEngineRecording();

  // Pictures the engine decoded and lost since the file was opened (false when the
  // engine cannot tell).
  bool PlaybackStats(int* decoded, int* lost) const;
  // Whether a playing video's view may be drawn smaller while pictures are lost (the
  // user's setting; on unless turned off), and the window's twice-a-second report of
  // the lost pictures while a video plays.
  void SetDrawSmallerWhenBehind(bool on);
  bool DrawsSmallerWhenBehind() const { return drawSmallerWhenBehind_; }
  void FollowLostPictures();

  // What was found at construction.
  std::string EngineVersion() const;  // empty without libvlc
  bool HasMediaInfo() const { return mediaInfo_ != nullptr; }
  bool HasCompanion() const { return convertLib_.IsLoaded(); }

  // The engine instance and player (opaque; tests compare them).
  const void* EngineInstance() const { return instance_; }
  const void* Player() const { return player_; }

 private:
  void ResolveEntryPoints();
  void AttachEvents();
  void RouteEngineLog();
  libvlc_instance_t* NewInstance() const;
  // Waits for an instance started early and makes it the binding's own.
  void FinishEarlyInstance();
  static void OnEngineEvent(const ::libvlc_event_t* event, void* data);
  // The renderer on the video area, made on first use.
  COpenglRender* EnsureRenderer();
  // The mode a newly opened file starts in: the user's choice when the file can show
  // it, else the first mode of its layout; before any choice the file's own start mode.
  int StartMode() const;
  void ReleasePlayer();
  // Shows a photo in the given mode.
  OpenResult OpenPhoto(const std::string& path, int mode);
  std::string CaptureFolder(const char* name) const;

  void* entry_[kEngineSlotCount] = {};
  void* mediaInfo_ = nullptr;
  int state_ = kStateNone;
  libvlc_instance_t* instance_ = nullptr;
  std::thread instanceMaker_;                  // makes earlyInstance_; joined before either is read
  libvlc_instance_t* earlyInstance_ = nullptr;
  libvlc_media_player_t* player_ = nullptr;
  std::atomic<unsigned> playerSerial_{0};  // players released so far
  libvlc_media_t* media_ = nullptr;
  std::atomic<WindowHandle> videoWindow_{kNoWindow};
  std::atomic<WindowHandle> mainWindow_{kNoWindow};
  unsigned long videoXWindow_ = 0;  // native window the renderer (or the engine) draws into
  int glMajorVersion_ = 0;
  COpenglRender* renderer_ = nullptr;
  ViewModeChoice modes_;
  int photoMode_ = 0;
  bool drawSmallerWhenBehind_ = true;
  ProbeResult probe_;
  QImage flatPhoto_;
  std::atomic<EventSink> eventSink_{nullptr};
  int recording_ = 0;  // the engine's own recording runs

  // The libraries stay loaded for the life of the process.
  DynamicLibrary vlcLib_{DynamicLibrary::Lifetime::KeepLoaded};
  DynamicLibrary coreLib_{DynamicLibrary::Lifetime::KeepLoaded};
  DynamicLibrary convertLib_{DynamicLibrary::Lifetime::KeepLoaded};
};

// The name of an engine capture file from a UTC time: year, then month, day, hour,
// minute, second and milliseconds without zero padding, as "%d_%d%d_%d%d%d_%d".
std::string EngineCaptureName(int year, int month, int day, int hour, int minute, int second,
                              int millisecond);

}  // namespace kv
