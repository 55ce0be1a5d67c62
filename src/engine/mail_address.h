// Which texts count as a mail address. Two rules: isValidMailbox, the mail
// standards' syntax, for addresses that come from outside (SMTP envelope,
// box addresses, list entries, the sender tested by the decision rules);
// and isValidAddress, the narrow older rule still used where a word is
// picked out of free text. Pure functions on the caller's text; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qg {

// Limits of the rule.
inline constexpr std::size_t kMinLocalPart = 2;
inline constexpr std::size_t kMaxLocalPart = 39;
inline constexpr std::size_t kMaxDomain = 29;
// Longest text validHostName accepts.
inline constexpr std::size_t kMaxHostName = 45;

// True when text is a host name the rules accept: 1 to 45 ASCII letters,
// digits, "-", "_" or ".", at least one "." and at least one character that
// is neither a digit nor a "." (so a dotted IPv4 address is not a host name).
bool validHostName(std::string_view text);

// Trims text in place: bytes at or below 0x20 go from both ends and every
// inner run of them becomes one space.
void trimAddressText(std::string& text);

// Trims text in place (as above) and tells whether it is a valid address: a
// local part before the first "@" of 2 to 39 ASCII letters, digits, "-", "_"
// or "."; a domain behind it of 1 to 29 characters that is "localhost" (any
// letter case) or made of those characters with at least one "." and at
// least one character that is neither a digit nor a "." (validHostName). The trimmed text
// stays in text whatever the result.
bool isValidAddress(std::string& text);

// Limits of a mailbox: octets of the local part, of the domain, of one
// domain label, and of the whole address (a path of 256 octets holds it
// with its angle brackets).
inline constexpr std::size_t kMaxMailboxLocalPart = 64;
inline constexpr std::size_t kMaxMailboxDomain = 253;
inline constexpr std::size_t kMaxDomainLabel = 63;
inline constexpr std::size_t kMaxMailbox = 254;

// Trims bytes at or below 0x20 from both ends of text (in place) and tells
// whether what is left is a mailbox as SMTP defines it: a local part that
// is a dot-atom (letters, digits and !#$%&'*+-/=?^_`{|}~, dots only between
// them) or a quoted string, up to 64 octets; "@"; and a domain of labels
// (letters, digits, inner "-"; 1 to 63 octets each) up to 253 octets, or an
// address literal ("[192.0.2.1]", "[IPv6:2001:db8::1]", "[tag:text]").
// At most kMaxMailbox octets in all.
bool isValidMailbox(std::string& text);

}  // namespace qg
