#pragma once
// The media engine starts and ends decoder threads with every file, and each thread
// that allocates gets a malloc arena of its own; freed picture buffers stay behind in
// those arenas, so a player that opens file after file grows by hundreds of MB (seen:
// 0.8 GB after 10 files, 1.6 GB after 40). A few shared arenas keep it flat.
namespace kv {

// Caps the process's malloc arenas (call first thing in main, before any thread).
void LimitMallocArenas();

}  // namespace kv
