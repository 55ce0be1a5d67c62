// The "view" command of qgctl: writes the message viewer's pages of one
// stored file or raw message into a folder, so the pages can be looked at
// and tested without a display. Only reads the message. Single-threaded (the
// tool's main thread).
#pragma once

#include <CLI/CLI.hpp>

#include "app/qgctl/command_context.h"

namespace qg::qgctl {

// Adds "view FILE --out DIR". DIR is created when missing; an existing DIR is
// emptied first only when it holds nothing but files an earlier view wrote
// (its pages and the attachments its list names), else the command refuses.
// Prints the name of each file written, one per line: the pages, then the
// attachments. Exit status in context.exitCode: kExitOk; kExitFailure when
// FILE cannot be read or DIR refused or not written.
void addViewCommand(CLI::App& app, CommandContext& context);

}  // namespace qg::qgctl
