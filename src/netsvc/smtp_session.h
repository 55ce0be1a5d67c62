// One connection of the local SMTP server: the greeting, HELO or EHLO, then
// MAIL FROM (the sending box by its address), RCPT TO (the OUT message file
// headed by its recipients), DATA (the message stored without its terminating
// line, then its first recipient queued in "OutEmail.dat") and QUIT. The
// commands sit in one table of verbs, the states they are known in and their
// handlers; the reply texts at the top of the source. A refusal carries its
// SMTP code and leaves the session open. Each session runs on its own thread
// of the local SMTP server (slot 2); it writes the OUT files of the sending
// box and appends to "OutEmail.dat", both through the file primitives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/file_primitives.h"
#include "engine/protocol_file.h"
#include "engine/wake_signal.h"
#include "netsvc/client_link.h"
#include "text/line_reader.h"

namespace qg {

// Largest message the server takes unless told otherwise (EHLO's SIZE).
inline constexpr std::uint64_t kDefaultSmtpMaxSize = 64ull * 1024 * 1024;

// What the server lends each session.
struct SmtpServerContext {
  std::string programDir;  // "OutEmail.dat" and the protocol
  std::string storeDir;    // the boxes
  ProtocolWriter& protocol;
  // DATA beyond this many bytes is refused (552) and not stored.
  std::uint64_t maxSize = kDefaultSmtpMaxSize;
  // Told of every message stored (the sender's wake-up); may be null.
  WakeSignal* outgoing = nullptr;
};

class SmtpSession {
 public:
  SmtpSession(SmtpServerContext& context, ClientLink& link);
  SmtpSession(const SmtpSession&) = delete;
  SmtpSession& operator=(const SmtpSession&) = delete;

  // Serves the connection to its end: QUIT, a failed receive or send, too
  // many wrong commands, or the stop flag. A message not completed by its
  // terminating line and the "250 OK" after it is deleted again.
  void run();

  enum class End { Open, Quit, Closed };
  End end() const { return end_; }
  // Messages stored in this session.
  int stored() const { return stored_; }

  // A command line may hold this many bytes (with its CR LF).
  static constexpr std::size_t kCommandLineLimit = 512;
  // Recipients of one message.
  static constexpr int kMaxRecipients = 100;
  // Unknown or refused commands; the last one ends the session.
  static constexpr int kMaxErrors = 20;

 private:
  // Command: no transaction; Mail: a sender was given; Recipients: the
  // message file is open with at least one recipient.
  enum class State { Command, Mail, Recipients, Closed };
  struct Command {
    std::string_view verb;
    unsigned states;  // bit set of State values the command is known in
    void (SmtpSession::*handle)(std::string_view argument);
    std::string_view outOfTurn;  // the reply in any other state
  };
  static const Command kCommands[];
  static constexpr unsigned in(State state) { return 1u << static_cast<unsigned>(state); }
  static constexpr unsigned anyState() {
    return in(State::Command) | in(State::Mail) | in(State::Recipients);
  }

  void dispatch(const std::string& line);

  void helo(std::string_view argument);
  void ehlo(std::string_view argument);
  void mail(std::string_view argument);
  void rcpt(std::string_view argument);
  void data(std::string_view argument);
  void rset(std::string_view argument);
  void noop(std::string_view argument);
  void quit(std::string_view argument);

  // Sends text; a failure ends the session.
  bool reply(std::string_view text);
  // Answers a refusal; the kMaxErrors-th ends the session.
  void refuse(std::string_view text);
  // Tells the client why the session ends (421) and ends it.
  void closeWith(std::string_view text);
  // Deletes the message being written, if any, and forgets its recipients.
  void discardMessage();

  SmtpServerContext& context_;
  ClientLink& link_;
  LineReader reader_;
  State state_ = State::Command;
  End end_ = End::Open;
  int errors_ = 0;
  std::string boxDir_;  // the sending box of this session; empty before MAIL FROM
  FileHandle message_;
  std::string messagePath_;
  int recipients_ = 0;
  std::string firstRecipient_;  // queued for learning once the message is stored
  int stored_ = 0;
};

}  // namespace qg
