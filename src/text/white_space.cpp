#include "text/white_space.h"

#include <algorithm>
#include <cstdint>

#include "text/byte_blocks.h"
#include "text/byte_words.h"
#include "text/charset_tables.h"
#include "text/upper_case_words.h"

namespace qg {
namespace {

bool isBlank(char c) {
  return static_cast<std::uint8_t>(c) <= 0x20;
}

}  // namespace

std::size_t dropCarriageReturns(std::string& text) {
  char* const bytes = text.data();
  const std::size_t size = text.size();
  std::size_t read = 0;
  std::size_t write = 0;
  while (size - read >= kByteWordSize) {
    // Most of a line has no control byte but its LF: sixteen such bytes
    // move at once, or else eight.
    if (size - read >= kByteBlockSize) {
      const ByteBlock block = loadByteBlock(bytes + read);
      const std::uint32_t controls = maskBits(bytesBelow(block, 0x20) & ~bytesEqual(block, '\n'));
      if (controls == 0) {
        storeByteBlock(bytes + write, block);
        read += kByteBlockSize;
        write += kByteBlockSize;
        continue;
      }
      // A line end in the sixteen: one CR and no other control byte but
      // LFs. The bytes behind the CR move one place down.
      if ((controls & (controls - 1)) == 0 && bytes[read + firstBitPlace(controls)] == '\r') {
        const ByteBlockMask before = firstBytesOfBlock(firstBitPlace(controls));
        storeByteBlock(bytes + write, choose(before, block, shiftedToEarlierPlace(block)));
        read += kByteBlockSize;
        write += kByteBlockSize - 1;
        continue;
      }
    }
    const std::uint64_t word = loadByteWord(bytes + read);
    const std::uint64_t controls =
        hasByteBelow(word, 0x20) ? bytesBelowMask(word, 0x20) & ~bytesEqualMask(word, '\n') : 0;
    if (controls == 0) {
      storeByteWord(bytes + write, word);
      read += kByteWordSize;
      write += kByteWordSize;
      continue;
    }
    // A line end in the eight: one CR and no other control byte but LFs.
    // The bytes behind the CR move one place down.
    const std::uint64_t carriageReturns = bytesEqualMask(word, '\r');
    if (controls == carriageReturns && (carriageReturns & (carriageReturns - 1)) == 0) {
      const std::uint64_t before = firstBytesMask(firstMarkedByte(carriageReturns));
      storeByteWord(bytes + write, (word & before) | (shiftedToEarlierByte(word) & ~before));
      read += kByteWordSize;
      write += kByteWordSize - 1;
      continue;
    }
    // The other steps, without a branch per byte: each byte is written
    // and the write position passes it unless it is a CR. A CR's byte is
    // written over by the next one or cut off by the resize; either way it
    // lands where the bytes were already read.
    for (const std::size_t end = read + kByteWordSize; read < end; ++read) {
      const char c = bytes[read];
      bytes[write] = (static_cast<std::uint8_t>(c) < 0x20 && c != '\n') ? ' ' : c;
      write += c != '\r' ? 1 : 0;
    }
  }
  for (; read < size; ++read) {
    const char c = bytes[read];
    if (c == '\r') continue;
    bytes[write++] = (static_cast<std::uint8_t>(c) < 0x20 && c != '\n') ? ' ' : c;
  }
  text.resize(write);
  return write;
}

std::size_t squeezeSpaces(std::string& text) {
  text.resize(squeezeSpacesInSpan(text));
  return text.size();
}

namespace {

// The block step of squeezeWords over the sixteen bytes at read, when it
// can take them: all blanks (they leave at most one space), or text whose
// bytes, with upperCase, lie outside 0x80 to 0xBF (whose upper case only
// the table knows). Text in which no blank follows another goes on whole;
// otherwise the bytes before the first blank that follows a blank go on,
// and the run of blanks that blank belongs to is passed over. Returns
// false, having changed nothing, for the blocks the word steps must take.
template <bool upperCase>
bool squeezeBlock(char* bytes, std::size_t& read, std::size_t& write, bool& afterBlank) {
  const ByteBlock block = loadByteBlock(bytes + read);
  const ByteBlockMask blankBytes = bytesBelow(block, 0x21);
  const std::uint32_t blanks = maskBits(blankBytes);
  if (blanks == kEveryBlockBit) {
    if (!afterBlank) bytes[write++] = ' ';
    afterBlank = true;
    read += kByteBlockSize;
    return true;
  }
  ByteBlock spaced = choose(blankBytes, blockOf(' '), block);
  if constexpr (upperCase) {
    if (!upperCasedByRule(spaced)) return false;
    spaced = upperCaseBlock(spaced);
  }
  const std::uint32_t dropped = blanks & ((blanks << 1) | (afterBlank ? 1u : 0u));
  if (dropped == 0) {
    storeByteBlock(bytes + write, spaced);
    read += kByteBlockSize;
    write += kByteBlockSize;
    afterBlank = (blanks >> (kByteBlockSize - 1)) != 0;
    return true;
  }
  // The bytes before the first dropped blank end with the blank its run
  // leaves (or with nothing); the store merges with the bytes at write, so
  // none behind them, which may not have been read yet, changes.
  const std::size_t taken = firstBitPlace(dropped);
  if (taken > 0) {
    storeFirstBytes(bytes + write, spaced, taken);
    write += taken;
  }
  const std::uint32_t textAfter = ~blanks & kEveryBlockBit & ~((1u << taken) - 1);
  read += textAfter == 0 ? kByteBlockSize : firstBitPlace(textAfter);
  afterBlank = true;
  return true;
}

// The squeeze of squeezeSpacesInSpan; with upperCase, every byte written is
// upper-cased as upperCase1251 does.
template <bool upperCase>
std::size_t squeezeWords(std::span<char> text) {
  char* const bytes = text.data();
  const std::size_t size = text.size();
  std::size_t read = 0;
  std::size_t write = 0;
  // Each run of blanks leaves one space where it starts, unless nothing was
  // written before it; a space left by a run at the end is cut at the end.
  // afterBlank: what was written last is such a space, or nothing was.
  bool afterBlank = true;
  const auto upperCased = [](char c) {
    return upperCase ? static_cast<char>(kUpperCase1251[static_cast<std::uint8_t>(c)]) : c;
  };
  while (size - read >= kByteWordSize) {
    if (size - read >= kByteBlockSize && squeezeBlock<upperCase>(bytes, read, write, afterBlank))
      continue;
    const std::uint64_t word = loadByteWord(bytes + read);
    if (allBytesBelow(word, 0x21)) {
      // Eight blanks (blanked markup and attachments make long runs).
      if (!afterBlank) bytes[write++] = ' ';
      afterBlank = true;
      read += kByteWordSize;
      continue;
    }
    // Words of a text: when no blank of the eight follows another blank,
    // none is dropped, and the eight go on whole with their blanks made
    // spaces.
    const std::uint64_t blanks = bytesBelowMask(word, 0x21);
    const std::uint64_t behindBlank = marksOnNextByte(blanks) | (afterBlank ? markOfByte(0) : 0);
    if ((blanks & behindBlank) == 0) {
      const std::uint64_t blankBytes = markedBytes(blanks);
      const std::uint64_t spaced = (word & ~blankBytes) | (kEveryByteOne * ' ' & blankBytes);
      storeByteWord(bytes + write, upperCase ? upperCase1251Word(spaced) : spaced);
      read += kByteWordSize;
      write += kByteWordSize;
      afterBlank = (blanks & markOfByte(kByteWordSize - 1)) != 0;
      continue;
    }
    for (const std::size_t end = read + kByteWordSize; read < end; ++read) {
      const bool blank = isBlank(bytes[read]);
      bytes[write] = blank ? ' ' : upperCased(bytes[read]);
      write += blank && afterBlank ? 0 : 1;
      afterBlank = blank;
    }
  }
  for (; read < size; ++read) {
    const bool blank = isBlank(bytes[read]);
    bytes[write] = blank ? ' ' : upperCased(bytes[read]);
    write += blank && afterBlank ? 0 : 1;
    afterBlank = blank;
  }
  if (write > 0 && afterBlank) --write;
  return write;
}

}  // namespace

std::size_t squeezeSpacesInSpan(std::span<char> text) {
  return squeezeWords<false>(text);
}

std::size_t squeezeAndUpperCase1251(std::span<char> text) {
  return squeezeWords<true>(text);
}

}  // namespace qg
