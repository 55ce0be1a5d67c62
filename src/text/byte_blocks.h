// Sixteen bytes of text as one vector, for the scans over whole message
// texts: a block whose bytes need no change is tested and moved in a few
// instructions, twice the reach of an eight-byte word. The compiler's own
// vector type: SSE2 on x86-64, NEON on ARM, plain integer code elsewhere.
// Loads and stores go through memcpy, so any alignment is fine. A scan takes
// a block step where it can and falls back to its word or byte steps for
// the blocks that need more.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qg {

inline constexpr std::size_t kByteBlockSize = 16;

// Byte k of a block is byte k in memory, whatever the processor's byte order.
typedef std::uint8_t ByteBlock __attribute__((vector_size(kByteBlockSize)));

// What a test of every byte gives: 0xFF where it holds, 0 elsewhere.
using ByteBlockMask = ByteBlock;

inline ByteBlock loadByteBlock(const char* at) {
  ByteBlock block;
  std::memcpy(&block, at, sizeof block);
  return block;
}

inline void storeByteBlock(char* at, ByteBlock block) {
  std::memcpy(at, &block, sizeof block);
}

inline ByteBlock blockOf(std::uint8_t value) {
  return ByteBlock{} + value;
}

inline ByteBlockMask bytesEqual(ByteBlock block, std::uint8_t value) {
  return std::bit_cast<ByteBlockMask>(block == value);
}

inline ByteBlockMask bytesBelow(ByteBlock block, std::uint8_t limit) {
  return std::bit_cast<ByteBlockMask>(block < limit);
}

inline ByteBlockMask bytesFrom(ByteBlock block, std::uint8_t limit) {
  return std::bit_cast<ByteBlockMask>(block >= limit);
}

// The bytes of whenTrue where mask holds, of whenFalse elsewhere.
inline ByteBlock choose(ByteBlockMask mask, ByteBlock whenTrue, ByteBlock whenFalse) {
  return (mask & whenTrue) | (~mask & whenFalse);
}

// maskBits in plain code, for processors without a movemask instruction.
inline std::uint32_t maskBitsByByte(ByteBlockMask mask) {
  std::uint32_t bits = 0;
  for (std::size_t k = 0; k < kByteBlockSize; ++k)
    bits |= static_cast<std::uint32_t>(mask[k] >> 7) << k;
  return bits;
}

// Bit k set where mask holds at byte k.
inline std::uint32_t maskBits(ByteBlockMask mask) {
#if defined(__SSE2__)
  return static_cast<std::uint32_t>(_mm_movemask_epi8(std::bit_cast<__m128i>(mask)));
#else
  return maskBitsByByte(mask);
#endif
}

// The bytes at positions 0 to count - 1 (count 0-16).
inline ByteBlockMask firstBytesOfBlock(std::size_t count) {
  constexpr ByteBlock kPositions = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  return bytesBelow(kPositions, static_cast<std::uint8_t>(count));
}

// Each byte of block moved to the place of the byte before it; the last
// place gets a zero byte (one shift of the whole register).
inline ByteBlock shiftedToEarlierPlace(ByteBlock block) {
  return __builtin_shufflevector(block, ByteBlock{}, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                                 15, 16);
}

// Stores the first count bytes of block at at (count 0-16) and leaves the
// bytes behind them there as they are: a scan that moves text down writes a
// run without touching what it has not read yet.
inline void storeFirstBytes(char* at, ByteBlock block, std::size_t count) {
  storeByteBlock(at, choose(firstBytesOfBlock(count), block, loadByteBlock(at)));
}

inline constexpr std::uint32_t kEveryBlockBit = (1u << kByteBlockSize) - 1;

inline bool anyByte(ByteBlockMask mask) {
  return maskBits(mask) != 0;
}

// The position of the first byte whose bit is set in bits (not 0).
inline std::size_t firstBitPlace(std::uint32_t bits) {
  return static_cast<std::size_t>(std::countr_zero(bits));
}

// The position of the first byte equal to value in text from from on, or
// std::string_view::npos. For the short searches in a message header (the
// end of a line, the line that starts so), where a call of memchr costs more
// than the few blocks it looks at.
inline std::size_t findByteInBlocks(std::string_view text, char value, std::size_t from) {
  std::size_t at = from;
  for (; at < text.size() && text.size() - at >= kByteBlockSize; at += kByteBlockSize) {
    const std::uint32_t bits =
        maskBits(bytesEqual(loadByteBlock(text.data() + at), static_cast<std::uint8_t>(value)));
    if (bits != 0) return at + firstBitPlace(bits);
  }
  for (; at < text.size(); ++at) {
    if (text[at] == value) return at;
  }
  return std::string_view::npos;
}

}  // namespace qg
