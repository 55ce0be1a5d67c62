// The source form of the language texts and the writer of "language.dat".
// A source file is UTF-8, one text per line as NUMBER, a tab, then the text,
// with the escapes \n, \t and \\; a line starting with '#' is a comment and a
// blank line is skipped. The texts are stored in Windows-1251, so a character
// that code page lacks is an error, reported with its line. Pure functions;
// any thread. Used by the build-time compiler of the language file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// Text numbers of the language file lie between 0 and this.
inline constexpr std::uint32_t kMaxLanguageTextNumber = 9999;

struct LanguageText {
  std::uint32_t number = 0;
  std::size_t line = 0;     // 1-based line of the source
  std::string utf8;         // escapes resolved
  std::string windows1251;  // the bytes the language file stores
};

struct LanguageSource {
  std::vector<LanguageText> texts;  // in source order
  std::size_t errorLine = 0;        // 1-based line of the first error
  std::string error;                // empty when the whole source is valid
  bool ok() const { return error.empty(); }
};

// Reads a whole source. Errors: a line that is not NUMBER<TAB>TEXT, a number
// above kMaxLanguageTextNumber or given twice, an unknown escape or a lone
// backslash at the end, invalid UTF-8, a zero byte, and a character without a
// Windows-1251 form. On error texts holds what was read before the bad line.
LanguageSource parseLanguageSource(std::string_view content);

struct LanguageSection {
  std::uint8_t letter = 0;
  std::span<const LanguageText> texts;
};

// The bytes of a language file holding the sections in the given order: per
// section the little-endian offset of the next one, the letter, then per
// text its number (32 bits) and its Windows-1251 bytes ending in a zero.
std::vector<std::uint8_t> languageFileBytes(std::span<const LanguageSection> sections);

}  // namespace qg
