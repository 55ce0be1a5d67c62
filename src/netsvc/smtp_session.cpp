#include "netsvc/smtp_session.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "engine/mail_address.h"
#include "engine/mail_store.h"
#include "engine/outgoing_mail.h"
#include "netsvc/box_lookup.h"
#include "text/charsets.h"
#include "text/header_field.h"

namespace qg {

namespace {

// Every text the server sends, in one place.
namespace reply_text {
constexpr std::string_view kGreeting = "220 localhost Simple Mail Transfer Service Ready\r\n";
constexpr std::string_view kHello = "250 localhost\r\n";
// The extensions, with the size limit.
constexpr const char* kExtended = "250-localhost\r\n250-SIZE %llu\r\n250 8BITMIME\r\n";
constexpr std::string_view kOk = "250 OK\r\n";
constexpr std::string_view kClosing = "221 localhost Service closing transmission channel\r\n";
constexpr std::string_view kStartInput = "354 Start mail input; end with <CRLF>.<CRLF>\r\n";
constexpr std::string_view kStopping =
    "421 localhost Service not available, closing transmission channel\r\n";
constexpr std::string_view kSilent = "421 localhost Timeout, closing transmission channel\r\n";
constexpr std::string_view kTooManyErrors =
    "421 localhost Too many errors, closing transmission channel\r\n";
constexpr std::string_view kLocalError = "451 Local error: the message could not be stored\r\n";
constexpr std::string_view kOutFull = "452 Too many messages waiting in the OUT folder\r\n";
constexpr std::string_view kTooManyRecipients = "452 Too many recipients\r\n";
constexpr std::string_view kUnknownCommand = "500 Command not recognised\r\n";
constexpr std::string_view kLineTooLong = "500 Line too long\r\n";
constexpr std::string_view kSyntax = "501 Syntax error in parameters or arguments\r\n";
constexpr std::string_view kBadAddress = "501 Bad address syntax\r\n";
constexpr std::string_view kNeedMail = "503 MAIL first\r\n";
constexpr std::string_view kNeedRcpt = "503 RCPT first\r\n";
constexpr std::string_view kNestedMail = "503 Sender already given; RSET first\r\n";
constexpr std::string_view kUnknownSender = "550 No box of this agent has this sender address\r\n";
constexpr std::string_view kTooBig = "552 Message exceeds the size limit\r\n";
constexpr std::string_view kUnknownParameter = "555 Parameter not recognised\r\n";
}  // namespace reply_text

// The recipient lines at the head of a stored message ("RCTP" is the
// spelling the rest of the system reads).
constexpr std::string_view kFirstRecipientLine = "RCPT TO: ";
constexpr std::string_view kMoreRecipientLine = "RCTP TO: ";

bool isBlankOrControl(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}

std::string_view trimmed(std::string_view line) {
  while (!line.empty() && isBlankOrControl(line.front())) line.remove_prefix(1);
  while (!line.empty() && isBlankOrControl(line.back())) line.remove_suffix(1);
  return line;
}

// The command word of a trimmed line: the text up to the first blank.
std::string_view commandWord(std::string_view line) {
  return line.substr(0, std::min(line.find(' '), line.size()));
}

// What follows the command word, trimmed.
std::string_view afterWord(std::string_view line) {
  const std::size_t blank = line.find(' ');
  return blank == std::string_view::npos ? std::string_view() : trimmed(line.substr(blank));
}

// The argument of MAIL or RCPT: keyword ("FROM", "TO", any letter case),
// ":" (blanks around it allowed), the path in angle brackets, then
// parameters after a blank.
struct PathArgument {
  std::string address;  // between the brackets, without a source route
  std::string_view parameters;
};

std::optional<PathArgument> pathArgument(std::string_view argument, std::string_view keyword) {
  if (argument.size() < keyword.size() || !startsWithWord(argument, keyword)) return std::nullopt;
  argument = trimmed(argument.substr(keyword.size()));
  if (argument.empty() || argument.front() != ':') return std::nullopt;
  argument = trimmed(argument.substr(1));
  if (argument.empty() || argument.front() != '<') return std::nullopt;
  // A quoted local part may hold ">".
  std::size_t close = 1;
  bool quoted = false;
  for (; close < argument.size(); ++close) {
    const char c = argument[close];
    if (c == '\\' && quoted) {
      ++close;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == '>' && !quoted) {
      break;
    }
  }
  if (close >= argument.size()) return std::nullopt;
  PathArgument path;
  std::string_view address = argument.substr(1, close - 1);
  // A source route ("@relay,@relay:") is passed over, as the standard asks.
  if (address.starts_with('@')) {
    const std::size_t colon = address.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    address.remove_prefix(colon + 1);
  }
  path.address = address;
  const std::string_view rest = argument.substr(close + 1);
  if (!rest.empty() && rest.front() != ' ') return std::nullopt;
  path.parameters = trimmed(rest);
  return path;
}

// The parameters of MAIL: SIZE=n and BODY=7BIT or 8BITMIME. Empty when one
// is not known; size is 0 when none is given.
std::optional<std::uint64_t> mailParameters(std::string_view parameters) {
  std::uint64_t size = 0;
  while (!parameters.empty()) {
    const std::size_t blank = std::min(parameters.find(' '), parameters.size());
    const std::string_view parameter = parameters.substr(0, blank);
    parameters = trimmed(parameters.substr(blank));
    if (parameter.size() > 5 && startsWithWord(parameter, "SIZE=")) {
      const std::string_view digits = parameter.substr(5);
      if (digits.size() > 19 || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
      size = std::stoull(std::string(digits));
    } else if (!sameTextIgnoringCase(parameter, "BODY=7BIT") &&
               !sameTextIgnoringCase(parameter, "BODY=8BITMIME")) {
      return std::nullopt;
    }
  }
  return size;
}

// Writes the data of a message as it arrives, all but its final line break,
// which belongs to the terminating line.
class DataWriter {
 public:
  explicit DataWriter(FileHandle& file) : file_(file) {}

  bool write(std::string_view piece) {
    held_ += piece;
    if (held_.size() <= kHeld) return true;
    const std::size_t ready = held_.size() - kHeld;
    const bool written = writeText(file_, std::string_view(held_).substr(0, ready));
    held_.erase(0, ready);
    return written;
  }

  bool finish() {
    std::string_view rest = held_;
    if (rest.ends_with("\r\n")) {
      rest.remove_suffix(2);
    } else if (rest.ends_with('\n')) {
      rest.remove_suffix(1);
    }
    return writeText(file_, rest);
  }

 private:
  static constexpr std::size_t kHeld = 2;  // CR LF
  FileHandle& file_;
  std::string held_;
};

}  // namespace

const SmtpSession::Command SmtpSession::kCommands[] = {
    {"HELO", anyState(), &SmtpSession::helo, {}},
    {"EHLO", anyState(), &SmtpSession::ehlo, {}},
    {"MAIL", in(State::Command) | in(State::Mail), &SmtpSession::mail, reply_text::kNestedMail},
    // RCPT right after a stored message goes to the box of its sender.
    {"RCPT", anyState(), &SmtpSession::rcpt, {}},
    {"DATA", in(State::Recipients), &SmtpSession::data, reply_text::kNeedRcpt},
    {"RSET", anyState(), &SmtpSession::rset, {}},
    {"NOOP", anyState(), &SmtpSession::noop, {}},
    {"QUIT", anyState(), &SmtpSession::quit, {}},
};

SmtpSession::SmtpSession(SmtpServerContext& context, ClientLink& link)
    : context_(context), link_(link), reader_(link, kCommandLineLimit) {}

void SmtpSession::run() {
  if (link_.stopRequested() || !link_.send(reply_text::kGreeting)) return;
  std::string line;
  while (state_ != State::Closed) {
    if (link_.stopRequested()) {
      closeWith(reply_text::kStopping);
      break;
    }
    if (reader_.readLine(line) < 0) {
      closeWith(link_.stopRequested() ? reply_text::kStopping : reply_text::kSilent);
      break;
    }
    if (reader_.lineWasCut()) {
      refuse(reply_text::kLineTooLong);
      continue;
    }
    dispatch(line);
  }
  discardMessage();
}

void SmtpSession::dispatch(const std::string& line) {
  const std::string_view text = trimmed(line);
  const std::string_view word = commandWord(text);
  bool known = false;
  std::string_view outOfTurn;
  for (const Command& command : kCommands) {
    if (!sameTextIgnoringCase(word, command.verb)) continue;
    if ((command.states & in(state_)) != 0) {
      (this->*command.handle)(afterWord(text));
      return;
    }
    known = true;
    outOfTurn = command.outOfTurn;
  }
  refuse(known ? outOfTurn : reply_text::kUnknownCommand);
}

bool SmtpSession::reply(std::string_view text) {
  if (link_.send(text)) return true;
  discardMessage();
  state_ = State::Closed;
  end_ = End::Closed;
  return false;
}

void SmtpSession::refuse(std::string_view text) {
  if (++errors_ >= kMaxErrors) {
    closeWith(reply_text::kTooManyErrors);
    return;
  }
  reply(text);
}

void SmtpSession::closeWith(std::string_view text) {
  link_.send(text);
  discardMessage();
  state_ = State::Closed;
  end_ = End::Closed;
}

void SmtpSession::discardMessage() {
  recipients_ = 0;
  if (!message_.isOpen()) return;
  deleteFileRetry(messagePath_);
  message_.close();
}

void SmtpSession::helo(std::string_view) {
  discardMessage();
  state_ = State::Command;
  reply(reply_text::kHello);
}

void SmtpSession::ehlo(std::string_view) {
  discardMessage();
  state_ = State::Command;
  char text[96];
  std::snprintf(text, sizeof text, reply_text::kExtended,
                static_cast<unsigned long long>(context_.maxSize));
  reply(text);
}

void SmtpSession::mail(std::string_view argument) {
  const std::optional<PathArgument> path = pathArgument(argument, "FROM");
  if (!path) {
    refuse(reply_text::kSyntax);
    return;
  }
  const std::optional<std::uint64_t> size = mailParameters(path->parameters);
  if (!size) {
    refuse(reply_text::kUnknownParameter);
    return;
  }
  if (*size > context_.maxSize) {
    reply(reply_text::kTooBig);
    return;
  }
  std::string address = path->address;
  // The null sender "<>" is good syntax, but no box sends from it.
  if (!address.empty() && !isValidMailbox(address)) {
    refuse(reply_text::kBadAddress);
    return;
  }
  const std::optional<int> box = findSendingBox(context_.storeDir, address);
  if (!box) {
    refuse(reply_text::kUnknownSender);
    return;
  }
  boxDir_ = boxDirectory(context_.storeDir, *box);
  state_ = State::Mail;
  reply(reply_text::kOk);
}

void SmtpSession::rcpt(std::string_view argument) {
  // Without a sender in this session there is no box to store into.
  if (boxDir_.empty()) {
    refuse(reply_text::kNeedMail);
    return;
  }
  const std::optional<PathArgument> path = pathArgument(argument, "TO");
  if (!path) {
    refuse(reply_text::kSyntax);
    return;
  }
  if (!path->parameters.empty()) {
    refuse(reply_text::kUnknownParameter);
    return;
  }
  std::string address = path->address;
  if (!isValidMailbox(address)) {
    refuse(reply_text::kBadAddress);
    return;
  }
  if (recipients_ >= kMaxRecipients) {
    reply(reply_text::kTooManyRecipients);
    return;
  }
  if (state_ != State::Recipients) {
    if (!outHasRoom(boxDir_)) {
      reply(reply_text::kOutFull);
      return;
    }
    if (createOutDraft(boxDir_, message_, messagePath_) != 0) {
      reply(reply_text::kLocalError);
      return;
    }
    if (!writeText(message_, std::string(kFirstRecipientLine) + address + "\r\n")) {
      discardMessage();
      reply(reply_text::kLocalError);
      return;
    }
    // Learned only once the message is stored.
    firstRecipient_ = address;
    state_ = State::Recipients;
  } else if (!writeText(message_, std::string(kMoreRecipientLine) + address + "\r\n")) {
    discardMessage();
    state_ = State::Mail;
    reply(reply_text::kLocalError);
    return;
  }
  ++recipients_;
  reply(reply_text::kOk);
}

void SmtpSession::rset(std::string_view) {
  discardMessage();
  state_ = State::Command;
  reply(reply_text::kOk);
}

void SmtpSession::noop(std::string_view) {
  reply(reply_text::kOk);
}

void SmtpSession::quit(std::string_view) {
  link_.send(reply_text::kClosing);
  discardMessage();
  state_ = State::Closed;
  end_ = End::Quit;
}

void SmtpSession::data(std::string_view) {
  if (!reply(reply_text::kStartInput)) return;
  DataWriter writer(message_);
  std::uint64_t size = 0;
  bool tooBig = false;
  bool writeFailed = false;
  // The data is read to its end in every case, so that the next command is
  // read from the right place; what is refused is only not written.
  const DataEnd end = reader_.readDotTerminated([&](std::string_view piece) {
    size += piece.size();
    tooBig = tooBig || size > context_.maxSize;
    if (!tooBig && !writeFailed && !writer.write(piece)) writeFailed = true;
    return true;
  });
  if (end != DataEnd::Complete) {
    closeWith(link_.stopRequested() ? reply_text::kStopping : reply_text::kSilent);
    return;
  }
  state_ = State::Command;
  if (tooBig || writeFailed || !writer.finish()) {
    discardMessage();
    reply(tooBig ? reply_text::kTooBig : reply_text::kLocalError);
    return;
  }
  recipients_ = 0;
  std::string to;
  std::string subject;
  readHeaderField(message_, "to", to);
  readHeaderField(message_, "subject", subject);
  // Published before the "250 OK": a message the client is told is queued
  // has its final name, and the sender may take it at once.
  const int number = publishOutMessage(boxDir_, messagePath_);
  if (number < 0) {
    discardMessage();
    reply(number == kOutFolderFull ? reply_text::kOutFull : reply_text::kLocalError);
    return;
  }
  message_.close();
  ++stored_;
  if (context_.outgoing != nullptr) context_.outgoing->notify();
  // A recipient that cannot be queued is only not learned; the mail is kept.
  appendOutEmail(context_.programDir, firstRecipient_);
  context_.protocol.append(context_.programDir, kProtocolLocalSmtp, to, subject);
  reply(reply_text::kOk);
}

}  // namespace qg
