#pragma once
// The allocator of a process whose threads share large, short-lived answers.

#include <cstddef>

namespace base {

// Set once at the start of main, before any thread: every thread shares a few malloc arenas
// instead of keeping one each (a worker that once built a large answer would keep its memory),
// and blocks of a megabyte or more (a large answer's text) are mapped and unmapped on their own,
// so they go back to the system when freed instead of staying in an arena.
void share_allocator();

// Asks that a block about to be written for the first time be backed by large pages where the
// system offers them on request: a large answer's fresh mapping is then filled in a few hundred
// faults rather than one for every 4 KiB page. Only what is whole 2 MiB pages inside the block is
// advised; a small block, or a system without them, is left as it is.
void advise_large_pages(void* block, std::size_t size);

}  // namespace base
