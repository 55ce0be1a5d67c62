// qgctl: administration and inspection of a Quillgate home folder. Each
// command group lives in its own source file and registers itself here.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "app/qgctl/agent_command.h"
#include "app/qgctl/box_command.h"
#include "app/qgctl/classify_command.h"
#include "app/qgctl/command_context.h"
#include "app/qgctl/command_support.h"
#include "app/qgctl/decision_command.h"
#include "app/qgctl/dns_command.h"
#include "app/qgctl/list_command.h"
#include "app/qgctl/log_command.h"
#include "app/qgctl/parse_command.h"
#include "app/qgctl/profile_command.h"
#include "app/qgctl/record_command.h"
#include "app/qgctl/status_command.h"
#include "app/qgctl/view_command.h"
#include "engine/file_primitives.h"

#ifndef QG_VERSION
#define QG_VERSION "unknown"
#endif

namespace {

using namespace qg::qgctl;

// The command groups in the order they register, each with the first-level
// commands that need it: the ones it adds, and those it adds to (the
// decision group adds its senders command to the log group's "history", so
// "history" needs both, and the decision group's own commands need the log
// group before it).
struct CommandGroup {
  void (*add)(CLI::App&, CommandContext&);
  std::array<std::string_view, 4> commands;
};

constexpr CommandGroup kCommandGroups[] = {
    {addStatusCommand, {"status"}},
    {addRecordCommands, {"record"}},
    {addAgentCommands, {"check", "reload", "stop"}},
    {addBoxCommands, {"box"}},
    {addProfileCommands, {"profile"}},
    {addLogCommands, {"history", "protocol", "messages", "quarantine"}},
    {addDecisionCommands, {"messages", "quarantine", "history"}},
    {addDnsCommands, {"dns"}},
    {addListCommands, {"list"}},
    {addParseCommand, {"parse"}},
    {addClassifyCommand, {"classify"}},
    {addViewCommand, {"view"}},
};

bool needs(const CommandGroup& group, std::string_view command) {
  return !command.empty() &&
         std::find(group.commands.begin(), group.commands.end(), command) != group.commands.end();
}

// The first word of the command line that is not an option of qgctl itself
// (--home takes the word behind it), or nothing.
std::string_view askedCommand(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--home") {
      ++i;
    } else if (!word.starts_with("-")) {
      return word;
    }
  }
  return {};
}

// Building every command's options costs a good part of a short run's time,
// so only the groups the asked command needs are built. Help, a mistyped or
// a missing command get them all, and so does a command this table does not
// know yet.
void addCommands(CLI::App& app, CommandContext& context, std::string_view asked) {
  const bool known = std::any_of(std::begin(kCommandGroups), std::end(kCommandGroups),
                                 [asked](const CommandGroup& g) { return needs(g, asked); });
  for (const CommandGroup& group : kCommandGroups) {
    if (!known || needs(group, asked)) group.add(app, context);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A file another program holds is waited for briefly, then reported.
  qg::setOpenWaitLimit(kToolOpenWait);
  CommandContext context;
  CLI::App app{"qgctl: administration and inspection of a Quillgate home folder"};
  app.set_version_flag("--version", std::string("qgctl ") + QG_VERSION);
  app.add_option("--home", context.home, "Program directory of the agent to work on")
      ->type_name("DIR");
  app.require_subcommand(1);
  addCommands(app, context, askedCommand(argc, argv));

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {  // --help
    return app.exit(done);
  } catch (const CLI::ParseError& error) {
    app.exit(error);
    return kExitUsage;
  }
  return context.exitCode;
}
