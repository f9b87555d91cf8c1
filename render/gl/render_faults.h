#pragma once
// Faults of the graphics driver that tests (and users checking a report) can bring
// about on purpose: no OpenGL context, or no memory for the picture's texture.
// KAVORO360_FAULT=gl-context or gl-texture in the environment sets one at start;
// tests may set one directly.
namespace kv {

enum class RenderFault { kNone, kNoContext, kNoTextureMemory };

// The fault in effect (read from the environment on first use).
RenderFault InjectedRenderFault();
void InjectRenderFault(RenderFault fault);

}  // namespace kv
