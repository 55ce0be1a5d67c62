/*
 * Checks how an outgoing mail file is read and how its stored data is turned into wire bytes.
 * parseOutHead reads the leading recipient lines in either spelling and any letter case, and
 * records the offset where the message data begins. For empty files, files without a recipient
 * line, and lines that are malformed, unterminated or too long, it reports a status and a problem
 * text instead. WireData takes stored data in pieces through add and finish, and must give the
 * same bytes for any piece size. dotStuffed doubles the dot at the start of each line.
 */
#include "engine/out_envelope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qg {
namespace {

TEST(OutHead, RecipientLinesAndWhereTheDataBegins) {
  struct Case {
    const char* name;
    std::string file;
    OutHeadStatus status;
    std::vector<std::string> recipients;
    std::size_t dataOffset;
  };
  const std::vector<Case> cases = {
      {"local server",
       "RCPT TO: a@b.org\r\nRCTP TO: c@d.org\r\nSubject: x\r\n\r\nbody",
       OutHeadStatus::Ok,
       {"a@b.org", "c@d.org"},
       36},
      {"request mail spelling first",
       "RCTP TO: A@B.ORG\r\nDate: x\r\n",
       OutHeadStatus::Ok,
       {"A@B.ORG"},
       18},
      {"any letter case, LF only", "rcpt to: a@b.org\nX: y\n", OutHeadStatus::Ok, {"a@b.org"}, 17},
      {"recipients only", "RCPT TO: a@b.org\r\n", OutHeadStatus::Ok, {"a@b.org"}, 18},
      {"empty file", "", OutHeadStatus::Empty, {}, 0},
      {"no recipient line", "Subject: x\r\n\r\nbody", OutHeadStatus::NoRecipient, {}, 0},
      {"not a mailbox",
       "RCPT TO: a@b.org\r\nRCTP TO: nobody\r\nSubject: x\r\n",
       OutHeadStatus::BadLine,
       {"a@b.org"},
       0},
      {"angle brackets are not stored",
       "RCPT TO: <a@b.org>\r\n\r\n",
       OutHeadStatus::BadLine,
       {},
       0},
      {"line without its end", "RCPT TO: a@b.org", OutHeadStatus::BadLine, {}, 0},
      {"too long",
       "RCPT TO: a@b.org" + std::string(600, ' ') + "\r\n",
       OutHeadStatus::BadLine,
       {},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OutHead head = parseOutHead(c.file);
    EXPECT_EQ(head.status, c.status);
    // For a failed parse only the status and a non-empty problem are checked, so the recipients
    // and offsets listed in those cases are not compared.
    if (c.status == OutHeadStatus::Ok) {
      EXPECT_EQ(head.recipients, c.recipients);
      EXPECT_EQ(head.dataOffset, c.dataOffset);
      EXPECT_TRUE(head.problem.empty());
    } else {
      EXPECT_FALSE(head.problem.empty());
    }
  }
}

// The wire bytes of stored data, given in pieces of step bytes.
std::string wire(const std::string& data, std::size_t step) {
  // One converter is used for the whole data, so a line end or a dot split between two add calls
  // must still be recognised; finish writes whatever completes the data.
  WireData converter;
  std::string out;
  for (std::size_t at = 0; at < data.size(); at += step) {
    converter.add(std::string_view(data).substr(at, step), out);
  }
  converter.finish(out);
  return out;
}

TEST(WireData, StoredDataGoesOutAsTheClientSentIt) {
  struct Case {
    const char* name;
    std::string stored;  // as the local server keeps it: stuffed, without the last CR LF
    std::string sent;
  };
  // Stored data lacks the final CR LF, so one is added before ".\r\n"; a stored "a\r\n" therefore
  // ends with an empty line on the wire, a lone dot line becomes "..", lines already stuffed pass
  // as they are, and bare LF becomes CR LF.
  const std::vector<Case> cases = {
      {"plain", "Subject: x\r\n\r\nbody", "Subject: x\r\n\r\nbody\r\n.\r\n"},
      {"stuffed lines stay stuffed", "..a\r\n..\r\n...", "..a\r\n..\r\n...\r\n.\r\n"},
      {"a message that ends with an empty line", "a\r\n", "a\r\n\r\n.\r\n"},
      {"empty data", "", ".\r\n"},
      {"a lone dot would end the data", "a\r\n.\r\nb", "a\r\n..\r\nb\r\n.\r\n"},
      {"a lone dot at the end", "a\r\n.", "a\r\n..\r\n.\r\n"},
      {"bare line feeds", "a\nb\n\nc", "a\r\nb\r\n\r\nc\r\n.\r\n"},
      {"a dot inside a line", "a.b\r\n.x", "a.b\r\n.x\r\n.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Step 1 splits every CR LF and every leading dot across calls, step 2 splits only some of
    // them, and 1000 gives each case in a single call.
    for (const std::size_t step : {std::size_t{1}, std::size_t{2}, std::size_t{1000}}) {
      EXPECT_EQ(wire(c.stored, step), c.sent) << "step " << step;
    }
  }
}

TEST(DotStuffed, EveryLineThatBeginsWithADot) {
  // "b." is left alone because its dot is not at the start of a line, while the final "." after CR
  // LF is doubled.
  EXPECT_EQ(dotStuffed(".a\r\nb.\r\n..c\r\n."), "..a\r\nb.\r\n...c\r\n..");
  EXPECT_EQ(dotStuffed("no dots"), "no dots");
}

}  // namespace
}  // namespace qg
