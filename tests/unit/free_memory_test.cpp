#include "platform/free_memory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <vector>

namespace qg::platform {
namespace {

long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// A large block prepared for writing takes its pages in one request: writing
// it whole then costs a few page faults, not one per page. A small buffer is
// left alone.
TEST(FreeMemory, APreparedLargeBlockIsWrittenWithoutAFaultPerPage) {
  constexpr std::size_t kBytes = 8u << 20;
  std::vector<unsigned char> block;
  block.reserve(kBytes);
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer's shadow memory takes pages of its own at every write";
#endif
  if (!preparePagesForWriting(block.data(), kBytes)) GTEST_SKIP() << "no such request here";
  const long before = minorFaults();
  block.resize(kBytes);
  std::fill(block.begin(), block.end(), 0x5A);
  // Half the pages leaves room for a sanitizer's own shadow pages.
  EXPECT_LT(minorFaults() - before, static_cast<long>(kBytes / 4096 / 2));
  EXPECT_EQ(block[kBytes - 1], 0x5A);

  std::vector<unsigned char> small;
  small.reserve(4096);
  EXPECT_FALSE(preparePagesForWriting(small.data(), 4096));
}

}  // namespace
}  // namespace qg::platform
