// The subcommand table: names, one-line synopses and the full help of each.
#include "tools/cli_core/cli.h"

namespace kv::cli {

// Returns the table --help lists in this order: env, probe, grid, render, mp4dump, remux, stitch,
// convert, merge, reframe. Each help is adjacent string literals that the compiler joins into one
// string. The first line of each is the usage line, and every line ends in a newline. Nothing here
// checks a help text against what its subcommand prints, so a changed key, default or option must
// be edited here by hand.
const std::vector<Command>& Commands() {
  // A function-local static is built once, on the first call, and C++ makes that initialisation
  // thread-safe. env, render and reframe carry a null run because they draw and live in the view
  // module, whose entry takes the subcommand name. The other seven point straight at their Run
  // function.
  static const std::vector<Command> commands = {
      {"env", "what the engine binding found",
       "usage: kavoro360 env\n"
       "Prints {\"version\", \"libvlc\", \"mediainfo\", \"companion\", \"gl_major\"}: the\n"
       "program version, the libvlc version (null when it cannot be loaded), whether\n"
       "MediaInfo and the companion library libconvert.so were found, and the major\n"
       "OpenGL version of the display (0 without a display or below OpenGL 1).\n",
       nullptr},
      {"probe", "what the player decides about a file before opening it",
       "usage: kavoro360 probe FILE\n"
       "Prints {\"path\", \"photo\", \"camera_type\", \"width\", \"height\", \"showable\",\n"
       "\"model_index\", \"panorama_jpeg\", \"spherical_mp4\", \"record\"}: whether the file\n"
       "is taken as a photo (.jpg or .bmp), the camera type of its calibration block (or\n"
       "the code why there is none), the picture size MediaInfo reports, whether the\n"
       "player would show it (0 shown, 1 refused), the shape model it would start with,\n"
       "the panorama recognisers' answers and the camera record as stored in the file.\n",
       &RunProbe},
      {"grid", "the texture grids the renderer gets for a camera file",
       "usage: kavoro360 grid FILE [--width W] [--height H]\n"
       "Prints {\"result\", \"camera_type\", \"rows\", \"cols\", \"front\", \"back\"}: the\n"
       "grids of pixel positions (x, y pairs, row after row, 181 columns; 49 rows for a\n"
       "single fisheye, 52 per lens for a double fisheye) computed for a decoded frame of\n"
       "W x H (default: the picture size MediaInfo reports). \"result\" is 0 when the\n"
       "grids were made, else the code of the failed step.\n",
       &RunGrid},
      {"render", "draw one view of a photo or video frame with the player's renderer",
       "usage: kavoro360 render FILE --out IMAGE [--mode MODE] [--yaw DEG] [--pitch DEG] [--fov DEG]\n"
       "       [--roll DEG] [--flip] [--size WxH] [--time MS] [--force]\n"
       "Draws the photo, or the video's picture at --time milliseconds, off-screen at\n"
       "WxH (default 1024x512) in the given mode (default: the mode the player starts\n"
       "with for the file) and saves it (format by the extension). MODE: sphere, tile,\n"
       "planet, halfball, indome, layer, 2d, or the name the player shows (\"Little\n"
       "planet\", \"Half ball\", \"Dome\", \"Flat unwrap\", ...; any case, with or without\n"
       "spaces). --yaw, --pitch, --fov and --roll (the turn about the line of sight, a\n"
       "positive one clockwise, -180 to 180) are in degrees; without them the mode's home\n"
       "view is drawn. An existing IMAGE is replaced only with --force. Prints {\"result\",\n"
       "\"width\", \"height\", \"mode\", \"yaw\", \"pitch\", \"fov\"} with the values actually\n"
       "used.\n",
       nullptr},
      {"mp4dump", "the MP4 reader's view of a file",
       "usage: kavoro360 mp4dump FILE [--samples]\n"
       "Prints {\"result\", \"tracks\": [{\"id\", \"handler\", \"codec\", \"duration_ms\", ...}]}:\n"
       "every usable track with the fields of its description (video: width, height,\n"
       "frame_rate, bit_rate, max_sample_size; audio: channels, sample_rate, sample_bits,\n"
       "bit_rate, max_sample_size; text: box, display_flags). With --samples each track\n"
       "also lists \"samples\": [[size, dts_ms, pts_ms, duration_ms, key], ...] in decoding\n"
       "order. \"result\" is the reader's code (0 when the file was read).\n",
       &RunMp4Dump},
      {"remux", "copy every sample of an MP4 file into a new MP4 file",
       "usage: kavoro360 remux IN.mp4 OUT.mp4 [--force]\n"
       "Reads every sample of every usable track of IN with the MP4 reader and writes them,\n"
       "interleaved by decoding time, with the MP4 writer into OUT. Prints {\"result\",\n"
       "\"tracks\", \"samples\"}: the code, the tracks and the samples written. OUT appears\n"
       "only when the copy is complete; an existing OUT is replaced only with --force.\n",
       &RunRemux},
      {"stitch", "stitch a camera photo into an equirectangular JPEG",
       "usage: kavoro360 stitch IN.jpg OUT.jpg [--rotation 0|90|180|270] [--quality 0|1|2]\n"
       "                        [--yaw DEG] [--pitch DEG] [--roll DEG] [--no-match] [--force]\n"
       "Stitches the camera photo IN with the photo stitching engine into OUT, an\n"
       "equirectangular JPEG as wide as the photo and half as high that carries the\n"
       "panorama XMP segment; a photo without a calibration block is written unchanged.\n"
       "--rotation: how the camera was turned (0 upright, 180 upside down, 90 and 270\n"
       "tipped a quarter turn with the lenses looking down and up; default 0).\n"
       "--yaw, --pitch, --roll turn the picture on top of that: the output's front is\n"
       "where a view turned yaw degrees to the right and pitch up looks, and a positive\n"
       "roll turns the picture clockwise (it levels a horizon that leans to the left).\n"
       "The two lenses' exposure and colour are matched where they overlap unless\n"
       "--no-match is given.\n"
       "--quality: JPEG quality 90, 99 or 100 for 0, 1 or 2 (default 0). An existing OUT is\n"
       "replaced only with --force. Prints {\"result\", \"width\", \"height\", \"camera_type\",\n"
       "\"ms\"}: the engine's code, the size of the picture written, the camera type\n"
       "stitched (0 when copied) and the wall time in milliseconds.\n",
       &RunStitch},
      {"convert", "convert a camera video or photo as the Converter does",
       "usage: kavoro360 convert IN OUT [--quality low|medium|high] [--codec h264|hevc]\n"
       "                         [--rotation 0|90|180|270] [--yaw DEG] [--pitch DEG] [--roll DEG]\n"
       "                         [--no-match] [--start TIME] [--length TIME] [--force]\n"
       "A camera video (.mp4, .mov) is stitched into an equirectangular MP4 by the\n"
       "companion library's transcoder, with the argument vector the Converter builds for\n"
       "the quality (default medium), rotation (default 0) and range (TIME: seconds, with\n"
       "decimals, or HH:MM:SS[.mmm]; default the whole file), in H.264 up to 4096 pixels\n"
       "wide and HEVC above unless --codec says. --yaw, --pitch and --roll turn the\n"
       "picture as for stitch, baked into the maps; the lenses are matched from frames\n"
       "spread over the range unless --no-match is given. A video of a camera type this\n"
       "system does not stitch is only cut. A camera photo (.jpg) goes through the photo\n"
       "stitcher (quality low, medium, high: JPEG quality 90, 99, 100). Progress goes to\n"
       "standard error (a bar with the time left on a terminal, else a line every tenth);\n"
       "Ctrl-C stops the job and removes the partial output. OUT appears only when it is\n"
       "complete; an existing OUT is replaced only with --force, and IN never. Refuses a\n"
       "file that is no movie or photo, and an input that is not from a qualified camera\n"
       "(the Converter's check: result 481, or 482 for a file already stitched). Prints\n"
       "{\"result\", \"kind\", \"width\", \"height\", \"frames\", \"duration_ms\", \"spherical\",\n"
       "\"ms\"}, and {\"result\", \"kind\", \"error\"} when it fails.\n",
       &RunConvert},
      {"merge", "join stitched MP4 files as the Merger does",
       "usage: kavoro360 merge OUT IN1 [IN2 ...] [--force]\n"
       "Joins the stitched 360 MP4 files IN1, IN2, ... in that order into OUT without\n"
       "re-encoding, through a list file in a private folder and the Merger's concat\n"
       "argument vector. An input that is not a stitched 360 file is refused before\n"
       "anything is written; inputs whose coding parameters differ are refused by the\n"
       "engine. Progress goes to standard error as for convert; Ctrl-C stops. OUT appears\n"
       "only when it is complete; an existing OUT is replaced only with --force. Prints\n"
       "{\"result\", \"inputs\", \"duration_ms\", \"spherical\", \"ms\"}.\n",
       &RunMerge},
      {"reframe", "a flat video of a 360 file along a path of views",
       "usage: kavoro360 reframe IN OUT [--mode MODE] [--view T:YAW,PITCH,FOV[,ROLL] ...]\n"
       "       [--keys FILE.json] [--size WxH] [--fps N] [--codec h264|hevc] [--start TIME]\n"
       "       [--length TIME] [--flip] [--force]\n"
       "Draws every frame of a camera video, spherical MP4 or panorama photo with the\n"
       "player's renderer, off-screen, along a path of views, and encodes the result as\n"
       "H.264 or HEVC in OUT (MP4) with the source's sound for the same stretch. Each\n"
       "--view is a key view at T seconds from the start of the output (times must\n"
       "rise), looking at YAW and PITCH degrees with a field of view of FOV degrees,\n"
       "turned ROLL degrees about the line of sight (clockwise, default 0); between keys\n"
       "the view moves smoothly, easing in and out of each key, the yaw and roll the\n"
       "short way round. --keys reads\n"
       "the key views the player's Reframe window saves (JSON with \"version\": 1 and a\n"
       "list of \"keys\", each with \"time\" in seconds of the source, \"mode\", \"yaw\",\n"
       "\"pitch\", \"roll\", \"fov\", \"arrive\": \"smooth\" or \"linear\" and \"hold\"; see\n"
       "the manual page); the clip then spans the keys unless --start or --length says\n"
       "otherwise, and takes the file's size unless --size does.\n"
       "Without --view the mode's home view is held. MODE: sphere, tile, planet,\n"
       "halfball, indome, layer, 2d, or the name the player shows (\"Little planet\",\n"
       "\"Half ball\", \"Dome\", \"Flat unwrap\", ...; any case, with or without spaces);\n"
       "default the mode the player starts with for the file. --size: even sizes, default\n"
       "1920x1080. --fps: default the source's (30 for a photo). --codec: default H.264 up\n"
       "to 4096 pixels wide and HEVC above (H.264 wider than that warns that many devices\n"
       "will not play it). --start, --length: seconds\n"
       "(with decimals) or HH:MM:SS[.mmm]; a photo needs --length. Runs as fast as the\n"
       "machine allows; progress on standard error as for convert; Ctrl-C stops and\n"
       "leaves nothing. OUT appears only when it is complete; an existing OUT is replaced\n"
       "only with --force. Prints {\"result\", \"frames\", \"width\", \"height\",\n"
       "\"duration_ms\", \"audio\", \"ms\"}.\n",
       nullptr},
  };
  // Every call returns the same vector, which lives until the program ends. Its name, synopsis and
  // help pointers point at string literals, so they outlive it.
  return commands;
}

}  // namespace kv::cli
