/*
 * Parses the recipient lines at the start of an OUT file and turns its stored data into SMTP DATA
 * bytes. parseOutHead walks lines from the start while each begins with a recipient keyword,
 * collects the trimmed addresses and reports where the data begins. WireData keeps its line state
 * between add calls, so a file can be sent in pieces of any size; finish closes the data and
 * resets the object for the next message.
 */
#include "engine/out_envelope.h"

#include "engine/mail_address.h"
#include "engine/mail_store.h"

namespace qg {

namespace {

// Both spellings are eight bytes long, so parseOutHead cuts the address after the first one's
// length whichever spelling the line uses.
constexpr std::string_view kRecipientKeywords[] = {"RCPT TO:", "RCTP TO:"};

bool isRecipientLine(std::string_view line) {
  for (const std::string_view keyword : kRecipientKeywords) {
    if (line.size() >= keyword.size() &&
        sameTextIgnoringCase(line.substr(0, keyword.size()), keyword))
      return true;
  }
  return false;
}

// A trailing CR is stripped as well, so a recipient line ended by CR LF gives a bare address.
std::string_view trimmedBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// Printable form of a line for the user.
std::string shown(std::string_view line) {
  // At most 60 bytes are shown; control bytes and DEL become '?', and all other bytes stay.
  std::string text(line.substr(0, 60));
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return text;
}

}  // namespace

OutHead parseOutHead(std::string_view start) {
  OutHead head;
  if (start.empty()) {
    head.status = OutHeadStatus::Empty;
    head.problem = "empty file";
    return head;
  }
  std::size_t at = 0;
  for (;;) {
    const std::string_view rest = start.substr(at);
    const std::size_t lf = rest.find('\n');
    const std::string_view line = rest.substr(0, lf);
    if (!isRecipientLine(line)) break;
    // A recipient line must end in LF within kOutRecipientLineLimit bytes counting the LF; a
    // recipient line at the end of start without an LF is rejected too.
    if (lf == std::string_view::npos || lf + 1 > kOutRecipientLineLimit) {
      head.status = OutHeadStatus::BadLine;
      head.problem = "recipient line without its end: " + shown(line);
      return head;
    }
    std::string address(trimmedBlanks(line.substr(kRecipientKeywords[0].size())));
    if (!isValidMailbox(address)) {
      head.status = OutHeadStatus::BadLine;
      head.problem = "malformed recipient line: " + shown(line);
      return head;
    }
    head.recipients.push_back(std::move(address));
    // E.g. "RCPT TO: a@b\r\nRCTP TO: c@d\nHi" gives a@b and c@d, and dataOffset ends as 27, where
    // "Hi" starts.
    at += lf + 1;
  }
  if (head.recipients.empty()) {
    head.status = OutHeadStatus::NoRecipient;
    head.problem = "no recipient line";
    return head;
  }
  head.dataOffset = at;
  return head;
}

std::string dotStuffed(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  bool lineStart = true;
  for (const char c : text) {
    // The first line counts as a line start too: ".x\n.y" becomes "..x\n..y".
    if (lineStart && c == '.') out += '.';
    out += c;
    lineStart = c == '\n';
  }
  return out;
}

void WireData::add(std::string_view piece, std::string& out) {
  for (const char c : piece) {
    any_ = true;
    // The held dot is written once the next byte is known: ".\n" becomes "..\r\n", while ".x" and
    // "..x" stay as they are; that byte then goes through the handling below.
    if (pendingDot_) {
      pendingDot_ = false;
      // "." alone on its line would end the data.
      out += (c == '\r' || c == '\n') ? ".." : ".";
    } else if (lineStart_ && c == '.') {
      pendingDot_ = true;
      lineStart_ = false;
      afterCr_ = false;
      continue;
    }
    if (c == '\n') {
      // An LF that already follows a CR is passed on without adding another CR.
      if (!afterCr_) out += '\r';
      out += '\n';
      lineStart_ = true;
      afterCr_ = false;
      continue;
    }
    out += c;
    lineStart_ = false;
    afterCr_ = c == '\r';
  }
}

// Data "Hi" ends as "Hi\r\n.\r\n" and empty data as ".\r\n"; the state is then reset, so the
// object can take another message.
void WireData::finish(std::string& out) {
  // Data whose last line holds only a held "." gets its second dot here.
  if (pendingDot_) out += "..";
  // The file lacks the line break that went with the terminating line.
  if (any_) out += "\r\n";
  out += ".\r\n";
  *this = WireData();
}

}  // namespace qg
