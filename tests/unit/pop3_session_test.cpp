/*
 * Checks the local POP3 server session against a MemoryLink that feeds client input in pieces and
 * collects everything the server sends. PopFixture holds a ServerHome whose box kLogIn opens.
 * session() builds a context from that home, runs a Pop3Session until the input ends, and keeps
 * how the session ended. The tests compare whole transcripts, then check the files left in the IN
 * folder, the history and protocol records written, and the box lock. They cover commands before
 * and after log-in, deletion only on QUIT, limits on bad lines and log-ins, dot handling in RETR
 * and TOP, unique IDs, a fixed read-only maildrop and the stop flag.
 */
#include "netsvc/pop3_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "engine/history_record.h"
#include "memory_link.h"
#include "server_home.h"

namespace qg {
namespace {

constexpr const char* kLogIn = "USER bob\r\nPASS secret\r\n";
// The greeting followed by the reply to USER; the reply to PASS comes next and differs between
// success and kBadLogIn.
constexpr const char* kLoggedInReplies =
    "+OK POP3 server ready\r\n"
    "+OK ruvel is a real hoopy frood\r\n";
constexpr const char* kCapabilities =
    "+OK Capability list follows\r\nTOP\r\nUSER\r\nUIDL\r\nRESP-CODES\r\nAUTH-RESP-CODE\r\n"
    "PIPELINING\r\n.\r\n";
constexpr const char* kBadLogIn = "-ERR [AUTH] invalid user name or password\r\n";
constexpr const char* kSignOff = "+OK tamsk POP3 server signing off\r\n";

// A message of exactly size bytes: a header with From and Subject, then body lines.
std::string messageOfSize(int k, std::size_t size) {
  std::string text = "From: Sender " + std::to_string(k) + " <s" + std::to_string(k) +
                     "@example.org>\r\nSubject: Message " + std::to_string(k) + "\r\n\r\n";
  while (text.size() + 12 <= size) text += "body line.\r\n";
  text.append(size - text.size(), 'x');
  return text;
}

struct PopFixture : ::testing::Test {
  // Three messages of 100, 200 and 300 bytes as IN numbers 0, 1 and 2.
  void putThreeMessages() {
    // IN numbers 0, 1 and 2 are offered to clients as messages 1, 2 and 3, 600 octets in all.
    for (int n = 0; n < 3; ++n) writeFile(home.inFile(n), messageOfSize(n + 1, 100u * (n + 1)));
  }

  // Runs one session on input delivered in pieces of at most piece bytes;
  // returns everything the server sent.
  std::string session(const std::string& input, std::size_t piece = 256,
                      PopServerContext* given = nullptr) {
    MemoryLink link(MemoryLink::split(input, piece));
    PopServerContext context = home.popContext();
    // A context passed by the test replaces the fixture's, so it can supply its own UniqueIds.
    Pop3Session pop(given != nullptr ? *given : context, link);
    pop.run();
    lastEnd = pop.end();
    return link.sent;
  }

  bool inExists(int n) const { return std::filesystem::exists(home.inFile(n)); }

  // Collects the event types of every record in every .hst file in the home folder, in directory
  // order.
  std::vector<std::uint8_t> historyEvents() const {
    std::vector<std::uint8_t> types;
    for (const auto& entry : std::filesystem::directory_iterator(home.home())) {
      if (entry.path().extension() != ".hst") continue;
      std::vector<HistoryRecord> records;
      readHistoryFile(entry.path().string(), records);
      for (const HistoryRecord& record : records)
        for (std::size_t i = 0; i < record.eventCount(); ++i)
          types.push_back(record.events[i].type);
    }
    return types;
  }

  ServerHome home;
  Pop3Session::End lastEnd = Pop3Session::End::Open;
};

TEST_F(PopFixture, ServesTheMaildropAndQuitDeletesOnlyTheMarkedMessage) {
  putThreeMessages();
  // The file at IN number 9000 is left out of every count and listing, and it is still there after
  // QUIT.
  writeFile(home.inFile(9000), messageOfSize(9, 100));         // above 8191: not offered
  writeFile(home.boxDir + "/IN/0000004.msg", "seven digits");  // not a message name
  writeFile(home.boxDir + "/IN/notes.txt", "not mail");

  const std::string got = session(std::string("CAPA\r\n") + kLogIn +
                                  "STAT\r\nLIST\r\nLIST 2\r\nNOOP\r\nTOP 1 0\r\nDELE 2\r\n"
                                  "DELE 2\r\nQUIT\r\n");
  // TOP 1 0 sends the header and its empty line only, and a second DELE of the same message is
  // answered the same way as the first.
  const std::string want = std::string("+OK POP3 server ready\r\n") + kCapabilities +
                           "+OK ruvel is a real hoopy frood\r\n"
                           "+OK ruvel's maildrop has 3 messages (600 octets)\r\n"
                           "+OK 3 600\r\n"
                           "+OK 3 messages (600 octets)\r\n1 100\r\n2 200\r\n3 300\r\n.\r\n"
                           "+OK 2 200\r\n"
                           "+OK\r\n"
                           "+OK\r\n"
                           "From: Sender 1 <s1@example.org>\r\nSubject: Message 1\r\n\r\n.\r\n" +
                           "+OK message 2 deleted\r\n"
                           "+OK message 2 deleted\r\n"
                           "+OK tamsk POP3 server signing off\r\n";
  EXPECT_EQ(got, want);
  EXPECT_EQ(lastEnd, Pop3Session::End::Quit);
  EXPECT_TRUE(inExists(0));
  EXPECT_FALSE(inExists(1));
  EXPECT_TRUE(inExists(2));
  EXPECT_TRUE(inExists(9000));
  // The session leaves exactly one history event, of type kHistoryHandedToClient.
  EXPECT_EQ(historyEvents(), std::vector<std::uint8_t>{kHistoryHandedToClient});
}

TEST_F(PopFixture, NothingIsDeletedWithoutQuitOrAfterRset) {
  struct Case {
    const char* name;
    const char* commands;
    const char* lastReply;
  };
  // Without QUIT the marked message stays in place; after RSET the QUIT deletes nothing.
  const Case cases[] = {
      {"connection dropped", "DELE 2\r\n", "+OK message 2 deleted\r\n"},
      {"RSET restores", "DELE 2\r\nRSET\r\nQUIT\r\n",
       "+OK maildrop has 3 messages (600 octets)\r\n+OK tamsk POP3 server signing off\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    putThreeMessages();
    const std::string got = session(std::string(kLogIn) + c.commands);
    EXPECT_TRUE(got.ends_with(c.lastReply)) << got;
    for (int n = 0; n < 3; ++n) EXPECT_TRUE(inExists(n)) << n;
  }
  EXPECT_TRUE(historyEvents().empty());
}

TEST_F(PopFixture, LogInNeedsTheWholePasswordAndAWholeUserName) {
  NewBoxOptions second;
  second.user = "carol";
  second.password = "two words";
  // A second box with its own user name and a password holding a space, so matching is checked
  // against more than one box.
  ASSERT_EQ(createBox(home.home(), "second@example.com", second), 2);
  struct Case {
    const char* lines;
    bool accepted;
  };
  // The password must match whole and in its letter case, while the user name may be the box's
  // address and ignores letter case; everything after "PASS " is the password, spaces included.
  const Case cases[] = {
      {"USER bob\r\nPASS secret\r\n", true},
      {"USER user@example.com\r\nPASS secret\r\n", true},  // the box's address
      {"user BOB\r\npass secret\r\n", true},               // user names ignore letter case
      {"USER bob\r\nPASS secre\r\n", false},               // a prefix of the password
      {"USER bob\r\nPASS secretly\r\n", false},
      {"USER bob\r\nPASS SECRET\r\n", false},
      {"USER bo\r\nPASS secret\r\n", false},  // a prefix of the user name
      {"USER bob\r\nPASS\r\n", false},
      {"USER carol\r\nPASS two words\r\n", true},  // a password may hold spaces
      {"USER carol\r\nPASS two\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    const std::string got = session(std::string(c.lines) + "QUIT\r\n");
    EXPECT_EQ(got.find("maildrop has") != std::string::npos, c.accepted) << got;
    EXPECT_EQ(got.find(kBadLogIn) != std::string::npos, !c.accepted) << got;
    // Each session, accepted or not, still ends with the sign-off because QUIT is answered either
    // way.
    EXPECT_TRUE(got.ends_with(kSignOff)) << got;
  }
}

TEST_F(PopFixture, LinesBeforeTheLogInAreAnsweredAndTheSessionGoesOn) {
  putThreeMessages();
  const struct {
    const char* line;
    std::string want;
  } cases[] = {
      {"CAPA", kCapabilities},
      {"capa", kCapabilities},
      {"STLS", "-ERR TLS is not offered on this local port\r\n"},
      {"NOOP", "-ERR unknown command\r\n"},
      {"AUTH", "-ERR unknown command\r\n"},
      {"AUTH PLAIN", "-ERR unknown command\r\n"},
      {"STAT", "-ERR unknown command\r\n"},
      {"", "-ERR unknown command\r\n"},
      {"USE bob", "-ERR unknown command\r\n"},  // no prefixes
      {"PASS secret", "-ERR USER first\r\n"},
      {"USER", "-ERR invalid argument\r\n"},
  };
  // Input and expected output are built side by side, one reply per line; before log-in only CAPA,
  // STLS, USER, PASS and QUIT are known.
  std::string input;
  std::string want = "+OK POP3 server ready\r\n";
  for (const auto& c : cases) {
    input += std::string(c.line) + "\r\n";
    want += c.want;
  }
  // A second CAPA, and CAPA and STLS once logged in, are answered as well.
  input += std::string(kLogIn) + "CAPA\r\nSTLS\r\nSTAT\r\nQUIT\r\n";
  want += std::string("+OK ruvel is a real hoopy frood\r\n") +
          "+OK ruvel's maildrop has 3 messages (600 octets)\r\n" + kCapabilities +
          "-ERR TLS is not offered on this local port\r\n+OK 3 600\r\n" + kSignOff;
  EXPECT_EQ(session(input), want);
  // One byte per piece must give the same transcript as pieces of 256 bytes.
  EXPECT_EQ(session(input, 1), want);
  EXPECT_EQ(lastEnd, Pop3Session::End::Quit);

  // QUIT before the log-in ends the session and deletes nothing.
  EXPECT_EQ(session("USER bob\r\nQUIT\r\nSTAT\r\n"), std::string(kLoggedInReplies) + kSignOff);
  EXPECT_EQ(lastEnd, Pop3Session::End::Quit);
}

TEST_F(PopFixture, WrongLinesAndFailedLogInsAreBounded) {
  std::string noise;
  // kMaxBadLines minus one unknown lines still allow a log-in; one more line reaches the limit,
  // and the log-in that follows is never answered.
  for (int i = 1; i < Pop3Session::kMaxBadLines; ++i) noise += "NOOP\r\n";
  // One wrong line fewer than the limit still lets the client log in.
  std::string got = session(noise + kLogIn + "QUIT\r\n");
  EXPECT_NE(got.find("maildrop has"), std::string::npos) << got;
  got = session(noise + "NOOP\r\n" + kLogIn);
  EXPECT_TRUE(got.ends_with("-ERR unknown command\r\n-ERR too many errors, closing\r\n")) << got;
  EXPECT_EQ(lastEnd, Pop3Session::End::Refused);

  // Two wrong passwords, then the right one; three wrong ones end it.
  const std::string wrong = "USER bob\r\nPASS nope\r\n";
  got = session(wrong + wrong + kLogIn + "QUIT\r\n");
  EXPECT_NE(got.find("maildrop has"), std::string::npos) << got;
  got = session(wrong + wrong + wrong + kLogIn);
  EXPECT_TRUE(got.ends_with(kBadLogIn)) << got;
  EXPECT_EQ(got.find("maildrop has"), std::string::npos) << got;
  EXPECT_EQ(lastEnd, Pop3Session::End::Refused);
}

TEST_F(PopFixture, AMaildropInUseIsRefusedAtOnceAndFreedAfterItsSession) {
  putThreeMessages();
  // With the box already locked, the session is refused after PASS and the STAT is never answered.
  ASSERT_TRUE(home.locks.tryLock(home.boxDir));
  EXPECT_EQ(session(std::string(kLogIn) + "STAT\r\n"),
            std::string(kLoggedInReplies) + "-ERR [IN-USE] maildrop already locked\r\n");
  EXPECT_EQ(lastEnd, Pop3Session::End::Refused);
  home.locks.unlock(home.boxDir);
  // Each session gives its lock back however it ends.
  for (const char* end : {"QUIT\r\n", "", "RETR 1\r\n"}) {
    session(std::string(kLogIn) + end);
    EXPECT_TRUE(home.locks.tryLock(home.boxDir)) << end;
    home.locks.unlock(home.boxDir);
  }
}

TEST_F(PopFixture, RetrBlanksLoneDotLinesInTheFileBeforeSending) {
  // Lone dot lines, including the first line and a last line without a line end, become a single
  // space in the file itself; the size stays the same, so the octet count equals the stored size,
  // while "..kept" and ".x" are kept as they are.
  const std::string stored = ".\r\nSubject: dots\r\n\r\nfirst\r\n.\r\n..kept\r\n.x\r\nlast\r\n.";
  const std::string blanked = " \r\nSubject: dots\r\n\r\nfirst\r\n \r\n..kept\r\n.x\r\nlast\r\n ";
  writeFile(home.inFile(0), stored);
  const std::string got = session(std::string(kLogIn) + "RETR 1\r\nQUIT\r\n");
  EXPECT_NE(got.find("+OK " + std::to_string(stored.size()) + " octets\r\n" + blanked +
                     "\r\n.\r\n+OK tamsk"),
            std::string::npos)
      << got;
  EXPECT_EQ(readFile(home.inFile(0)), blanked);
  // The transfer writes one protocol record of type kProtocolLocalPop3 whose second field holds
  // the subject, "dots".
  std::vector<ProtocolRecord> records;
  for (const auto& entry : std::filesystem::directory_iterator(home.home())) {
    if (entry.path().extension() == ".prt") readProtocolFile(entry.path().string(), records);
  }
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].type, kProtocolLocalPop3);
  EXPECT_EQ(records[0].second, "dots");
}

// What a transfer found in a file is kept per file status; any change of the
// file after that, of the same size and in place too, is scanned again.
TEST_F(PopFixture, AFileChangedAfterItWasScannedIsScannedAgain) {
  // Both contents are 5 bytes, so neither the size nor a kept modification time reveals the
  // change.
  const std::string clean = "bod\r\n";
  const std::string dotted = ".\r\nab";  // the same size
  const std::string retr = std::string(kLogIn) + "RETR 1\r\nQUIT\r\n";
  const std::string sentDotted = "+OK 5 octets\r\n \r\nab\r\n.\r\n";
  const auto rewriteInPlace = [&](const std::string& path) {
    std::filesystem::file_time_type modified = std::filesystem::last_write_time(path);
    writeFile(path, dotted);
    // A program that keeps the modification time (or a write in the same
    // tick of the clock) leaves only the change time moved.
    std::filesystem::last_write_time(path, modified);
  };
  const auto replaceByRename = [&](const std::string& path) {
    writeFile(path + ".new", dotted);
    std::filesystem::rename(path + ".new", path);
  };
  const std::function<void(const std::string&)> changes[] = {rewriteInPlace, replaceByRename};
  for (const auto& change : changes) {
    // Remembered at once, so that a stale verdict would show.
    UniqueIds remembering(std::chrono::seconds(0));
    PopServerContext context{home.home(),   home.home(), home.history,
                             home.protocol, remembering, home.locks};
    writeFile(home.inFile(0), clean);
    // The sleeps put the first write, the transfer and the change in separate ticks of the file
    // clock.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // a tick of the file clock
    EXPECT_NE(session(retr, 256, &context).find("+OK 5 octets\r\nbod\r\n.\r\n"), std::string::npos);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    change(home.inFile(0));
    EXPECT_NE(session(retr, 256, &context).find(sentDotted), std::string::npos);
    // The blanking written to the file itself shows the changed content was scanned again.
    EXPECT_EQ(readFile(home.inFile(0)), " \r\nab");
  }
}

// A file rewritten within one tick of the file system's clock keeps its
// times; what was found in a file that changed so shortly before it was
// read is therefore never kept. (Kernels that give a file that was looked at
// fine-grained times on its next change never show the fault; coarse ones do.)
TEST_F(PopFixture, AFileRewrittenAtOnceAfterATransferIsScannedAgain) {
  const std::string retr = std::string(kLogIn) + "RETR 1\r\nQUIT\r\n";
  // Twenty rounds of writing right after a transfer give a coarse file clock many chances to keep
  // the same times.
  for (int round = 0; round < 20; ++round) {
    writeFile(home.inFile(0), "bod\r\n");
    ASSERT_NE(session(retr).find("+OK 5 octets\r\nbod\r\n.\r\n"), std::string::npos);
    writeFile(home.inFile(0), ".\r\nab");
    ASSERT_NE(session(retr).find("+OK 5 octets\r\n \r\nab\r\n.\r\n"), std::string::npos) << round;
  }
}

TEST_F(PopFixture, FixedMaildropServesItsFolderReadOnlyAndRecordsNothing) {
  const std::string folder = home.home() + "/upstream";
  std::filesystem::create_directories(folder + "/IN");
  const std::string first = "Subject: one\r\n\r\nbody\r\n";  // 22 bytes
  writeFile(messagePath(folder, 0), first);
  writeFile(messagePath(folder, 1), messageOfSize(2, 200));
  putThreeMessages();  // the box's mail, which this maildrop never offers
  // The fixed maildrop has its own user name, a password with a space, and the folder it serves.
  const FixedMaildrop fixed{"demo", "pass word", folder};
  const auto fixedSession = [&](const std::string& input) {
    MemoryLink link(MemoryLink::split(input, 256));
    PopServerContext context = home.popContext();
    context.fixedMaildrop = &fixed;
    Pop3Session pop(context, link);
    pop.run();
    lastEnd = pop.end();
    return link.sent;
  };

  // The user name matches in any letter case; 222 octets are the 22-byte first message plus the
  // 200-byte second.
  std::string got = fixedSession("USER Demo\r\nPASS pass word\r\nSTAT\r\nRETR 1\r\nQUIT\r\n");
  EXPECT_EQ(got, std::string(kLoggedInReplies) +
                     "+OK ruvel's maildrop has 2 messages (222 octets)\r\n+OK 2 222\r\n"
                     "+OK 22 octets\r\n" +
                     first + ".\r\n+OK tamsk POP3 server signing off\r\n");
  // DELE is not offered: it is answered as an unknown command.
  got = fixedSession("USER demo\r\nPASS pass word\r\nDELE 1\r\nQUIT\r\n");
  EXPECT_TRUE(got.ends_with("(222 octets)\r\n-ERR unknown command\r\n" + std::string(kSignOff)))
      << got;
  // Neither the boxes' log-in nor a prefix of the password opens it.
  for (const char* lines : {kLogIn, "USER demo\r\nPASS pass\r\n"}) {
    EXPECT_TRUE(fixedSession(lines).starts_with(std::string(kLoggedInReplies) + kBadLogIn));
  }

  // The served message is still there, and the session wrote no history events and no .prt
  // protocol files.
  EXPECT_TRUE(std::filesystem::exists(messagePath(folder, 0)));
  EXPECT_TRUE(historyEvents().empty());
  for (const auto& entry : std::filesystem::directory_iterator(home.home())) {
    EXPECT_NE(entry.path().extension(), ".prt") << entry.path();
  }
}

TEST_F(PopFixture, TopSendsTheHeaderAndTheAskedLines) {
  struct Case {
    const char* stored;
    const char* command;
    const char* sent;  // between "+OK" and the terminating line
  };
  // TOP sends the header up to its empty line plus the asked number of body lines; a header
  // without an empty line is sent whole, and a last line without CR LF gets one before the
  // terminating line.
  const Case cases[] = {
      {"A: 1\r\nB: 2\r\n\r\none\r\ntwo\r\n", "TOP 1 0", "A: 1\r\nB: 2\r\n\r\n.\r\n"},
      {"A: 1\r\nB: 2\r\n\r\none\r\ntwo\r\n", "TOP 1 1", "A: 1\r\nB: 2\r\n\r\none\r\n.\r\n"},
      {"A: 1\r\n\r\none\r\ntwo", "TOP 1 5", "A: 1\r\n\r\none\r\ntwo\r\n.\r\n"},
      {"A: 1\r\nno empty line", "TOP 1 0", "A: 1\r\nno empty line\r\n.\r\n"},
      {"\r\nbody\r\n", "TOP 1 0", "\r\n.\r\n"},  // an empty header
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " / " + c.command);
    writeFile(home.inFile(0), c.stored);
    const std::string got = session(std::string(kLogIn) + c.command + "\r\nNOOP\r\n");
    // The trailing NOOP's "+OK" shows the session goes on after TOP.
    EXPECT_TRUE(got.ends_with(std::string("+OK\r\n") + c.sent + "+OK\r\n")) << got;
  }
}

TEST_F(PopFixture, UniqueIdsStayWithTheFileAndAreNeverGivenToAnotherMessage) {
  // An empty maildrop answers the empty listing and stays open.
  EXPECT_EQ(session(std::string(kLogIn) + "UIDL\r\nNOOP\r\n"),
            std::string(kLoggedInReplies) +
                "+OK ruvel's maildrop has 0 messages (0 octets)\r\n"
                "+OK 0 message (0 octets)\r\n.\r\n+OK\r\n");

  // Captures the second field of each listing line, which is the unique ID.
  const auto ids = [&] {
    const std::string got = session(std::string(kLogIn) + "UIDL\r\n");
    std::vector<std::string> found;
    const std::regex line("\r\n\\d+ (\\S+)");
    for (auto it = std::sregex_iterator(got.begin(), got.end(), line); it != std::sregex_iterator();
         ++it)
      found.push_back((*it)[1]);
    return found;
  };
  writeFile(home.inFile(0), "Subject: a\r\n\r\nsame\r\n");
  writeFile(home.inFile(1), "Subject: a\r\n\r\nsame\r\n");  // the same bytes again
  writeFile(home.inFile(2), "Subject: b\r\n\r\n.\r\n");     // a lone dot, blanked on the way
  const std::vector<std::string> first = ids();
  ASSERT_EQ(first.size(), 3u);
  // Each ID is 8 digits, a dot and 32 hex digits; two files with identical bytes still get
  // different IDs.
  for (const std::string& id : first)
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9]{8}\\.[0-9a-f]{32}"))) << id;
  EXPECT_NE(first[0], first[1]);

  // Another connection, and a server started afresh, see the same IDs.
  EXPECT_EQ(ids(), first);
  UniqueIds fresh;
  PopServerContext restarted{home.home(),   home.home(), home.history,
                             home.protocol, fresh,       home.locks};
  // A fresh UniqueIds gives the same listing, so the IDs do not depend on what one object has kept
  // in memory.
  EXPECT_EQ(session(std::string(kLogIn) + "UIDL\r\n", 256, &restarted),
            session(std::string(kLogIn) + "UIDL\r\n"));

  // The first message is taken and deleted; a new one gets its IN number.
  session(std::string(kLogIn) + "DELE 1\r\nQUIT\r\n");
  writeFile(home.inFile(0), "Subject: new\r\n\r\nother\r\n");
  const std::vector<std::string> after = ids();
  ASSERT_EQ(after.size(), 3u);
  // The new file at IN number 0 gets a new ID, while the other two keep theirs.
  EXPECT_NE(after[0], first[0]);
  EXPECT_EQ(after[1], first[1]);
  EXPECT_EQ(after[2], first[2]);
  // The maildrop's octet total is the sum of the three current file sizes.
  const auto octets = std::filesystem::file_size(home.inFile(0)) +
                      std::filesystem::file_size(home.inFile(1)) +
                      std::filesystem::file_size(home.inFile(2));
  EXPECT_EQ(session(std::string(kLogIn) + "UIDL 2\r\nUIDL 4\r\nNOOP\r\n"),
            std::string(kLoggedInReplies) + "+OK ruvel's maildrop has 3 messages (" +
                std::to_string(octets) + " octets)\r\n+OK 2 " + first[1] +
                "\r\n-ERR no such message\r\n+OK\r\n");
}

TEST_F(PopFixture, CommandsSplitAnyWayOrJoinedGiveTheSameReplies) {
  putThreeMessages();
  const std::string input =
      std::string("CAPA\r\n") + kLogIn + "STAT\r\nUIDL\r\nRETR 3\r\nTOP 2 1\r\nLIST 1\r\nQUIT\r\n";
  // The whole input in one piece gives the reference transcript for the other piece sizes.
  const std::string whole = session(input, input.size());
  ASSERT_NE(whole.find("+OK tamsk"), std::string::npos) << whole;
  EXPECT_EQ(session(input, 1), whole);
  EXPECT_EQ(session(input, 7), whole);
}

TEST_F(PopFixture, WrongCommandsAfterTheLogInAreAnsweredAndTheSessionGoesOn) {
  const struct {
    const char* command;
    const char* reply;
  } cases[] = {
      {"RETR 9", "-ERR no such message\r\n"},
      {"RETR x", "-ERR invalid argument\r\n"},
      {"DELE 0", "-ERR no such message\r\n"},
      {"DELE 99", "-ERR no such message\r\n"},
      {"TOP 1", "-ERR invalid argument\r\n"},
      {"TOP 7 0", "-ERR no such message\r\n"},
      {"LIST 1x", "-ERR invalid argument\r\n"},
      {"LIST 9", "-ERR no such message\r\n"},
      {"UIDL 99999999999999999999999", "-ERR no such message\r\n"},
      {"XTND", "-ERR unknown command\r\n"},
      {"AUTH", "-ERR unknown command\r\n"},
      {"S", "-ERR unknown command\r\n"},  // no prefixes
      {"STATS", "-ERR unknown command\r\n"},
      {"", "-ERR unknown command\r\n"},
      {"USER bob", "-ERR unknown command\r\n"},
      {"stat", "+OK 3 600\r\n"},  // any letter case
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    putThreeMessages();
    const std::string got =
        session(std::string(kLogIn) + "DELE 1\r\n" + c.command + "\r\nQUIT\r\n");
    EXPECT_TRUE(got.ends_with(std::string("+OK message 1 deleted\r\n") + c.reply + kSignOff))
        << got;
    EXPECT_EQ(lastEnd, Pop3Session::End::Quit);
    EXPECT_FALSE(inExists(0));
  }
}

TEST_F(PopFixture, StopFlagAnswersErrAndDeletesNothing) {
  putThreeMessages();
  MemoryLink link({kLogIn, "DELE 1\r\n", "QUIT\r\n"});
  // The stop takes effect after the second piece, so the QUIT piece is answered with a bare "-ERR"
  // and the message marked by DELE is not deleted.
  link.stopAfterPieces = 2;
  PopServerContext context = home.popContext();
  Pop3Session pop(context, link);
  pop.run();
  EXPECT_TRUE(link.sent.ends_with("+OK message 1 deleted\r\n-ERR\r\n")) << link.sent;
  EXPECT_TRUE(inExists(0));
}

}  // namespace
}  // namespace qg
