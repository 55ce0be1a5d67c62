#include "text/white_space.h"

#include <algorithm>
#include <cstdint>

#include "text/byte_words.h"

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
    // Most of a line has no control byte but its LF: eight such bytes move
    // at once.
    const std::uint64_t word = loadByteWord(bytes + read);
    if ((bytesBelowMask(word, 0x20) & ~bytesEqualMask(word, '\n')) == 0) {
      storeByteWord(bytes + write, word);
      read += kByteWordSize;
      write += kByteWordSize;
      continue;
    }
    // The step with the CR, without a branch per byte: each byte is written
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

std::size_t squeezeSpacesInSpan(std::span<char> text) {
  char* const bytes = text.data();
  const std::size_t size = text.size();
  std::size_t read = 0;
  std::size_t write = 0;
  bool pendingSpace = false;
  while (read < size) {
    // Eight bytes without a blank among them go on whole, behind the one
    // space a run of blanks before them leaves.
    if (size - read >= kByteWordSize) {
      const std::uint64_t word = loadByteWord(bytes + read);
      if (allBytesBelow(word, 0x21)) {
        // Eight blanks (blanked markup and attachments make long runs).
        pendingSpace = write != 0;
        read += kByteWordSize;
        continue;
      }
      if (!hasByteBelow(word, 0x21)) {
        if (pendingSpace) bytes[write++] = ' ';
        pendingSpace = false;
        storeByteWord(bytes + write, word);
        read += kByteWordSize;
        write += kByteWordSize;
        continue;
      }
      // Words of a text: single spaces between other bytes, behind a byte
      // that was written and before a last byte that is no blank, stay as
      // they are.
      const std::uint64_t blanks = bytesBelowMask(word, 0x21);
      if (!pendingSpace && write != 0 && blanks == bytesEqualMask(word, ' ') &&
          (blanks & marksOnNextByte(blanks)) == 0 &&
          (blanks & markOfByte(kByteWordSize - 1)) == 0) {
        storeByteWord(bytes + write, word);
        read += kByteWordSize;
        write += kByteWordSize;
        continue;
      }
    }
    const std::size_t stop = std::min(size, read + kByteWordSize);
    for (; read < stop; ++read) {
      const char c = bytes[read];
      if (isBlank(c)) {
        pendingSpace = write != 0;  // leading blanks are dropped
        continue;
      }
      if (pendingSpace) bytes[write++] = ' ';
      pendingSpace = false;
      bytes[write++] = c;
    }
  }
  return write;
}

}  // namespace qg
