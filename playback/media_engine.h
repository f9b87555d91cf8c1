#pragma once
// CMediaEngine: the binding to the media engine (libvlc and our companion library)
// and the per-player state shared by playback control, the frame callbacks and the
// capture functions. One per window that plays or converts.
#include <QImage>

#include <cstdint>
#include <string>

#include "platform/dynamic_library.h"
#include "platform/messages.h"
#include "playback/engine_entry_points.h"

struct libvlc_instance_t;
struct libvlc_media_player_t;
struct libvlc_media_t;

namespace kv {

class COpenglRender;

// File names of the libraries the binding loads; tests replace them.
struct EngineLibraryNames {
  std::string vlc = "libvlc.so.5";
  std::string core = "libvlccore.so.9";
  std::string convert = "libconvert.so";
  std::string mediaInfo = "libmediainfo.so.0";
};

// Player states.
enum PlayerState { kStateNone = 0, kStateOpened = 1, kStatePlaying = 2, kStatePaused = 3, kStateStopped = 4 };

// Size of one calibration table: 52 rings x 181 points x 2 floats.
constexpr std::size_t kCalibTableBytes = 75296;

// View navigation requests stored by the main window and applied before a draw.
struct NavigationRequests {
  float pendingFov = 0;
  bool fovPending = false;
  float dragX = 0, dragY = 0;
  bool dragPending = false;
  float flingX = 0, flingY = 0;
  bool flingPending = false;
  bool photoShown = false;
  int viewMode = 0;
};

class CMediaEngine {
 public:
  // Called on the engine's threads for player events: (binding, code, value, extra).
  using EventSink = void (*)(CMediaEngine* engine, int code, long long value, long long extra);

  // Result of Open when the engine cannot play at all (library or entry point missing).
  static constexpr int kOpenEngineMissing = -1;

  explicit CMediaEngine(const EngineLibraryNames& names = EngineLibraryNames());
  ~CMediaEngine();
  CMediaEngine(const CMediaEngine&) = delete;
  CMediaEngine& operator=(const CMediaEngine&) = delete;

  // The resolved entry point of a slot, null when missing.
  void* Slot(int slot) const { return m_entry[slot]; }
  template <typename Fn>
  Fn Entry(int slot) const {
    return reinterpret_cast<Fn>(m_entry[slot]);
  }

  // True when every entry point that opening and playing a file needs is present.
  bool CanPlay() const;
  // Names of the missing playback entry points, comma separated (for diagnostics).
  std::string MissingPlaybackEntryPoints() const;

  // Opens a file on the engine: 1 on success, 0 when the engine instance, media or
  // player cannot be made (or flat playback was declined). When the engine cannot play
  // at all (a library or entry point is missing) it tells the user so itself and
  // returns kOpenEngineMissing.
  int Open(const std::string& path, bool photo);

  // Playback operations; each does nothing while no file is open (state 0).
  void Play();
  void Pause();
  void Stop();
  void ResetView();
  void SetVolume(int volume);      // 0..100
  void SetPosition(double fraction);  // 0.0 .. 1.0 of the duration
  long long GetTime() const;       // milliseconds; 0 without a player
  bool IsPlaying() const;
  long long GetLength() const;     // milliseconds
  void SetMute(bool mute);
  void NextFrame();

  // View navigation, on the window thread: the requests of the view window stored
  // until the next frame (ignored in the 2D mode), and their application.
  void RequestDrag(float dx, float dy);
  void RequestFling(float vx, float vy);
  void RequestZoom(int step);
  // The reset command: clears the requests and sends the current model home.
  void RequestViewReset();
  // Applies the pending requests to the renderer's current model (a view of
  // viewWidth x viewHeight pixels) and draws a shown photo. True when the view
  // changed or is still moving, so that a paused video is worth drawing again.
  bool ApplyNavigation(int viewWidth, int viewHeight);
  // Draws the last video picture again with the current view (a paused video).
  void RedrawVideo();

  // Decides whether a file may be shown, before it is opened: reads its camera type
  // and picture size, fills the calibration tables for a camera file, and sets the
  // model index. 0 may be shown, 1 refused, -1 the tables cannot be allocated.
  int ProbeCalibration(bool photo, const std::string& path);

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

  // What was found at construction.
  std::string EngineVersion() const;  // empty without libvlc
  bool HasMediaInfo() const { return m_mediaInfo != nullptr; }
  bool HasCompanion() const { return m_convertLib.IsLoaded(); }
  int GLMajorVersion() const { return m_glMajorVersion; }

  // Fields, in the order the binding declares them.
  void* m_entry[kEngineSlotCount] = {};
  void* m_mediaInfo = nullptr;
  int m_state = kStateNone;
  libvlc_instance_t* m_instance = nullptr;
  libvlc_media_player_t* m_player = nullptr;
  libvlc_media_t* m_media = nullptr;
  WindowHandle m_videoWindow = kNoWindow;  // receives the engine's notifications
  unsigned long m_videoXWindow = 0;        // native window the engine may draw into
  int m_glMajorVersion = 0;
  COpenglRender* m_renderer = nullptr;
  float m_fov = 0;
  NavigationRequests m_nav;
  int m_photoMode = 0;
  int m_calibrationType = 0;
  int m_pictureWidth = 0;
  int m_pictureHeight = 0;
  unsigned char* m_calibTables[2] = {nullptr, nullptr};
  int m_modelIndex = 2;
  QImage m_stillImage;
  QImage m_photoBitmap;
  EventSink m_eventSink = nullptr;
  WindowHandle m_mainWindow = kNoWindow;  // where player events and stop requests go
  int m_recording = 0;
  int m_stopped = 1;

 private:
  void ResolveEntryPoints();
  void AttachEvents();
  // The renderer on the video area, made on first use.
  COpenglRender* Renderer();
  std::string CaptureFolder(const char* name) const;

  // The libraries stay loaded for the life of the process.
  DynamicLibrary m_vlcLib{DynamicLibrary::Lifetime::KeepLoaded};
  DynamicLibrary m_coreLib{DynamicLibrary::Lifetime::KeepLoaded};
  DynamicLibrary m_convertLib{DynamicLibrary::Lifetime::KeepLoaded};
};

// True when the file is shown as a photo: its name ends in ".jpg" or ".bmp",
// whatever the case.
bool IsPhotoFileName(const std::string& path);

// The name of an engine capture file from a UTC time: year, then month, day, hour,
// minute, second and milliseconds without zero padding, as "%d_%d%d_%d%d%d_%d".
std::string EngineCaptureName(int year, int month, int day, int hour, int minute, int second,
                              int millisecond);

}  // namespace kv
