/*
 * Tests sendRequest and sendAnswer, which write outgoing mails as numbered .msg files under the
 * box's OUT folder. The AnalysisFixture base supplies a context with profile, filters and box
 * folder, and mail() stores the incoming letter the calls work on. SetUp installs a request
 * template and a five-day hold; each test then stores a mail through received() or mail() and
 * checks the exact mail bytes, the protocol records and the request.rst hold log. The FixedZone
 * member keeps the time zone fixed while a test runs, which the exact Date header depends on.
 */
#include "classify/request_mail.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis_fixture.h"
#include "fixed_zone.h"
#include "platform/file_listing.h"
#include "test_files.h"

namespace qg {
namespace {

namespace fs = std::filesystem;

// Sixteen upper-case hex digits, zero-padded: a stamp of 255 gives "00000000000000FF", and the
// 24-byte buffer holds that and the terminator.
std::string hex16(std::int64_t stamp) {
  char text[24];
  std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(stamp));
  return text;
}

class RequestMailTest : public ::testing::Test, protected AnalysisFixture {
 protected:
  void SetUp() override {
    context.profile.setText("Text:{Mail of [DateReceived] to [ToEmail]: [Subject]\r\n}",
                            profile_field::kRequestTemplate);
    context.profile.setByte(5, profile_field::kHoldDays);
  }

  // The default sender has a display name; other tests pass a bare address or one with a
  // one-letter local part.
  void received(const std::string& from = "Ann Smith <ann@example.org>") {
    mail("From: " + from + "\r\nTo: me@example.net\r\nSubject: Hi there\r\nDate: 5 Dec 2006");
  }

  // Number n maps to a file name, so 0 is the file listed as 00000000.msg.
  std::string out(int n) const { return readFile(outMessagePath(context.boxDirectory, n)); }
  std::vector<std::string> outFiles() const {
    std::vector<std::string> names;
    platform::listFileNames(context.boxDirectory + "/OUT", names);
    // Sorting makes the comparison independent of the order the folder listing returns.
    std::sort(names.begin(), names.end());
    return names;
  }

  // sendRequest writes its records through this writer, and they end up in .prt files under the
  // fixture folder.
  ProtocolWriter protocol;
  FixedZone zone{"QGT-3"};
};

TEST_F(RequestMailTest, RequestMailBytesProtocolAndLog) {
  received();
  ASSERT_TRUE(sendRequest(context, kFixtureNow, protocol));
  // The recipient is upper-cased, the display name goes into an encoded word, the subject is the
  // request code for the stamp and address, and the encoding is 7bit because the template text is
  // plain ASCII.
  const std::string want =
      "RCTP TO: ANN@EXAMPLE.ORG\r\n"
      "Date: Tue, 05 Dec 2006 18:24:00 +0300\r\n"
      "From: me@example.net\r\n"
      "X-Mailer: Quillgate - request\r\n"
      "Reply-To: me@example.net\r\n"
      "Message-ID: <026D65" +
      hex16(kFixtureNow) +
      "@smtp.example.net>\r\n"
      "To: =?koi8-r?B?QW5uIFNtaXRo?= <ANN@EXAMPLE.ORG>\r\n"
      "Subject: " +
      requestCode(kFixtureNow, "ANN@EXAMPLE.ORG") +
      "\r\n"
      "Content-Type: text/plain\r\n"
      "Content-Transfer-Encoding: 7bit\r\n"
      "Status:\r\n"
      "\r\n"
      "Mail of 5 Dec 2006 to me@example.net: Hi there\r\n";
  EXPECT_EQ(out(0), want);
  EXPECT_EQ(outFiles(), std::vector<std::string>{"00000000.msg"});

  std::vector<ProtocolRecord> records;
  std::vector<std::string> names;
  platform::listFileNames(folder.root(), names);
  // Collects the records of every .prt file in the fixture folder; exactly one auto-answer record
  // with sender and subject must result.
  for (const std::string& name : names) {
    if (name.ends_with(".prt")) {
      ASSERT_EQ(readProtocolFile(folder.path(name), records), kLogRead);
    }
  }
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].type, kProtocolAutoAnswer);
  EXPECT_EQ(records[0].first, "Ann Smith <ann@example.org>");
  EXPECT_EQ(records[0].second, "Hi there");

  // The log record: the end of the hold (5 days on), the recipient, a zero.
  DateRecord holdEnd = DateRecord::fromStamp(kFixtureNow);
  holdEnd.addDays(5);
  std::string record(8, '\0');
  // The stamp goes in little-endian order, with byte k holding bits 8k to 8k+7, so a stamp of
  // 0x0102 starts 02 01 00.
  for (int k = 0; k < 8; ++k) record[k] = static_cast<char>(holdEnd.stamp >> (8 * k));
  record += "ANN@EXAMPLE.ORG";
  record.push_back('\0');
  EXPECT_EQ(readFile(context.boxDirectory + "/request.rst"), record);
}

TEST_F(RequestMailTest, CyrillicTemplateAndPlainSender) {
  // Template bytes above 127 switch the mail to koi8-r and quoted-printable, and the body then
  // holds upper-case hex escapes.
  context.profile.setText("Text:{\xC4\xE0}", profile_field::kRequestTemplate);
  received("ann@example.org");
  ASSERT_TRUE(sendRequest(context, kFixtureNow, protocol));
  const std::string mail = out(0);
  // A bare sender address gives a To line with the upper-cased address alone and no encoded word.
  EXPECT_NE(mail.find("\r\nTo: ANN@EXAMPLE.ORG\r\nSubject: "), std::string::npos) << mail;
  EXPECT_TRUE(
      mail.ends_with("Content-Type: text/plain; charset=koi8-r\r\n"
                     "Content-Transfer-Encoding: quoted-printable\r\n"
                     "Status:\r\n\r\n=E4=C1"))
      << mail;
}

TEST_F(RequestMailTest, NoRequestIsWritten) {
  // A black-list entry blocks the request.
  context.filters.setAddresses({{list_colour::kBlack, 0, "", "ann@example.org"}});
  received();
  EXPECT_FALSE(sendRequest(context, kFixtureNow, protocol));  // known in another letter case

  context.filters.setAddresses({});
  received("Ann <a@example.org>");  // a one-letter local part is not valid
  EXPECT_FALSE(sendRequest(context, kFixtureNow, protocol));

  // Without the "Text:" keyword the template yields nothing to send.
  context.profile.setText("Hello {no keyword}", profile_field::kRequestTemplate);
  received();
  EXPECT_FALSE(sendRequest(context, kFixtureNow, protocol));

  // None of the three refused calls left a mail or a hold log behind.
  EXPECT_TRUE(outFiles().empty());
  EXPECT_FALSE(fs::exists(context.boxDirectory + "/request.rst"));
}

TEST_F(RequestMailTest, MailsTakeTheFirstFreeNumberAndReplaceNothing) {
  // Numbers 0 and 2 are taken, so the request must take 1 and the answer 3, leaving the user's
  // files unchanged.
  writeFile(outMessagePath(context.boxDirectory, 0), "user mail");
  writeFile(outMessagePath(context.boxDirectory, 2), "more user mail");
  writeFile(context.boxDirectory + "/OUT/tmpLetter.tmp", "left over");
  received();
  ASSERT_TRUE(sendRequest(context, kFixtureNow, protocol));
  ASSERT_TRUE(sendAnswer(context, kFixtureNow));
  EXPECT_EQ(out(0), "user mail");
  EXPECT_EQ(out(2), "more user mail");
  EXPECT_NE(out(1).find("X-Mailer: Quillgate - request\r\n"), std::string::npos);
  EXPECT_NE(out(3).find("X-Mailer: Quillgate - answer\r\n"), std::string::npos);
  EXPECT_EQ(outFiles(), (std::vector<std::string>{"00000000.msg", "00000001.msg", "00000002.msg",
                                                  "00000003.msg"}));
}

TEST_F(RequestMailTest, AnswerRepeatsTheSubject) {
  // The incoming subject looks like a request code, and the answer repeats it verbatim.
  mail("From: Bob <bob@example.org>\r\nSubject: 00E7ABCDEF0123456789A");
  ASSERT_TRUE(sendAnswer(context, kFixtureNow));
  const std::string answer = out(0);
  EXPECT_NE(answer.find("X-Mailer: Quillgate - answer\r\n"), std::string::npos);
  EXPECT_TRUE(
      answer.ends_with("\r\nSubject: 00E7ABCDEF0123456789A\r\n"
                       "Content-Type: text/plain\r\n"
                       "Content-Transfer-Encoding: 7bit\r\n"
                       "Status:\r\n\r\n Automatic answer Quillgate\r\n"))
      << answer;
  // Sending an answer writes no hold log.
  EXPECT_FALSE(fs::exists(context.boxDirectory + "/request.rst"));
}

}  // namespace
}  // namespace qg
