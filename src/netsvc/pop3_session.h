// One connection of the local POP3 server: the greeting, USER and PASS (CAPA
// and QUIT too), then the transaction commands on the files of the box's IN
// folder until QUIT deletes the messages marked with DELE. The commands sit
// in one table of verbs, the states they are known in and their handlers;
// the reply texts at the top of the source. Each session runs on its own
// thread of the local POP3 server (slot 1); it owns its connection and, while
// logged in, the lock of its maildrop (MaildropLocks), and reads and deletes
// IN files only through the file primitives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/history_file.h"
#include "engine/protocol_file.h"
#include "netsvc/client_link.h"
#include "netsvc/maildrop.h"
#include "netsvc/unique_id.h"
#include "text/line_reader.h"

namespace qg {

// One maildrop behind one user name and password, served read-only: the
// demo's stand-in for the user's POP3 server. Its sessions offer no DELE (the
// command is answered as an unknown one), so its mail is never
// deleted, and they record nothing in the history or the protocol.
struct FixedMaildrop {
  std::string user;      // compared letter case aside, as a box's user name
  std::string password;  // compared byte for byte
  std::string folder;    // served as a box folder is: its IN messages
};

// What the server lends each session.
struct PopServerContext {
  std::string programDir;  // the protocol folder
  std::string storeDir;    // the boxes
  HistoryWriter& history;
  ProtocolWriter& protocol;
  UniqueIds& uniqueIds;  // kept across connections
  MaildropLocks& locks;
  // Set: the session serves this maildrop instead of the boxes of storeDir.
  const FixedMaildrop* fixedMaildrop = nullptr;
};

class Pop3Session {
 public:
  Pop3Session(PopServerContext& context, ClientLink& link);
  Pop3Session(const Pop3Session&) = delete;
  Pop3Session& operator=(const Pop3Session&) = delete;
  ~Pop3Session();

  // Serves the connection to its end: QUIT, too many failed log-ins or wrong
  // lines before the log-in, a maildrop in use, a failed send or read, a
  // silent client, or the stop flag. Messages are deleted only after QUIT.
  void run();

  // How the session ended, for the server's callers and tests.
  enum class End { Open, Quit, Refused, Failed, Dropped };
  End end() const { return end_; }

  // Wrong lines (unknown or out of turn) taken before the log-in; the last
  // one ends the session.
  static constexpr int kMaxBadLines = 10;
  // Failed log-ins; the last one ends the session.
  static constexpr int kMaxLogIns = 3;

 private:
  // Authorization: before USER, or after a failed PASS; UserGiven: USER
  // accepted, PASS expected.
  enum class State { Authorization, UserGiven, Transaction, Closed };
  enum class Takes { None, Text, OptionalNumber, Number, TwoNumbers };
  // What a command line carries. A number too large to hold names no message.
  struct Arguments {
    std::optional<std::uint64_t> first;
    std::optional<std::uint64_t> second;
    std::string_view text;  // the whole line, for Takes::Text
  };
  struct Command {
    std::string_view verb;
    unsigned states;  // bit set of State values the command is known in
    Takes takes;
    void (Pop3Session::*handle)(const Arguments& arguments);
  };
  static const Command kCommands[];
  static constexpr unsigned in(State state) { return 1u << static_cast<unsigned>(state); }
  static constexpr unsigned beforeLogIn() {
    return in(State::Authorization) | in(State::UserGiven);
  }
  static constexpr unsigned anyState() { return beforeLogIn() | in(State::Transaction); }

  void dispatch(const std::string& line);
  void unknownCommand();
  // Answers a wrong line before the log-in with text, or ends the session
  // when it is the kMaxBadLines-th.
  void badLine(std::string_view text);

  void capa(const Arguments&);
  void stls(const Arguments&);
  void user(const Arguments& arguments);
  void pass(const Arguments& arguments);
  void quitBeforeLogIn(const Arguments&);
  void stat(const Arguments&);
  void list(const Arguments& numbers);
  void uidl(const Arguments& numbers);
  void retr(const Arguments& numbers);
  void dele(const Arguments& numbers);
  void quit(const Arguments&);
  void noop(const Arguments&);
  void rset(const Arguments&);
  void top(const Arguments& numbers);

  // Sends text; a failure makes a last "-ERR" attempt and closes.
  bool reply(std::string_view text);
  // Closes with a final reply (and no deletion).
  void closeWith(std::string_view text, End end);
  // The message named by a command's number, or "-ERR no such message".
  MaildropMessage* messageOrRefuse(const Arguments& numbers);
  // Opens the message named by a command's number and blanks its lone dots.
  // Its size, or -1 after an "-ERR" reply.
  std::int64_t openToSend(const Arguments& numbers, FileHandle& file);
  // Sends bytes 0..end of file and the terminating line. False when a send failed.
  bool sendMessage(FileHandle& file, std::int64_t end);
  void releaseMaildrop();

  PopServerContext& context_;
  ClientLink& link_;
  LineReader reader_;
  State state_ = State::Authorization;
  End end_ = End::Open;
  std::string user_;
  std::string boxDir_;   // the maildrop's box; empty before the log-in
  bool locked_ = false;  // boxDir_ is locked in the context's MaildropLocks
  int badLines_ = 0;
  int failedLogIns_ = 0;
  Maildrop maildrop_;
};

}  // namespace qg
