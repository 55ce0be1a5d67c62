#include "text/quoted_printable.h"

#include <algorithm>

#include "text/byte_blocks.h"
#include "text/hex_digits.h"

namespace qg {

std::size_t decodeQuotedPrintable(std::span<char> text) {
  const std::size_t size = text.size();
  std::size_t j = 0;
  std::size_t i = 0;
  // The decoded text moves to j; the places from j on become blanks at the
  // end, in one fill, since nothing behind i is read again.
  while (i < size) {
    // The bytes before the next "=" of a sixteen-byte step at once. The move
    // merges with the bytes at j, so those behind the run stay as they are.
    if (size - i >= kByteBlockSize) {
      const ByteBlock block = loadByteBlock(text.data() + i);
      const std::uint32_t escapes = maskBits(bytesEqual(block, '='));
      const std::size_t run = escapes == 0 ? kByteBlockSize : firstBitPlace(escapes);
      if (run > 0) {
        if (j < i) {
          storeFirstBytes(text.data() + j, block, run);
        }
        j += run;
        i += run;
        continue;
      }
    }
    if (text[i] == '=' && i + 1 < size && text[i + 1] == '\n') {
      i += 2;
      continue;
    }
    if (text[i] == '=' && i + 2 < size) {
      const int high = hexDigitValue(text[i + 1]);
      const int low = hexDigitValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        const int value = high * 16 + low;
        text[j++] = value == 0 ? ' ' : static_cast<char>(value);
        i += 3;
        continue;
      }
    }
    text[j++] = text[i++];
  }
  std::fill(text.begin() + static_cast<std::ptrdiff_t>(j), text.end(), ' ');
  return j;
}

}  // namespace qg
