#pragma once
// The allocator of a process whose threads share large, short-lived answers.

namespace base {

// Set once at the start of main, before any thread: every thread shares a few malloc arenas
// instead of keeping one each (a worker that once built a large answer would keep its memory),
// and blocks of a megabyte or more (a large answer's text) are mapped and unmapped on their own,
// so they go back to the system when freed instead of staying in an arena.
void share_allocator();

}  // namespace base
