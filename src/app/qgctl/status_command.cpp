/*
 * Builds the report behind "qgctl status": one ordered JSON object with the home folder, the
 * agent's state and one entry per box, printed either as a single JSON line or as text with one
 * line for the agent and one per box. agentJson and boxJson gather the data. agentText and boxText
 * only read back the keys those two wrote, so a key renamed on one side must be renamed on the
 * other. The CLI callback runs runStatus after parsing and stores its result in the shared
 * context.
 */
#include "app/qgctl/status_command.h"

#include <algorithm>
#include <ctime>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/qgctl/command_support.h"
#include "engine/agent_ports.h"
#include "engine/box_server.h"
#include "engine/mail_store.h"
#include "engine/record_file.h"
#include "platform/file.h"
#include "platform/file_listing.h"
#include "platform/folder_listing.h"
#include "platform/instance_lock.h"
#include "text/charsets.h"

namespace qg::qgctl {

namespace {

// When no agent pid is found, only "running" is set. pid, since and the ports follow only for a
// running agent, and the ports only when readAgentPorts yields them, so pop3Port and smtpPort are
// present together or not at all.
nlohmann::ordered_json agentJson(const std::string& home) {
  nlohmann::ordered_json agent;
  const auto pid = platform::runningAgentPid(home);
  agent["running"] = pid.has_value();
  if (!pid) return agent;
  agent["pid"] = *pid;
  // The agent writes its id into the lock file when it starts.
  platform::FileStatus lock;
  // The start time is the lock file's modification time; when the lock file cannot be statted,
  // "since" is left out.
  if (platform::fileStatus(home + "/" + std::string(platform::kInstanceLockName), lock)) {
    agent["since"] = utcText(lock.modifiedSeconds);
  }
  if (const auto ports = readAgentPorts(home)) {
    agent["pop3Port"] = ports->pop3;
    agent["smtpPort"] = ports->smtp;
  }
  return agent;
}

// Staging files of the box by what they wait for.
struct StageCounts {
  int staged = 0;  // waiting for the analysis, the fetcher or blocklist answers
  int held = 0;    // waiting for the sender's reply to a request
  int quarantined = 0;
};

// Counts the slot files in the box's tmp folder by the state in their names. Names that
// parseSlotFileName rejects are skipped and finished slots are not counted, so three New files and
// one Held file give staged 3, held 1, quarantined 0.
StageCounts stageCounts(const std::string& boxDir) {
  StageCounts counts;
  std::vector<std::string> names;
  platform::listFileNames(boxDir + "/" + std::string(kTmpFolder), names);
  for (const std::string& name : names) {
    const auto slot = parseSlotFileName(name);
    if (!slot) continue;
    switch (slot->state) {
      case SlotState::New:
      case SlotState::Classified:
      case SlotState::AwaitingBlocklist:
      case SlotState::UserDecision:
        ++counts.staged;
        break;
      case SlotState::Held:
        ++counts.held;
        break;
      case SlotState::Quarantined:
        ++counts.quarantined;
        break;
      case SlotState::Finished:
        break;
    }
  }
  return counts;
}

// checkBox fills record, which supplies the address; a box that fails the check is still reported,
// with valid false.
nlohmann::ordered_json boxJson(const std::string& home, int n,
                               const std::vector<std::string>& profiles) {
  RecordFile record;
  const BoxCheck check = checkBox(home, n, record, profiles);
  const std::string boxDir = boxDirectory(home, n);
  const BoxMailCounts mail = countBoxMail(boxDir);
  const StageCounts stages = stageCounts(boxDir);
  nlohmann::ordered_json box;
  box["number"] = n;
  box["address"] = windows1251ToUtf8(record.getText(box_field::kAddress));
  box["valid"] = check == BoxCheck::Valid;
  box["lastCheck"] = lastCheckJson(boxDir);
  box["staged"] = stages.staged;
  box["held"] = stages.held;
  box["quarantined"] = stages.quarantined;
  box["in"] = mail.in;
  box["out"] = mail.out;
  return box;
}

std::string agentText(const nlohmann::ordered_json& agent, const std::string& home) {
  if (!agent["running"].get<bool>()) return "agent: not running for " + home;
  std::string text = "agent: running for " + home + ", pid " + agent["pid"].dump();
  if (agent.contains("since")) text += ", since " + agent["since"].get<std::string>();
  if (agent.contains("pop3Port")) {
    text += ", POP3 on 127.0.0.1:" + agent["pop3Port"].dump() +
            ", SMTP on 127.0.0.1:" + agent["smtpPort"].dump();
  }
  return text;
}

std::string boxText(const nlohmann::ordered_json& box) {
  std::string text = "box " + box["number"].dump() + " " + box["address"].get<std::string>();
  if (!box["valid"].get<bool>()) text += " (not valid: see qgctl box list)";
  const nlohmann::ordered_json& check = box["lastCheck"];
  // A null lastCheck means the box was never checked. Otherwise a missing time or result prints as
  // empty text, and the reason is appended only when the result is not "ok" and the reason is not
  // empty.
  if (check.is_null()) {
    text += ": not checked yet";
  } else {
    text += ": last check " + check.value("time", std::string()) + " " +
            check.value("result", std::string());
    const std::string reason = check.value("reason", std::string());
    if (check.value("result", std::string()) != "ok" && !reason.empty()) {
      text += " (" + reason + ")";
    }
  }
  text += "; staged " + box["staged"].dump() + ", held " + box["held"].dump() + ", quarantined " +
          box["quarantined"].dump() + ", waiting in IN " + box["in"].dump() + ", in OUT " +
          box["out"].dump();
  return text;
}

// A stopped agent is not a failure. Only an unresolved home or an unreadable box list returns
// kExitFailure, and both happen before anything is printed.
int runStatus(const CommandContext& context, bool json) {
  const auto home = commandHome(context, false);
  if (!home) return kExitFailure;
  const std::optional<std::vector<int>> numbers = boxNumbersIn(*home);
  if (!numbers) return complain("cannot read " + *home, kExitFailure);
  const std::vector<std::string> profiles = loadProfileNames(*home);

  nlohmann::ordered_json status;
  status["home"] = *home;
  status["agent"] = agentJson(*home);
  status["boxes"] = nlohmann::ordered_json::array();
  for (const int n : *numbers) status["boxes"].push_back(boxJson(*home, n, profiles));

  if (json) {
    std::cout << jsonLine(status) << std::endl;
    return kExitOk;
  }
  std::string out = agentText(status["agent"], *home) + "\n";
  // The agent line always comes first; with no boxes, the hint takes the place of the box lines.
  if (numbers->empty()) out += "no boxes (add one with qgctl box add)\n";
  for (const auto& box : status["boxes"]) out += boxText(box) + "\n";
  std::cout << out << std::flush;
  return kExitOk;
}

}  // namespace

void addStatusCommand(CLI::App& app, CommandContext& context) {
  // The flag's storage is shared with the callback so it outlives this function; context is
  // captured by reference and must outlive the parse.
  auto json = std::make_shared<bool>(false);
  CLI::App* status = app.add_subcommand(
      "status",
      "Whether the agent runs (pid, since when, ports) and per box the last check and the "
      "mail staged, held, quarantined and waiting in IN and OUT");
  status->add_flag("--json", *json, "One JSON object");
  status->callback([&context, json] { context.exitCode = runStatus(context, *json); });
}

}  // namespace qg::qgctl
