/*
 * Checks the block byte primitives against byte-at-a-time answers on random blocks, and
 * findByteInBlocks against string_view::find. Each of 2000 rounds fills a block from a short pick
 * list, then compares the equality, below and at-or-above masks, the plain-code movemask, the
 * prefix masks, the one-place shift and partial stores.
 */
#include "text/byte_blocks.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

namespace qg {
namespace {

// Random blocks with the tested bytes at every place: the block primitives
// against byte-by-byte answers, the plain-code movemask (the one processors
// without SSE2 use) against the one in use here.
TEST(ByteBlocks, PrimitivesGiveTheByteByByteAnswers) {
  std::mt19937 random(16);
  // The picks sit on both sides of the thresholds tested below, such as 0x20/0x21, 0x7F/0x80 and
  // 0xBF/0xC0, and include a zero byte.
  const char pick[] = {'\n', '\r', ' ', '<', '=', 'a', 'z', '\x7F', '\x80', '\xBF', '\xE0', '\0'};
  for (int round = 0; round < 2000; ++round) {
    char bytes[kByteBlockSize];
    for (char& c : bytes) c = pick[random() % std::size(pick)];
    const ByteBlock block = loadByteBlock(bytes);
    const auto byByte = [&bytes](auto holds) {
      std::uint32_t bits = 0;
      for (std::size_t k = 0; k < kByteBlockSize; ++k)
        bits |= (holds(static_cast<std::uint8_t>(bytes[k])) ? 1u : 0u) << k;
      return bits;
    };
    EXPECT_EQ(maskBits(bytesEqual(block, '\n')), byByte([](std::uint8_t c) { return c == '\n'; }));
    EXPECT_EQ(maskBits(bytesBelow(block, 0x21)), byByte([](std::uint8_t c) { return c < 0x21; }));
    EXPECT_EQ(maskBits(bytesFrom(block, 0x80)), byByte([](std::uint8_t c) { return c >= 0x80; }));
    const ByteBlockMask mixed = bytesBelow(block, 0x20) | bytesFrom(block, 0xC0);
    EXPECT_EQ(maskBitsByByte(mixed), maskBits(mixed));

    const std::size_t count = static_cast<std::size_t>(random() % (kByteBlockSize + 1));
    // count runs from 0 to kByteBlockSize, and the mask has its low count bits set; for example,
    // count 3 gives 0b111.
    EXPECT_EQ(maskBits(firstBytesOfBlock(count)), (1u << count) - 1);
    char shifted[kByteBlockSize];
    // After the shift, byte k holds what was byte k+1; the last byte is not compared.
    storeByteBlock(shifted, shiftedToEarlierPlace(block));
    EXPECT_EQ(std::string_view(shifted, kByteBlockSize - 1),
              std::string_view(bytes + 1, kByteBlockSize - 1));

    char target[2 * kByteBlockSize];
    // The '#' fill shows that storeFirstBytes writes exactly count bytes and nothing after them.
    std::fill(std::begin(target), std::end(target), '#');
    storeFirstBytes(target, block, count);
    EXPECT_EQ(std::string_view(target, count), std::string_view(bytes, count));
    EXPECT_EQ(std::string(target + count, std::end(target)),
              std::string(2 * kByteBlockSize - count, '#'));
  }
}

TEST(ByteBlocks, FindByteInBlocksFindsWhatFindFinds) {
  const std::string text = std::string(40, 'x') + "\n" + std::string(7, 'y') + "\n" + "zz";
  // Every start is tried up to one past the end, where both must give npos.
  for (std::size_t from = 0; from <= text.size() + 1; ++from) {
    EXPECT_EQ(findByteInBlocks(text, '\n', from), std::string_view(text).find('\n', from)) << from;
  }
  EXPECT_EQ(findByteInBlocks("", '\n', 0), std::string_view::npos);
}

}  // namespace
}  // namespace qg
