// The head of an OUT message file and the way its data goes on the wire.
// A file holds one "RCPT TO: " line and any number of "RCTP TO: " lines
// (either spelling on any of them), each with one bare address, then the
// data as the local SMTP server received it: dot-stuffed, without the
// terminating line and the line break before it. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// The head is looked for in at most this many bytes of a file.
inline constexpr std::size_t kOutHeadLimit = 64 * 1024;
// A recipient line may hold this many bytes with its line break.
inline constexpr std::size_t kOutRecipientLineLimit = 512;

enum class OutHeadStatus {
  Ok,
  Empty,        // the file holds no byte
  NoRecipient,  // the first line is no recipient line
  BadLine,      // a recipient line without a mailbox, without its end, or too long
};

struct OutHead {
  OutHeadStatus status = OutHeadStatus::Ok;
  std::vector<std::string> recipients;
  std::size_t dataOffset = 0;  // where the data begins
  std::string problem;         // for the user, when status is not Ok
};

// Parses the head in start, the first bytes of a file (all of it when it is
// shorter than kOutHeadLimit). Every recipient must be a mailbox.
OutHead parseOutHead(std::string_view start);

// text with a dot put before every line that begins with one: what a mail
// client sends for it.
std::string dotStuffed(std::string_view text);

// Turns the data of an OUT file into the bytes of the DATA phase, a piece at
// a time: bare line feeds become CR LF, and a line that holds only "." (which
// the server would take for the end) gets a second dot. Lines that begin with
// ".." stay as they are: the file keeps them as the mail client sent them.
class WireData {
 public:
  // The wire bytes of the next piece of data, appended to out.
  void add(std::string_view piece, std::string& out);
  // The rest and the end: the line break the stored file lacks (unless the
  // data is empty), then ".", CR LF.
  void finish(std::string& out);

 private:
  bool lineStart_ = true;
  bool afterCr_ = false;
  bool pendingDot_ = false;  // a line began with "." and its next byte is not known yet
  bool any_ = false;
};

}  // namespace qg
