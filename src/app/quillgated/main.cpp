// quillgated: the Quillgate agent without windows. It runs the supervisor's
// start-up, then a loop that turns signals into flag changes and lets the
// supervisor act on the flags, until an orderly exit. With --demo it runs in
// a demo home of its own against a built-in upstream server (demo_run).
#include <iostream>
#include <optional>
#include <string>

#include "app/common/agent_options.h"
#include "app/common/demo_run.h"
#include "app/common/worker_table.h"
#include "engine/agent_ports.h"
#include "engine/engine_state.h"
#include "engine/history_file.h"
#include "engine/protocol_file.h"
#include "engine/supervisor.h"
#include "platform/event_bell.h"
#include "platform/file.h"
#include "platform/free_memory.h"
#include "platform/home_folder.h"
#include "platform/remote_access.h"
#include "platform/signals.h"
#include "platform/sound_player.h"

namespace {

using namespace qg;
using namespace qg::app;

// The main loop sleeps on a doorbell that every request signal and every
// flag change rings. The demo counts ticks of this length; so does a loop
// whose bell could not be made.
constexpr int kLoopStepMs = 50;
// Otherwise the longest sleep: nothing needs it, it only bounds the cost of
// a ring that never came.
constexpr int kLoopLongestMs = 60'000;

void explainNoBox(const std::string& home) {
  std::cerr << "quillgated: no valid mail box in " << home << "; add one with:\n"
            << "  qgctl --home " << home
            << " box add ADDRESS --pop3 HOST[:PORT] --user USER --password PASS\n"
            << "then start quillgated again.\n";
}

// After a filter list failed to load, a restart would fail the same way: the
// workers stay stopped until the user has mended the list and sends SIGHUP.
void explainHeldWorkers(ProtocolWriter& protocol, const std::string& home) {
  std::cerr << "quillgated: a filter list could not be read; the workers are stopped. "
               "Mend the lists, then reload (qgctl reload or SIGHUP) or stop the agent.\n";
  protocol.append(home, kProtocolWorkersHeld, "Filter list unreadable",
                  "Workers stopped until reload (SIGHUP)");
}

int startProblem(StartResult result, const std::string& home) {
  switch (result) {
    case StartResult::Started:
      return -1;
    case StartResult::AlreadyRunning:
      std::cerr << "quillgated: another agent is running for " << home << "\n";
      return kExitRunning;
    case StartResult::NoBox:
      explainNoBox(home);
      return kExitNoBox;
    case StartResult::LockFailed:
      std::cerr << "quillgated: cannot create the lock file in " << home << "\n";
      return kExitFailure;
    case StartResult::HomeTooLong:
      std::cerr << "quillgated: home folder path too long: " << home << "\n";
      return kExitUsage;
    case StartResult::SettingsUnwritable:
      std::cerr << "quillgated: cannot write set.log in " << home << "\n";
      return kExitFailure;
    case StartResult::ThreadFailed:
      std::cerr << "quillgated: cannot start the worker threads\n";
      return kExitFailure;
    case StartResult::BadWorkerTable:
      std::cerr << "quillgated: internal error: worker table out of order\n";
      return kExitFailure;
    case StartResult::PrepareFailed:  // the demo has said why
      return kExitFailure;
  }
  return kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  AgentOptions options;
  const AgentProgram program{"quillgated", "the Quillgate mail agent without windows"};
  if (const int status = parseAgentOptions(program, argc, argv, options); status >= 0) {
    return status;
  }

  const platform::HomeFolder home = platform::prepareHomeFolder(
      options.home, platform::currentHomeEnvironment(),
      options.demo ? platform::HomeKind::Demo : platform::HomeKind::Agent);
  if (home.status != platform::HomeStatus::Ready) {
    std::cerr << "quillgated: " << platform::homeProblem(home) << "\n";
    return home.status == platform::HomeStatus::CannotCreate ? kExitFailure : kExitUsage;
  }
  platform::returnLargeBlocksWhenFreed();
  if (!platform::installRequestSignals()) {
    std::cerr << "quillgated: cannot install the signal handlers\n";
    return kExitFailure;
  }

  EngineState state;
  ProtocolWriter protocol;
  HistoryWriter history;
  platform::LinuxSoundPlayer player;
  platform::LinuxRemoteAccess remoteAccess(options.offlineFile);
  // Declared before the supervisor: its upstream server outlives the workers.
  std::optional<DemoRun> demo;
  if (options.demo) demo.emplace(history, protocol, home.path, options);

  SupervisorHooks hooks;
  if (demo) hooks.prepare = [&demo](EngineState&) { return demo->prepare(); };
  Supervisor supervisor(state, protocol,
                        makeWorkerTable(options, {player, remoteAccess, protocol, history}),
                        std::move(hooks));

  SupervisorOptions start;
  start.homeFolder = home.path;
  const std::string programFolder = platform::executableFolder();
  if (!programFolder.empty()) start.resourceFolder = programFolder + "/../share/quillgate";
  if (const int status = startProblem(supervisor.start(start), home.path); status >= 0) {
    return status;
  }
  // qgctl status shows these; a file that cannot be written only costs that.
  writeAgentPorts(home.path, {options.pop3Port, options.smtpPort});
  if (demo) demo->printGuide();

  const platform::EventBell bell;
  const WakeSignal::BellHook hook = state.flags.ringOnChange(bell);
  platform::ringOnRequest(&bell);
  const int loopWaitMs = demo || !bell.valid() ? kLoopStepMs : kLoopLongestMs;
  TickResult result = TickResult::Running;
  bool held = false;  // stopped after flag 52, waiting for SIGHUP or an exit
  while (result != TickResult::Leave && result != TickResult::LeaveNoBox) {
    // A ring since the last pass (a signal, a flag change) ends the wait at once.
    if (bell.valid()) {
      bell.wait(loopWaitMs);
    } else {
      platform::sleepMilliseconds(kLoopStepMs);
    }
    const platform::OutsideRequests requests = platform::takeOutsideRequests();
    if (held) {
      if (requests.leave || requests.reconfigure) {
        held = false;
        result = supervisor.finishReconfigure(!requests.leave);
      }
      continue;
    }
    supervisor.applyOutsideRequests(requests);
    result = supervisor.tick();
    if (result == TickResult::Reconfiguring) {
      if (supervisor.restartCause() == RestartCause::Requested ||
          state.flags.get(flag::kEngineRunning) == 0) {
        result = supervisor.finishReconfigure(true);
      } else {
        explainHeldWorkers(protocol, home.path);
        held = true;
      }
    }
    if (demo) demo->tick();
  }
  platform::ringOnRequest(nullptr);
  const bool saved = supervisor.shutdown();
  removeAgentPorts(home.path);
  if (demo) demo->stop();
  if (!saved) std::cerr << "quillgated: cannot write set.log in " << home.path << "\n";
  if (result == TickResult::LeaveNoBox) {
    explainNoBox(home.path);
    return kExitNoBox;
  }
  return saved ? kExitOk : kExitFailure;
}
