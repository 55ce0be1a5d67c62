/*
 * Implements two address checks on ASCII bytes. isValidAddress trims and collapses blanks with
 * trimAddressText, then splits at the first "@" and checks the lengths, the allowed characters,
 * and a domain that is either exactly "localhost" or passes validHostName. isValidMailbox trims
 * only the ends, splits at the last "@", and accepts a dot-atom or quoted-string local part
 * together with a domain name or a bracketed address literal. isDomainName, isIpv4 and isIpv6
 * serve the domain and literal checks.
 */
#include "engine/mail_address.h"

#include <algorithm>
#include <string_view>

namespace qg {

namespace {

constexpr std::string_view kLocalhost = "localhost";

bool isBlank(char c) {
  // Control bytes and space are blank; bytes from 0x80 up are not, because of the unsigned cast.
  return static_cast<unsigned char>(c) <= 0x20;
}

bool isAddressCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

bool allAddressCharacters(std::string_view text) {
  for (const char c : text) {
    if (!isAddressCharacter(c)) return false;
  }
  return true;
}

// The whole domain must read "localhost". Matching only over the shorter
// length would let "ab@l" or "ab@localhost!" through as local addresses.
bool isLocalhost(std::string_view domain) {
  if (domain.size() != kLocalhost.size()) return false;
  for (std::size_t i = 0; i < domain.size(); ++i) {
    char c = domain[i];
    // Only ASCII letters are folded, so "LocalHost" matches but no other byte is changed.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kLocalhost[i]) return false;
  }
  return true;
}

bool isLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// atext of the mail standards.
bool isAtomCharacter(char c) {
  return isLetterOrDigit(c) ||
         std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// Atoms joined by single dots.
bool isDotAtom(std::string_view text) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  char previous = 0;
  for (const char c : text) {
    // A dot is rejected only when the byte before it is also a dot; ends were checked above, so
    // "a..b" fails and "a.b" passes.
    if (c == '.' ? previous == '.' : !isAtomCharacter(c)) return false;
    previous = c;
  }
  return true;
}

// A double-quoted string of printable ASCII with backslash pairs.
bool isQuotedString(std::string_view text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  text = text.substr(1, text.size() - 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Bytes from 0x80 up fail too: they are either above 126 or negative.
    if (c < 32 || c > 126) return false;
    if (c == '\\') {
      // A backslash must be followed by a printable byte, so "a\" in quotes fails: its inner text
      // ends in a lone backslash.
      if (++i == text.size() || text[i] < 32 || text[i] > 126) return false;
    } else if (c == '"') {
      return false;
    }
  }
  return true;
}

bool isDomainName(std::string_view domain) {
  if (domain.empty() || domain.size() > kMaxMailboxDomain) return false;
  std::size_t start = 0;
  for (;;) {
    // With no further dot, the last label runs to the end of the domain.
    const std::size_t dot = std::min(domain.find('.', start), domain.size());
    const std::string_view label = domain.substr(start, dot - start);
    // Labels must start and end with a letter or digit, so "-a.com" and "a-.com" fail.
    if (label.empty() || label.size() > kMaxDomainLabel || !isLetterOrDigit(label.front()) ||
        !isLetterOrDigit(label.back()))
      return false;
    for (const char c : label) {
      if (!isLetterOrDigit(c) && c != '-') return false;
    }
    if (dot == domain.size()) {
      // A name ending in a label of digits only would be a dotted IPv4
      // address, which must be written as a literal.
      return label.find_first_not_of("0123456789") != std::string_view::npos;
    }
    start = dot + 1;
  }
}

bool isIpv4(std::string_view text) {
  int parts = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = std::min(text.find('.', start), text.size());
    const std::string_view part = text.substr(start, dot - start);
    // Each part has 1 to 3 digits and leading zeros pass, so "001" is 1, while "256" fails the
    // next check.
    if (part.empty() || part.size() > 3) return false;
    int value = 0;
    for (const char c : part) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    ++parts;
    if (dot == text.size()) break;
    start = dot + 1;
  }
  // "1.2.3" and "1.2.3.4.5" both fail on the part count.
  return parts == 4;
}

// Eight groups of 1 to 4 hex digits, or fewer with one "::" standing for the
// missing ones; the last two groups may be written as an IPv4 address.
bool isIpv6(std::string_view text) {
  constexpr int kGroups = 8;
  int groups = 0;
  bool gap = false;
  if (text.starts_with("::")) {
    gap = true;
    text.remove_prefix(2);
    // A bare "::" stands for all eight groups.
    if (text.empty()) return true;
  }
  for (;;) {
    const std::size_t colon = std::min(text.find(':', 0), text.size());
    const std::string_view group = text.substr(0, colon);
    // Only the last group may hold a dot; it must then be IPv4 and counts as two groups.
    if (colon == text.size() && group.find('.') != std::string_view::npos) {
      if (!isIpv4(group)) return false;
      groups += 2;
      break;
    }
    if (group.empty() || group.size() > 4) return false;
    for (const char c : group) {
      if (!isHexDigit(c)) return false;
    }
    ++groups;
    if (colon == text.size()) break;
    text.remove_prefix(colon + 1);
    // A colon directly after a separator marks the single "::"; a second one fails, and "::" at
    // the end closes the address.
    if (text.starts_with(':')) {
      if (gap) return false;
      gap = true;
      text.remove_prefix(1);
      if (text.empty()) break;
    } else if (text.empty()) {
      // A single trailing colon, as in "1:2:", leaves an empty group and fails.
      return false;
    }
  }
  // The gap must stand for at least one group: "1:2:3:4:5:6:7::" (7 groups) passes, while
  // "1::2:3:4:5:6:7:8" (8 groups) fails.
  return gap ? groups < kGroups : groups == kGroups;
}

// "[" IPv4 "]", "[IPv6:" IPv6 "]" or "[" tag ":" printable text "]".
bool isAddressLiteral(std::string_view text) {
  if (text.size() < 3 || text.front() != '[' || text.back() != ']') return false;
  text = text.substr(1, text.size() - 2);
  if (isIpv4(text)) return true;
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view tag = text.substr(0, colon);
  const std::string_view content = text.substr(colon + 1);
  if (tag == "IPv6") return isIpv6(content);
  // A general tag must be one label by isDomainName's rules, so an all-digit tag such as "123"
  // fails, and the content may not be empty.
  if (!isDomainName(tag) || tag.find('.') != std::string_view::npos || content.empty())
    return false;
  for (const char c : content) {
    if (c < 33 || c > 126 || c == '[' || c == ']' || c == '\\') return false;
  }
  return true;
}

}  // namespace

bool validHostName(std::string_view text) {
  if (text.empty() || text.size() > kMaxHostName || !allAddressCharacters(text)) return false;
  bool dot = false;
  bool nonDigit = false;
  for (const char c : text) {
    if (c == '.') {
      dot = true;
    } else if (c < '0' || c > '9') {
      nonDigit = true;
    }
  }
  return dot && nonDigit;
}

void trimAddressText(std::string& text) {
  std::size_t out = 0;
  bool pendingSpace = false;
  for (const char c : text) {
    if (isBlank(c)) {
      // A space is held back until the next non-blank byte and is never set before the first one,
      // so "  a \t b  " becomes "a b".
      pendingSpace = out > 0;
      continue;
    }
    if (pendingSpace) {
      text[out++] = ' ';
      pendingSpace = false;
    }
    // out never passes the read position, so writing in place never overwrites a byte still to be
    // read.
    text[out++] = c;
  }
  text.resize(out);
}

bool isValidAddress(std::string& text) {
  trimAddressText(text);
  // A second "@" lands in the domain and fails its character check.
  const std::size_t at = text.find('@');
  if (at == std::string::npos) return false;
  const std::string_view local = std::string_view(text).substr(0, at);
  const std::string_view domain = std::string_view(text).substr(at + 1);
  if (local.size() < kMinLocalPart || local.size() > kMaxLocalPart) return false;
  if (!allAddressCharacters(local)) return false;
  // The 29-byte limit holds for the domain even though validHostName alone would accept up to 45.
  if (domain.empty() || domain.size() > kMaxDomain) return false;
  return isLocalhost(domain) || validHostName(domain);
}

bool isValidMailbox(std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  // The trimmed text is written back before any check, so the caller keeps it whatever the result.
  text = text.substr(begin, end - begin);
  if (text.size() > kMaxMailbox) return false;
  // The domain never holds "@"; a quoted local part may.
  const std::size_t at = text.rfind('@');
  if (at == std::string::npos) return false;
  const std::string_view local = std::string_view(text).substr(0, at);
  const std::string_view domain = std::string_view(text).substr(at + 1);
  // An empty local part fails both the dot-atom and quoted-string checks.
  if (local.size() > kMaxMailboxLocalPart || !(isDotAtom(local) || isQuotedString(local)))
    return false;
  return isDomainName(domain) || isAddressLiteral(domain);
}

}  // namespace qg
