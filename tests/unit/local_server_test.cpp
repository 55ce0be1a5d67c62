#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "netsvc/local_pop_server.h"
#include "netsvc/local_smtp_server.h"
#include "platform/notice.h"
#include "retrieval/mail_socket.h"
#include "server_home.h"

namespace qg {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// One server worker on a kernel-chosen port, in a thread of its own, stopped
// through its flag when the test ends.
class RunningServer {
 public:
  enum class Kind { Pop3, Smtp };

  RunningServer(ServerHome& home, Kind kind, LocalServerSettings settings) : kind_(kind) {
    state_.paths.setProgramDir(home.home());
    state_.paths.setStoreDir(home.home());
    settings.onListening = [this](int port) {
      std::call_once(listened_, [&] { listening_.set_value(port); });
    };
    auto port = listening_.get_future();
    thread_ = std::thread([this, &home, settings] {
      if (kind_ == Kind::Pop3)
        runLocalPopServer(state_, home.history, home.protocol, settings);
      else
        runLocalSmtpServer(state_, home.protocol, settings);
    });
    if (port.wait_for(10s) == std::future_status::ready) port_ = port.get();
  }
  ~RunningServer() { stop(); }

  int port() const { return port_; }
  // Sets the stop flag and waits for the worker; the seconds it took.
  double stop() {
    const auto start = Clock::now();
    state_.flags.set(kind_ == Kind::Pop3 ? flag::kPop3Stop : flag::kSmtpStop, 1);
    if (thread_.joinable()) thread_.join();
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

 private:
  Kind kind_;
  EngineState state_;
  std::promise<int> listening_;
  std::once_flag listened_;
  int port_ = 0;
  std::thread thread_;
};

// A client that reads whole replies (up to their CR LF).
struct Client {
  explicit Client(int port) {
    socket.timeoutSeconds = 5;
    connected = socket.connect("127.0.0.1", port);
  }
  std::string line() {
    std::string got;
    char c;
    while (got.find("\r\n") == std::string::npos && socket.receive({&c, 1}) == 1) got += c;
    return got;
  }
  MailSocket socket;
  bool connected = false;
};

LocalServerSettings quickSettings() {
  LocalServerSettings settings;
  settings.port = 0;
  settings.silenceLimit = 2s;
  settings.listenRetry = 100ms;
  return settings;
}

TEST(LocalServers, SessionsOfDifferentBoxesRunSideBySideOneMaildropServesOneSession) {
  ServerHome home;
  NewBoxOptions second;
  second.user = "carol";
  second.password = "secret2";
  ASSERT_EQ(createBox(home.home(), "carol@example.com", second), 2);
  RunningServer server(home, RunningServer::Kind::Pop3, quickSettings());
  ASSERT_NE(server.port(), 0);
  Client bob(server.port());
  ASSERT_TRUE(bob.connected);
  EXPECT_EQ(bob.line(), "+OK POP3 server ready\r\n");
  bob.socket.sendText("USER bob\r\nPASS secret\r\n");
  bob.line();
  EXPECT_EQ(bob.line(), "+OK ruvel's maildrop has 0 messages (0 octets)\r\n");

  // While bob's session idles, another box is served at once.
  Client carol(server.port());
  ASSERT_TRUE(carol.connected);
  carol.socket.timeoutMilliseconds = 1000;
  EXPECT_EQ(carol.line(), "+OK POP3 server ready\r\n");
  carol.socket.sendText("USER carol\r\nPASS secret2\r\nSTAT\r\n");
  carol.line();
  EXPECT_EQ(carol.line(), "+OK ruvel's maildrop has 0 messages (0 octets)\r\n");
  EXPECT_EQ(carol.line(), "+OK 0 0\r\n");

  // A second session for bob's maildrop is refused without waiting.
  Client again(server.port());
  ASSERT_TRUE(again.connected);
  again.socket.timeoutMilliseconds = 1000;
  again.line();
  again.socket.sendText("USER bob\r\nPASS secret\r\n");
  again.line();
  EXPECT_EQ(again.line(), "-ERR [IN-USE] maildrop already locked\r\n");

  // Once bob's session ends, the maildrop is free again.
  bob.socket.sendText("QUIT\r\n");
  EXPECT_EQ(bob.line(), "+OK tamsk POP3 server signing off\r\n");
  Client later(server.port());
  later.socket.timeoutMilliseconds = 1000;
  later.line();
  later.socket.sendText("USER bob\r\nPASS secret\r\n");
  later.line();
  EXPECT_EQ(later.line(), "+OK ruvel's maildrop has 0 messages (0 octets)\r\n");

  // Every session is told when the server stops, and the stop waits for none.
  EXPECT_LT(server.stop(), 1.5);
  EXPECT_EQ(carol.line(), "-ERR\r\n");
  EXPECT_EQ(later.line(), "-ERR\r\n");
}

TEST(LocalServers, SmtpClientsAreServedWhileAnotherIdles) {
  ServerHome home;
  RunningServer server(home, RunningServer::Kind::Smtp, quickSettings());
  ASSERT_NE(server.port(), 0);
  Client idle(server.port());
  EXPECT_EQ(idle.line(), "220 localhost Simple Mail Transfer Service Ready\r\n");
  idle.socket.sendText("HELO idle\r\nMAIL FROM:<user@example.com>\r\n");
  Client sender(server.port());
  sender.socket.timeoutMilliseconds = 1000;
  EXPECT_EQ(sender.line(), "220 localhost Simple Mail Transfer Service Ready\r\n");
  sender.socket.sendText(
      "HELO c\r\nMAIL FROM:<user@example.com>\r\nRCPT TO:<a@example.org>\r\nDATA\r\n");
  for (int i = 0; i < 4; ++i) sender.line();
  sender.socket.sendText("Subject: side by side\r\n\r\nhi\r\n.\r\nQUIT\r\n");
  EXPECT_EQ(sender.line(), "250 OK\r\n");
  EXPECT_EQ(readFile(home.outFile(0)), "RCPT TO: a@example.org\r\nSubject: side by side\r\n\r\nhi");
  EXPECT_LT(server.stop(), 1.5);
}

TEST(LocalServers, SilentClientLosesItsConnectionAndNothingIsDeleted) {
  ServerHome home;
  writeFile(home.inFile(0), "Subject: kept\r\n\r\nbody\r\n");
  LocalServerSettings settings = quickSettings();
  settings.silenceLimit = 150ms;
  RunningServer server(home, RunningServer::Kind::Pop3, settings);
  Client client(server.port());
  ASSERT_TRUE(client.connected);
  client.socket.sendText("USER bob\r\nPASS secret\r\nDELE 1\r\n");
  for (int i = 0; i < 4; ++i) client.line();
  const auto start = Clock::now();
  char byte;
  EXPECT_EQ(client.socket.receive({&byte, 1}), 0);  // the server closed
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 1.5);
  EXPECT_TRUE(std::filesystem::exists(home.inFile(0)));
}

// A client that stops reading in the middle of a large RETR does not hold
// the server's stop for the silence limit.
TEST(LocalServers, StopDuringARetrTheClientDoesNotReadEndsAtOnce) {
  ServerHome home;
  writeFile(home.inFile(0), "Subject: big\r\n\r\n" + std::string(48 << 20, 'x') + "\r\n");
  LocalServerSettings settings = quickSettings();
  settings.silenceLimit = 20s;
  RunningServer server(home, RunningServer::Kind::Pop3, settings);
  Client client(server.port());
  ASSERT_TRUE(client.connected);
  client.socket.sendText("USER bob\r\nPASS secret\r\nRETR 1\r\n");
  for (int i = 0; i < 4; ++i) client.line();  // greeting, USER, PASS, +OK of RETR
  std::this_thread::sleep_for(300ms);         // the server now waits to send more
  EXPECT_LT(server.stop(), 1.5);
}

// Everything the server sends until it closes the connection.
std::string readToTheEnd(Client& client) {
  std::string got;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const long n = client.socket.receive(buffer);
    if (n <= 0) return got;
    got.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

// Where two texts first differ, for a failure message that does not print
// megabytes.
std::string firstDifference(const std::string& got, const std::string& want) {
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return "sizes " + std::to_string(got.size()) + " / " + std::to_string(want.size()) +
         ", first difference at " + std::to_string(at) + ": \"" + got.substr(at, 40) + "\" / \"" +
         want.substr(at, 40) + "\"";
}

// The bytes of a message go out as the file holds them, handed to the
// socket by the kernel in several pieces: lone dots blanked, and the
// terminating line after a final line end or after a line of its own.
TEST(LocalServers, RetrAndTopOverASocketSendTheFileBytesAndTheRightEnd) {
  ServerHome home;
  std::string line(78, 'x');
  line += "\r\n";
  std::string big = "Subject: big\r\n\r\nfirst\r\n";
  while (big.size() < (9u << 20)) big += line;
  big += ".\r\n";  // past the first pieces
  big += line;
  std::string blanked = big;
  blanked[big.size() - line.size() - 3] = ' ';
  const std::string unended = "Subject: short\r\n\r\nno line end";
  writeFile(home.inFile(0), big);
  writeFile(home.inFile(1), unended);
  writeFile(home.inFile(2), "");
  RunningServer server(home, RunningServer::Kind::Pop3, quickSettings());
  Client client(server.port());
  ASSERT_TRUE(client.connected);
  client.socket.sendText(
      "USER bob\r\nPASS secret\r\nRETR 1\r\nRETR 2\r\nRETR 3\r\nTOP 1 1\r\nQUIT\r\n");
  const std::string want =
      "+OK POP3 server ready\r\n+OK ruvel is a real hoopy frood\r\n"
      "+OK ruvel's maildrop has 3 messages (" +
      std::to_string(big.size() + unended.size()) + " octets)\r\n" + "+OK " +
      std::to_string(big.size()) + " octets\r\n" + blanked + ".\r\n" + "+OK " +
      std::to_string(unended.size()) + " octets\r\n" + unended + "\r\n.\r\n" +
      "+OK 0 octets\r\n\r\n.\r\n" + "+OK\r\nSubject: big\r\n\r\nfirst\r\n.\r\n" +
      "+OK tamsk POP3 server signing off\r\n";
  const std::string got = readToTheEnd(client);
  EXPECT_TRUE(got == want) << firstDifference(got, want);
  EXPECT_EQ(readFile(home.inFile(0)), blanked);
}

// A client that hangs up in the middle of a transfer ends only its own
// session (no signal ends the process), and the next client is served.
TEST(LocalServers, AClientThatHangsUpDuringARetrLeavesTheServerServing) {
  ServerHome home;
  writeFile(home.inFile(0), "Subject: big\r\n\r\n" + std::string(48 << 20, 'x') + "\r\n");
  RunningServer server(home, RunningServer::Kind::Pop3, quickSettings());
  {
    Client leaving(server.port());
    ASSERT_TRUE(leaving.connected);
    leaving.socket.sendText("USER bob\r\nPASS secret\r\nRETR 1\r\n");
    for (int i = 0; i < 4; ++i) leaving.line();  // greeting, USER, PASS, +OK of RETR
  }
  // The maildrop is free again once that session has seen the hang-up.
  std::string loggedIn;
  for (int attempt = 0; attempt < 50 && loggedIn.empty(); ++attempt) {
    Client next(server.port());
    ASSERT_TRUE(next.connected);
    ASSERT_EQ(next.line(), "+OK POP3 server ready\r\n");
    next.socket.sendText("USER bob\r\nPASS secret\r\nQUIT\r\n");
    next.line();
    const std::string reply = next.line();
    if (reply.starts_with("+OK")) loggedIn = reply;
    if (loggedIn.empty()) std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(loggedIn, "+OK ruvel's maildrop has 1 messages (" + std::to_string((48 << 20) + 18) +
                          " octets)\r\n");
}

TEST(LocalServers, APortInUseIsReportedOnceAndTriedAgain) {
  static std::vector<std::string> notices;
  notices.clear();
  const platform::NoticeHook previous = platform::setNoticeHook(
      [](std::string_view, std::string_view text) { notices.emplace_back(text); });
  ServerHome home;
  auto blocker = std::make_unique<MailSocket>();
  ASSERT_TRUE(blocker->listenLoopback(0));
  LocalServerSettings settings = quickSettings();
  settings.port = blocker->localPort();
  std::thread release([&] {
    std::this_thread::sleep_for(400ms);
    blocker.reset();
  });
  RunningServer server(home, RunningServer::Kind::Smtp, settings);
  release.join();
  platform::setNoticeHook(previous);
  ASSERT_EQ(server.port(), settings.port);
  EXPECT_EQ(notices.size(), 1u);
  std::vector<ProtocolRecord> records;
  for (const auto& entry : std::filesystem::directory_iterator(home.home()))
    if (entry.path().extension() == ".prt") readProtocolFile(entry.path().string(), records);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].type, kProtocolCannotListen);
  Client client(server.port());
  EXPECT_EQ(client.line(), "220 localhost Simple Mail Transfer Service Ready\r\n");
}

}  // namespace
}  // namespace qg
