// "qgctl status": what a headless user would otherwise read off the tray
// icon: whether the agent of the home folder runs (process id, since when,
// the ports of its local servers) and, per box, its last check and the mail
// it holds at each stage. Single-threaded (the tool's main thread).
#pragma once

#include <CLI/CLI.hpp>

#include "app/qgctl/command_context.h"

namespace qg::qgctl {

// Adds "status [--json]" to app. Status kExitOk also when no agent runs;
// kExitFailure when the home folder cannot be read.
void addStatusCommand(CLI::App& app, CommandContext& context);

}  // namespace qg::qgctl
