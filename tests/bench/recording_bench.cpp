// Benchmark: screen recording in the player while it plays a 1920 x 960 camera video
// in a window whose video area is 1920 x 960: frames drawn against frames recorded,
// frames dropped by the bounded queue, the time Stop takes to finish the file, and the
// process's peak memory. Run under an X display of at least 1920 x 1080, e.g.
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/recording_bench FILE [SECONDS] [OUTFOLDER]
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/ui/video_player_dlg.h"
#include "platform/core/window_messages.h"
#include "convert/core/recording_pipeline.h"
#include "platform/core/message_box.h"
#include "render/gl/opengl_render.h"
#include "ui/video_control.h"

namespace {

using namespace kv;

// The companion library of the build, beside the programs in bin/.
std::string g_companion;

// Filled by BenchSink::Close when the player closes its sink; main reads it only after the stop,
// so every field stays zero if Close never ran.
struct Figures {
  long long pushed = 0, written = 0, dropped = 0;
  std::size_t peak = 0, capacity = 0;
  double closeSeconds = 0;
} g_figures;

// The player's recording pipeline, with its figures kept when it closes.
class BenchSink : public RecordingSink {
 public:
  // g_companion must be set before the player opens a sink; main sets it before installing the
  // sink factory.
  int Open(const std::string& s, const std::string& o) override {
    RecordingOptions options;
    options.converterLibrary = g_companion;
    return pipeline_.Open(s, o, options).Code();
  }
  bool NeedsSecondStep() const override { return pipeline_.HasAudio(); }
  // The time is narrowed to 32 bits before the audio seek.
  int SecondStep(long long t) override { return pipeline_.SeekAudio(static_cast<std::int32_t>(t)).Code(); }
  int WriteFrame(const std::uint8_t* p, int w, int h) override { return ToCode(pipeline_.PushFrame(p, w, h)); }
  // Only the pipeline's Close is timed, and the counters are read after it, so written and dropped
  // frames include the queue drained while closing.
  int Close() override {
    const auto began = std::chrono::steady_clock::now();
    const int result = pipeline_.Close().Code();
    g_figures.closeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    g_figures.pushed = pipeline_.FramesPushed();
    g_figures.written = pipeline_.FramesWritten();
    g_figures.dropped = pipeline_.FramesDropped();
    g_figures.peak = pipeline_.QueuePeak();
    g_figures.capacity = pipeline_.QueueCapacity();
    return result;
  }

 private:
  RecordingPipeline pipeline_;
};
// Given to SetRecordingSinkFactory; each recording the player starts gets a new BenchSink.
std::unique_ptr<RecordingSink> MakeBenchSink() { return std::make_unique<BenchSink>(); }

int g_boxes = 0;
// Replaces the player's message boxes: it logs the text, counts it and answers IDOK at once, so no
// dialog blocks the run. main takes the first box after a stop as the sign that the file is
// finished.
int CountBox(WindowHandle, const std::string& text, const std::string&, int) {
  std::fprintf(stderr, "box: %s\n", text.c_str());
  ++g_boxes;
  return IDOK;
}

// The single thread's only way to let playback, timers and messages run: the event loop is driven
// in slices of up to 10 ms until ms have passed.
void Pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// ru_maxrss is the process's peak so far, in kilobytes, so a later reading is never smaller than
// an earlier one.
long PeakKiB() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: recording_bench FILE [SECONDS] [OUTFOLDER]\n");
    return 2;
  }
  const std::string file = argv[1];
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
  std::string folder = argc > 3 ? argv[3] : "/tmp";
  if (folder.back() != '/') folder += '/';
  // Set before QApplication is constructed, because the platform plugin is chosen there.
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  SetMessageBoxHandler(&CountBox);

  const std::string exe = QCoreApplication::applicationDirPath().toStdString();
  // The library is found relative to the executable's directory, not the working directory.
  g_companion = exe + "/../bin/libconvert.so";
  EngineLibraryNames libraries;
  libraries.convert = g_companion;
  CVideoPlayerDlg dlg(libraries);
  dlg.OnInitDialog();
  SetRecordingSinkFactory(&MakeBenchSink);
  dlg.SetUserFolder(folder);
  dlg.show();
  dlg.setGeometry(0, 0, 1920, 960 + 85);
  Pump(300);
  dlg.ChooseFile(file);
  SendMessage(dlg.Handle(), WM_PLAY_TOGGLE);
  Pump(1500);
  COpenglRender* renderer = dlg.Engine().Renderer();
  // After 1.5 s of pumping, a missing renderer or no ready frame means the file never started
  // playing.
  if (!renderer || !renderer->FrameReady()) {
    std::fprintf(stderr, "recording_bench: %s does not play\n", file.c_str());
    return 1;
  }
  // The same time of playback without recording first, for comparison.
  const long long drawnPlain0 = renderer->FramesDrawn();
  Pump(seconds * 1000);
  const long long drawnPlain = renderer->FramesDrawn() - drawnPlain0;
  const long before = PeakKiB();
  const long long drawnBefore = renderer->FramesDrawn();
  SendMessage(dlg.Handle(), WM_START_SCREEN_RECORD);
  if (!dlg.Bars().recording) {
    std::fprintf(stderr, "recording_bench: the recording did not start\n");
    return 1;
  }
  Pump(seconds * 1000);
  const long long drawn = renderer->FramesDrawn() - drawnBefore;
  QElapsedTimer stop;
  stop.start();
  SendMessage(dlg.Handle(), WM_STOP_SCREEN_RECORD);
  // How long SendMessage blocked the window. The loop below then waits up to 120 s for the box
  // that reports the finished file.
  const double stopCall = stop.elapsed() / 1000.0;
  while (g_boxes == 0 && stop.elapsed() < 120000) QApplication::processEvents(QEventLoop::AllEvents, 10);
  const double finished = stop.elapsed() / 1000.0;
  std::printf("recording %d s of %s in a %dx%d video area\n", seconds, file.c_str(), dlg.VideoArea()->width(),
              dlg.VideoArea()->height());
  std::printf("frames drawn in %d s: %lld without recording, %lld while recording\n", seconds, drawnPlain, drawn);
  std::printf("frames pushed %lld, recorded %lld, dropped %lld (queue of %zu, at most %zu held)\n", g_figures.pushed,
              g_figures.written, g_figures.dropped, g_figures.capacity, g_figures.peak);
  std::printf("stop: the window waited %.2f s; the file was finished %.2f s later (encoding the queue and the "
              "encoder's held pictures took %.2f s)\n",
              stopCall, finished, g_figures.closeSeconds);
  std::printf("peak memory %.0f MB before recording, %.0f MB after\n", before / 1024.0, PeakKiB() / 1024.0);
  std::printf("file: %s\n", dlg.RecordPath().c_str());
  // Success needs exactly one box: none means the file was never reported finished, and more means
  // an extra message such as an error.
  return g_boxes == 1 ? 0 : 1;
}
