// Helpers the box, profile and log commands of qgctl share: finding the home
// folder a command works on, and writing one JSON object per output line in
// the tool's layout. Single-threaded (the tool's main thread).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/qgctl/command_context.h"
#include "classify/own_addresses.h"
#include "classify/parsed_message.h"
#include "engine/box_server.h"

namespace qg::qgctl {

// The home folder for a command: --home, else $QUILLGATE_HOME, else the XDG
// data folder. With create (commands that write) it is made when missing;
// without, it must already be a folder. nullopt after one line on stderr
// saying why.
std::optional<std::string> commandHome(const CommandContext& context, bool create);

// value on one line, keys in insertion order, with ": " after a key and ", "
// between items ({"number": 1, "valid": true}). Strings must be UTF-8; bytes
// that are not are shown as U+FFFD.
std::string jsonLine(const nlohmann::ordered_json& value);

// Lines of output gathered and written to stdout in pieces of about 64 KiB,
// so a long listing neither waits for its end nor gathers in memory. What is
// left is written, and stdout flushed, when the printer ends.
class LinePrinter {
 public:
  LinePrinter() = default;
  LinePrinter(const LinePrinter&) = delete;
  LinePrinter& operator=(const LinePrinter&) = delete;
  ~LinePrinter();

  // Adds line and its line feed.
  void add(std::string_view line);

 private:
  std::string pending_;
};

// The first limit bytes of the file at path, read without a lock (the agent
// may hold it); nullopt when it cannot be opened or read.
std::optional<std::string> readInputFile(const std::string& path, std::size_t limit);

// Reads the file at path (its first kAnalysedBytesLimit bytes), gives a raw
// message its record line and parses it into message with own. Returns
// what went wrong for the user ("cannot read PATH", "PATH is empty",
// "cannot parse PATH"), or an empty text when message holds the parse.
std::string parseMessageFile(const std::string& path, const OwnAddresses& own,
                             ParsedMessage& message);

// How long a command waits for a file that another program holds locked.
inline constexpr std::chrono::milliseconds kToolOpenWait{3000};

// Why the file at path cannot be opened, as the end of a sentence ("no such
// file", "a folder, not a file", "permission denied", "locked by the running
// agent (pid N)", "locked by another program"), or an empty text when it opens.
std::string openProblem(const std::string& path);

// Why the record or list file at path does not read ("locked by ...",
// "damaged (checksum)", "damaged (written under another name)", ...), or an
// empty text when it reads with extraKey (Windows-1251).
std::string recordFileProblem(const std::string& path, std::string_view extraKey);

// Prints "qgctl: " and message on stderr and returns status.
int complain(const std::string& message, int status);

// "yyyy-mm-dd hh:mm:ss.mmm" of a local time stamp; null for 0, which the
// logs and the stores use for "none".
nlohmann::ordered_json stampJson(std::int64_t stamp);

// "2026-12-13T07:40:00Z" for seconds since 1970; empty when out of range.
std::string utcText(std::int64_t seconds);

// The box's last check as the fetcher recorded it: {"time", "result" ("ok"
// or "failed"), "reason"}; null before the box's first check.
nlohmann::ordered_json lastCheckJson(const std::string& boxDir);
// The same for the box's last send ("send.log"): time, "ok" or "failed", reason.
nlohmann::ordered_json lastSendJson(const std::string& boxDir);
nlohmann::ordered_json checkRecordJson(const std::optional<CheckRecord>& check);

}  // namespace qg::qgctl
