#include "platform/free_memory.h"

#include <malloc.h>

namespace qg::platform {

void returnLargeBlocksWhenFreed() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOwnPagesBlockBytes));
#endif
}

}  // namespace qg::platform
