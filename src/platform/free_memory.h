// How memory is taken from and goes back to the system. By default the
// allocator raises the size from which a block gets pages of its own to the
// largest block freed so far, and keeps up to twice that free at the top of
// every thread's heap: after a long address list (several MiB) is read again,
// the old copy stays resident for the rest of the run, one more copy per
// change. A large block about to be written whole can take its pages at once.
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

// Has the system give a fresh large block, which is about to be written
// whole, its pages in one request rather than one page fault at a time as
// the writes first touch them (an 8 MiB list: 2,000 faults). Only the whole
// pages inside the block; nothing for blocks below kOwnPagesBlockBytes, and
// nothing where the system has no such request (Linux before 5.14). True
// when the system took the request.
bool preparePagesForWriting(void* data, std::size_t bytes);

// Gives buffer (a std::string or std::vector) room for size elements that
// are about to be written, the pages of a large new block at once.
template <class Buffer>
void reserveForWriting(Buffer& buffer, std::size_t size) {
  if (buffer.capacity() >= size) return;
  buffer.reserve(size);
  preparePagesForWriting(buffer.data(), size * sizeof(*buffer.data()));
}

}  // namespace qg::platform
