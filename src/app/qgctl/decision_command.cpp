/*
 * Implements the message, quarantine and known-sender commands. "messages list" prints each box's
 * rows. "release", "withhold" and "hold" find one message by box and slot, then act on it.
 * "quarantine list" and "quarantine apply" read the home's quarantine list and record a user
 * verdict for one key. "history senders" adds or removes a white or black sender. Every command
 * records its exit status in context.exitCode from a CLI11 callback. Successful results are
 * printed as one JSON line per item. The kStates table is the single mapping between state names
 * and categories, used for parsing, output and the --state choices.
 */
#include "app/qgctl/decision_command.h"

#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/qgctl/command_support.h"
#include "classify/quarantine_list.h"
#include "classify/verdict.h"
#include "engine/known_senders.h"
#include "engine/mail_address.h"
#include "engine/mail_store.h"
#include "engine/message_list.h"
#include "text/charsets.h"
#include "text/date_record.h"

namespace qg::qgctl {

namespace {

struct StateName {
  std::string_view name;
  MessageCategory category;
};
// Order here is the order of the --state choices. A category missing from this table prints as an
// empty state name.
constexpr StateName kStates[] = {
    {"finished", MessageCategory::Finished},
    {"held", MessageCategory::Held},
    {"in", MessageCategory::Waiting},
    {"out", MessageCategory::Outgoing},
    {"quarantined", MessageCategory::Quarantined},
};

std::string_view stateName(MessageCategory category) {
  for (const StateName& state : kStates) {
    if (state.category == category) return state.name;
  }
  return "";
}

// nullopt for an unknown name. CLI11's IsMember check keeps such names from reaching the commands.
std::optional<MessageCategory> stateOf(const std::string& name) {
  for (const StateName& state : kStates) {
    if (state.name == name) return state.category;
  }
  return std::nullopt;
}

std::vector<std::string> stateNames() {
  std::vector<std::string> names;
  for (const StateName& state : kStates) names.emplace_back(state.name);
  return names;
}

// Names only the three classes. Any other class, including a special word, becomes null.
nlohmann::ordered_json verdictName(std::uint32_t word) {
  switch (verdict::classOf(word)) {
    case verdict::kNotSpam:
      return "not-spam";
    case verdict::kUndetermined:
      return "undetermined";
    case verdict::kSpam:
      return "spam";
    default:
      return nullptr;
  }
}

// Texts in the store are Windows-1251. They are converted so jsonLine receives UTF-8.
std::string utf8(std::string_view windows1251) {
  return windows1251ToUtf8(windows1251);
}

// Only staging rows (finished, held, quarantined) carry a verdict and an "until" stamp. For IN and
// OUT rows the verdict is null and "until" is left out.
nlohmann::ordered_json rowJson(const MessageRow& row) {
  nlohmann::ordered_json line;
  line["box"] = row.box;
  line["slot"] = row.number;
  line["state"] = stateName(row.category);
  line["date"] = stampJson(row.date);
  line["sender"] = utf8(row.from);
  line["subject"] = utf8(row.subject);
  line["size"] = row.size;
  const bool staging = row.category == MessageCategory::Finished ||
                       row.category == MessageCategory::Held ||
                       row.category == MessageCategory::Quarantined;
  line["verdict"] = staging ? verdictName(row.flags) : nullptr;
  if (staging) line["until"] = stampJson(row.stamp);
  line["path"] = row.path;
  return line;
}

// The boxes a command looks at: one, or every box folder of home.
std::optional<std::vector<int>> boxesOf(const std::string& home, int box) {
  // A box given with --box is used as it stands, without checking that its folder exists.
  if (box != 0) return std::vector<int>{box};
  auto numbers = boxNumbersIn(home);
  if (!numbers) complain("cannot read " + home, kExitFailure);
  return numbers;
}

struct ListArguments {
  int box = 0;
  std::string state;
};

// Filters by state before filling a row, so rows of other states are never filled. A row that
// fillMessageRow rejects is skipped without a message. Missing boxes print nothing and the command
// still succeeds.
int runList(const CommandContext& context, const ListArguments& arguments) {
  const auto home = commandHome(context, false);
  if (!home) return kExitFailure;
  const auto boxes = boxesOf(*home, arguments.box);
  if (!boxes) return kExitFailure;
  const std::optional<MessageCategory> wanted =
      arguments.state.empty() ? std::nullopt : stateOf(arguments.state);
  const std::int64_t now = DateRecord::now().stamp;
  LinePrinter out;
  for (const int box : *boxes) {
    std::vector<MessageRow> rows;
    listBoxMessages(*home, box, 0, rows, true);
    for (MessageRow& row : rows) {
      if (wanted && row.category != *wanted) continue;
      if (fillMessageRow(row, now)) out.add(jsonLine(rowJson(row)));
    }
  }
  return kExitOk;
}

struct ActionArguments {
  int slot = 0;
  int box = 0;
  std::string state;
  bool yes = false;
};

std::string_view actionName(MessageAction action) {
  switch (action) {
    case MessageAction::HoldAgain:
      return "hold";
    case MessageAction::Release:
      return "release";
    case MessageAction::Withhold:
      return "withhold";
  }
  return "";
}

// Collects every row of the box with the given slot whose category allows the action, optionally
// narrowed by --state. A slot number can name both a staging slot and an IN or OUT message. For
// example, "withhold 5" may match a held staging slot 5 and IN message 5. That is a usage error
// until --state picks one.
int runAction(const CommandContext& context, MessageAction action,
              const ActionArguments& arguments) {
  const auto home = commandHome(context, false);
  if (!home) return kExitFailure;
  const std::optional<MessageCategory> wanted =
      arguments.state.empty() ? std::nullopt : stateOf(arguments.state);
  std::vector<MessageRow> rows;
  listBoxMessages(*home, arguments.box, 0, rows);
  std::vector<MessageRow> candidates;
  for (MessageRow& row : rows) {
    if (row.number != arguments.slot || !actionAllowed(row.category, action)) continue;
    if (wanted && row.category != *wanted) continue;
    candidates.push_back(std::move(row));
  }
  const std::string what =
      "box " + std::to_string(arguments.box) + " has no message " + std::to_string(arguments.slot);
  if (candidates.empty()) {
    return complain(what + " that can be given '" + std::string(actionName(action)) + "'" +
                        (wanted ? " in state " + arguments.state : std::string()),
                    kExitFailure);
  }
  if (candidates.size() > 1) {
    return complain("box " + std::to_string(arguments.box) + " has more than one message " +
                        std::to_string(arguments.slot) + ": say which with --state",
                    kExitUsage);
  }
  MessageRow& row = candidates.front();
  // Withholding a waiting (IN) or outgoing message deletes it, so this case needs --yes.
  // Withholding a staged message does not.
  const bool deletes =
      action == MessageAction::Withhold &&
      (row.category == MessageCategory::Waiting || row.category == MessageCategory::Outgoing);
  // Withholding a delivered or outgoing message deletes it for good.
  if (deletes && !arguments.yes) {
    return complain(
        row.path + " would be deleted for good and never fetched again; repeat with --yes",
        kExitFailure);
  }
  // The row's details are filled before acting, so the printed line describes the message as it
  // was.
  fillMessageRow(row, std::numeric_limits<std::int64_t>::min());
  switch (applyMessageAction(row, action, DateRecord::now().stamp)) {
    case ActionResult::Done: {
      nlohmann::ordered_json line = rowJson(row);
      line["action"] = actionName(action);
      std::cout << jsonLine(line) << std::endl;
      return kExitOk;
    }
    // An action that became not allowed by the time it is applied is reported like a missing
    // message, by the final complaint.
    case ActionResult::NotAllowed:
      break;
    case ActionResult::Gone:
      return complain(row.path + " is gone or no longer readable", kExitFailure);
    case ActionResult::Failed:
      return complain("cannot change " + row.path + ": " + openProblem(row.path), kExitFailure);
  }
  return complain(what + " that can be given '" + std::string(actionName(action)) + "'",
                  kExitFailure);
}

// A key packs the box in its upper 16 bits and the slot in its lower 16. Key 0x00030007 prints box
// 3, slot 7. The verdict is given both by name and as the raw word.
nlohmann::ordered_json quarantineJson(const QuarantineEntry& entry) {
  const QuarantineRecord& record = entry.record;
  nlohmann::ordered_json line;
  line["key"] = record.key;
  line["box"] = record.key >> 16;
  line["slot"] = record.key & 0xFFFF;
  line["verdict"] = verdictName(record.verdict);
  line["verdictWord"] = record.verdict;
  line["size"] = record.size;
  line["received"] = stampJson(record.stamp);
  line["date"] = stampJson(record.sent);
  line["from"] = utf8(record.from);
  line["to"] = utf8(record.to);
  line["subject"] = utf8(record.subject);
  line["path"] = entry.stagingPath;
  return line;
}

// Waits for the list if another program holds it. If the list still cannot be read, openProblem
// explains why.
int runQuarantineList(const CommandContext& context) {
  const auto home = commandHome(context, false);
  if (!home) return kExitFailure;
  const auto entries = readQuarantineList(*home, *home, ZapAccess::Wait);
  if (!entries) {
    const std::string path = *home + "/" + std::string(kQuarantineListName);
    return complain(path + ": " + openProblem(path), kExitFailure);
  }
  LinePrinter out;
  for (const QuarantineEntry& entry : *entries) out.add(jsonLine(quarantineJson(entry)));
  return kExitOk;
}

struct ApplyArguments {
  std::uint32_t key = 0;
  std::string verdict;
  bool sound = false;
  bool notice = false;
  bool subjectMark = false;
  bool header = false;
  bool request = false;
};

int runQuarantineApply(const CommandContext& context, const ApplyArguments& arguments) {
  const auto home = commandHome(context, false);
  if (!home) return kExitFailure;
  // Any text other than the first two maps to spam. The --verdict check allows only "spam" as the
  // third choice.
  const std::uint32_t chosen = arguments.verdict == "not-spam"       ? verdict::kNotSpam
                               : arguments.verdict == "undetermined" ? verdict::kUndetermined
                                                                     : verdict::kSpam;
  std::uint32_t options = 0;
  if (arguments.sound) options |= verdict::kSound;
  if (arguments.notice) options |= verdict::kNotice;
  if (arguments.subjectMark) options |= verdict::kMarkSubject;
  if (arguments.header) options |= verdict::kAddHeader;
  if (arguments.request) options |= verdict::kSendRequest;
  const auto entries = readQuarantineList(*home, *home, ZapAccess::Wait);
  const std::string path = *home + "/" + std::string(kQuarantineListName);
  if (!entries) return complain(path + ": " + openProblem(path), kExitFailure);
  // Only the entry with the given key is applied. Its current verdict word is combined with the
  // chosen class and option bits by userQuarantineVerdict.
  for (const QuarantineEntry& entry : *entries) {
    if (entry.record.key != arguments.key) continue;
    const std::uint32_t word = userQuarantineVerdict(entry.record.verdict, chosen, options);
    switch (applyQuarantineVerdict(*home, arguments.key, word, ZapAccess::Wait)) {
      case QuarantineApply::Applied: {
        nlohmann::ordered_json line = quarantineJson(entry);
        line["verdict"] = verdictName(word);
        line["verdictWord"] = word;
        line["applied"] = true;
        std::cout << jsonLine(line) << std::endl;
        return kExitOk;
      }
      // NotFound leaves the switch and goes on with the loop. If no other entry matches, the
      // command ends with the "no quarantined message" complaint.
      case QuarantineApply::NotFound:
        break;
      case QuarantineApply::Busy:
      case QuarantineApply::Failed:
        return complain(path + ": cannot be changed: " + openProblem(path), kExitFailure);
    }
  }
  return complain("no quarantined message with key " + std::to_string(arguments.key) +
                      " waits for a decision (see qgctl quarantine list)",
                  kExitFailure);
}

// The address is converted to Windows-1251 before it is checked and stored. Validity is checked
// only when adding. Only adding may create the home folder, while removing needs an existing one.
// An address that is too long is a usage error, and every other failure is kExitFailure.
int runSenders(const CommandContext& context, bool add, const std::string& text, bool black) {
  std::string address = utf8ToWindows1251(text);
  if (add && !isValidMailbox(address)) {
    return complain("'" + text + "' is not a valid mail address", kExitUsage);
  }
  const auto home = commandHome(context, add);
  if (!home) return kExitFailure;
  AddressEntry entry;
  entry.colour = black ? list_colour::kBlack : list_colour::kWhite;
  entry.address = address;
  const SenderEditResult result =
      add ? addKnownSender(*home, entry) : removeKnownSender(*home, address);
  if (result.outcome == SenderEdit::Added || result.outcome == SenderEdit::Removed) {
    nlohmann::ordered_json line;
    line["address"] = text;
    line["colour"] = black ? "black" : "white";
    line["action"] = add ? "added" : "removed";
    // A removal prints no colour, because the colour flag does not apply to it.
    if (!add) line.erase("colour");
    std::cout << jsonLine(line) << std::endl;
    return kExitOk;
  }
  const int status = result.outcome == SenderEdit::TooLong ? kExitUsage : kExitFailure;
  return complain("'" + text + "' " + std::string(senderEditProblem(result.outcome)), status);
}

}  // namespace

void addDecisionCommands(CLI::App& app, CommandContext& context) {
  CLI::App* messages = app.add_subcommand(
      "messages", "List the staged and stored mail of the boxes; release, withhold or hold it");
  // A bare "messages" without list, release, withhold or hold is rejected by CLI11.
  messages->require_subcommand(1);
  auto list = std::make_shared<ListArguments>();
  CLI::App* listing = messages->add_subcommand(
      "list",
      "One JSON object per message: box, slot, state, date, sender, subject, size, verdict");
  listing->add_option("--box", list->box, "Only this box")->check(CLI::Range(1, 9999));
  listing->add_option("--state", list->state, "Only messages in this state")
      ->check(CLI::IsMember(stateNames()));
  listing->callback([list, &context] { context.exitCode = runList(context, *list); });

  struct ActionCommand {
    const char* name;
    const char* help;
    MessageAction action;
  };
  // static storage keeps these entries alive after this function returns. Each callback captures
  // its entry by reference and runs later, during parsing.
  static constexpr ActionCommand kActions[] = {
      {"release", "Deliver a finished or held message (the fetcher takes it into IN)",
       MessageAction::Release},
      {"withhold",
       "Withhold a message: a staged one is finished as spam, an IN or OUT message is deleted",
       MessageAction::Withhold},
      {"hold", "Hold a finished message again while a request mail goes to its sender",
       MessageAction::HoldAgain},
  };
  for (const ActionCommand& command : kActions) {
    // Each action gets its own arguments, so options given to one subcommand never leak into
    // another.
    auto arguments = std::make_shared<ActionArguments>();
    CLI::App* sub = messages->add_subcommand(command.name, command.help);
    sub->add_option("SLOT", arguments->slot, "Staging slot or message number (see messages list)")
        ->required()
        ->check(CLI::Range(0, 65535));
    sub->add_option("--box", arguments->box, "The message's box")
        ->required()
        ->check(CLI::Range(1, 9999));
    sub->add_option("--state", arguments->state, "The message's state, where SLOT is ambiguous")
        ->check(CLI::IsMember(stateNames()));
    // --yes exists only for withhold, the one action that can delete a message.
    if (command.action == MessageAction::Withhold) {
      sub->add_flag("--yes", arguments->yes, "Delete an IN or OUT message for good");
    }
    sub->callback([arguments, &context, &command] {
      context.exitCode = runAction(context, command.action, *arguments);
    });
  }

  CLI::App* quarantine =
      app.add_subcommand("quarantine", "List quarantined mail or decide about it");
  quarantine->require_subcommand(1);
  quarantine
      ->add_subcommand("list", "One JSON object per quarantined message waiting for a decision")
      ->callback([&context] { context.exitCode = runQuarantineList(context); });
  auto apply = std::make_shared<ApplyArguments>();
  CLI::App* applying = quarantine->add_subcommand(
      "apply", "Give a quarantined message a verdict; the agent applies it at its next check");
  applying->add_option("KEY", apply->key, "The message's key (see quarantine list)")->required();
  applying->add_option("--verdict", apply->verdict, "The verdict")
      ->required()
      ->check(CLI::IsMember({"not-spam", "undetermined", "spam"}));
  applying->add_flag("--sound", apply->sound, "Announce it with the new-mail sound");
  applying->add_flag("--notice", apply->notice, "Announce it in the new-mail notice");
  applying->add_flag("--subject-mark", apply->subjectMark, "Mark its Subject");
  applying->add_flag("--header", apply->header, "Add the verdict header");
  applying->add_flag("--request", apply->request, "Send the sender a request mail");
  applying->callback([apply, &context] { context.exitCode = runQuarantineApply(context, *apply); });

  // The "history" subcommand must already be registered on app. The sender commands are attached
  // beneath it.
  CLI::App* history = app.get_subcommand("history");
  CLI::App* senders = history->add_subcommand("senders", "Add or remove a known sender");
  senders->require_subcommand(1);
  struct SenderCommand {
    const char* name;
    const char* help;
    bool add;
  };
  static constexpr SenderCommand kSenders[] = {
      {"add", "Add a known sender (white, or black with --black)", true},
      {"remove", "Remove a known sender", false},
  };
  for (const SenderCommand& command : kSenders) {
    // Held in shared_ptrs so the options can write into them and the callback can read them after
    // this function returns.
    auto address = std::make_shared<std::string>();
    auto black = std::make_shared<bool>(false);
    CLI::App* sub = senders->add_subcommand(command.name, command.help);
    sub->add_option("ADDRESS", *address, "The sender's address")->required();
    if (command.add) sub->add_flag("--black", *black, "Add it as a black sender");
    sub->callback([address, black, &context, &command] {
      context.exitCode = runSenders(context, command.add, *address, *black);
    });
  }
}

}  // namespace qg::qgctl
