#include "platform/free_memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace qg::platform {

void returnLargeBlocksWhenFreed() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOwnPagesBlockBytes));
#endif
}

bool preparePagesForWriting(void* data, std::size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
  if (data == nullptr || bytes < kOwnPagesBlockBytes) return false;
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pageSize <= 0) return false;
  const auto page = static_cast<std::uintptr_t>(pageSize);
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + page - 1) / page * page;
  const std::uintptr_t end = (start + bytes) / page * page;
  // A failure (an old kernel, no memory for all pages now) leaves the pages
  // to come one fault at a time, as without the request.
  return end > first &&
         ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) == 0;
#else
  (void)data;
  (void)bytes;
  return false;
#endif
}

}  // namespace qg::platform
