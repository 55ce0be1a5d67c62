// qgctl's decisions about mail, on the engine calls the list windows use:
// "messages" (list, release, withhold, hold again), "quarantine" (list,
// apply a verdict) and "history senders" (add or remove a known sender).
#pragma once

#include <CLI/CLI.hpp>

#include "app/qgctl/command_context.h"

namespace qg::qgctl {

// Registers "messages" and "quarantine", and "senders" under the existing
// "history" group (addLogCommands runs first).
void addDecisionCommands(CLI::App& app, CommandContext& context);

}  // namespace qg::qgctl
