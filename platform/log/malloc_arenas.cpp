#include "platform/log/malloc_arenas.h"

#include <malloc.h>

namespace kv {

void LimitMallocArenas() {
  // Two arenas: the window thread's and one for the engine's threads to share.
  mallopt(M_ARENA_MAX, 2);
}

}  // namespace kv
