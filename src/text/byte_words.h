// Eight bytes of text as one 64-bit word, for the scans over whole message
// texts: a word whose bytes need no change is tested and moved at once
// instead of byte by byte. Plain integer arithmetic, the same on every
// processor; loads and stores go through memcpy, so any alignment is fine.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qg {

inline constexpr std::size_t kByteWordSize = 8;
inline constexpr std::uint64_t kEveryByteOne = 0x0101010101010101u;
inline constexpr std::uint64_t kEveryByteHighBit = 0x8080808080808080u;

inline std::uint64_t loadByteWord(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

inline void storeByteWord(char* at, std::uint64_t word) {
  std::memcpy(at, &word, sizeof word);
}

// True when any byte of word is below limit (limit at most 0x80). Exact: a
// borrow can only run on from a byte that is itself below the limit.
inline bool hasByteBelow(std::uint64_t word, std::uint8_t limit) {
  return ((word - kEveryByteOne * limit) & ~word & kEveryByteHighBit) != 0;
}

// True when any byte of word has its high bit set (not ASCII).
inline bool hasHighByte(std::uint64_t word) {
  return (word & kEveryByteHighBit) != 0;
}

// True when any byte of word equals value.
inline bool hasByte(std::uint64_t word, std::uint8_t value) {
  return hasByteBelow(word ^ (kEveryByteOne * value), 1);
}

// True when every byte of word is below limit (limit from 1 to 0x80).
inline bool allBytesBelow(std::uint64_t word, std::uint8_t limit) {
  return (((word + kEveryByteOne * (0x80u - limit)) | word) & kEveryByteHighBit) == 0;
}

// The high bit of exactly those bytes of word that equal value, 0 elsewhere.
inline std::uint64_t bytesEqualMask(std::uint64_t word, std::uint8_t value) {
  const std::uint64_t x = word ^ (kEveryByteOne * value);
  const std::uint64_t low7 = ~kEveryByteHighBit;
  return ~(((x & low7) + low7) | x) & kEveryByteHighBit;
}

// The high bit of exactly those bytes of word that are below limit (limit
// from 1 to 0x80), 0 elsewhere.
inline std::uint64_t bytesBelowMask(std::uint64_t word, std::uint8_t limit) {
  const std::uint64_t low7 = ~kEveryByteHighBit;
  return ~(((word & low7) + kEveryByteOne * (0x80u - limit)) | word) & kEveryByteHighBit;
}

// Every bit of the bytes whose high bit mask marks.
inline std::uint64_t markedBytes(std::uint64_t mask) {
  return (mask >> 7) * 0xFF;
}

// The mark of the byte at position (0-7) in memory.
inline std::uint64_t markOfByte(std::size_t position) {
  if constexpr (std::endian::native == std::endian::little) {
    return std::uint64_t{0x80} << (8 * position);
  } else {
    return std::uint64_t{0x80} << (8 * (kByteWordSize - 1 - position));
  }
}

// Every bit of the bytes at positions 0 to count - 1 in memory (count 0-8).
inline std::uint64_t firstBytesMask(std::size_t count) {
  if (count >= kByteWordSize) return ~std::uint64_t{0};
  if (count == 0) return 0;
  if constexpr (std::endian::native == std::endian::little) {
    return (std::uint64_t{1} << (8 * count)) - 1;
  } else {
    return ~std::uint64_t{0} << (8 * (kByteWordSize - count));
  }
}

// Each mark moved to the byte that follows its byte in memory.
inline std::uint64_t marksOnNextByte(std::uint64_t mask) {
  if constexpr (std::endian::native == std::endian::little) {
    return mask << 8;
  } else {
    return mask >> 8;
  }
}

// Each byte of word moved to the place of the byte before it in memory; the
// last place gets a zero byte.
inline std::uint64_t shiftedToEarlierByte(std::uint64_t word) {
  if constexpr (std::endian::native == std::endian::little) {
    return word >> 8;
  } else {
    return word << 8;
  }
}

// The position in memory (0-7) of the first byte marked in mask (not 0).
inline std::size_t firstMarkedByte(std::uint64_t mask) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<std::size_t>(std::countr_zero(mask)) / 8;
  } else {
    return static_cast<std::size_t>(std::countl_zero(mask)) / 8;
  }
}

// mask without the mark of its first byte in memory.
inline std::uint64_t withoutFirstMarkedByte(std::uint64_t mask) {
  if constexpr (std::endian::native == std::endian::little) {
    return mask & (mask - 1);
  } else {
    return mask & ~(std::uint64_t{1} << (63 - std::countl_zero(mask)));
  }
}

}  // namespace qg
