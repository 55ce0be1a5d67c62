/*
 * Tests the staging-text parser and its helpers. Most cases put the record line in front of a
 * message, run parseStagingText, and check the decoded header fields, the upper-cased and squeezed
 * text with its header and body views, the Received hops and the sender address. Other tests check
 * findLineBeginning against std::string::find and the first-hop country check. They also check
 * that the file reader gives -1 on a missing or empty file, compare the header squeeze with a
 * byte-by-byte model on random headers, and sweep a corpus of .eml files to check the shape of
 * every parsed message.
 */
#include "classify/header_analyzer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>

#include "engine/staging_line.h"
#include "test_files.h"
#include "test_folder.h"
#include "text/date_record.h"

namespace qg {
namespace {

// The record line comes back in m.text without its CR, and the parser reads it into recordLine,
// whose flags the first test expects to be the whole-message flag.
const std::string kRecordLine = "0000000000000000 00000100 0001 00000100 80000000\r\n";

// A parse that does not return 1 is reported with EXPECT, so the test goes on and the caller still
// gets whatever the result holds.
ParsedMessage parsed(const std::string& message, const OwnAddresses& own = {}) {
  ParsedMessage result;
  EXPECT_EQ(parseStagingText(kRecordLine + message, own, result), 1);
  return result;
}

TEST(ParseStagingText, FieldValuesKeepTheirCaseAndTheTextIsUpperCased) {
  const ParsedMessage m = parsed(
      "From: =?koi8-r?B?8NLJ18XU?= <Ivan@Example.RU>\r\n"
      "To:  user@example.test,\r\n"
      "\t other@example.test\r\n"
      "Subject: Cheap   offer\r\n"
      "Date: Tue, 5 Dec 2006 18:24:11 +0300\r\n"
      "\r\n"
      "Hello\r\n"
      "  world\r\n");
  // The field value keeps its original case, and the encoded word is replaced by its decoded
  // bytes.
  EXPECT_EQ(m.from, "\xCF\xF0\xE8\xE2\xE5\xF2 <Ivan@Example.RU>");
  EXPECT_EQ(m.to, "user@example.test, other@example.test");
  EXPECT_EQ(m.cc, "");
  EXPECT_EQ(m.subject, "Cheap offer");
  EXPECT_EQ(m.date, "Tue, 5 Dec 2006 18:24:11 +0300");
  // CRs go, the folded To line joins with one blank, and runs of blanks shrink to one. Letters are
  // upper-cased, decoded bytes included (0xF0 becomes 0xD0, 0xE8 becomes 0xC8), and the two body
  // lines join with one blank, so the body holds no line feed.
  EXPECT_EQ(m.text,
            "0000000000000000 00000100 0001 00000100 80000000\n"
            "FROM: \xCF\xD0\xC8\xC2\xC5\xD2 <IVAN@EXAMPLE.RU>\n"
            "TO: USER@EXAMPLE.TEST, OTHER@EXAMPLE.TEST\n"
            "SUBJECT: CHEAP OFFER\n"
            "DATE: TUE, 5 DEC 2006 18:24:11 +0300\n"
            "\n"
            "HELLO WORLD");
  // The header view runs through the empty line, so its size is the offset of the first "\n\n"
  // plus 2.
  EXPECT_EQ(m.header().size(), m.text.find("\n\n") + 2);
  EXPECT_EQ(m.body(), "HELLO WORLD");
  ASSERT_TRUE(m.recordLine);
  EXPECT_EQ(m.recordLine->flags, staging::kWholeMessage);
  // senderAddress reads the squeezed text, so it gives the address upper-cased, unlike m.from.
  EXPECT_EQ(senderAddress(m), "IVAN@EXAMPLE.RU");
}

TEST(ParseStagingText, BodyDecodedByTheHeadersEncodingAndCharset) {
  struct Case {
    const char* name;
    std::string message;
    std::string body;
  };
  // In the html case the soft line break "=\n" rejoins "Free", the entities become "<B>" and the
  // style element's content is dropped. In the multipart case only the text part's body is kept
  // and the image part leaves nothing.
  const Case cases[] = {
      {"base64 koi8-r",
       "Content-Type: text/plain; charset=\"koi8-r\"\n"
       "Content-Transfer-Encoding: base64\n\n"
       "8NLJ18XU\n",
       "\xCF\xD0\xC8\xC2\xC5\xD2"},
      {"quoted-printable html",
       "Content-Type: text/html\nContent-Transfer-Encoding: quoted-printable\n\n"
       "<p>Fr=\nee &lt;b&gt;</p><style>p {}</style>now",
       "FREE <B>NOW"},  // a tag joins the text around it: split words stay whole
      {"multipart",
       "Content-Type: multipart/mixed; boundary=XX\n\n"
       "--XX\nContent-Type: text/plain\n\nfirst\n"
       "--XX\nContent-Type: image/png\nContent-Transfer-Encoding: base64\n\niVBORw0KGgo=\n"
       "--XX--\n",
       "FIRST"},
      // A header without an empty line: the whole text is header.
      {"no empty line", "Subject: only a header", ""},
  };
  for (const Case& c : cases) {
    const ParsedMessage m = parsed(c.message);
    EXPECT_EQ(m.body(), c.body) << c.name;
    // Every header view ends in "\n\n", even for the message that had no empty line, so the parser
    // supplies one.
    EXPECT_TRUE(m.header().ends_with("\n\n")) << c.name;
  }
}

TEST(ParseStagingText, EncodedWordCannotForgeAHeaderLine) {
  // "=0A" would put a line feed, and with it a From line of its own, into the header.
  const ParsedMessage m = parsed(
      "Subject: =?windows-1251?Q?hi=0AFrom:_friend@whitelist.test?=\n"
      "From: spammer@example.test\n\n");
  EXPECT_EQ(senderAddress(m), "SPAMMER@EXAMPLE.TEST");
  EXPECT_EQ(m.from, "spammer@example.test");
  // The four line feeds are those of the record line, Subject, From and the empty line: the
  // decoded "=0A" never becomes a line feed in the text.
  EXPECT_EQ(std::count(m.text.begin(), m.text.end(), '\n'), 4);
}

TEST(ParseStagingText, FieldsComeFromTheHeaderOnly) {
  const ParsedMessage m =
      parsed("Subject: x\n\nFrom: forged@example.test\nReceived: from a by b\n");
  // A From line below the empty line gives no from value and no sender, and a Received line there
  // gives no hop.
  EXPECT_EQ(m.from, "");
  EXPECT_EQ(senderAddress(m), "");
  EXPECT_EQ(m.hopCount(), 0u);
}

TEST(SenderAddress, LastWordOfTheFromLine) {
  // The address is the last word of a From line with angle brackets removed and letters
  // upper-cased. An empty From or a different field name gives an empty address.
  const std::pair<std::string, std::string> cases[] = {
      {"From: John Smith <john@example.com>", "JOHN@EXAMPLE.COM"},
      {"From: <john@example.com> ", "JOHN@EXAMPLE.COM"},
      {"From: john@example.com", "JOHN@EXAMPLE.COM"},
      {"From: \"Smith, John\" john@example.com", "JOHN@EXAMPLE.COM"},
      {"From:", ""},
      {"Sender: john@example.com", ""},
  };
  for (const auto& [line, want] : cases)
    EXPECT_EQ(senderAddress(parsed(line + "\n\n")), want) << line;
}

TEST(FindLineBeginning, FindsWhatFindOfLfAndStartFinds) {
  // Lines longer than the sixteen-byte steps, a name inside a line, a name
  // that only ends a field's name, and the search's start on every place.
  const std::string header =
      "RECORD\nX-RECEIVED: A\nSUBJECT: RECEIVED: NO\nRECEIVED: FROM A-VERY-LONG-HOST-NAME\n"
      "TO: X\nRECEIVED: B\nRECEIVED:\nFROM:";
  // "X-RECEIVED:" and "SUBJECT: RECEIVED: NO" must not match "RECEIVED:" because neither starts a
  // line with that name. "X" does match, at the start of "X-RECEIVED".
  for (const std::string_view start : {"RECEIVED:", "FROM:", "TO:", "SUBJECT:", "CC:", "X"}) {
    // The start position runs up to and including header.size(), so a search that starts at the
    // very end, which must give npos, is covered as well.
    for (std::size_t from = 0; from <= header.size(); ++from) {
      EXPECT_EQ(findLineBeginning(header, start, from),
                header.find("\n" + std::string(start), from))
          << start << " from " << from;
    }
  }
}

TEST(ParseStagingText, ReceivedHopsInHeaderOrderAtMostTen) {
  // Neither the X-Received line nor the qmail line without a host yields a hop: hops[0] is
  // expected to be HOST1.
  std::string header = "X-Received: by 10.0.0.9 with SMTP id x; Tue, 5 Dec 2006 18:24:11 +0000\n";
  header += "Received: (qmail 1 invoked from network); 5 Dec 2006 18:24:11 -0000\n";
  // Twelve hops are written, so the two last ones must be cut at kMaxHops while the first ones
  // keep header order.
  for (int i = 1; i <= 12; ++i) {
    header += "Received: from host" + std::to_string(i) + " ([192.0.2." + std::to_string(i) +
              "]) by mx; Tue, 5 Dec 2006 18:24:11 +0000\n";
  }
  const ParsedMessage m = parsed(header + "\n");
  ASSERT_EQ(m.hopCount(), kMaxHops);
  for (std::size_t i = 0; i < kMaxHops; ++i) {
    EXPECT_EQ(m.hops[i].fromName, "HOST" + std::to_string(i + 1));
    EXPECT_EQ(m.hops[i].fromAddress, 0xC0000200u + i + 1);
  }
}

TEST(ParseStagingText, LocalHopsByProviderDomainSuffix) {
  OwnAddresses own;
  own.addresses = {"USER@EXAMPLE.NET"};
  own.mailExchanges = {{"MX1.MAIL.EXAMPLE.NET"}};
  const ParsedMessage m = parsed(
      "Received: from relay.example.net by mx1.mail.example.net; 5 Dec 2006 18:24:11 +0000\n"
      "Received: from badexample.net by relay.example.net\n"
      "Received: from localhost (localhost [127.0.0.1]) by badexample.net\n"
      "Received: from a.test (LOCALHOST) by a.test\n"
      "Received: from example.org by a.test\n\n",
      own);
  ASSERT_EQ(m.hopCount(), 5u);
  // The first two hops name hosts under example.net, and the third and fourth come from localhost,
  // by name or by address. Only the last, from example.org by a.test, is expected to be not local.
  const bool want[] = {true, true, true, true, false};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(m.hops[i].local(), want[i]) << i;
}

TEST(FirstHopCountryMismatch, TopLevelDomainAgainstTheAddressCountry) {
  IpCountryList countries({{0xC0000200u, 0xC00002FFu, {'R', 'U'}}});
  // The first hop is the last valid one: the nearer hop before it never counts.
  const std::string nearer = "Received: from near.example.de ([192.0.2.9]) by mx\n";
  const std::pair<std::string, int> cases[] = {
      {"from mail.example.de ([192.0.2.1]) by mx", 1},
      {"from mail.example.ru ([192.0.2.1]) by mx", 0},
      {"from mail.example.com ([192.0.2.1]) by mx", 0},  // three letters
      {"from mail.example.d1 ([192.0.2.1]) by mx", 0},
      {"from mail.example.de ([198.51.100.1]) by mx", 0},  // no country known
      {"from mail.example.de by mx", 0},                   // no address
      {"from mail.exa!mple.de ([192.0.2.1]) by mx", 0},    // not a host name
      {"from localhost ([192.0.2.1]) by mx", 0},           // local
  };
  for (const auto& [hop, want] : cases) {
    // The hop under test is the header's last Received line, placed after the nearer .de hop whose
    // address would also match the range.
    EXPECT_EQ(firstHopCountryMismatch(parsed(nearer + "Received: " + hop + "\n\n"), countries),
              want)
        << hop;
  }
  // A message with no hops gives 0.
  EXPECT_EQ(firstHopCountryMismatch(parsed("Subject: no hops\n\n"), countries), 0);
}

TEST(ParseStagingFile, MissingOrEmptyFileGivesMinusOne) {
  TestFolder folder;
  ParsedMessage m;
  // The missing file and the empty file both give -1, and a file with a record line parses as the
  // text does.
  EXPECT_EQ(parseStagingFile(folder.path("00000001.hd"), {}, m), -1);
  writeFile(folder.path("00000002.hd"), "");
  EXPECT_EQ(parseStagingFile(folder.path("00000002.hd"), {}, m), -1);
  writeFile(folder.path("00000003.hd"), kRecordLine + "Subject: hi\r\n\r\nbody\r\n");
  EXPECT_EQ(parseStagingFile(folder.path("00000003.hd"), {}, m), 1);
  EXPECT_EQ(m.subject, "hi");
  // The body "body\r\n" comes out as "BODY", with no trailing line end left.
  EXPECT_EQ(m.body(), "BODY");
}

TEST(ParseStagingText, MegabyteBodyAndLongLines) {
  std::string body;
  while (body.size() < (1u << 20)) body += "spam and eggs " + std::string(1000, 'x') + "\r\n";
  const ParsedMessage m = parsed("Subject: big\r\n\r\n" + body);
  EXPECT_EQ(m.subject, "big");
  EXPECT_TRUE(m.body().starts_with("SPAM AND EGGS XXX"));
  EXPECT_EQ(m.body().find('\n'), std::string_view::npos);
}

// Header lines with blanks, folds and empty lines at every place of the
// eight-byte steps the squeeze takes: the header comes out as a byte-by-byte
// squeeze makes it (blanks at line starts go, other runs become one blank,
// empty lines go).
TEST(ParseStagingText, HeaderSqueezeAtEveryPlaceOfTheWordSteps) {
  // The pieces include folds ("\r\n " and "\r\n\t"), a bare line end, tabs, runs of blanks and two
  // bytes at or above 0xE0 that the model upper-cases.
  const std::string pieces[] = {"X-Word: ", "abcdefghijk", "x",      " ",  "   ",
                                "\r\n",     "\r\n ",       "\r\n\t", "\t", "\xE9\xE0"};
  // A fixed seed makes every failing header repeat on the next run.
  std::mt19937 random(8);
  for (int k = 0; k < 2000; ++k) {
    std::string header = "X-First: a";
    const int count = static_cast<int>(random() % 16);
    for (int i = 0; i < count; ++i) {
      const std::string& piece = pieces[random() % std::size(pieces)];
      // A CR piece right after a line end would make an empty line and end the header before the
      // model does.
      if (header.back() == '\n' && piece[0] == '\r') continue;  // an empty line ends the header
      header += piece;
    }
    // Without the 'x', a header ending in a line end followed by "\r\n\r\n" would put the empty
    // line one line early and leave line ends in the body.
    if (header.back() == '\n') header += 'x';
    const ParsedMessage m = parsed(header + "\r\n\r\nbody");

    // The first model step drops CRs and turns a line feed followed by a blank or tab into a
    // blank, which unfolds the line. It also turns tabs into blanks. The record line is included
    // because the header view starts with it.
    std::string unfolded;
    for (const char c : kRecordLine + header + "\n") {
      if (c == '\r') continue;
      const bool fold = (c == ' ' || c == '\t') && !unfolded.empty() && unfolded.back() == '\n';
      if (fold) unfolded.back() = ' ';
      unfolded += c == '\t' ? ' ' : c;
    }
    // The second model step drops blanks at a line start and empty lines, turns any other run of
    // blanks into one blank, and lowers a-z and bytes from 0xE0 up by 0x20. For example, "X-Word:
    // x" becomes "X-WORD: X".
    std::string want;
    bool lineHasText = false;
    bool blank = false;
    for (const char c : unfolded) {
      if (c == ' ') {
        // blank is set only when the line already has text, so blanks at a line start vanish,
        // while a run after text, even at the line end, gives one blank.
        blank = lineHasText;
        continue;
      }
      if (c == '\n' && !lineHasText) continue;
      if (blank) want += ' ';
      blank = false;
      const bool lower = (c >= 'a' && c <= 'z') || static_cast<unsigned char>(c) >= 0xE0;
      want += lower ? static_cast<char>(c - 0x20) : c;
      lineHasText = c != '\n';
    }
    // The header view ends with the empty line, so it holds one more line feed than the model.
    EXPECT_EQ(m.header(), want + "\n") << header;
  }
}

// Every corpus message, hostile ones included, parses into a well-formed
// message: the sanitizer builds catch any access out of bounds.
TEST(ParseStagingText, EveryCorpusMessage) {
  const std::filesystem::path folder = QG_CORPUS_DIR;
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
  int messages = 0;
  // m is reused for every message, so state left over from an earlier message would show up in
  // these checks.
  ParsedMessage m;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".eml") continue;
    const std::string bytes = readFile(entry.path().string());
    ASSERT_EQ(parseStagingText(kRecordLine + bytes, {}, m), 1) << entry.path();
    const std::string_view header = m.header();
    EXPECT_TRUE(header.ends_with("\n\n")) << entry.path();
    // The first "\n\n" must be the header's own end, so no empty line appears inside the header.
    EXPECT_EQ(header.find("\n\n"), header.size() - 2) << entry.path();
    EXPECT_EQ(m.body().find('\n'), std::string_view::npos) << entry.path();
    // The text must hold no lower-case ASCII letter and no control byte other than the line feed.
    EXPECT_FALSE(std::any_of(m.text.begin(), m.text.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (static_cast<unsigned char>(c) < 0x20 && c != '\n');
    })) << entry.path();
    EXPECT_LE(m.from.size(), kFieldValueLimit);
    EXPECT_LE(m.hopCount(), kMaxHops);
    ++messages;
  }
  // More than 600 messages must be read, so a corpus folder found nearly empty fails the test.
  EXPECT_GT(messages, 600);
}

}  // namespace
}  // namespace qg
