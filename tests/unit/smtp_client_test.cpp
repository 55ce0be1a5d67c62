/*
 * Checks the SMTP client's reply parsing on literal strings, with no connection: one reply line
 * split into its code, continuation mark and text; the EHLO reply lines turned into extension
 * flags and a size limit; and the one-line summary of a whole reply.
 */
#include "retrieval/smtp_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qg {
namespace {

// Each case is one raw reply line. The codes 199 and 600 are refused and 250, 354 and 550
// accepted. The three digits must be followed by a space, a hyphen or nothing, so "250OK" fails. A
// hyphen marks a continuation line (last is false), and the closing CR LF is not part of the text.
TEST(SmtpReplyLine, CodeAndContinuation) {
  struct Case {
    const char* line;
    int code;  // 0: not a reply line
    bool last;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"250 OK\r\n", 250, true, "OK"}, {"250-SIZE 1000\r\n", 250, false, "SIZE 1000"},
      {"354", 354, true, ""},          {"550 5.1.1 no such user", 550, true, "5.1.1 no such user"},
      {"199 too low", 0, false, ""},   {"600 too high", 0, false, ""},
      {"25 short", 0, false, ""},      {"250OK", 0, false, ""},
      {"abc def", 0, false, ""},       {"", 0, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto parsed = parseSmtpReplyLine(c.line);
    // A zero code marks lines that must not parse; their last and text fields go unchecked.
    if (c.code == 0) {
      EXPECT_FALSE(parsed);
      continue;
    }
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->code, c.code);
    EXPECT_EQ(parsed->last, c.last);
    EXPECT_EQ(parsed->text, c.text);
  }
}

// Keywords match in any case ("size"). The first line is skipped as the greeting. AUTH is read
// both as a word list and in the AUTH= form. Only PLAIN and LOGIN get their own flags; CRAM-MD5
// alone sets just auth.
TEST(EhloLines, TheExtensionsTheSenderUses) {
  const SmtpExtensions all =
      parseEhloLines({"mail.example.org greets you", "size 35882577", "8BITMIME",
                      "AUTH LOGIN CRAM-MD5", "AUTH=PLAIN", "STARTTLS"});
  EXPECT_TRUE(all.startTls);
  EXPECT_TRUE(all.auth);
  EXPECT_TRUE(all.authLogin);
  EXPECT_TRUE(all.authPlain);
  EXPECT_TRUE(all.eightBitMime);
  EXPECT_EQ(all.maxSize, 35882577u);

  // The greeting line is no extension; SIZE without a number sets no limit.
  const SmtpExtensions none = parseEhloLines({"STARTTLS AUTH PLAIN", "SIZE", "AUTH CRAM-MD5"});
  EXPECT_FALSE(none.startTls);
  EXPECT_EQ(none.maxSize, 0u);
  EXPECT_TRUE(none.auth);
  EXPECT_FALSE(none.authPlain || none.authLogin);
}

// Only the last line is shown after the code, with the control byte 0x01 masked as '?'. A reply
// with no lines reads as "no reply".
TEST(SmtpReplyShown, LastLineWithControlBytesMasked) {
  SmtpReply reply;
  reply.code = 451;
  reply.lines = {"first", "try\x01later"};
  EXPECT_EQ(reply.shown(), "451 try?later");
  EXPECT_EQ(SmtpReply().shown(), "no reply");
}

}  // namespace
}  // namespace qg
