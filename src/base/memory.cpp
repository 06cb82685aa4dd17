#include "base/memory.hpp"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>

namespace base {

void share_allocator() {
  mallopt(M_ARENA_MAX, 2);
  // A fixed threshold also keeps glibc from raising it after each large block is freed, which
  // would move the next large answer into an arena.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

void advise_large_pages(void* block, std::size_t size) {
  constexpr std::uintptr_t kLargePage = 2u << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (start + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t end = (start + size) & ~(kLargePage - 1);
  if (end <= first) return;
  (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

}  // namespace base
