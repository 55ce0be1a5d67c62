/*
 * Drives the local SMTP server session over an in-memory link against a fresh ServerHome. Each
 * test checks the exact bytes sent back, the message files written to the box's OUT folder, the
 * learned-recipients file and the protocol records. Every session call builds a new SmtpSession on
 * the same home, so files one session leaves are seen by the next unless the test removes them. A
 * session whose input runs out without QUIT ends with the 421 timeout reply held in kSilent.
 */
#include "netsvc/smtp_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/outgoing_mail.h"
#include "memory_link.h"
#include "server_home.h"

namespace qg {
namespace {

// Replies are compared byte for byte, so these constants must match the server's wording exactly.
constexpr const char* kGreeting = "220 localhost Simple Mail Transfer Service Ready\r\n";
constexpr const char* kOk = "250 OK\r\n";
// The EHLO answer; its SIZE value is the context's maxSize, and with maxSize 100 the same reply
// carries SIZE 100.
constexpr const char* kExtended = "250-localhost\r\n250-SIZE 67108864\r\n250 8BITMIME\r\n";
constexpr const char* kSilent = "421 localhost Timeout, closing transmission channel\r\n";
constexpr const char* kClosing = "221 localhost Service closing transmission channel\r\n";
constexpr const char* kStartInput = "354 Start mail input; end with <CRLF>.<CRLF>\r\n";
constexpr const char* kHello = "EHLO client.example\r\n";
constexpr const char* kMessage =
    "To: Friend <friend@example.net>\r\nSubject: Lunch\r\n\r\nAt noon?\r\n";

struct SmtpFixture : ::testing::Test {
  // Runs one whole session, delivering each piece as one receive, records how it ended in lastEnd,
  // and returns everything the server sent.
  std::string session(const std::vector<std::string>& pieces) {
    MemoryLink link(pieces);
    SmtpServerContext context = home.smtpContext();
    SmtpSession smtp(context, link);
    smtp.run();
    lastEnd = smtp.end();
    return link.sent;
  }
  // Splits the input with MemoryLink::split into pieces of piece bytes, so long inputs also cross
  // receive boundaries.
  std::string session(const std::string& input, std::size_t piece = 256) {
    return session(MemoryLink::split(input, piece));
  }
  // The learned-recipients file in the home folder; as the checks below show, each entry ends with
  // a NUL byte.
  std::string outEmail() const { return readFile(home.home() + "/" + std::string(kOutEmailName)); }
  // Counts only .msg files, so other files in OUT do not change the count.
  std::size_t outCount() const {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(home.boxDir + "/OUT"))
      count += entry.path().extension() == ".msg";
    return count;
  }
  // Gathers the records of every .prt file in the home, in directory order.
  std::vector<ProtocolRecord> protocol() const {
    std::vector<ProtocolRecord> records;
    for (const auto& entry : std::filesystem::directory_iterator(home.home()))
      if (entry.path().extension() == ".prt") readProtocolFile(entry.path().string(), records);
    return records;
  }

  ServerHome home;
  // Stays Open until a session has run.
  SmtpSession::End lastEnd = SmtpSession::End::Open;
};

TEST_F(SmtpFixture, StoresTheMessageHeadedByItsRecipientsAndLearnsTheFirst) {
  const std::string input = std::string(kHello) +
                            "mail from:<User@EXAMPLE.com>\r\n"
                            "RCPT TO:<friend@example.net>\r\n"
                            "RCPT TO: <first.last+tag@example.co.uk>\r\n"
                            "DATA\r\n" +
                            kMessage + "..stuffed\r\n.\r\nQUIT\r\n";
  // Replies in order: greeting, EHLO lines, MAIL, two RCPT, 354 for DATA, 250 after the
  // terminator, then 221 for QUIT.
  const std::string want =
      std::string(kGreeting) + kExtended + kOk + kOk + kOk + kStartInput + kOk + kClosing;
  EXPECT_EQ(session(input), want);
  EXPECT_EQ(lastEnd, SmtpSession::End::Quit);
  EXPECT_EQ(readFile(home.outFile(0)), std::string("RCPT TO: friend@example.net\r\n"
                                                   "RCTP TO: first.last+tag@example.co.uk\r\n") +
                                           kMessage + "..stuffed");
  EXPECT_EQ(outEmail(), std::string("friend@example.net") + '\0');
  const std::vector<ProtocolRecord> records = protocol();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].type, kProtocolLocalSmtp);
  EXPECT_EQ(records[0].first, "Friend <friend@example.net>");
  EXPECT_EQ(records[0].second, "Lunch");
}

// However the terminator bytes CR LF . CR LF are split over receives, or joined with the following
// QUIT, the same text is stored. With bare line feeds, LF . LF ends the data and the inner LFs are
// stored unchanged. An empty message stores only the recipient header.
TEST_F(SmtpFixture, TheDataEndsAtItsTerminatorHoweverTheSegmentsFall) {
  const std::string head =
      std::string(kHello) + "MAIL FROM:<user@example.com>\r\nRCPT TO:<friend@example.net>\r\n";
  const std::string stored = "RCPT TO: friend@example.net\r\nline\r\nlast";
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string want;
  };
  const Case cases[] = {
      // Three bytes of the terminator in one receive, two in the next.
      {"split 3 + 2", {head, "DATA\r\n", "line\r\nlast\r\n.", "\r\n", "QUIT\r\n"}, stored},
      {"joined with the next command", {head + "DATA\r\nline\r\nlast\r\n.\r\nQUIT\r\n"}, stored},
      {"bare line feeds",
       {head + "DATA\r\nline\nlast\n.\nQUIT\r\n"},
       "RCPT TO: friend@example.net\r\nline\nlast"},
      {"empty message", {head + "DATA\r\n.\r\nQUIT\r\n"}, "RCPT TO: friend@example.net\r\n"},
      {"one byte at a time", MemoryLink::split(head + "DATA\r\nline\r\nlast\r\n.\r\nQUIT\r\n", 1),
       stored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the previous case's file 0 lets this case's message take number 0 again, where the
    // check reads it.
    std::filesystem::remove(home.outFile(0));
    const std::string got = session(c.pieces);
    // Only the tail is compared, since the earlier replies are the same in every case.
    EXPECT_TRUE(got.ends_with(std::string(kStartInput) + kOk + kClosing)) << got;
    EXPECT_EQ(readFile(home.outFile(0)), c.want);
  }
}

// Each line is sent after EHLO and followed by NOOP. The line must get its exact reply, the NOOP
// must still get 250, and nothing may be stored. MAIL accepts leading blanks, lower case, a space
// before the colon, a source route, and the SIZE and BODY parameters. The address must be in angle
// brackets and match the box. SIZE=67108865 is one byte over the 67108864 limit.
TEST_F(SmtpFixture, EveryLineGetsItsReplyAndRefusalsLeaveTheSessionOpen) {
  const struct {
    const char* line;
    const char* reply;
  } cases[] = {
      {"MAIL FROM:<user@example.com>", "250 OK\r\n"},
      {"  mail from: <USER@Example.COM> SIZE=120 BODY=8BITMIME ", "250 OK\r\n"},
      {"MAIL FROM : <user@example.com>", "250 OK\r\n"},
      {"MAIL FROM:<@relay.example:user@example.com>", "250 OK\r\n"},
      {"MAIL FROM:<abc>", "501 Bad address syntax\r\n"},
      {"MAIL FROM:<us er@example.com>", "501 Bad address syntax\r\n"},
      {"MAIL FROM:user@example.com", "501 Syntax error in parameters or arguments\r\n"},
      {"MAIL FROM:<user@example.com", "501 Syntax error in parameters or arguments\r\n"},
      {"MAIL FROM", "501 Syntax error in parameters or arguments\r\n"},
      {"MAIL TO:<user@example.com>", "501 Syntax error in parameters or arguments\r\n"},
      {"MAIL FROM:<>", "550 No box of this agent has this sender address\r\n"},
      {"MAIL FROM:<someone@example.com>", "550 No box of this agent has this sender address\r\n"},
      {"MAIL FROM:<user@example.com> SIZE=67108865", "552 Message exceeds the size limit\r\n"},
      {"MAIL FROM:<user@example.com> AUTH=<>", "555 Parameter not recognised\r\n"},
      {"MAILFROM:<user@example.com>", "500 Command not recognised\r\n"},
      {"RCPT TO:<friend@example.net>", "503 MAIL first\r\n"},
      {"DATA", "503 RCPT first\r\n"},
      {"HELP", "500 Command not recognised\r\n"},
      {"STARTTLS", "500 Command not recognised\r\n"},
      {"", "500 Command not recognised\r\n"},
      {"RSET", "250 OK\r\n"},
      {"noop", "250 OK\r\n"},
      {"HELO client", "250 localhost\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string got = session(std::string(kHello) + c.line + "\r\nNOOP\r\n");
    EXPECT_EQ(got, std::string(kGreeting) + kExtended + c.reply + kOk + kSilent);
    EXPECT_EQ(outCount(), 0u);
  }
  // The line is over 600 bytes and is sent without EHLO, so its 500 reply follows the greeting
  // directly.
  const std::string tooLong = "MAIL FROM:<" + std::string(600, 'x') + "@example.com>\r\n";
  EXPECT_EQ(session(tooLong + "NOOP\r\n"),
            std::string(kGreeting) + "500 Line too long\r\n" + kOk + kSilent);
  std::string noise;
  // kMaxErrors unknown commands in a row close the session with 421, so the trailing NOOP is never
  // answered.
  for (int i = 0; i < SmtpSession::kMaxErrors; ++i) noise += "XYZZY\r\n";
  EXPECT_TRUE(session(noise + "NOOP\r\n")
                  .ends_with("421 localhost Too many errors, closing transmission channel\r\n"));
}

// Inside an envelope, an unknown command, a second MAIL, a bad recipient and an unknown RCPT
// parameter are each refused without dropping the envelope. RSET then clears it, so nothing is
// stored.
TEST_F(SmtpFixture, TheEnvelopeAnswersEveryLineAndRsetDropsTheMessage) {
  const std::string head =
      std::string(kHello) + "MAIL FROM:<user@example.com>\r\nRCPT TO:<friend@example.net>\r\n";
  EXPECT_EQ(session(head + "XYZZY\r\nMAIL FROM:<user@example.com>\r\nRCPT TO:<x>\r\n"
                           "RCPT TO:<a@b.example> NOTIFY=NEVER\r\nNOOP\r\nRSET\r\nQUIT\r\n"),
            std::string(kGreeting) + kExtended + kOk + kOk + "500 Command not recognised\r\n" +
                "503 Sender already given; RSET first\r\n501 Bad address syntax\r\n"
                "555 Parameter not recognised\r\n" +
                kOk + kOk + kClosing);
  EXPECT_EQ(outCount(), 0u);
  // After RSET the box is still known: a recipient starts a new message.
  session(head + "RSET\r\nRCPT TO:<o'brien@example.ie>\r\nDATA\r\nx\r\n.\r\nQUIT\r\n");
  // No file existed before, so this message takes number 0.
  EXPECT_EQ(readFile(home.outFile(0)), "RCPT TO: o'brien@example.ie\r\nx");
  // The connection breaks off during the data: the message goes.
  EXPECT_TRUE(session(head + "DATA\r\npartial\r\n").ends_with(std::string(kStartInput) + kSilent));
  // Still one file: the message cut off during DATA was not kept.
  EXPECT_EQ(outCount(), 1u);
  // A recipient is trusted only when mail was stored for it.
  session(std::string(kHello) +
          "MAIL FROM:<user@example.com>\r\nRCPT TO:<someone@evil.example>\r\nQUIT\r\n");
  // The RCPT with no DATA adds nothing to the learned list and writes no protocol record. Only the
  // recipient of the one stored message is listed.
  EXPECT_EQ(outEmail(), std::string("o'brien@example.ie") + '\0');
  EXPECT_EQ(protocol().size(), 1u);
}

// With maxSize 100, a 101-byte body gets 552 after its terminator instead of 250, and the session
// carries on. The second EHLO, envelope and small message are accepted, so one message is stored,
// at number 0. The 7-byte pieces make the oversized data and its terminator cross receives.
TEST_F(SmtpFixture, DataBeyondTheSizeLimitIsRefusedAndNotStored) {
  SmtpServerContext context = home.smtpContext();
  context.maxSize = 100;
  const std::string head =
      "EHLO c\r\nMAIL FROM:<user@example.com>\r\nRCPT TO:<friend@example.net>\r\nDATA\r\n";
  MemoryLink link(MemoryLink::split(
      head + std::string(101, 'x') + "\r\n.\r\n" + head + "small\r\n" + ".\r\nQUIT\r\n", 7));
  SmtpSession smtp(context, link);
  smtp.run();
  EXPECT_EQ(link.sent, std::string(kGreeting) +
                           "250-localhost\r\n250-SIZE 100\r\n250 8BITMIME\r\n" + kOk + kOk +
                           kStartInput + "552 Message exceeds the size limit\r\n" +
                           "250-localhost\r\n250-SIZE 100\r\n250 8BITMIME\r\n" + kOk + kOk +
                           kStartInput + kOk + kClosing);
  EXPECT_EQ(smtp.stored(), 1);
  EXPECT_EQ(outCount(), 1u);
  EXPECT_EQ(readFile(home.outFile(0)), "RCPT TO: friend@example.net\r\nsmall");
}

TEST_F(SmtpFixture, AFullOutFolderRefusesTheRecipientAndTheSessionGoesOn) {
  // Numbers 0 through kMaxOutNumber are all taken, so RCPT is refused with 452 and the session
  // still runs on to QUIT.
  for (int n = 0; n <= kMaxOutNumber; ++n) writeFile(home.outFile(n), "");
  EXPECT_EQ(session(std::string(kHello) +
                    "MAIL FROM:<user@example.com>\r\nRCPT TO:<friend@example.net>\r\nQUIT\r\n"),
            std::string(kGreeting) + kExtended + kOk +
                "452 Too many messages waiting in the OUT folder\r\n" + kClosing);
  // Freeing one number in the middle is enough: the next message is stored under it, even though
  // this session ends without QUIT.
  std::filesystem::remove(home.outFile(5000));
  session(std::string(kHello) +
          "MAIL FROM:<user@example.com>\r\nRCPT TO:<friend@example.net>\r\nDATA\r\nx\r\n.\r\n");
  EXPECT_EQ(readFile(home.outFile(5000)), "RCPT TO: friend@example.net\r\nx");
}

// As the expected output shows, the stop is noticed after two pieces. The session closes with 421
// after the MAIL reply and never answers the NOOP.
TEST_F(SmtpFixture, StopFlagClosesBetweenCommands) {
  MemoryLink link({kHello, "MAIL FROM:<user@example.com>\r\n", "NOOP\r\n"});
  link.stopAfterPieces = 2;
  SmtpServerContext context = home.smtpContext();
  SmtpSession smtp(context, link);
  smtp.run();
  EXPECT_EQ(link.sent, std::string(kGreeting) + kExtended + kOk +
                           "421 localhost Service not available, closing transmission channel\r\n");
}

}  // namespace
}  // namespace qg
