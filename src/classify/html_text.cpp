#include "classify/html_text.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "text/byte_blocks.h"
#include "text/byte_words.h"
#include "text/charsets.h"
#include "text/hex_digits.h"

namespace qg {
namespace {

// Numeric entities are read at most up to this character number; larger ones
// (and longer digit runs) give a space, never an overflow.
constexpr std::uint32_t kLargestCharacter = 0x10FFFF;
// A named entity's ";" is looked for this many bytes behind the "&".
constexpr std::size_t kNamedEntityReach = 7;

bool startsWith(std::span<const char> text, std::size_t at, std::string_view word) {
  return at <= text.size() && text.size() - at >= word.size() &&
         std::string_view(text.data() + at, word.size()) == word;
}

bool startsWithAnyCase(std::span<const char> text, std::size_t at, std::string_view word) {
  if (at > text.size() || text.size() - at < word.size()) return false;
  return startsWithWord(std::string_view(text.data() + at, word.size()), word);
}

void blank(std::span<char> text, std::size_t from, std::size_t to) {
  for (std::size_t k = from; k < to; ++k) text[k] = ' ';
}

// Handles a "&" at text[i] outside tags; writes at j. Returns the position to
// go on from; j is advanced past what was written.
std::size_t takeEntity(std::span<char> text, std::size_t i, std::size_t& j) {
  const std::size_t size = text.size();
  text[i] = ' ';
  std::size_t k = i + 1;
  if (k < size && text[k] == '#') {
    text[k++] = ' ';
    bool hex = false;
    if (k < size && (text[k] == 'x' || text[k] == 'X')) {
      text[k++] = ' ';
      hex = true;
    }
    const std::size_t digitsStart = k;
    std::uint32_t number = 0;
    bool tooLarge = false;
    while (k < size) {
      const int digit =
          hex ? hexDigitValue(text[k]) : (text[k] >= '0' && text[k] <= '9' ? text[k] - '0' : -1);
      if (digit < 0) break;
      if (!tooLarge) {
        number = number * (hex ? 16u : 10u) + static_cast<std::uint32_t>(digit);
        tooLarge = number > kLargestCharacter;
      }
      ++k;
    }
    if (k == digitsStart || k >= size || text[k] != ';') return digitsStart;
    std::uint8_t byte = tooLarge ? ' ' : unicodeTo1251(number);
    if (byte == 0) byte = ' ';
    blank(text, i, k + 1);
    text[j++] = kConvertedMarker;
    text[j++] = static_cast<char>(byte);
    return k + 1;
  }
  char replacement = ' ';
  if (startsWith(text, k, "lt;")) {
    replacement = '<';
  } else if (startsWith(text, k, "gt;")) {
    replacement = '>';
  } else if (startsWith(text, k, "amp;")) {
    replacement = '&';
  } else if (startsWith(text, k, "quot;")) {
    replacement = '"';
  }
  text[j++] = replacement;
  for (std::size_t s = k; s < size && s <= i + kNamedEntityReach; ++s) {
    if (text[s] == ';') {
      blank(text, k, s + 1);
      return s + 1;
    }
  }
  return k;
}

}  // namespace

std::size_t stripHtml(std::span<char> text) {
  const std::size_t size = text.size();
  std::size_t tagDepth = 0;
  std::size_t styleDepth = 0;
  std::size_t j = 0;
  std::size_t i = 0;
  // The text moves to j; every place from j on becomes a blank at the end,
  // in one fill. Nothing behind i is read again, so the bytes of tags,
  // style blocks and the places moved bytes leave need no blanking on the
  // way (stores there would also slow the loads of the next step down).
  while (i < size) {
    // The bytes before the next "<" or ">" (or "&" outside tags) of a
    // sixteen-byte step at once: inside a tag or a style block they are
    // passed over; outside they move to j. A move merges with the bytes
    // already there, so those behind the run stay as they are.
    if (size - i >= kByteBlockSize) {
      const ByteBlock block = loadByteBlock(text.data() + i);
      const bool hidden = tagDepth > 0 || styleDepth > 0;
      ByteBlockMask special = bytesEqual(block, '<') | bytesEqual(block, '>');
      if (!hidden) special |= bytesEqual(block, '&');
      const std::uint32_t specialBits = maskBits(special);
      const std::size_t run = specialBits == 0 ? kByteBlockSize : firstBitPlace(specialBits);
      if (run > 0) {
        if (!hidden) {
          if (j < i) {
            storeFirstBytes(text.data() + j, block, run);
          }
          j += run;
        }
        i += run;
        continue;
      }
    }
    // The same eight bytes at a time, for the last eight to fifteen (where
    // sixteen were looked at, a special byte stands at i).
    if (size - i < kByteBlockSize && size - i >= kByteWordSize) {
      const std::uint64_t word = loadByteWord(text.data() + i);
      const bool hidden = tagDepth > 0 || styleDepth > 0;
      const std::uint64_t special = bytesEqualMask(word, '<') | bytesEqualMask(word, '>') |
                                    (hidden ? 0 : bytesEqualMask(word, '&'));
      const std::size_t run = special == 0 ? kByteWordSize : firstMarkedByte(special);
      if (run > 0) {
        if (!hidden) {
          if (j < i) {
            const std::uint64_t moved = firstBytesMask(run);
            const std::uint64_t there = loadByteWord(text.data() + j);
            storeByteWord(text.data() + j, (word & moved) | (there & ~moved));
          }
          j += run;
        }
        i += run;
        continue;
      }
    }
    const char c = text[i];
    if (c == '<') {
      ++tagDepth;
      // Most tags are neither: their next byte tells without a comparison.
      const char next = i + 1 < size ? text[i + 1] : '\0';
      if ((next == 'S' || next == 's') && startsWithAnyCase(text, i + 1, "STYLE")) {
        ++styleDepth;
      } else if (next == '/' && styleDepth > 0 && startsWithAnyCase(text, i + 1, "/STYLE")) {
        --styleDepth;
      }
      ++i;
    } else if (c == '>') {
      if (tagDepth > 0) --tagDepth;
      ++i;
    } else if (tagDepth > 0 || styleDepth > 0) {
      ++i;
    } else if (c == '&') {
      i = takeEntity(text, i, j);
    } else {
      text[j++] = c;
      ++i;
    }
  }
  std::fill(text.begin() + static_cast<std::ptrdiff_t>(j), text.end(), ' ');
  return j;
}

int stripEmbeddedHtml(std::span<char> text) {
  const std::string_view view(text.data(), text.size());
  constexpr auto kNone = std::string_view::npos;
  // The first place from from where either spelling of a tag begins: one
  // walk over the "<" bytes serves both.
  const auto findTag = [&view](std::size_t from, std::string_view upper, std::string_view lower) {
    for (std::size_t at = view.find('<', from); at != kNone; at = view.find('<', at + 1)) {
      const std::string_view here = view.substr(at, upper.size());
      if (here == upper || here == lower) return at;
    }
    return kNone;
  };
  int stretches = 0;
  std::size_t from = 0;
  for (;;) {
    const std::size_t start = findTag(from, "<HTML>", "<html>");
    if (start == kNone) return stretches;
    const std::size_t end = findTag(start + 6, "</HTML>", "</html>");
    if (end == kNone) return stretches;
    const std::size_t stretchEnd = end + 7;
    stripHtml(text.subspan(start, stretchEnd - start));
    ++stretches;
    from = stretchEnd;
  }
}

}  // namespace qg
