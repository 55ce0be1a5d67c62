/*
 * Parses language source text, where each line holds a decimal text number, a tab and an escaped
 * UTF-8 text, into numbered Windows-1251 texts, and lays out sections of texts as the bytes of a
 * language file. parseLanguageSource stops at the first bad line, records its number and an error
 * message, and keeps the texts parsed before it. Each text goes through unescape and then
 * toWindows1251Checked, which converts one character at a time so that the first one with no
 * Windows-1251 form can be named. languageFileBytes gives each section a leading offset word and
 * fills it in once the section's end is known.
 */
#include "engine/language_source.h"

#include <cstdio>
#include <unordered_map>

#include "text/charsets.h"

namespace qg {

namespace {

constexpr char kCommentMark = '#';
constexpr char kNumberEnd = '\t';
constexpr std::size_t kMaxNumberDigits = 4;
// The byte order mark is skipped only at the very start of the content.
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Length of the UTF-8 sequence a lead byte starts; 0 for a byte that cannot
// lead one. The converter checks the sequence itself.
std::size_t sequenceLength(std::uint8_t lead) {
  // Bytes 0x80 to 0xC1 (continuation bytes and overlong two-byte leads) and 0xF5 and above give 0.
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// "00E9" for the code point of one well-formed UTF-8 sequence.
std::string codePointText(std::string_view character) {
  const auto lead = static_cast<std::uint8_t>(character[0]);
  // The mask keeps the lead byte's payload bits, and each following byte adds six: for "é" (C3
  // A9), 0xC3 & 0x1F = 0x03, then (0x03 << 6) | 0x29 = 0xE9, giving "00E9".
  std::uint32_t code = lead & (0x7Fu >> character.size());
  for (std::size_t i = 1; i < character.size(); ++i)
    code = code << 6 | (static_cast<std::uint8_t>(character[i]) & 0x3Fu);
  char digits[16];
  // Code points above FFFF print five or six digits.
  std::snprintf(digits, sizeof digits, "%04X", code);
  return digits;
}

// Resolves the escapes of a text; an error text when one is malformed.
std::string unescape(std::string_view raw, std::string& out) {
  // On an error, out holds only what was resolved before it.
  out.clear();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\') {
      out.push_back(raw[i]);
      continue;
    }
    if (++i == raw.size()) return "a backslash ends the line (write \\\\ for one backslash)";
    switch (raw[i]) {
      case 'n':
        out.push_back('\n');
        break;
      case 't':
        out.push_back('\t');
        break;
      case '\\':
        out.push_back('\\');
        break;
      default:
        return std::string("unknown escape \\") + raw[i];
    }
  }
  return {};
}

// Converts one character at a time so the first one without a Windows-1251
// form can be named.
std::string toWindows1251Checked(std::string_view utf8, std::string& out) {
  out.clear();
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<std::uint8_t>(utf8[i]);
    // A zero byte is refused because languageFileBytes ends each text with one, so it would cut
    // the text short in the file.
    if (lead == 0) return "a zero byte in the text";
    const std::size_t length = sequenceLength(lead);
    // A lead byte that cannot start a sequence, or a sequence cut off by the end of the text,
    // fails here.
    if (length == 0 || i + length > utf8.size()) return "invalid UTF-8";
    const std::string_view character = utf8.substr(i, length);
    // The converter gives one '?' for a whole character the code page lacks
    // and one '?' per byte of a malformed sequence.
    const std::string converted = utf8ToWindows1251(character);
    // A malformed multi-byte sequence gives one '?' per byte, so any size other than 1 marks bad
    // UTF-8.
    if (converted.size() != 1) return "invalid UTF-8";
    // A literal '?' also converts to '?', so only a '?' that came from another character means the
    // code page lacks it.
    if (converted[0] == '?' && character != "?") {
      std::string message = "the character \"";
      message.append(character);
      message.append("\" (U+");
      message.append(codePointText(character));
      message.append(") has no Windows-1251 form");
      return message;
    }
    out.push_back(converted[0]);
    i += length;
  }
  return {};
}

void appendWord(std::vector<std::uint8_t>& out, std::uint32_t word) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(word >> shift));
}

}  // namespace

LanguageSource parseLanguageSource(std::string_view content) {
  LanguageSource source;
  if (content.starts_with(kUtf8ByteOrderMark)) content.remove_prefix(kUtf8ByteOrderMark.size());
  std::unordered_map<std::uint32_t, std::size_t> lineOfNumber;
  std::size_t lineNumber = 0;
  // The returned source keeps the texts parsed before the failing line.
  const auto fail = [&](std::string message) {
    source.errorLine = lineNumber;
    source.error = std::move(message);
    return source;
  };
  while (!content.empty()) {
    ++lineNumber;
    const std::size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    // A last line without a newline takes the rest of the content.
    content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
    // Lines ending in CRLF lose the carriage return.
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Empty lines and comment lines are skipped but still counted, so error line numbers match the
    // file.
    if (line.empty() || line.front() == kCommentMark) continue;

    std::size_t digits = 0;
    std::uint32_t number = 0;
    // The check runs before a fifth digit is taken, so "10000" fails, and so does "00012", since
    // leading zeros count as digits.
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') {
      if (digits == kMaxNumberDigits) return fail("the text number is above 9999");
      number = number * 10 + static_cast<std::uint32_t>(line[digits] - '0');
      ++digits;
    }
    // A line of digits alone, or digits followed by anything other than a tab, fails here.
    if (digits == 0 || digits == line.size() || line[digits] != kNumberEnd)
      return fail("expected a text number, a tab and the text");
    // Duplicates are found by numeric value, so "7" and "007" name the same text.
    const auto [known, added] = lineOfNumber.try_emplace(number, lineNumber);
    if (!added)
      return fail("text " + std::to_string(number) + " is given again (first on line " +
                  std::to_string(known->second) + ")");

    LanguageText text;
    text.number = number;
    text.line = lineNumber;
    // Everything after the first tab is the text, including any further tabs.
    if (std::string problem = unescape(line.substr(digits + 1), text.utf8); !problem.empty())
      return fail(std::move(problem));
    if (std::string problem = toWindows1251Checked(text.utf8, text.windows1251); !problem.empty())
      return fail(std::move(problem));
    source.texts.push_back(std::move(text));
  }
  return source;
}

std::vector<std::uint8_t> languageFileBytes(std::span<const LanguageSection> sections) {
  std::vector<std::uint8_t> out;
  for (const LanguageSection& section : sections) {
    const std::size_t start = out.size();
    appendWord(out, 0);  // the next section's offset, known at the section's end
    out.push_back(section.letter);
    for (const LanguageText& text : section.texts) {
      appendWord(out, text.number);
      out.insert(out.end(), text.windows1251.begin(), text.windows1251.end());
      out.push_back(0);
    }
    // The word holds the absolute offset where the next section starts, written low byte first
    // over the placeholder; a section 'A' holding only text 1 "Hi" takes 4 + 1 + 4 + 2 + 1 = 12
    // bytes, so its word is 12.
    const auto next = static_cast<std::uint32_t>(out.size());
    for (int i = 0; i < 4; ++i) out[start + i] = static_cast<std::uint8_t>(next >> (8 * i));
  }
  return out;
}

}  // namespace qg
