/*
 * Holds one render fault for the whole process. It is read from the environment when Fault is
 * first called, and InjectRenderFault overwrites it atomically, so any thread may read or set it.
 */
#include "render/gl/render_faults.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace kv {
namespace {

RenderFault FromEnvironment() {
  const char* text = std::getenv("KAVORO360_FAULT");
  if (!text) return RenderFault::kNone;
  // Any other value is ignored rather than rejected.
  if (std::strcmp(text, "gl-context") == 0) return RenderFault::kNoContext;
  if (std::strcmp(text, "gl-texture") == 0) return RenderFault::kNoTextureMemory;
  return RenderFault::kNone;
}

std::atomic<RenderFault>& Fault() {
  static std::atomic<RenderFault> fault{FromEnvironment()};
  return fault;
}

}  // namespace

RenderFault InjectedRenderFault() { return Fault().load(); }
void InjectRenderFault(RenderFault fault) { Fault().store(fault); }

}  // namespace kv
