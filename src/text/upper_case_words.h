// Windows-1251 upper case eight bytes at a time, as kUpperCase1251 gives it
// byte by byte. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <cstring>

#include "text/byte_blocks.h"
#include "text/byte_words.h"
#include "text/charset_tables.h"

namespace qg {

// The upper case of eight ASCII bytes (no high bit set) at once: the bytes
// from 'a' to 'z' lose their 0x20 bit, as in kUpperCase1251.
inline std::uint64_t upperCaseAsciiWord(std::uint64_t word) {
  const std::uint64_t atLeastA = word + kEveryByteOne * (0x80 - 'a');
  const std::uint64_t aboveZ = word + kEveryByteOne * (0x80 - 'z' - 1);
  const std::uint64_t lower = atLeastA & ~aboveZ & kEveryByteHighBit;
  return word ^ (lower >> 2);
}

// True when a byte of word lies from 0x80 to 0xBF: the only bytes whose
// upper case kUpperCase1251 gives other than by the rule of
// upperCaseAsciiAndCyrillicWord.
inline bool hasByteFrom80ToBF(std::uint64_t word) {
  return (word & ~(word << 1) & kEveryByteHighBit) != 0;
}

// The upper case of eight bytes none of which lies from 0x80 to 0xBF: the
// bytes from 'a' to 'z' and from 0xE0 (the small Cyrillic letters) lose
// their 0x20 bit, as in kUpperCase1251.
inline std::uint64_t upperCaseAsciiAndCyrillicWord(std::uint64_t word) {
  const std::uint64_t low7 = word & ~kEveryByteHighBit;
  const std::uint64_t atLeastA = low7 + kEveryByteOne * (0x80 - 'a');
  const std::uint64_t aboveZ = low7 + kEveryByteOne * (0x80 - 'z' - 1);
  const std::uint64_t smallAscii = atLeastA & ~aboveZ & ~word & kEveryByteHighBit;
  const std::uint64_t smallCyrillic = word & (word << 1) & (word << 2) & kEveryByteHighBit;
  return word ^ ((smallAscii | smallCyrillic) >> 2);
}

// The upper case of any eight bytes.
inline std::uint64_t upperCase1251Word(std::uint64_t word) {
  if (!hasHighByte(word)) return upperCaseAsciiWord(word);
  if (!hasByteFrom80ToBF(word)) return upperCaseAsciiAndCyrillicWord(word);
  char bytes[kByteWordSize];
  std::memcpy(bytes, &word, kByteWordSize);
  for (char& c : bytes) c = static_cast<char>(kUpperCase1251[static_cast<std::uint8_t>(c)]);
  std::memcpy(&word, bytes, kByteWordSize);
  return word;
}

// True when no byte of block lies from 0x80 to 0xBF, so that
// upperCaseBlock gives its upper case.
inline bool upperCasedByRule(ByteBlock block) {
  return !anyByte(bytesFrom(block, 0x80) & bytesBelow(block, 0xC0));
}

// The upper case of sixteen bytes for which upperCasedByRule holds: the
// bytes from 'a' to 'z' and from 0xE0 (the small Cyrillic letters) lose
// their 0x20 bit, as in kUpperCase1251.
inline ByteBlock upperCaseBlock(ByteBlock block) {
  const ByteBlockMask small =
      (bytesFrom(block, 'a') & bytesBelow(block, 'z' + 1)) | bytesFrom(block, 0xE0);
  return block ^ (small & blockOf(0x20));
}

}  // namespace qg
