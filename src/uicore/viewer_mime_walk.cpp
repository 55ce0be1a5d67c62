/*
 * Takes a stored message apart for the viewer, working on a private copy. Control bytes are
 * cleaned, the header is split off at the first empty line and scanned for content type, charset,
 * boundary and transfer encoding, and the body goes either to Walker::onePart or to
 * Walker::walkMultipart. The walk recurses through part, which scans each part's header tokens,
 * blanks headers and boundary lines in the shared copy, and sends each body to a nested walk, to
 * onePart (text and HTML, where the last part wins) or to save (attachments under names that
 * saved_ keeps unique). viewerHeaderValue and rewriteContentIds work afterwards on the walk's
 * header and HTML page.
 */
#include "uicore/viewer_mime_walk.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <span>
#include <unordered_set>

#include "text/base64.h"
#include "text/charsets.h"
#include "text/encoded_word.h"

namespace qg {
namespace {

// Field names are matched at a line's start in any letter case; kContentIdField is also matched as
// a token inside part headers by matchToken.
constexpr std::string_view kContentTypeField = "Content-Type:";
constexpr std::string_view kTransferEncodingField = "Content-Transfer-Encoding:";
constexpr std::string_view kContentIdField = "Content-ID:";
// Bytes below this are control bytes: cleanText blanks them (the line feed kept) and cleanName
// renames them.
constexpr unsigned char kFirstPrintable = 32;
// How far the quotes around a content identifier may stand from it.
constexpr std::size_t kQuoteReach = 10;
// chooseName's retries: a taken or unusable name gets two digits in place of its first two
// characters, and an unnamed part gets an eight-digit number and an extension; when every variant
// is taken the attachment is dropped.
constexpr int kNamedVariants = 100;      // "00" to "99" in place of a name's start
constexpr int kNumberedVariants = 1000;  // "%08d" from 0 to 999
// With '<', '>', '/' and '&' among these, a saved name never holds them, so the attachment list
// can show it unescaped and read it back.
constexpr std::string_view kRenamedCharacters = ",~!@#$%^&*()`[]{}'\\/?><_-=+:;";

// kTop is the message header, where only text types, multipart, charsets and the boundary count;
// kPart also takes transfer encodings, attachment types, names and content identifiers.
enum class Level { kTop, kPart };

// What one header's tokens set. Flags only ever turn on, so a header naming several types or
// charsets keeps them all, and later steps pick among them in a fixed order (charsetIndex,
// chooseName's extension).
struct PartFlags {
  bool html = false;
  bool plain = false;
  bool multipart = false;
  bool base64 = false;
  bool quotedPrintable = false;
  bool application = false;
  bool audio = false;
  bool image = false;
  bool video = false;
  bool delivery = false;
  bool rfc822 = false;
  std::uint32_t charsets = 0;  // kCharsetFlag* bits
  bool hasBoundary = false;
  std::string boundary;
  bool hasName = false;
  std::string name;
  std::string contentId;

  // Any of these makes a part a saved file rather than a shown one, unless the part also has a
  // boundary, which part checks first.
  bool attachment() const { return application || audio || image || video || delivery || rfc822; }
};

struct Charset {
  std::string_view name;
  std::uint32_t flag;
};

// Matched as prefixes of a token, before any content type word; the first listed match is the only
// thing that token sets.
constexpr Charset kCharsets[] = {
    {"ISO-8859-1", kCharsetFlagNoConversion},
    {"koi8-u", kCharsetFlagKoi8u},
    {"koi8-r", kCharsetFlagKoi8r},
    {"IBM866", kCharsetFlagIbm866},
    {"ISO-8859-5", kCharsetFlagIso88595},
    {"mac-cyrillic", kCharsetFlagMacCyrillic},
    {"utf-8", kCharsetFlagUtf8},
};

// taken counts these as used, so no attachment is saved under a page's file name.
constexpr std::string_view kReservedNames[] = {
    kViewerSourcePage,     kViewerTextPage,  kViewerHtmlPage,
    kViewerAttachmentPage, kViewerTextDraft, kViewerContentIdList,
};

// ASCII letters only; bytes of other charsets compare unchanged.
char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when text[at, end) begins with word in any letter case.
bool wordAt(std::string_view text, std::size_t at, std::size_t end, std::string_view word) {
  // Guards both a start past end and a word longer than what is left, so text[at + i] stays below
  // end.
  if (at > end || end - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (lowerAscii(text[at + i]) != lowerAscii(word[i])) return false;
  }
  return true;
}

bool isTokenDelimiter(char c) {
  return c == '\n' || c == ';' || c == ':' || c == ' ' || c == ',' || c == '=';
}

std::size_t skipBlanks(std::string_view text, std::size_t p, std::size_t end) {
  while (p < end && text[p] == ' ') ++p;
  return p;
}

// When a header named several charsets, the one checked last here wins: utf-8 over mac-cyrillic
// over ISO-8859-5 and so on down; ISO-8859-1 or no charset leaves kCharsetNoConversion.
int charsetIndex(std::uint32_t flags) {
  int index = kCharsetNoConversion;
  if (flags & kCharsetFlagKoi8u) index = kCharsetKoi8u;
  if (flags & kCharsetFlagKoi8r) index = kCharsetKoi8r;
  if (flags & kCharsetFlagIbm866) index = kCharsetIbm866;
  if (flags & kCharsetFlagIso88595) index = kCharsetIso88595;
  if (flags & kCharsetFlagMacCyrillic) index = kCharsetMacCyrillic;
  if (flags & kCharsetFlagUtf8) index = kCharsetUtf8;
  return index;
}

// "boundary" at p: blanks, "=", blanks, an optional double quote, then the
// value up to the closing quote (quoted) or a blank, ";" or line end (bare).
void readBoundary(std::string_view text, std::size_t p, std::size_t end, PartFlags& flags) {
  p = skipBlanks(text, p, end);
  // Without '=' behind the blanks, the token is no boundary parameter and flags stay as they were.
  if (p >= end || text[p] != '=') return;
  p = skipBlanks(text, p + 1, end);
  const bool quoted = p < end && text[p] == '"';
  if (quoted) ++p;
  // Set even when the value comes out empty; walkMultipart then returns at once, so such a body is
  // neither shown nor saved.
  flags.hasBoundary = true;
  flags.boundary.clear();
  // Cut at kBoundaryLength (98) bytes; a quoted value also ends at a line feed when its closing
  // quote is missing.
  while (p < end && flags.boundary.size() < kBoundaryLength) {
    const char c = text[p];
    if (c == '"' || c == '\n') break;
    if (!quoted && (c == ' ' || c == ';')) break;
    flags.boundary += c;
    ++p;
  }
}

// "name" or "filename" at p: blanks, an optional "=", blanks and an opening
// double quote; an encoded word there is decoded in place; the name runs to
// the next blank, line feed or double quote.
void readName(std::string& text, std::size_t p, std::size_t end, PartFlags& flags) {
  p = skipBlanks(text, p, end);
  if (p < end && text[p] == '=') ++p;
  p = skipBlanks(text, p, end);
  if (p < end && text[p] == '"') ++p;
  // Only an encoded word right behind the opening quote is decoded. It is rewritten inside text
  // itself, which is why text is not const, and decodeEncodedWord sees text only up to end.
  if (end - p >= 2 && text[p] == '=' && text[p + 1] == '?' &&
      decodeEncodedWord(std::span<char>(text.data(), end), p) == 1) {
    p = skipBlanks(text, p, end);  // the word's opening became blanks
  }
  std::size_t nameEnd = p;
  while (nameEnd < end && text[nameEnd] != ' ' && text[nameEnd] != '\n' && text[nameEnd] != '"')
    ++nameEnd;
  // Set even for an empty name; chooseName counts that unusable and tries "00", "01" and so on.
  flags.hasName = true;
  flags.name.assign(text, p, nameEnd - p);
}

void readContentId(std::string_view text, std::size_t p, std::size_t end, PartFlags& flags) {
  p = skipBlanks(text, p, end);
  // The angle brackets are dropped: "Content-ID: <img1@x>" gives "img1@x", at most
  // kContentIdLength (99) bytes.
  if (p < end && text[p] == '<') ++p;
  std::size_t idEnd = p;
  while (idEnd < end && idEnd - p < kContentIdLength && text[idEnd] != '\n' && text[idEnd] != ' ' &&
         text[idEnd] != '>')
    ++idEnd;
  flags.contentId.assign(text.substr(p, idEnd - p));
}

void matchToken(std::string& text, std::size_t t, std::size_t end, Level level, PartFlags& flags) {
  // Each token sets at most one thing, tried in order: a charset (a leading double quote allowed),
  // a type or encoding word, a boundary, then at part level a name or content identifier. All are
  // prefix matches in any case, so "image/png" sets image.
  const std::size_t charsetAt = text[t] == '"' ? t + 1 : t;
  for (const Charset& charset : kCharsets) {
    if (wordAt(text, charsetAt, end, charset.name)) {
      flags.charsets |= charset.flag;
      return;
    }
  }
  struct Word {
    std::string_view word;
    bool PartFlags::*flag;
    bool topLevel;
  };
  static constexpr Word kWords[] = {
      {"text/html", &PartFlags::html, true},
      {"text/plain", &PartFlags::plain, true},
      {"multipart", &PartFlags::multipart, true},
      {"base64", &PartFlags::base64, false},
      {"quoted-printable", &PartFlags::quotedPrintable, false},
      {"application", &PartFlags::application, false},
      {"audio", &PartFlags::audio, false},
      {"image", &PartFlags::image, false},
      {"video", &PartFlags::video, false},
      {"message/delivery", &PartFlags::delivery, false},
      {"message/rfc822", &PartFlags::rfc822, false},
  };
  for (const Word& word : kWords) {
    // Words marked topLevel count at both levels, the rest only inside parts, so the top header
    // never marks the message itself as an attachment.
    if ((word.topLevel || level == Level::kPart) && wordAt(text, t, end, word.word)) {
      flags.*word.flag = true;
      return;
    }
  }
  if (wordAt(text, t, end, "boundary")) {
    readBoundary(text, t + 8, end, flags);
    return;
  }
  if (level == Level::kTop) return;
  if (wordAt(text, t, end, "filename")) {
    readName(text, t + 8, end, flags);
  } else if (wordAt(text, t, end, "name")) {
    readName(text, t + 4, end, flags);
  } else if (wordAt(text, t, end, kContentIdField)) {
    readContentId(text, t + kContentIdField.size(), end, flags);
  }
}

// Reads the tokens of text[start, end): one starts at start and behind each
// line feed, ";", ":", blank, "," and "=", leading blanks skipped.
void scanTokens(std::string& text, std::size_t start, std::size_t end, Level level,
                PartFlags& flags) {
  // Each blank of a run is a delimiter and skipBlanks leads every start in the run to the same t;
  // lastToken keeps that token from being matched once per blank.
  std::size_t lastToken = std::string::npos;
  for (std::size_t p = start; p < end; ++p) {
    // Because tokens start behind line feeds and blanks, a parameter folded onto a line that
    // begins with blanks is found without joining lines.
    if (p != start && !isTokenDelimiter(text[p - 1])) continue;
    const std::size_t t = skipBlanks(text, p, end);
    if (t >= end || t == lastToken || text[t] == '\n') continue;
    lastToken = t;
    matchToken(text, t, end, level, flags);
  }
}

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return lowerAscii(c) - 'a' + 10;
}

// Example: "caf=E9 x" gives "caf", byte 0xE9 and " x"; "=\n", a soft line break (carriage returns
// are already gone), is dropped; an "=" without two hex digits behind it is kept.
std::string decodeQuotedPrintable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '=' && i + 2 < text.size() && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2])) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else if (c == '=' && i + 1 < text.size() && text[i + 1] == '\n') {
      i += 1;
    } else {
      out += c;
    }
  }
  return out;
}

std::string decodeTransfer(std::string_view content, const PartFlags& flags) {
  std::string data(content);
  // Both decodings run in turn when a header names both; with neither, content is copied
  // unchanged. A negative count from decodeBase64 leaves the data empty, which onePart and save
  // then drop.
  if (flags.base64) {
    const int count = decodeBase64(data);
    data.resize(count < 0 ? 0 : static_cast<std::size_t>(count));
  }
  if (flags.quotedPrintable) data = decodeQuotedPrintable(data);
  return data;
}

bool holdsText(std::string_view text) {
  // Blanks, line feeds, carriage returns and tabs count as empty; a part holding only those is not
  // shown.
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return c != ' ' && c != '\n' && c != '\r' && c != '\t'; });
}

// The stretch from "<HTML>" to the end of a "</HTML>" more than six bytes
// behind it (either tag in upper or lower case), or an empty view.
std::string_view htmlInside(std::string_view text) {
  // npos is the largest size_t, so min picks whichever spelling comes first, or npos when neither
  // occurs; mixed case such as "<Html>" is not found.
  const std::size_t open = std::min(text.find("<HTML>"), text.find("<html>"));
  if (open == std::string_view::npos) return {};
  // Example: in "x<html>ab</html>" open is 1, from is 8, close is 9, and the view is the 15 bytes
  // "<html>ab</html>".
  const std::size_t from = open + 7;
  const std::size_t close = std::min(text.find("</HTML>", from), text.find("</html>", from));
  if (close == std::string_view::npos) return {};
  return text.substr(open, close + 7 - open);
}

// Holds the result being filled and the names used so far. walkMultipart and part call each other
// for nested bodies, all on one shared copy of the message text that they blank as they go.
class Walker {
 public:
  explicit Walker(ViewerWalk& result) : result_(result) {}

  // A part not declared HTML but holding an <HTML> stretch gives that stretch as the HTML page,
  // unconverted and without the META line. Otherwise the data is converted to Windows-1251 by its
  // charset and, unless blank, replaces the page or text kept so far, so the last such part wins.
  void onePart(std::string_view content, const PartFlags& flags) {
    std::string data = decodeTransfer(content, flags);
    if (!flags.html) {
      const std::string_view inside = htmlInside(data);
      if (!inside.empty()) {
        result_.html = std::string(inside);
        return;
      }
    }
    const int charset = charsetIndex(flags.charsets);
    if (charset != kCharsetNoConversion) toWindows1251(data, charset);
    if (!holdsText(data)) return;
    if (flags.html) {
      result_.html = std::string(kHtmlPageMeta) + data;
    } else {
      result_.text = std::move(data);
    }
  }

  // Parts lie between successive occurrences of boundary in text[begin, end). Text before the
  // first occurrence is not walked, nor is text behind the last one, since a part needs a boundary
  // after it.
  void walkMultipart(std::string& text, std::size_t begin, std::size_t end,
                     std::string_view boundary, int depth) {
    if (boundary.empty()) return;
    // Searching only text[0, end) keeps a nested walk from finding boundaries past the end of its
    // enclosing part.
    const std::string_view within(text.data(), end);
    const std::size_t first = within.find(boundary, begin);
    if (first == std::string_view::npos) return;
    blankLine(text, begin, end, first);
    std::size_t position = first + boundary.size();
    while (true) {
      const std::size_t next = within.find(boundary, position);
      if (next == std::string_view::npos) return;
      const std::size_t partEnd = next + boundary.size();
      // The next boundary's line is blanked before part runs, so the part's range, which reaches
      // through that occurrence, ends in blanks there.
      blankLine(text, position, end, next);
      // An empty part, or one without an empty line after its header, ends this level; parts
      // behind it are not walked.
      if (!part(text, position, partEnd, depth)) return;
      std::fill(text.begin() + static_cast<std::ptrdiff_t>(position),
                text.begin() + static_cast<std::ptrdiff_t>(partEnd), ' ');
      position = partEnd;
    }
  }

 private:
  // Blanks the whole line holding at, bounded by [low, high), its line feed kept, so the dashes
  // and anything else on a boundary line go too.
  static void blankLine(std::string& text, std::size_t low, std::size_t high, std::size_t at) {
    std::size_t start = at;
    while (start > low && text[start - 1] != '\n') --start;
    std::size_t stop = at;
    while (stop < high && text[stop] != '\n') ++stop;
    std::fill(text.begin() + static_cast<std::ptrdiff_t>(start),
              text.begin() + static_cast<std::ptrdiff_t>(stop), ' ');
  }

  // One part of a multipart body; false ends the walk.
  bool part(std::string& text, std::size_t start, std::size_t end, int depth) {
    // Skips leading blanks and line feeds, such as the blanked boundary line in front of the
    // header.
    std::size_t p = start;
    while (p < end && (text[p] == ' ' || text[p] == '\n')) ++p;
    if (p == end) return false;
    // The header ends at the first empty line. headerEnd keeps its last line feed, so the final
    // header line ends in a delimiter, and the body starts behind the empty line.
    const std::size_t emptyLine = std::string_view(text.data(), end).find("\n\n", p);
    if (emptyLine == std::string_view::npos) return false;
    const std::size_t headerEnd = emptyLine + 1;
    PartFlags flags;
    scanTokens(text, p, headerEnd, Level::kPart, flags);
    std::fill(text.begin() + static_cast<std::ptrdiff_t>(p),
              text.begin() + static_cast<std::ptrdiff_t>(headerEnd), ' ');
    const std::size_t bodyStart = headerEnd + 1;
    // A boundary wins over attachment types. The message body is depth 1, so 32 levels are walked,
    // and a multipart inside the 32nd level is skipped whole.
    if (flags.hasBoundary) {
      if (depth < kViewerNestingLimit) {
        walkMultipart(text, bodyStart, end, flags.boundary, depth + 1);
      }
    } else if (!flags.attachment()) {
      onePart(std::string_view(text).substr(bodyStart, end - bodyStart), flags);
    } else {
      save(std::string_view(text).substr(bodyStart, end - bodyStart), flags);
    }
    return true;
  }

  // Names compare bytewise, letter case included.
  bool taken(std::string_view name) const {
    for (const std::string_view reserved : kReservedNames) {
      if (name == reserved) return true;
    }
    return saved_.contains(std::string(name));
  }

  // Bytes below 32 and the characters of kRenamedCharacters become the
  // capital letters A, B, C... in turn (after Z, A again).
  static std::string cleanName(std::string_view name) {
    // Example: "a/b:c" becomes "aAbBc". '.' is kept, which is why chooseName still rejects "." and
    // "..".
    std::string clean(name);
    int letter = 0;
    for (char& c : clean) {
      if (static_cast<unsigned char>(c) < kFirstPrintable ||
          kRenamedCharacters.find(c) != std::string_view::npos) {
        c = static_cast<char>('A' + letter);
        letter = (letter + 1) % 26;
      }
    }
    return clean;
  }

  // A given name is kept when it is usable and free. Otherwise its first two characters give way
  // to "00" through "99": a taken "report.pdf" becomes "00port.pdf", then "01port.pdf". A name
  // over 255 bytes is cut to 255 and always numbered, so it stays 255 long. Unnamed parts get
  // "00000000.fl" onward, with "msg" for message/rfc822 and "att" for message/delivery.
  std::optional<std::string> chooseName(const PartFlags& flags) const {
    if (flags.hasName) {
      std::string name = cleanName(flags.name);
      const bool unusable =
          name.empty() || name == "." || name == ".." || name.size() > kAttachmentNameLength;
      if (name.size() > kAttachmentNameLength) name.resize(kAttachmentNameLength);
      if (!unusable && !taken(name)) return name;
      const std::string rest = name.substr(std::min<std::size_t>(2, name.size()));
      for (int counter = 0; counter < kNamedVariants; ++counter) {
        // Counters stay below 100, so two digits and the terminator fit.
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02d", counter);
        std::string candidate = digits + rest;
        if (!taken(candidate)) return candidate;
      }
      return std::nullopt;
    }
    const char* extension = flags.rfc822 ? "msg" : flags.delivery ? "att" : "fl";
    for (int number = 0; number < kNumberedVariants; ++number) {
      // Numbers stay below 1000; 32 bytes hold eight digits, a dot, a three-letter extension and
      // the terminator.
      char candidate[32];
      std::snprintf(candidate, sizeof candidate, "%08d.%s", number, extension);
      if (!taken(candidate)) return std::string(candidate);
    }
    return std::nullopt;
  }

  // Parts that decode to nothing are dropped before a name is reserved. The name enters saved_
  // before the next part chooses one, which keeps names unique. A content identifier pair is kept
  // only while fewer than kContentIdPairLimit (256) are stored, but the attachment is kept either
  // way.
  void save(std::string_view content, const PartFlags& flags) {
    std::string data = decodeTransfer(content, flags);
    if (data.empty()) return;
    std::optional<std::string> name = chooseName(flags);
    if (!name) return;
    saved_.insert(*name);
    if (!flags.contentId.empty() && result_.contentIds.size() < kContentIdPairLimit) {
      result_.contentIds.push_back({flags.contentId, *name});
    }
    result_.attachments.push_back({std::move(*name), std::move(data)});
  }

  ViewerWalk& result_;
  std::unordered_set<std::string> saved_;
};

// Carriage returns removed, other bytes below 32 but the line feed blanked.
std::string cleanText(std::string_view message) {
  std::string text;
  text.reserve(message.size());
  for (const char c : message) {
    // Tabs become blanks here too, so joinLines and the token scan only look for blanks.
    if (c == '\r') continue;
    text += static_cast<unsigned char>(c) < kFirstPrintable && c != '\n' ? ' ' : c;
  }
  return text;
}

// Continuation lines joined: a line feed followed by a blank is dropped.
std::string joinLines(std::string_view header) {
  std::string joined;
  joined.reserve(header.size());
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (header[i] == '\n' && i + 1 < header.size() && header[i + 1] == ' ') continue;
    joined += header[i];
  }
  return joined;
}

// Runs of blanks become one blank; line feeds are kept.
std::string squeezeBlanks(std::string_view text) {
  std::string squeezed;
  squeezed.reserve(text.size());
  for (const char c : text) {
    if (c == ' ' && !squeezed.empty() && squeezed.back() == ' ') continue;
    squeezed += c;
  }
  return squeezed;
}

// Reads only the Content-Type and Content-Transfer-Encoding lines of the joined header, so a
// boundary folded onto a continuation line is found on its Content-Type line. The encoding word
// must follow the field's blanks directly.
PartFlags topLevelFlags(std::string& header) {
  PartFlags flags;
  std::size_t line = 0;
  while (line < header.size()) {
    std::size_t lineEnd = header.find('\n', line);
    if (lineEnd == std::string::npos) lineEnd = header.size();
    if (wordAt(header, line, lineEnd, kContentTypeField)) {
      scanTokens(header, line + kContentTypeField.size(), lineEnd, Level::kTop, flags);
    } else if (wordAt(header, line, lineEnd, kTransferEncodingField)) {
      const std::size_t p = skipBlanks(header, line + kTransferEncodingField.size(), lineEnd);
      if (wordAt(header, p, lineEnd, "base64")) flags.base64 = true;
      if (wordAt(header, p, lineEnd, "quoted-printable")) flags.quotedPrintable = true;
    }
    line = lineEnd + 1;
  }
  return flags;
}

}  // namespace

ViewerWalk walkViewerMessage(std::string_view message) {
  ViewerWalk result;
  std::string text = cleanText(message);
  std::size_t headerEnd = 0;
  std::size_t bodyStart = 0;
  // A message that starts with a line feed has no header, and its body starts behind that line
  // feed. Without any empty line, the whole text is header and the body is empty.
  if (!text.starts_with('\n')) {
    const std::size_t emptyLine = text.find("\n\n");
    // Example: in "A: 1\n\nbody" the empty line is found at 4, the header is "A: 1\n" (bytes 0 to
    // 5) and the body starts at 6.
    headerEnd = emptyLine == std::string::npos ? text.size() : emptyLine + 1;
    bodyStart = emptyLine == std::string::npos ? text.size() : emptyLine + 2;
  } else {
    bodyStart = 1;
  }
  std::string header = joinLines(std::string_view(text).substr(0, headerEnd));
  const PartFlags flags = topLevelFlags(header);
  decodeEncodedWords(header);
  result.header = squeezeBlanks(header);
  // The copy keeps only the body, so the walk's offsets start at its first byte.
  text.erase(0, bodyStart);

  Walker walker(result);
  if (flags.hasBoundary) {
    walker.walkMultipart(text, 0, text.size(), flags.boundary, 1);
  } else {
    // Without a boundary the body is one part, judged by the top-level flags alone, and is never
    // saved as an attachment.
    walker.onePart(text, flags);
  }
  return result;
}

// The first line whose start matches name, directly followed by ':', wins; the value keeps the
// blank behind the colon. Example: name "SUBJECT" on "Subject: Hi" gives " Hi", while "Subjects:"
// does not match.
std::string viewerHeaderValue(std::string_view header, std::string_view name, std::size_t limit) {
  std::size_t line = 0;
  while (line < header.size()) {
    std::size_t lineEnd = header.find('\n', line);
    if (lineEnd == std::string_view::npos) lineEnd = header.size();
    if (wordAt(header, line, lineEnd, name) && line + name.size() < lineEnd &&
        header[line + name.size()] == ':') {
      const std::size_t value = line + name.size() + 1;
      return std::string(header.substr(value, std::min(lineEnd - value, limit)));
    }
    line = lineEnd + 1;
  }
  return {};
}

// Pairs are applied one after another, each to the page the previous pair made. For each
// occurrence of an identifier, a double quote is looked for among the 10 bytes before it and among
// the 10 bytes from its end; with both found, everything between the quotes is replaced and the
// quotes are kept.
std::string rewriteContentIds(std::string_view html, const std::vector<ContentIdPair>& pairs) {
  std::string page(html);
  for (const ContentIdPair& pair : pairs) {
    if (pair.id.empty()) continue;
    std::string out;
    std::size_t copied = 0;
    std::size_t search = 0;
    while (true) {
      const std::size_t found = page.find(pair.id, search);
      if (found == std::string::npos) break;
      const std::size_t idEnd = found + pair.id.size();
      std::optional<std::size_t> before;
      // The backward look stops at copied, so it never reaches into text already replaced, though
      // the last closing quote itself may serve again.
      for (std::size_t k = found; k > copied && found - k < kQuoteReach; --k) {
        if (page[k - 1] == '"') {
          before = k - 1;
          break;
        }
      }
      std::optional<std::size_t> after;
      for (std::size_t k = idEnd; k < page.size() && k - idEnd < kQuoteReach; ++k) {
        if (page[k] == '"') {
          after = k;
          break;
        }
      }
      if (!before || !after) {
        // Without both quotes the occurrence stays, and the search moves one byte on.
        search = found + 1;
        continue;
      }
      // Example: in src="cid:img1@x" the identifier is found at 9, with quotes at 4 and 15. out
      // gets src=" and then the file name, and copying resumes at the closing quote, so "cid:"
      // goes too.
      out.append(page, copied, *before + 1 - copied);
      out += pair.fileName;
      copied = *after;
      search = *after + 1;
    }
    // copied is 0 and out empty only when nothing was replaced, since each replacement appends at
    // least the opening quote; the page then stays as it was.
    if (copied == 0 && out.empty()) continue;
    out.append(page, copied);
    page = std::move(out);
  }
  return page;
}

}  // namespace qg
