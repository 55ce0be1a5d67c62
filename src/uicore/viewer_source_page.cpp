/*
 * Renders a stored message as an escaped, preformatted HTML page. Header blocks whose lines all
 * look like fields are colored: a message header (one holding a Received line) in one color, a
 * part header (one holding Content-Type) in another, each field name in bold, and a boundary line
 * before a part header in dark red. buildSourcePage goes block by block: testBlockLines decides
 * whether a header block starts at the current position, and otherwise nextPartHeader finds where
 * the next one could start, with appendStretch writing the text between.
 */
#include "uicore/viewer_source_page.h"

#include <cstddef>
#include <optional>

namespace qg {
namespace {

constexpr std::string_view kMessageHeaderStart = "<font color=\"#000099\">";
constexpr std::string_view kMessageNameStart = "<strong><font color=\"#0000FF\">";
constexpr std::string_view kPartHeaderStart = "<font color=\"#007700\">";
constexpr std::string_view kPartNameStart = "<strong><font color=\"#009900\">";
constexpr std::string_view kBoundaryStart = "<strong><font color=\"#770000\">";
constexpr std::string_view kNameEnd = "</strong></font>";
constexpr std::string_view kBlockEnd = "</font>";

// Needs a line feed in front, so it counts only on a block's second line or later.
constexpr std::string_view kReceivedMark = "\nReceived:";
constexpr std::string_view kContentTypeMark = "Content-Type:";
// Matched at a line start, letter case as written.
constexpr std::string_view kContentTypeLine = "\nContent-Type:";
// A line starting with a byte up to 32 (blank, tab or other control byte) continues the previous
// field.
constexpr unsigned char kLastContinuationByte = 32;

enum class BlockKind { kNone, kMessageHeader, kPartHeader };

struct BlockTest {
  bool linesValid = false;  // every line that is no continuation has a colon
  std::size_t end = 0;      // valid: where the block ends (an empty line or the end)
                            // invalid: just behind the first line without a colon
};

std::size_t lineEnd(std::string_view text, std::size_t p) {
  const std::size_t lf = text.find('\n', p);
  return lf == std::string_view::npos ? text.size() : lf;
}

bool emptyLineAt(std::string_view text, std::size_t p) {
  // A line holding only a carriage return also counts, as does a lone carriage return at the
  // text's end; callers keep p below text.size().
  if (text[p] == '\n') return true;
  return text[p] == '\r' && (p + 1 == text.size() || text[p + 1] == '\n');
}

// Lines from p up to an empty line or the end of text.
BlockTest testBlockLines(std::string_view text, std::size_t p) {
  // Example: for "To: a\n b\nX\n" the continuation " b" passes, but "X" has no colon, giving
  // {false, 10}, just behind "X".
  while (p < text.size() && !emptyLineAt(text, p)) {
    const std::size_t end = lineEnd(text, p);
    const bool continuation = static_cast<unsigned char>(text[p]) <= kLastContinuationByte;
    if (!continuation && text.substr(p, end - p).find(':') == std::string_view::npos) {
      return {false, end};
    }
    p = end == text.size() ? end : end + 1;
  }
  return {true, p};
}

BlockKind blockKind(std::string_view block) {
  // Received wins over Content-Type; a block with neither is written as plain text.
  if (block.find(kReceivedMark) != std::string_view::npos) return BlockKind::kMessageHeader;
  if (block.find(kContentTypeMark) != std::string_view::npos) return BlockKind::kPartHeader;
  return BlockKind::kNone;
}

bool onlyLineBlanks(std::string_view line) {
  for (const char c : line) {
    if (c != ' ' && c != '\r' && c != '\t' && c != '\n') return false;
  }
  return true;
}

void appendHeaderBlock(std::string& out, std::string_view block, BlockKind kind) {
  const bool message = kind == BlockKind::kMessageHeader;
  out += message ? kMessageHeaderStart : kPartHeaderStart;
  const std::string_view nameStart = message ? kMessageNameStart : kPartNameStart;
  std::size_t p = 0;
  const std::size_t firstEnd = lineEnd(block, 0);
  // A first line of only blanks is written unstyled, so bold starts with the first field name.
  if (onlyLineBlanks(block.substr(0, firstEnd))) {
    p = firstEnd == block.size() ? firstEnd : firstEnd + 1;
    appendEscaped(out, block.substr(0, p));
  }
  bool nameOpen = false;
  if (p < block.size()) {
    out += nameStart;
    nameOpen = true;
  }
  for (; p < block.size(); ++p) {
    const char c = block[p];
    appendEscaped(out, block.substr(p, 1));
    if (nameOpen && c == ':') {
      out += kNameEnd;
      nameOpen = false;
    }
    // A new name opens only behind a line feed that starts a non-continuation line; continuation
    // lines stay unbolded.
    if (c == '\n' && !nameOpen && p + 1 < block.size() && block[p + 1] != ' ' &&
        block[p + 1] != '\t') {
      out += nameStart;
      nameOpen = true;
    }
  }
  if (nameOpen) out += kNameEnd;
  out += kBlockEnd;
}

// The next line start behind from that begins with "Content-Type:" and a
// header block, or the end of text. A failed block test tells where every
// start before its failing line fails too, so each line is tested once.
std::size_t nextPartHeader(std::string_view text, std::size_t from) {
  std::size_t knownBad = from;
  std::size_t search = from;
  while (true) {
    const std::size_t found = text.find(kContentTypeLine, search);
    if (found == std::string_view::npos) return text.size();
    const std::size_t candidate = found + 1;
    search = candidate;
    // Between a failed candidate and its failing line, every start reaches that same line without
    // meeting an empty line, so it would fail too.
    if (candidate < knownBad) continue;
    const BlockTest test = testBlockLines(text, candidate);
    if (test.linesValid) return candidate;
    knownBad = test.end;
  }
}

// Writes text[from, to) escaped; a last line that begins with "--" (a MIME
// boundary line) is set off in dark red.
void appendStretch(std::string& out, std::string_view text, std::size_t from, std::size_t to) {
  std::optional<std::size_t> boundaryLine;
  // Example: a stretch ending in "text\n--abc\n" gets "--abc\n" in dark red; a stretch not ending
  // in a line feed is written plain.
  if (to > from && text[to - 1] == '\n') {
    std::size_t start = to - 1;
    while (start > from && text[start - 1] != '\n') --start;
    if (text.substr(start, to - start).starts_with("--")) boundaryLine = start;
  }
  if (!boundaryLine) {
    appendEscaped(out, text.substr(from, to - from));
    return;
  }
  appendEscaped(out, text.substr(from, *boundaryLine - from));
  out += kBoundaryStart;
  appendEscaped(out, text.substr(*boundaryLine, to - *boundaryLine));
  out += kNameEnd;
}

bool isStoreLine(std::string_view line) {
  for (const char c : line) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != ' ' && c != '\r') return false;
  }
  return true;
}

}  // namespace

// Only these four characters are escaped; every other byte, control and non-ASCII bytes included,
// is copied as it is.
void appendEscaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
}

std::string buildSourcePage(std::string_view message, std::string_view notice) {
  std::string out(kPreformattedPageStart);
  if (!notice.empty()) {
    appendEscaped(out, notice);
    out += "\r\n";
  }
  std::size_t p = 0;
  const std::size_t firstEnd = lineEnd(message, 0);
  // An empty first line also passes isStoreLine, and is left off the page too.
  if (isStoreLine(message.substr(0, firstEnd))) {
    p = firstEnd == message.size() ? firstEnd : firstEnd + 1;
  }
  while (p < message.size()) {
    const BlockTest test = testBlockLines(message, p);
    // A valid block of neither kind falls through and is written as a stretch up to the next part
    // header.
    if (test.linesValid) {
      const std::string_view block = message.substr(p, test.end - p);
      const BlockKind kind = blockKind(block);
      if (kind != BlockKind::kNone) {
        appendHeaderBlock(out, block, kind);
        // p lands on the empty line that ended the block (or on the end); the next round writes
        // that line as part of a stretch, since an empty block has no kind.
        p = test.end;
        continue;
      }
    }
    const std::size_t next = nextPartHeader(message, p);
    appendStretch(out, message, p, next);
    p = next;
  }
  return out;
}

}  // namespace qg
