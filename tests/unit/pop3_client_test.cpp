/*
 * Checks the POP3 client against live loopback servers and against byte sources defined by the
 * tests. ScriptedServer accepts one connection, replays a script with one reply per command line
 * it receives, and records those lines, so tests can compare exactly what the client sent. The
 * login tests cover APOP with the greeting's stamp, USER/PASS, STARTTLS with no fallback to clear
 * text, numeric result codes and failure texts. Later tests check STAT and LIST number parsing,
 * RETR and TOP into files with a reserve of leading spaces, a reply deadline and QUIT. The
 * LineReader tests use Chunks to split replies at awkward places.
 */
#include "retrieval/pop3_client.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/file_primitives.h"
#include "retrieval/apop_digest.h"
#include "test_files.h"
#include "test_folder.h"

namespace qg {
namespace {

// An in-process POP3 server on a kernel-chosen port: sends the greeting, then
// one scripted reply per command line it receives, then ends its sending side,
// reads one more command and closes. commands() waits for the end of the conversation.
class ScriptedServer {
 public:
  // Listening on port 0 lets the kernel pick a free port; the thread starts at once, so port() can
  // be read and connected to before the test calls anything else.
  explicit ScriptedServer(std::vector<std::string> script) : script_(std::move(script)) {
    EXPECT_TRUE(listener_.listenLoopback(0));
    thread_ = std::thread([this] { run(); });
  }
  ~ScriptedServer() { stop(); }
  int port() const { return listener_.localPort(); }
  // Joins the server thread before returning, so the list is complete and no longer being written;
  // tests close the client socket first so that the server's last read ends.
  const std::vector<std::string>& commands() {
    stop();
    return commands_;
  }

 private:
  void stop() {
    if (thread_.joinable()) thread_.join();
  }
  void run() {
    MailSocket peer;
    // The server gives up after five accept attempts without a peer, and commands then stays
    // empty.
    for (int tries = 0; tries < 5 && !peer.isOpen(); ++tries) listener_.acceptWaiting(peer);
    if (!peer.isOpen()) return;
    peer.timeoutSeconds = 5;
    std::string received;
    // Buffers received bytes until a line feed, records one line including it and keeps the rest,
    // so commands arriving together or one byte at a time are split the same way; it returns false
    // when the peer closes or a receive fails.
    auto readCommand = [&] {
      std::size_t lf;
      while ((lf = received.find('\n')) == std::string::npos) {
        char buffer[256];
        long n = peer.receive(buffer);
        if (n <= 0) return false;
        received.append(buffer, static_cast<std::size_t>(n));
      }
      commands_.push_back(received.substr(0, lf + 1));
      received.erase(0, lf + 1);
      return true;
    };
    // The first entry is the greeting and is sent without waiting; each later entry answers one
    // received command.
    for (std::size_t i = 0; i < script_.size(); ++i) {
      if (i > 0 && !readCommand()) return;
      if (peer.sendText(script_[i]) < 0) return;
    }
    // The server has said all it will: a client still reading sees the end of
    // the stream at once. The command that finds the script at its end is
    // recorded before closing.
    peer.shutdownSend();
    // With an empty script nothing is read, which is why GreetingMissing expects no commands.
    if (!script_.empty()) readCommand();
  }

  std::vector<std::string> script_;
  MailSocket listener_;
  std::vector<std::string> commands_;
  std::thread thread_;
};

LoginOptions withApop(ApopUse apop) {
  LoginOptions options;
  options.apop = apop;
  return options;
}

LoginOptions overStartTls() {
  LoginOptions options;
  options.tls = PopTls::StartTls;
  return options;
}

// Each case runs with whole receives and with one byte per receive.
constexpr std::size_t kDeliveries[] = {LineReader::kReceiveLimit, 1};

// The expected digest was computed independently with md5sum.
TEST(ApopDigest, MatchesTheKnownExampleAndTakesLongInput) {
  EXPECT_EQ(apopDigest("<1896.697170952@dbc.mindspring.com>", "tanstaaf"),
            "3bb2a25fc1387c60fe0f855905965be0");
  // A 400-byte password must still give 32 hex characters, and one more byte must change the
  // digest.
  std::string longPassword(400, 'p');
  EXPECT_EQ(apopDigest("<a>", longPassword).size(), 32u);
  EXPECT_NE(apopDigest("<a>", longPassword), apopDigest("<a>", longPassword + "p"));
}

// wantResult is login's return code; in these cases 0 is success, -2 a refused, unreadable or
// missing greeting, -3 APOP required without a stamp, and -4 a refused or unanswered log-in step.
struct LoginCase {
  const char* name;
  std::vector<std::string> script;
  ApopUse apop;
  int wantResult;
  std::vector<std::string> wantCommands;
};

const char kStampGreeting[] = "+OK POP3 server ready <1896.697170952@dbc.mindspring.com>\r\n";
// The APOP line expected for kStampGreeting's stamp with the test user name and password.
const char kApopCommand[] = "APOP mrose 3bb2a25fc1387c60fe0f855905965be0\r\n";

TEST(PopClient, LoginFromTranscripts) {
  // Lower-case status words are accepted, "<>" counts as no stamp, and in ClosedAfterUser the
  // script runs out after USER, so PASS is sent but gets no answer and still yields -4.
  const LoginCase cases[] = {
      {"ApopChosenWhenOffered",
       {kStampGreeting, "+OK maildrop ready\r\n"},
       ApopUse::WhenOffered,
       0,
       {kApopCommand}},
      {"ApopRequiredAndOffered", {kStampGreeting, "+OK\r\n"}, ApopUse::Required, 0, {kApopCommand}},
      {"UserPassWithoutStamp",
       {"+OK ready\r\n", "+OK\r\n", "+OK logged in\r\n"},
       ApopUse::WhenOffered,
       0,
       {"USER mrose\r\n", "PASS tanstaaf\r\n"}},
      {"UserPassWhenApopNotAsked",
       {kStampGreeting, "+OK\r\n", "+OK\r\n"},
       ApopUse::Never,
       0,
       {"USER mrose\r\n", "PASS tanstaaf\r\n"}},
      {"ApopRequiredWithoutStamp", {"+OK ready\r\n"}, ApopUse::Required, -3, {}},
      {"EmptyBracketsAreNoStamp", {"+OK ready <>\r\n"}, ApopUse::Required, -3, {}},
      {"EmptyBracketsLeadToUserPass",
       {"+OK ready <>\r\n", "+OK\r\n", "+OK\r\n"},
       ApopUse::WhenOffered,
       0,
       {"USER mrose\r\n", "PASS tanstaaf\r\n"}},
      {"LowerCaseStatusWord",
       {"+ok ready\r\n", "+ok\r\n", "+oK\r\n"},
       ApopUse::WhenOffered,
       0,
       {"USER mrose\r\n", "PASS tanstaaf\r\n"}},
      {"GreetingRefused", {"-ERR busy\r\n"}, ApopUse::WhenOffered, -2, {}},
      {"GreetingGarbage", {"\x01\xff garbage\r\n"}, ApopUse::WhenOffered, -2, {}},
      {"GreetingMissing", {}, ApopUse::WhenOffered, -2, {}},
      {"UserRefused",
       {"+OK\r\n", "-ERR no such user\r\n"},
       ApopUse::WhenOffered,
       -4,
       {"USER mrose\r\n"}},
      {"PassRefused",
       {"+OK\r\n", "+OK\r\n", "-ERR wrong\r\n"},
       ApopUse::WhenOffered,
       -4,
       {"USER mrose\r\n", "PASS tanstaaf\r\n"}},
      {"ApopRefused", {kStampGreeting, "-ERR wrong\r\n"}, ApopUse::WhenOffered, -4, {kApopCommand}},
      {"ClosedAfterUser",
       {"+OK\r\n", "+OK\r\n"},
       ApopUse::WhenOffered,
       -4,
       {"USER mrose\r\n", "PASS tanstaaf\r\n"}},
  };
  for (const auto& c : cases) {
    for (std::size_t delivery : kDeliveries) {
      SCOPED_TRACE(std::string(c.name) + " delivery " + std::to_string(delivery));
      ScriptedServer server(c.script);
      MailSocket socket;
      PopClient client(socket);
      client.setReceiveLimit(delivery);
      EXPECT_EQ(
          client.login("127.0.0.1", server.port(), "mrose", "tanstaaf", withApop(c.apop), nullptr),
          c.wantResult);
      // The client reports itself logged in exactly when login returned 0.
      EXPECT_EQ(client.loggedIn(), c.wantResult == 0);
      // Closing the client's side ends the server's final read, so commands() can join without
      // waiting for its timeout.
      socket.close();
      EXPECT_EQ(server.commands(), c.wantCommands);
    }
  }
}

// In starttls mode nothing of the log-in goes out before TLS: a server that
// does not offer STLS, or refuses it, ends the log-in after CAPA and STLS.
TEST(PopClient, StartTlsNeverFallsBackToClearText) {
  struct Case {
    const char* name;
    std::vector<std::string> script;
    std::vector<std::string> wantCommands;
    std::string wantFailure;
  };
  // NotOffered sends nothing after CAPA because the list has no STLS line; the lower-case "stls"
  // still counts, and in NoCapaThenRefused the client tries STLS even though CAPA itself was
  // refused.
  const Case cases[] = {
      {"NotOffered",
       {"+OK ready\r\n", "+OK\r\nTOP\r\nUSER\r\nSASL PLAIN\r\n.\r\n"},
       {"CAPA\r\n"},
       "the server does not offer STLS"},
      {"OfferedButRefused",
       {"+OK ready\r\n", "+OK\r\nstls\r\n.\r\n", "-ERR not now\r\n"},
       {"CAPA\r\n", "STLS\r\n"},
       "the server refused STLS: -ERR not now"},
      {"NoCapaThenRefused",
       {"+OK ready\r\n", "-ERR unknown command\r\n", "-ERR unknown command\r\n"},
       {"CAPA\r\n", "STLS\r\n"},
       "the server refused STLS: -ERR unknown command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(c.script);
    MailSocket socket;
    PopClient client(socket);
    EXPECT_EQ(
        client.login("127.0.0.1", server.port(), "mrose", "tanstaaf", overStartTls(), nullptr), -6);
    EXPECT_EQ(client.failureText(), c.wantFailure);
    socket.close();
    EXPECT_EQ(server.commands(), c.wantCommands);
  }
}

TEST(PopClient, CapabilityListOffersStls) {
  // STLS must be the first word of a line in any letter case, and may be followed by more words;
  // STLSX, or STLS later in the line, does not count; lines may end in CR LF, LF or nothing.
  const std::pair<const char*, bool> cases[] = {
      {"STLS\r\n", true},       {"TOP\r\nstls\r\nUSER\r\n", true}, {"TOP\nSTLS", true},
      {"STLSX\r\n", false},     {"SASL STLS\r\n", false},          {"", false},
      {"STLS extra\r\n", true},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(capabilitiesOfferStls(text), want) << text;
}

TEST(PopClient, FailuresSayWhyInWords) {
  MailSocket probe;
  ASSERT_TRUE(probe.listenLoopback(0));
  // The port was just listened on and closed, so a connection to it is expected to be refused,
  // giving -1.
  const int closedPort = probe.localPort();
  probe.close();
  MailSocket socket;
  PopClient client(socket);
  EXPECT_EQ(client.login("127.0.0.1", closedPort, "u", "p", {}, nullptr), -1);
  EXPECT_EQ(client.failureText(), "connection refused");

  // The same client is reused after the failed connect; the failure text carries the server's
  // whole refusal line.
  ScriptedServer server({"+OK\r\n", "+OK\r\n", "-ERR [AUTH] Invalid credentials\r\n"});
  EXPECT_EQ(client.login("127.0.0.1", server.port(), "u", "p", {}, nullptr), -4);
  EXPECT_EQ(client.failureText(), "log-in refused by the server: -ERR [AUTH] Invalid credentials");
  socket.close();
}

TEST(PopClient, LoginFailsToConnectAndRefusesLineBreaksInCredentials) {
  int closedPort;
  {
    MailSocket probe;
    ASSERT_TRUE(probe.listenLoopback(0));
    // The probe socket closes when it leaves this scope, freeing the port before the connect
    // attempt.
    closedPort = probe.localPort();
  }
  MailSocket socket;
  PopClient client(socket);
  EXPECT_EQ(client.login("127.0.0.1", closedPort, "u", "p", {}, nullptr), -1);

  ScriptedServer server({"+OK\r\n", "+OK\r\n", "+OK\r\n"});
  // A password holding CR LF is refused before anything is sent, so not even USER reaches the
  // server and the result is -4.
  EXPECT_EQ(client.login("127.0.0.1", server.port(), "u", "p\r\nDELE 1", {}, nullptr), -4);
  socket.close();
  EXPECT_TRUE(server.commands().empty());
}

TEST(PopClient, ApopDigestCoversAPasswordLongerThanTheLineBuffer) {
  // 300 bytes is longer than the client's line buffer, so the digest must be built from the whole
  // password, not a cut copy.
  std::string password(300, 's');
  ScriptedServer server({"+OK <42.1@host>\r\n", "+OK\r\n"});
  MailSocket socket;
  PopClient client(socket);
  EXPECT_EQ(client.login("127.0.0.1", server.port(), "u", password, {}, nullptr), 0);
  socket.close();
  EXPECT_EQ(server.commands(),
            std::vector<std::string>{"APOP u " + apopDigest("<42.1@host>", password) + "\r\n"});
}

// Logs in with USER/PASS, then runs one operation against the reply.
struct Session {
  ScriptedServer server;
  MailSocket socket;
  PopClient client{socket};

  // withLogin puts the greeting and the USER and PASS replies before the given replies, so these
  // answer the operations a test runs after log-in.
  Session(std::vector<std::string> replies, std::size_t delivery)
      : server(withLogin(std::move(replies))) {
    client.setReceiveLimit(delivery);
    EXPECT_EQ(client.login("127.0.0.1", server.port(), "u", "p", {}, nullptr), 0);
  }
  static std::vector<std::string> withLogin(std::vector<std::string> replies) {
    replies.insert(replies.begin(), {"+OK\r\n", "+OK\r\n", "+OK\r\n"});
    return replies;
  }
};

struct NumberCase {
  const char* name;
  std::string reply;
  std::int64_t wantStat;  // result of stat
  std::uint32_t wantTotal;
  std::int64_t wantList;  // result of list with the same reply
};

TEST(PopClient, StatAndListNumbers) {
  // stat returns the count and stores the size in total, while list returns the size, the second
  // number of the same reply; -1 means an -ERR reply and -2 one that cannot be read; sizes up to
  // 4294967293 are accepted and larger ones refused, and a count of 3000000000 is too large for
  // stat yet leaves list's size of 5 valid.
  const NumberCase cases[] = {
      {"CountAndSize", "+OK 2 320\r\n", 2, 320, 320},
      {"ExtraSpacesAndText", "+OK  7   1200 octets\r\n", 7, 1200, 1200},
      {"SizeMissing", "+OK 2\r\n", -2, 0, -2},
      {"Refused", "-ERR no such message\r\n", -1, 0, -1},
      {"Garbage", "+OK two 3x\r\n", -2, 0, -2},
      {"LargestSize", "+OK 1 4294967293\r\n", 1, 4294967293u, 4294967293LL},
      {"SizeAtTheLimit", "+OK 1 4294967294\r\n", -2, 0, -2},
      {"SizeAllOnes", "+OK 1 4294967295\r\n", -2, 0, -2},
      {"SizeOverflowing", "+OK 1 99999999999999999999\r\n", -2, 0, -2},
      {"CountTooLargeForTheResult", "+OK 3000000000 5\r\n", -2, 0, 5},
  };
  for (const auto& c : cases) {
    for (std::size_t delivery : kDeliveries) {
      SCOPED_TRACE(std::string(c.name) + " delivery " + std::to_string(delivery));
      Session session({c.reply, c.reply}, delivery);
      std::uint32_t total = 0;
      EXPECT_EQ(session.client.stat(total), c.wantStat);
      if (c.wantStat >= 0) {
        EXPECT_EQ(total, c.wantTotal);
      }
      EXPECT_EQ(session.client.list(3), c.wantList);
      session.socket.close();
      // The last recorded command shows list sent its message number.
      EXPECT_EQ(session.server.commands().back(), "LIST 3\r\n");
    }
  }
}

TEST(PopClient, OverLongReplyIsCutAndDoesNotShiftTheNextReply) {
  // The 400 x's make the reply longer than the line limit; lastReply is cut to kLineLimit and the
  // rest of that line is skipped, so the following LIST reads "+OK 1 77" and not the leftover
  // bytes.
  std::string longReply = "+OK 4 512 " + std::string(400, 'x') + "\r\n";
  for (std::size_t delivery : kDeliveries) {
    SCOPED_TRACE(delivery);
    Session session({longReply, "+OK 1 77\r\n"}, delivery);
    std::uint32_t total = 0;
    EXPECT_EQ(session.client.stat(total), 4);
    EXPECT_EQ(session.client.lastReply().size(), LineReader::kLineLimit);
    EXPECT_EQ(session.client.list(1), 77);
  }
}

struct TransferCase {
  const char* name;
  std::string reply;  // everything the server sends after the command
  std::int64_t wantResult;
  std::string wantBody;  // file content after the reserve; unused when no file is left
  std::int64_t limit = kHeaderTransferLimit;
};

TEST(PopClient, RetrIntoFileFromTranscripts) {
  // The result is the number of body bytes written after the reserve, without the terminating
  // line: "Subject: a\r\n" (12) plus "\r\n" (2) plus "..dot\r\n" (7) gives 21, and ".\rx\r\n" (5)
  // plus ". \r\n" (4) gives 9.
  const TransferCase cases[] = {
      {"DotStuffingKept", "+OK 21 octets\r\nSubject: a\r\n\r\n..dot\r\n.\r\n", 21,
       "Subject: a\r\n\r\n..dot\r\n"},
      {"EmptyMessage", "+OK\r\n.\r\n", 0, ""},
      {"BareLineFeeds", "+OK\nline\n.x\n.\n", 8, "line\n.x\n"},
      {"DotWithTextIsNotTheEnd", "+OK\r\n.\rx\r\n. \r\n.\r\n", 9, ".\rx\r\n. \r\n"},
      {"LowerCaseStatus", "+ok\r\nbody\r\n.\r\n", 6, "body\r\n"},
      {"Refused", "-ERR no such message\r\n", -4, ""},
      {"RefusedGarbage", "junk\r\nmore\r\n.\r\n", -4, ""},
      {"ClosedMidTransfer", "+OK\r\nSubject: half\r\n", -3, ""},
      {"ClosedBeforeReply", "", -3, ""},
      {"ClosedInTheTerminatingLine", "+OK\r\nbody\r\n.\r", -3, ""},
      {"ExactlyAtTheLimit", "+OK\r\nbody\r\n.\r\n", 6, "body\r\n", 6},
      // The rest of an over-long answer is never waited for.
      {"PastTheLimit", "+OK\r\nbody\r\nmore", kTransferOverLimit, "", 6},
  };
  TestFolder folder;
  for (const auto& c : cases) {
    for (std::size_t delivery : kDeliveries) {
      SCOPED_TRACE(std::string(c.name) + " delivery " + std::to_string(delivery));
      std::vector<std::string> replies;
      // An empty reply adds nothing to the script, so the server answers only the log-in and then
      // ends its sending side.
      if (!c.reply.empty()) replies.push_back(c.reply);
      Session session(replies, delivery);
      std::string path = folder.path("msg.hd");
      // A file is already at the path: a transfer that succeeds must replace it, and one that
      // fails must leave no file.
      writeFile(path, "an old file is replaced");
      EXPECT_EQ(session.client.retr(5, path, kStagingReserve, c.limit), c.wantResult);
      if (c.wantResult >= 0) {
        // The file starts with kStagingReserve spaces, followed by the body exactly as received,
        // dot-stuffing included.
        EXPECT_EQ(readFile(path), std::string(kStagingReserve, ' ') + c.wantBody);
      } else {
        EXPECT_FALSE(fileExists(path));
      }
      session.socket.close();
      EXPECT_EQ(session.server.commands().back(), "RETR 5\r\n");
    }
  }
}

TEST(PopClient, TopSendsItsCommandAndFailuresLeaveNoFile) {
  TestFolder folder;
  std::string path = folder.path("head.hd");
  {
    Session session({"+OK\r\nFrom: a@b\r\n\r\n.\r\n"}, LineReader::kReceiveLimit);
    // With a reserve of 0 the file holds only the header and its empty line: 11 plus 2 gives 13
    // bytes.
    EXPECT_EQ(session.client.top(9, path, 0), 13);
    EXPECT_EQ(readFile(path), "From: a@b\r\n\r\n");
    session.socket.close();
    EXPECT_EQ(session.server.commands().back(), "TOP 9 0\r\n");
  }
  // A file in a missing folder cannot be created.
  Session session({}, LineReader::kReceiveLimit);
  // -1 is the result when the target file cannot be created; an empty reply list means no server
  // reply is needed for this case.
  EXPECT_EQ(session.client.top(1, folder.path("missing/head.hd"), kStagingReserve), -1);
  // The server has closed: the command cannot be sent, or its answer never comes.
  session.socket.shutdownSend();
  std::int64_t result = session.client.top(1, path, kStagingReserve);
  // Either code is accepted because timing decides whether sending the command or waiting for its
  // reply fails first.
  EXPECT_TRUE(result == -2 || result == -3) << result;
  EXPECT_FALSE(fileExists(path));
}

TEST(PopClient, AReplyLineHasItsOwnShorterDeadline) {
  // The server greets and logs in, then says nothing more while the
  // connection stays open: the reply limit ends the wait, not the socket's.
  MailSocket listener;
  ASSERT_TRUE(listener.listenLoopback(0));
  std::thread server([&] {
    MailSocket peer;
    for (int tries = 0; tries < 5 && !peer.isOpen(); ++tries) listener.acceptWaiting(peer);
    peer.timeoutSeconds = 10;
    peer.sendText("+OK\r\n");
    char buffer[256];
    // Answers USER and PASS, then stays silent until the client closes.
    for (int answered = 0; peer.receive(buffer) > 0;) {
      if (answered++ < 2) peer.sendText("+OK\r\n");
    }
  });
  MailSocket socket;
  socket.timeoutSeconds = 600;
  PopClient client(socket);
  // The one-second reply limit is far below the socket's 600 s and the server's 10 s, so the stat
  // that gets no answer must end with a time-out of its own.
  client.setReplyTimeout(1);
  ASSERT_EQ(client.login("127.0.0.1", listener.localPort(), "u", "p", {}, nullptr), 0);
  // Without the limit the server's own 10 s would end the session first: a
  // closed stream, not a time-out.
  std::uint32_t total = 0;
  EXPECT_EQ(client.stat(total), -1);
  EXPECT_EQ(socket.lastError(), SocketError::TimedOut);
  // The socket's own deadline is back for what follows.
  EXPECT_EQ(socket.timeoutSeconds, 600);
  socket.close();
  // Closing the client makes the server's receive return 0, which ends its loop, so the join
  // returns.
  server.join();
}

TEST(PopClient, QuitOnlyWhenLoggedIn) {
  Session session({"+OK bye\r\n"}, LineReader::kReceiveLimit);
  // quit returns 0 and clears the logged-in state, so the second call sends nothing and the server
  // records a single QUIT.
  EXPECT_EQ(session.client.quit(), 0);
  EXPECT_FALSE(session.client.loggedIn());
  EXPECT_EQ(session.client.quit(), 0);  // nothing more is sent
  session.socket.close();
  EXPECT_EQ(session.server.commands(),
            (std::vector<std::string>{"USER u\r\n", "PASS p\r\n", "QUIT\r\n"}));
}

// The reader over chunks given by the test: the terminating line split at the
// worst places, and everything one byte at a time.
class Chunks final : public ByteSource {
 public:
  explicit Chunks(std::vector<std::string> chunks) : chunks_(std::move(chunks)) {}
  // Returns one chunk per call, cut to the buffer's size, and 0 after the last chunk, which the
  // reader sees as the end of the stream.
  long receive(std::span<char> into) override {
    if (next_ == chunks_.size()) return 0;
    const std::string& chunk = chunks_[next_++];
    std::size_t n = std::min(chunk.size(), into.size());
    std::copy_n(chunk.data(), n, into.data());
    return static_cast<long>(n);
  }

 private:
  std::vector<std::string> chunks_;
  std::size_t next_ = 0;
};

TEST(LineReader, TerminatingLineSplitAcrossReceives) {
  // Each split places the status line's CR LF or the terminating ".\r\n" across separate receives.
  const std::vector<std::vector<std::string>> splits = {
      {"+OK\r\nabc", "\r\n.", "\r\n"},
      {"+OK\r\nabc\r", "\n", ".", "\r", "\n"},
      {"+O", "K\r", "\nabc\r\n.\r\n"},
  };
  for (const auto& split : splits) {
    Chunks source(split);
    LineReader reader(source);
    std::string body;
    EXPECT_EQ(readMultiline(reader,
                            [&](std::string_view bytes) {
                              body.append(bytes);
                              return true;
                            }),
              TransferEnd::Complete);
    // The status line and the terminating line are not passed to the callback; only "abc\r\n" is.
    EXPECT_EQ(body, "abc\r\n");
  }
}

TEST(LineReader, BytesAfterAReplyWaitForTheNextRead) {
  Chunks source({"+OK first\r\n+OK second\r\n-ERR tail"});
  LineReader reader(source);
  std::string line;
  // readLine returns the length of the line including its ending; the last 9 bytes come back
  // without an ending when the stream ends, and after that it returns -1.
  EXPECT_EQ(reader.readLine(line), 11);
  EXPECT_EQ(line, "+OK first\r\n");
  EXPECT_EQ(reader.readLine(line), 12);
  EXPECT_EQ(line, "+OK second\r\n");
  EXPECT_EQ(reader.readLine(line), 9);  // cut short by the end of the stream
  EXPECT_EQ(reader.readLine(line), -1);
}

}  // namespace
}  // namespace qg
