#include "classify/header_analyzer.h"

#include <algorithm>
#include <array>

#include "classify/mime_decoder.h"
#include "engine/file_primitives.h"
#include "engine/mail_address.h"
#include "platform/free_memory.h"
#include "text/byte_blocks.h"
#include "text/byte_words.h"
#include "text/charsets.h"
#include "text/encoded_word.h"
#include "text/white_space.h"

namespace qg {

namespace {

constexpr std::string_view kContentType = "Content-Type:";
constexpr std::string_view kTransferEncoding = "Content-Transfer-Encoding:";
constexpr std::string_view kReceived = "RECEIVED:";
constexpr std::string_view kLocalhost = "LOCALHOST";

std::span<char> spanOf(std::string& text, std::size_t from, std::size_t to) {
  return std::span<char>(text).subspan(from, to - from);
}

// Turns every LF that a blank follows into a blank, up to the empty line
// that ends the header. Returns the header's length: behind that empty line,
// or the whole text when there is none.
std::size_t unfold(std::string& text) {
  for (std::size_t i = findByteInBlocks(text, '\n', 0); i != std::string::npos;
       i = findByteInBlocks(text, '\n', i + 1)) {
    if (i + 1 == text.size()) break;
    if (text[i + 1] == '\n') return i + 2;
    if (text[i + 1] == ' ') text[i] = ' ';
  }
  return text.size();
}

// Whether line holds "=?", with which an encoded word begins: most lines
// hold none, and looking here costs less than the decoder's own search.
bool holdsWordStart(std::string_view line) {
  for (std::size_t at = findByteInBlocks(line, '=', 0); at != std::string_view::npos;
       at = findByteInBlocks(line, '=', at + 1)) {
    if (at + 1 < line.size() && line[at + 1] == '?') return true;
  }
  return false;
}

// Collects the message header's MIME flags and decodes the encoded words of
// every line. A word cannot make a line of its own: whatever control bytes
// it decodes to (a line feed that could forge a From or Received line
// among them) become blanks.
std::uint32_t scanHeader(std::string& text, std::size_t headerLength, Boundary& boundary) {
  std::uint32_t flags = 0;
  const std::string_view header = std::string_view(text).substr(0, headerLength);
  for (std::size_t start = 0; start < headerLength;) {
    const std::size_t end = std::min(findByteInBlocks(header, '\n', start), headerLength);
    const std::string_view line = header.substr(start, end - start);
    // Both field names begin with a C: other lines need no comparison.
    const bool mayBeContent = !line.empty() && (line[0] == 'C' || line[0] == 'c');
    if (mayBeContent && startsWithWord(line, kContentType)) {
      readContentType(header, start + kContentType.size(), flags, boundary);
    } else if (mayBeContent && startsWithWord(line, kTransferEncoding)) {
      std::size_t p = kTransferEncoding.size();
      while (p < line.size() && line[p] == ' ') ++p;
      if (startsWithWord(line.substr(p), "base64")) {
        flags |= kPartBase64;
      } else if (startsWithWord(line.substr(p), "quoted-printable")) {
        flags |= kPartQuotedPrintable;
      }
    }
    const std::span<char> bytes = spanOf(text, start, end);
    if (holdsWordStart(line) && decodeEncodedWords(bytes) > 0) {
      std::replace_if(
          bytes.begin(), bytes.end(), [](char c) { return static_cast<std::uint8_t>(c) < 0x20; },
          ' ');
    }
    start = end + 1;
  }
  return flags;
}

// Squeezes the header in place: blanks at line starts go, every other run of
// blanks becomes one, lines left empty go, every line keeps its LF. Returns
// the length written (the empty line that ends the header not included).
std::size_t squeezeHeader(std::string& text, std::size_t headerLength) {
  // What was written last: a LF or nothing (the line has no text yet), the
  // one space a run of blanks leaves, or other text. A blank is written only
  // behind text, a LF only behind text or a space.
  enum class Last { kLineStart, kSpace, kText };
  char* const bytes = text.data();
  std::size_t write = 0;
  std::size_t read = 0;
  Last last = Last::kLineStart;
  const auto take = [&](char c) {
    if (c == ' ') {
      if (last != Last::kText) return;
      last = Last::kSpace;
    } else if (c == '\n') {
      if (last == Last::kLineStart) return;
      last = Last::kLineStart;
    } else {
      last = Last::kText;
    }
    bytes[write++] = c;
  };
  while (headerLength - read >= kByteWordSize) {
    // When no blank or LF of the eight follows a blank or a LF, and the
    // first one (if a blank or a LF) follows text, nothing is dropped: the
    // eight go on whole.
    const std::uint64_t word = loadByteWord(bytes + read);
    const std::uint64_t breaks = bytesEqualMask(word, ' ') | bytesEqualMask(word, '\n');
    const std::uint64_t behindBreak =
        marksOnNextByte(breaks) | (last != Last::kText ? markOfByte(0) : 0);
    if ((breaks & behindBreak) != 0) {
      for (const std::size_t end = read + kByteWordSize; read < end; ++read) take(bytes[read]);
      continue;
    }
    storeByteWord(bytes + write, word);
    read += kByteWordSize;
    write += kByteWordSize;
    if (bytesEqualMask(word, '\n') & markOfByte(kByteWordSize - 1)) {
      last = Last::kLineStart;
    } else {
      last = breaks & markOfByte(kByteWordSize - 1) ? Last::kSpace : Last::kText;
    }
  }
  for (; read < headerLength; ++read) take(bytes[read]);
  return write;
}

// The values behind "\nNAME:" in the header (searched without regard to
// letter case) of the five fields the rules read, each from its first such
// line: from one blank behind the colon to the line end, cut at its limit.
// One walk over the lines serves all five.
void readFieldValues(std::string_view header, ParsedMessage& message) {
  struct Field {
    std::string_view name;
    std::size_t limit;
    std::string* value;
    bool found = false;
  };
  Field fields[] = {{"FROM", kFieldValueLimit, &message.from},
                    {"TO", kFieldValueLimit, &message.to},
                    {"CC", kCcValueLimit, &message.cc},
                    {"SUBJECT", kFieldValueLimit, &message.subject},
                    {"DATE", kFieldValueLimit, &message.date}};
  std::size_t left = std::size(fields);
  for (std::size_t at = findByteInBlocks(header, '\n', 0); at != std::string_view::npos && left > 0;
       at = findByteInBlocks(header, '\n', at + 1)) {
    const std::string_view line = header.substr(at + 1);
    if (line.empty()) continue;
    const std::uint8_t first = upperCase1251(static_cast<std::uint8_t>(line[0]));
    for (Field& field : fields) {
      const std::string_view name = field.name;
      if (field.found || first != static_cast<std::uint8_t>(name[0])) continue;
      if (line.size() <= name.size() || line[name.size()] != ':' || !startsWithWord(line, name)) {
        continue;
      }
      std::size_t start = name.size() + 1;
      if (start < line.size() && line[start] == ' ') ++start;
      const std::size_t end = std::min(findByteInBlocks(line, '\n', start), line.size());
      field.value->assign(line.substr(start, std::min(end - start, field.limit)));
      field.found = true;
      --left;
    }
  }
}

std::vector<std::string_view> providerDomains(const OwnAddresses& own) {
  std::vector<std::string_view> domains;
  for (const auto& hosts : own.mailExchanges) {
    for (const std::string& host : hosts) {
      const std::string_view domain = providerDomain(host);
      if (!domain.empty()) domains.push_back(domain);
    }
  }
  return domains;
}

void readHops(ParsedMessage& message, const OwnAddresses& own) {
  const std::string_view header = message.header();
  std::size_t count = 0;
  // The first line of the text is the record line, so every header field
  // begins behind a LF. Only fields named RECEIVED count: one whose name
  // merely ends so (X-RECEIVED:, which relays put between the Received
  // lines) is passed over instead of ending the search.
  std::size_t at = findLineBeginning(header, kReceived, 0);
  while (at != std::string_view::npos && count < kMaxHops) {
    std::size_t start = at + 1 + kReceived.size();
    if (start < header.size() && header[start] == ' ') ++start;
    const std::size_t end = std::min(findByteInBlocks(header, '\n', start), header.size());
    if (auto hop = readReceivedLine(header.substr(start, end - start))) {
      message.hops[count++] = std::move(*hop);
    }
    at = findLineBeginning(header, kReceived, end);
  }

  const std::vector<std::string_view> domains = providerDomains(own);
  for (std::size_t i = 0; i < count; ++i) {
    ReceivedHop& hop = message.hops[i];
    if (sameName(hop.fromName, kLocalhost) == 0 || sameName(hop.fromComment, kLocalhost) == 0) {
      hop.marks |= hop_mark::kLocal;
      continue;
    }
    // A suffix of the characters is enough: no label boundary is asked for.
    for (const std::string_view domain : domains) {
      if (std::string_view(hop.fromName).ends_with(domain)) {
        hop.marks |= hop_mark::kLocal;
        break;
      }
    }
  }
}

int analyse(const OwnAddresses& own, ParsedMessage& message) {
  std::string& text = message.text;
  if (text.size() >= kStagingLineBytes) {
    message.recordLine = parseStagingLine(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), kStagingLineBytes));
  }
  dropCarriageReturns(text);
  const std::size_t headerEnd = unfold(text);
  Boundary boundary;
  const std::uint32_t flags = scanHeader(text, headerEnd, boundary);
  std::size_t headerLength = squeezeHeader(text, headerEnd);

  const std::span<char> body = spanOf(text, headerEnd, text.size());
  if (flags & kPartBoundary) {
    walkMultipart(body, boundary.view());
  } else {
    decodePart(body, flags);
  }
  const std::size_t bodyLength = squeezeAndUpperCase1251(body);

  // The header ends with its empty line, and the body follows it directly.
  const bool lastLineEnded = headerLength > 0 && text[headerLength - 1] == '\n';
  const std::string_view ending = lastLineEnded ? "\n" : "\n\n";
  if (headerLength + ending.size() <= headerEnd) {
    std::copy(ending.begin(), ending.end(),
              text.begin() + static_cast<std::ptrdiff_t>(headerLength));
    headerLength += ending.size();
    std::copy_n(text.begin() + static_cast<std::ptrdiff_t>(headerEnd), bodyLength,
                text.begin() + static_cast<std::ptrdiff_t>(headerLength));
    text.resize(headerLength + bodyLength);
  } else {
    // Only a header without an empty line can lack the room; it has no body.
    text.resize(headerLength);
    text += ending;
    headerLength = text.size();
  }
  message.headerLength = headerLength;

  const std::string_view header = message.header();
  readFieldValues(header, message);

  upperCase1251(std::span<char>(text).first(headerLength));  // the body already is
  readHops(message, own);
  return 1;
}

}  // namespace

std::size_t ParsedMessage::hopCount() const {
  return static_cast<std::size_t>(
      std::find_if(hops.begin(), hops.end(), [](const ReceivedHop& hop) { return !hop.valid(); }) -
      hops.begin());
}

void ParsedMessage::clear() {
  text.clear();
  headerLength = 0;
  from.clear();
  to.clear();
  cc.clear();
  subject.clear();
  date.clear();
  hops.fill(ReceivedHop{});
  recordLine.reset();
}

int parseStagingText(std::string_view bytes, const OwnAddresses& own, ParsedMessage& message) {
  message.clear();
  if (bytes.empty()) return -1;
  message.text.assign(bytes.substr(0, kAnalysedBytesLimit));
  return analyse(own, message);
}

int parseHeldText(const OwnAddresses& own, ParsedMessage& message) {
  std::string text = std::move(message.text);
  message.clear();
  message.text = std::move(text);
  if (message.text.empty()) return -1;
  if (message.text.size() > kAnalysedBytesLimit) message.text.resize(kAnalysedBytesLimit);
  return analyse(own, message);
}

int parseStagingFile(const std::string& path, const OwnAddresses& own, ParsedMessage& message) {
  message.clear();
  FileHandle file;
  if (!openExisting(path, file)) return -1;
  const std::int64_t size = file.size();
  if (size <= 0) return -1;
  const auto length = static_cast<std::size_t>(
      std::min<std::int64_t>(size, static_cast<std::int64_t>(kAnalysedBytesLimit)));
  platform::reserveForWriting(message.text, length);
  message.text.resize(length);
  if (!readExact(file, std::span(reinterpret_cast<std::uint8_t*>(message.text.data()),
                                 message.text.size()))) {
    message.clear();
    return -1;
  }
  file.close();
  return analyse(own, message);
}

std::string senderAddress(const ParsedMessage& message) {
  const std::string_view header = message.header();
  const std::size_t at = findLineBeginning(header, "FROM:", 0);
  if (at == std::string_view::npos) return {};
  const std::size_t start = at + 6;
  std::string_view value =
      header.substr(start, std::min(findByteInBlocks(header, '\n', start), header.size()) - start);
  for (const char trailing : {' ', '>', ' '}) {
    if (!value.empty() && value.back() == trailing) value.remove_suffix(1);
  }
  const std::size_t cut = value.find_last_of(" <");
  return std::string(cut == std::string_view::npos ? value : value.substr(cut + 1));
}

std::size_t findLineBeginning(std::string_view text, std::string_view start, std::size_t from) {
  for (std::size_t at = findByteInBlocks(text, '\n', from); at != std::string_view::npos;
       at = findByteInBlocks(text, '\n', at + 1)) {
    // The first byte rules most lines out without a call of memcmp.
    if (start.empty() || (at + 1 < text.size() && text[at + 1] == start[0] &&
                          text.substr(at + 1).starts_with(start))) {
      return at;
    }
  }
  return std::string_view::npos;
}

int firstHopCountryMismatch(const ParsedMessage& message, const IpCountryList& countries) {
  const std::size_t count = message.hopCount();
  if (count == 0) return 0;
  const ReceivedHop& hop = message.hops[count - 1];
  if (hop.local() || !hop.hasFromAddress()) return 0;
  const std::string_view name = hop.fromName;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.size() - dot - 1 != 2) return 0;
  std::array<char, 2> domain = {name[dot + 1], name[dot + 2]};
  for (char& c : domain) {
    if (c >= '0' && c <= '9') return 0;
    c = static_cast<char>(upperCase1251(static_cast<std::uint8_t>(c)));
  }
  if (!validHostName(name)) return 0;
  const auto country = countries.find(hop.fromAddress);
  if (!country) return 0;
  return *country != domain ? 1 : 0;
}

}  // namespace qg
