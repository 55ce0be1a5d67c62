// How freed memory goes back to the system. By default the allocator raises
// the size from which a block gets pages of its own to the largest block freed
// so far, and keeps up to twice that free at the top of every thread's heap:
// after a long address list (several MiB) is read again, the old copy stays
// resident for the rest of the run, one more copy per change.
#pragma once

#include <cstddef>

namespace qg::platform {

// From this size on a block always has pages of its own, returned to the
// system when it is freed.
inline constexpr std::size_t kOwnPagesBlockBytes = std::size_t{1} << 20;

// Fixes the allocator at kOwnPagesBlockBytes (which also keeps its default,
// small trim threshold). Called once at the start of a program that runs the
// engine, before any thread; a no-op where the allocator has no such setting.
void returnLargeBlocksWhenFreed();

}  // namespace qg::platform
