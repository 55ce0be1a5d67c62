/*
 * Shared helpers for the qgctl commands. They locate the home folder and print output lines,
 * buffered through LinePrinter and laid out by jsonLine. They load message files: a raw message or
 * a staging file is read into a ParsedMessage, with a record line placed at its front. They also
 * turn open failures and record-file damage into the end of a user-facing sentence, and format
 * stamps and check records as JSON. complain is the single path for error text on stderr.
 */
#include "app/qgctl/command_support.h"

#include <ctime>

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "classify/header_analyzer.h"
#include "engine/box_server.h"
#include "engine/mail_store.h"
#include "engine/scrambled_file.h"
#include "engine/staging_line.h"
#include "platform/file.h"
#include "platform/free_memory.h"
#include "platform/home_folder.h"
#include "platform/instance_lock.h"
#include "text/date_record.h"

namespace qg::qgctl {

namespace {

// A raw message gets the record line the fetcher would give a whole message:
// the file's bytes stand at text[kStagingLineBytes] and the line goes before
// them; a staging file keeps its own line and moves to the front.
void asStagingFile(std::string& text) {
  // Precondition: text holds kStagingLineBytes of reserved room followed by the file's bytes.
  // parseMessageFile guarantees this, with at least one byte after the room. For a raw message of
  // 1000 bytes, size is 1000.
  const std::size_t size = text.size() - kStagingLineBytes;
  const auto head =
      std::span(reinterpret_cast<const std::uint8_t*>(text.data() + kStagingLineBytes), size);
  // A file that already begins with a valid staging line is a staging file. Dropping the reserved
  // room moves its own line to the front unchanged.
  if (isValidStagingLine(head)) {
    text.erase(0, kStagingLineBytes);
    return;
  }
  StagingLine line;
  line.size = static_cast<std::uint32_t>(size);
  line.received = line.size;
  line.flags = staging::kWholeMessage;
  const StagingLineBytes record = formatStagingLine(line);
  // The new line is written into the reserved room, so the message bytes never move. size and
  // received both equal the file's length, and the flag marks it as a whole message.
  std::copy(record.begin(), record.end(), text.begin());
}

}  // namespace

std::optional<std::string> commandHome(const CommandContext& context, bool create) {
  const platform::HomeEnvironment environment = platform::currentHomeEnvironment();
  if (create) {
    // Writing commands let prepareHomeFolder make the folder. Anything but Ready is reported and
    // gives nullopt.
    const platform::HomeFolder home = platform::prepareHomeFolder(context.home, environment);
    if (home.status != platform::HomeStatus::Ready) {
      complain(platform::homeProblem(home), kExitFailure);
      return std::nullopt;
    }
    return home.path;
  }
  // Reading commands do not leave an empty home folder behind a typing error.
  const std::string path = platform::chooseHomeFolder(context.home, environment);
  if (path.empty()) {
    complain(platform::homeProblem({platform::HomeStatus::NotChosen, path}), kExitFailure);
    return std::nullopt;
  }
  if (!platform::isDirectory(path)) {
    complain("no home folder at " + path, kExitFailure);
    return std::nullopt;
  }
  return path;
}

namespace {

// The buffered size at which LinePrinter::add writes to stdout.
constexpr std::size_t kOutputPiece = 64 * 1024;

}  // namespace

// Writes whatever is still buffered and flushes. Output is therefore complete once the printer
// goes out of scope.
LinePrinter::~LinePrinter() {
  std::cout << pending_ << std::flush;
}

// Writes only when the buffer reaches the threshold after a whole line. A piece can therefore
// exceed 64 KiB by up to one line, but a line is never split.
void LinePrinter::add(std::string_view line) {
  pending_ += line;
  pending_ += '\n';
  if (pending_.size() >= kOutputPiece) {
    std::cout << pending_;
    pending_.clear();
  }
}

// Recurses into objects and arrays so nested values use the same ", " and ": " separators. A plain
// dump would use its own separators. Keys are dumped as JSON strings so quotes and escapes apply
// to them. Scalars use a compact dump that replaces invalid UTF-8 rather than throwing.
std::string jsonLine(const nlohmann::ordered_json& value) {
  std::string line;
  if (value.is_object()) {
    line += '{';
    for (auto item = value.begin(); item != value.end(); ++item) {
      if (item != value.begin()) line += ", ";
      line +=
          nlohmann::json(item.key()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      line += ": ";
      line += jsonLine(item.value());
    }
    line += '}';
  } else if (value.is_array()) {
    line += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i != 0) line += ", ";
      line += jsonLine(value[i]);
    }
    line += ']';
  } else {
    line = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return line;
}

std::optional<std::string> readInputFile(const std::string& path, std::size_t limit) {
  platform::File file = platform::openShared(path);
  // An unopened file and a file whose size cannot be found both become -1. Either way the result
  // is nullopt.
  const std::int64_t size = file.isOpen() ? file.size() : -1;
  if (size < 0) return std::nullopt;
  // Reads at most limit bytes. A short read of that amount gives nullopt rather than a partial
  // text.
  std::string bytes(std::min(static_cast<std::size_t>(size), limit), '\0');
  if (file.readFull(bytes.data(), bytes.size()) != static_cast<long>(bytes.size())) {
    return std::nullopt;
  }
  return bytes;
}

std::string parseMessageFile(const std::string& path, const OwnAddresses& own,
                             ParsedMessage& message) {
  // Read straight into the message's text, whose buffer serves one message
  // after the other, behind room for a record line.
  std::int64_t size = -1;
  platform::File file = platform::openShared(path, &size);
  if (!file.isOpen() || size < 0) return "cannot read " + path;
  // Empty files are rejected before the message buffer is touched.
  if (size == 0) return path + " is empty";
  // Longer files are cut to kAnalysedBytesLimit. Only that prefix is ever analysed.
  const std::size_t length = std::min(static_cast<std::size_t>(size), kAnalysedBytesLimit);
  std::string& text = message.text;
  platform::reserveForWriting(text, kStagingLineBytes + length);
  text.resize(kStagingLineBytes + length);
  if (file.readFull(text.data() + kStagingLineBytes, length) != static_cast<long>(length)) {
    // Clearing on a short read leaves no half-read message behind in the shared buffer.
    text.clear();
    return "cannot read " + path;
  }
  file.close();
  asStagingFile(text);
  // A negative result from parseHeldText means the text could not be parsed.
  if (parseHeldText(own, message) < 0) return "cannot parse " + path;
  return {};
}

namespace {

// Examples: "mail.eml" gives ".", "/x" gives "/", "/a/b/c" gives "/a/b".
std::string parentFolder(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The agent running for the home folder that holds path: the file's folder
// or the one above it (a box's folder).
std::optional<long> agentHolding(const std::string& path) {
  const std::string folder = parentFolder(path);
  // Tries the file's own folder first, then the folder above it.
  if (const auto pid = platform::runningAgentPid(folder)) return pid;
  return platform::runningAgentPid(parentFolder(folder));
}

}  // namespace

// Tries a locked open and maps its status to text. Busy additionally looks for an agent running
// for the surrounding home folder, so its pid can be named. Failed and unknown statuses fall to
// "cannot be opened".
std::string openProblem(const std::string& path) {
  platform::File file;
  switch (platform::openLocked(path, false, file)) {
    case platform::OpenStatus::Opened:
      return {};
    case platform::OpenStatus::Missing:
      return "no such file";
    case platform::OpenStatus::IsDirectory:
      return "a folder, not a file";
    case platform::OpenStatus::Denied:
      return "permission denied";
    case platform::OpenStatus::Busy:
      if (const auto pid = agentHolding(path)) {
        return "locked by the running agent (pid " + std::to_string(*pid) + ")";
      }
      return "locked by another program";
    case platform::OpenStatus::Failed:
      break;
  }
  return "cannot be opened";
}

// An open failure is reported first. Only a file that opens is diagnosed, from its folder and bare
// file name, so "locked by ..." takes precedence over any damage report.
std::string recordFileProblem(const std::string& path, std::string_view extraKey) {
  if (std::string problem = openProblem(path); !problem.empty()) return problem;
  const std::size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  switch (scrambledDiagnose(parentFolder(path), name, extraKey)) {
    case ScrambledProblem::None:
      return {};
    case ScrambledProblem::CannotOpen:
      return "cannot be opened";
    case ScrambledProblem::Length:
      return "damaged (its length does not match its size)";
    case ScrambledProblem::Name:
      return "damaged (written under another name)";
    case ScrambledProblem::Checksum:
      return "damaged (checksum; or written with another key)";
  }
  return "cannot be read";
}

int complain(const std::string& message, int status) {
  std::cerr << "qgctl: " << message << "\n";
  return status;
}

// A stamp of 0 becomes JSON null rather than a date.
nlohmann::ordered_json stampJson(std::int64_t stamp) {
  if (stamp == 0) return nullptr;
  const DateRecord date = DateRecord::fromStamp(stamp);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", date.year, date.month,
                date.day, date.hour, date.minute, date.second, date.millisecond);
  return text;
}

// Formats UTC via gmtime_r. A time that gmtime_r cannot convert gives an empty text. 0 gives
// "1970-01-01T00:00:00Z".
std::string utcText(std::int64_t seconds) {
  const auto time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  char text[32] = "";
  if (gmtime_r(&time, &parts) == nullptr) return {};
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

nlohmann::ordered_json lastCheckJson(const std::string& boxDir) {
  return checkRecordJson(readCheckRecord(boxDir));
}

nlohmann::ordered_json lastSendJson(const std::string& boxDir) {
  return checkRecordJson(readSendRecord(boxDir));
}

// Shared by lastCheckJson and lastSendJson. A missing record gives null, and a present one gives
// an object with time, result and reason in that order.
nlohmann::ordered_json checkRecordJson(const std::optional<CheckRecord>& check) {
  if (!check) return nullptr;
  nlohmann::ordered_json object;
  object["time"] = utcText(check->time);
  object["result"] = check->ok ? "ok" : "failed";
  object["reason"] = check->reason;
  return object;
}

}  // namespace qg::qgctl
