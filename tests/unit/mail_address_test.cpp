/*
 * Tests two address checks and a host-name check against case tables. isValidAddress keeps fixed
 * length limits and needs at least two characters before "@"; isValidMailbox follows the mailbox
 * grammar, with quoted local parts, dotted atoms and bracketed address literals. Both take the
 * text by reference and trim it in place, and the tests check the trimmed text as well as the
 * verdict.
 */
#include "engine/mail_address.h"

#include <gtest/gtest.h>

#include <string>

namespace qg {
namespace {

// One input and whether the check under test must accept it.
struct AddressCase {
  std::string text;
  bool want_valid;
};

// Builds the long names that probe the length limits.
std::string repeat(char c, std::size_t n) {
  return std::string(n, c);
}

TEST(MailAddress, RuleTable) {
  // 25 letters plus ".com" make 29 characters, the longest domain accepted; one more letter makes
  // 30 and is refused. In the same way a 39-character local part passes and 40 fails.
  const std::string domain29 = repeat('d', 25) + ".com";
  const AddressCase cases[] = {
      {"ab@example.com", true},
      {"a@example.com", false},  // one-character local part
      {"ab@localhost", true},
      {"ab@LocalHost", true},
      {"a@localhost", false},
      {"ab@l", false},  // only the whole domain may stand for localhost
      {"ab@localhost!", false},
      {"ab@" + domain29, true},
      {"ab@d" + domain29, false},  // 30 characters
      {repeat('x', 39) + "@example.com", true},
      {repeat('x', 40) + "@example.com", false},
      {"ab@examplecom", false},  // no dot
      {"ab@123.45", false},      // digits and dots only
      {"ab@1.2a", true},
      {"ab@", false},
      {"abexample.com", false},
      {"ab@ex@ample.com", false},
      {"a.b-c_d@x-y_z.org", true},
      {"ab+tag@example.com", false},
      {"ab@exa mple.com", false},
      {"\xC0\xC1@example.com", false},  // Cyrillic letters are not address characters
      {"\xA0"
       "ab@example.com",
       false},  // bytes above 0x7F are not blanks
      {" \t ab@example.com\r\n", true},
  };
  // The check trims its argument, so each case works on a copy and the original text stays for the
  // failure message.
  for (const AddressCase& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(isValidAddress(text), c.want_valid) << c.text;
  }
}

// Host names may have at most 45 characters, need a dot and must not be all digits and dots;
// blanks, brackets and bytes above 0x7F are refused.
TEST(ValidHostName, RuleTable) {
  const std::pair<std::string, bool> cases[] = {
      {"mail.example.com", true},
      {"a.b", true},
      {"x_y-z.1a", true},
      {repeat('h', 41) + ".com", true},   // 45 characters
      {repeat('h', 42) + ".com", false},  // 46
      {"localhost", false},               // no dot
      {"192.0.2.1", false},               // digits and dots only
      {"", false},
      {"mail.exa mple.com", false},
      {"[192.0.2.1]", false},
      {"\xC0.example.com", false},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(validHostName(text), want) << text;
}

// Leading and trailing blanks and control bytes are removed. Inside, a run of them becomes one
// space: "ab \t @" gives "ab @", and "a\x1f\x1f b" gives "a b".
TEST(MailAddress, TrimsInPlace) {
  const struct {
    std::string text;
    std::string want;
  } cases[] = {
      {"  ab@example.com\t\r\n", "ab@example.com"},
      {"ab \t @example.com", "ab @example.com"},
      {"\x01 a\x1f\x1f b \x20", "a b"},
      {" \t\r\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string got = c.text;
    isValidAddress(got);
    EXPECT_EQ(got, c.want);
  }
  // A space left inside after trimming still makes the address invalid.
  std::string inner = "ab @example.com";
  EXPECT_FALSE(isValidAddress(inner));
}

TEST(MailboxSyntax, Table) {
  const std::string label63 = repeat('l', 63);
  // 63 + 1 + 63 + 1 + 63 + 1 + 60 = 252 octets: with "x@" the longest mailbox
  const std::string domain252 = label63 + "." + label63 + "." + label63 + "." + repeat('m', 60);
  const AddressCase cases[] = {
      // Ordinary addresses the older rule refused.
      {"a@example.org", true},
      {"b@example.org", true},
      {"first.last+tag@example.co.uk", true},
      {"o'brien@example.ie", true},
      {"notifications+abc123@github.com", true},
      {"no-reply@alerts.example-bank-international.com", true},
      {"user@localhost", true},
      {"x@" + domain252, true},
      {"xy@" + domain252, false},  // 255 octets in all
      {"@" + domain252 + "mm", false},
      {"x@" + label63 + "." + label63 + "." + label63 + "." + label63, false},  // 255-octet domain
      {"x@" + repeat('l', 64) + ".com", false},
      {repeat('x', 64) + "@example.com", true},
      {repeat('x', 65) + "@example.com", false},
      {"!#$%&'*+-/=?^_`{|}~@example.com", true},
      // Dots only between atoms.
      {".a@example.com", false},
      {"a.@example.com", false},
      {"a..b@example.com", false},
      // Quoted local parts.
      {"\"john doe\"@example.com", true},
      {"\"a@b\"@example.com", true},
      {"\"a\\\"b\"@example.com", true},
      {"\"a\"b\"@example.com", false},
      {"\"unterminated@example.com", false},
      {"john doe@example.com", false},
      // Domains.
      {"a@-example.com", false},
      {"a@example-.com", false},
      {"a@exa_mple.com", false},
      {"a@example..com", false},
      {"a@192.0.2.1", false},  // an IPv4 address needs brackets
      {"a@1a.2.com", true},
      {"a@example.com.", false},
      {"a@", false},
      {"@example.com", false},
      {"example.com", false},
      {"a@b@example.com", false},
      {"a@\xC0example.com", false},
      // Address literals.
      {"a@[192.0.2.1]", true},
      {"a@[192.0.2.256]", false},
      {"a@[192.0.2]", false},
      {"a@[IPv6:2001:db8::1]", true},
      {"a@[IPv6:::1]", true},
      {"a@[IPv6:1:2:3:4:5:6:7:8]", true},
      {"a@[IPv6:1:2:3:4:5:6:7:8:9]", false},
      {"a@[IPv6:1::2::3]", false},
      {"a@[IPv6:::ffff:192.0.2.1]", true},
      {"a@[IPv6:12345::1]", false},
      {"a@[x-tag:anything]", true},
      {"a@[192.0.2.1", false},
      // Blanks around are trimmed; inside they are not allowed.
      {" \t a@example.org\r\n", true},
      {"", false},
  };
  // The same copy rule as above, because isValidMailbox trims its argument too.
  for (const AddressCase& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(isValidMailbox(text), c.want_valid) << c.text;
  }
  // The trimmed text is written back, without the blanks and the line end.
  std::string padded = "  a@example.org\r\n";
  isValidMailbox(padded);
  EXPECT_EQ(padded, "a@example.org");
}

}  // namespace
}  // namespace qg
