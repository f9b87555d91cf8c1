/*
 * Prints, as one JSON object, the tool's version, the media engine's version (null when it reports
 * none), whether MediaInfo and the companion are present, and the OpenGL major version; it takes
 * no arguments.
 */
#include "playback/engine/media_engine.h"
#include "tools/cli_core/cli.h"

namespace kv::cli {

int RunEnv(const Args& args) {
  if (!args.empty()) return Fail("env takes no arguments");
  CMediaEngine engine;
  Json out;
  out["version"] = KV_VERSION;
  std::string libvlc = engine.EngineVersion();
  out["libvlc"] = libvlc.empty() ? Json(nullptr) : Json(libvlc);
  out["mediainfo"] = engine.HasMediaInfo();
  out["companion"] = engine.HasCompanion();
  out["gl_major"] = engine.GLMajorVersion();
  return PrintResult(out);
}

}  // namespace kv::cli
