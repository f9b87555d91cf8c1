// engine_gl_peer FILE [SECONDS] [WIDTHxHEIGHT]
// engine_gl_peer --pause-after MS FILE
// The peer of the player's playback benchmark: the media engine plays FILE with its
// own OpenGL video output into a plain X11 window of the given size (default
// 1024x512, the player's video area), and after SECONDS (default 10) of playback
// prints the same figures as the player's --stats-after: the time to the first
// displayed picture, pictures decoded, displayed and lost, and the process's CPU time.
// With --pause-after it pauses after MS milliseconds and stays paused until killed:
// the peer of the idle benchmark.
#include <X11/Xlib.h>
#include <sys/resource.h>
#include <vlc/vlc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

double ProcessCpuSeconds() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  int pauseAfterMs = -1;
  if (argc > 1 && std::string(argv[1]) == "--pause-after") {
    if (argc < 4) return 2;
    pauseAfterMs = std::atoi(argv[2]);
    argv += 2;
    argc -= 2;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: engine_gl_peer FILE [SECONDS] [WIDTHxHEIGHT]\n"
                         "       engine_gl_peer --pause-after MS FILE\n");
    return 2;
  }
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
  int width = 1024, height = 512;
  if (argc > 3 && std::sscanf(argv[3], "%dx%d", &width, &height) != 2) return 2;

  XInitThreads();
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                                            static_cast<unsigned>(height), 0, 0, 0);
  XMapWindow(display, window);
  XSync(display, False);

  const char* const options[] = {"--vout=gl", "--quiet"};
  libvlc_instance_t* instance = libvlc_new(2, options);
  if (!instance) return 1;
  libvlc_media_t* media = libvlc_media_new_path(instance, argv[1]);
  libvlc_media_player_t* player = media ? libvlc_media_player_new_from_media(media) : nullptr;
  if (!player) return 1;
  libvlc_media_player_set_xwindow(player, static_cast<uint32_t>(window));
  libvlc_media_player_play(player);
  const auto playing = std::chrono::steady_clock::now();
  if (pauseAfterMs >= 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseAfterMs));
    libvlc_media_player_set_pause(player, 1);
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));  // until killed
  }

  // The first displayed picture, polled every 5 ms.
  libvlc_media_stats_t stats{};
  long long firstMs = -1;
  while (std::chrono::steady_clock::now() - playing < std::chrono::seconds(seconds)) {
    if (firstMs < 0 && libvlc_media_get_stats(media, &stats) && stats.i_displayed_pictures > 0)
      firstMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(firstMs < 0 ? 5 : 50));
  }
  libvlc_media_get_stats(media, &stats);
  const double cpu = ProcessCpuSeconds();
  std::printf("first picture displayed %lld ms after start\n", firstMs);
  std::printf("playback: %d s, pictures decoded %d, displayed %d, lost %d, process CPU %.2f s\n", seconds,
              stats.i_decoded_video, stats.i_displayed_pictures, stats.i_lost_pictures, cpu);
  std::fflush(stdout);
  libvlc_media_player_stop(player);
  libvlc_media_player_release(player);
  libvlc_media_release(media);
  libvlc_release(instance);
  XDestroyWindow(display, window);
  XCloseDisplay(display);
  return 0;
}
