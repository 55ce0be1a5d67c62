/*
 * Registers the history and protocol command groups, each with a dump subcommand that prints every
 * record of a log file as one JSON object per line. addLogCommands calls addDump once per LogKind,
 * and the dump callback runs runDump. runDump takes either the one FILE given or every file in the
 * home folder whose name parsePeriodFileName accepts for that kind's extension, sorted by period.
 * Each path goes through the kind's dumpFile pointer, which reads the records and formats them
 * with historyLine or protocolLine. runDump then prints what was read and turns a reader failure
 * into a complaint and a failing exit status.
 */
#include "app/qgctl/log_command.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/qgctl/command_support.h"
#include "engine/history_record.h"
#include "engine/log_periods.h"
#include "engine/protocol_file.h"
#include "platform/file_listing.h"
#include "text/charsets.h"
#include "text/date_record.h"

namespace qg::qgctl {

namespace {

// Stored texts are Windows-1251; the JSON output carries them as UTF-8.
std::string utf8(std::string_view windows1251) {
  return windows1251ToUtf8(windows1251);
}

std::string historyLine(const std::string& file, const HistoryRecord& record) {
  // ordered_json keeps insertion order, so the keys always come out in the order set below, and
  // each time is given twice: the raw number and stampJson's form of it.
  nlohmann::ordered_json line;
  line["file"] = file;
  line["messageDate"] = record.messageDate;
  line["messageDateText"] = stampJson(record.messageDate);
  line["size"] = record.size;
  // The slots in use; the first empty slot ends the list, as for every reader.
  nlohmann::ordered_json events = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < record.eventCount(); ++i) {
    nlohmann::ordered_json event;
    event["type"] = record.events[i].type;
    event["time"] = record.events[i].time;
    event["timeText"] = stampJson(record.events[i].time);
    events.push_back(std::move(event));
  }
  line["events"] = std::move(events);
  line["firstSeen"] = record.firstSeen;
  line["firstSeenText"] = stampJson(record.firstSeen);
  line["displayName"] = utf8(record.displayName);
  line["senderAddress"] = utf8(record.senderAddress);
  line["recipient"] = utf8(record.recipient);
  line["subject"] = utf8(record.subject);
  return jsonLine(line);
}

std::string protocolLine(const std::string& file, const ProtocolRecord& record) {
  // Same shape as a history line: file first, then each time as a number and as stampJson text.
  nlohmann::ordered_json line;
  line["file"] = file;
  line["time"] = record.time;
  line["timeText"] = stampJson(record.time);
  line["type"] = record.type;
  line["first"] = utf8(record.first);
  line["second"] = utf8(record.second);
  return jsonLine(line);
}

// How one kind of log is read and shown.
struct LogKind {
  std::string_view extension;
  // Appends the lines of the file at path (shown as name) to out; the
  // reader's result: kLogRead, kLogUnreadable or kLogTooLarge.
  int (*dumpFile)(const std::string& path, const std::string& name, std::string& out);
};

// Records are appended even when the reader reports a failure, so whatever it collected before
// failing is still printed; the result is passed on for runDump to report.
int dumpHistory(const std::string& path, const std::string& name, std::string& out) {
  std::vector<HistoryRecord> records;
  const int result = readHistoryFile(path, records);
  for (const HistoryRecord& record : records) out += historyLine(name, record) + "\n";
  return result;
}

int dumpProtocol(const std::string& path, const std::string& name, std::string& out) {
  std::vector<ProtocolRecord> records;
  const int result = readProtocolFile(path, records);
  for (const ProtocolRecord& record : records) out += protocolLine(name, record) + "\n";
  return result;
}

constexpr LogKind kHistory{kHistoryExtension, dumpHistory};
constexpr LogKind kProtocol{kProtocolExtension, dumpProtocol};

// A failing file sets the status to the failure code and nothing sets it back, so one bad file
// fails the whole run while the files after it are still printed.
int runDump(const CommandContext& context, const LogKind& kind, const std::string& file) {
  std::vector<std::string> paths;
  if (!file.empty()) {
    paths.push_back(file);
  } else {
    const auto home = commandHome(context, false);
    if (!home) return kExitFailure;
    // The names as they are: a name with fewer digits or small letters is a
    // log file too. Reading never deletes the files beyond the kept number;
    // that is the agent's job.
    std::vector<std::string> names;
    if (!platform::listFileNames(*home, names)) {
      return complain("cannot read " + *home, kExitFailure);
    }
    // Pairs of period and name: sorting the pairs orders by period first, ascending, which the
    // dump help calls oldest first; equal periods fall back to name order.
    std::vector<std::pair<std::uint32_t, std::string>> files;
    for (std::string& name : names) {
      if (const auto period = parsePeriodFileName(name, kind.extension)) {
        files.emplace_back(*period, std::move(name));
      }
    }
    std::sort(files.begin(), files.end());
    for (const auto& [period, name] : files) paths.push_back(logFilePath(*home, name));
  }
  int status = kExitOk;
  for (const std::string& path : paths) {
    // Only the last path component goes into each line's "file" field; a path with no '/' is shown
    // whole.
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string out;
    const int result = kind.dumpFile(path, name, out);
    // A file's lines are written and flushed before any complaint about that file, so records read
    // before a failure still come out.
    std::cout << out << std::flush;
    if (result == kLogUnreadable) {
      const std::string problem = openProblem(path);
      // openProblem supplies a reason when it has one; an empty answer falls back to the generic
      // text.
      status = complain(path + ": " + (problem.empty() ? "cannot be read" : problem), kExitFailure);
    }
    if (result == kLogTooLarge) {
      status = complain(path + ": too large to be a log file", kExitFailure);
    }
  }
  return status;
}

void addDump(CLI::App& app, CommandContext& context, const char* group, const char* description,
             const LogKind& kind) {
  CLI::App* logGroup = app.add_subcommand(group, description);
  logGroup->require_subcommand(1);
  // The shared pointer keeps the FILE string alive after addDump returns; it stays empty when no
  // FILE is given, which runDump takes as every file of the home.
  auto file = std::make_shared<std::string>();
  CLI::App* dump = logGroup->add_subcommand(
      "dump", "One JSON object per record; without FILE every file of the home, oldest first");
  dump->add_option("FILE", *file, "Path of one log file");
  // kind refers to kHistory or kProtocol, which have static storage, so the captured reference
  // stays valid; context must outlive parsing.
  dump->callback([file, &context, &kind] { context.exitCode = runDump(context, kind, *file); });
}

}  // namespace

void addLogCommands(CLI::App& app, CommandContext& context) {
  addDump(app, context, "history", "Print the message history", kHistory);
  addDump(app, context, "protocol", "Print the protocol of program events", kProtocol);
}

}  // namespace qg::qgctl
