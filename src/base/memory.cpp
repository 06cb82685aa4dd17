#include "base/memory.hpp"

#include <malloc.h>

namespace base {

void share_allocator() {
  mallopt(M_ARENA_MAX, 2);
  // A fixed threshold also keeps glibc from raising it after each large block is freed, which
  // would move the next large answer into an arena.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

}  // namespace base
