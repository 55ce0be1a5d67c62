/*
 * Builds the agents' eight worker entries, each with a thread name and a lambda that runs one
 * worker loop on the EngineState the supervisor passes. The local servers' settings are filled in
 * here, including a hint for a port that cannot be listened on. The lambdas hold references to the
 * writers and platform layers in services, which must outlive the table, and copies of the option
 * values, so options need not.
 */
#include "app/common/worker_table.h"

#include <string>
#include <string_view>

#include "classify/analysis_worker.h"
#include "engine/new_mail_sound.h"
#include "netsvc/address_validation.h"
#include "netsvc/dnsbl_checker.h"
#include "netsvc/local_pop_server.h"
#include "netsvc/local_smtp_server.h"
#include "platform/home_folder.h"
#include "retrieval/mail_fetcher.h"
#include "retrieval/mail_sender.h"

namespace qg::app {

namespace {

// Ports below this one need privileges on Linux.
constexpr int kFirstFreePort = 1024;

// What a user can do about a port the local server cannot listen on.
std::string portHint(std::string_view option, int port, int freePort) {
  // For example, option "--pop3-port" with port 110 gives "Ports below 1024 need privileges.
  // Choose another port with --pop3-port N (for example --pop3-port P) and point the mail client
  // at it, or let the agent use them once: sudo setcap cap_net_bind_service=+ep
  // FOLDER/quillgated", where P is freePort.
  std::string hint = "Choose another port with " + std::string(option) + " N (for example " +
                     std::string(option) + " " + std::to_string(freePort) +
                     ") and point the mail client at it";
  if (port < kFirstFreePort) {
    std::string program = platform::executableFolder();
    // When the executable folder is empty, the setcap line names the bare program rather than a
    // path.
    program = program.empty() ? "quillgated" : program + "/quillgated";
    hint = "Ports below 1024 need privileges. " + hint +
           ", or let the agent use them once: sudo setcap cap_net_bind_service=+ep " + program;
  } else {
    hint = "Another program may use it. " + hint;
  }
  return hint;
}

}  // namespace

WorkerTable makeWorkerTable(const AgentOptions& options, const WorkerServices& services) {
  LocalServerSettings pop3;
  pop3.port = options.pop3Port;
  pop3.cannotListenHint = portHint("--pop3-port", options.pop3Port, kDemoPop3Port);
  LocalServerSettings smtp;
  smtp.port = options.smtpPort;
  smtp.cannotListenHint = portHint("--smtp-port", options.smtpPort, kDemoSmtpPort);
  // Assembled once from services and copied into the fetcher's lambda.
  const FetcherServices fetcher{services.protocol, services.history, services.remoteAccess};
  return WorkerTable{{
      {kWorkers[0], "qg-pop3",
       [&history = services.history, &protocol = services.protocol, pop3](EngineState& state) {
         runLocalPopServer(state, history, protocol, pop3);
       }},
      {kWorkers[1], "qg-sender",
       [&protocol = services.protocol, &history = services.history,
        &remoteAccess = services.remoteAccess,
        retry = options.sendRetrySeconds](EngineState& state) {
         SenderTiming timing;
         // Only the first retry delay comes from the options; the other SenderTiming fields keep
         // their defaults.
         timing.firstRetry = std::chrono::seconds(retry);
         runMailSender(state, protocol, history, remoteAccess, timing);
       }},
      {kWorkers[2], "qg-smtp",
       [&protocol = services.protocol, smtp, maxSize = options.smtpMaxSize](EngineState& state) {
         runLocalSmtpServer(state, protocol, smtp, maxSize);
       }},
      {kWorkers[3], "qg-analysis",
       [&history = services.history, &protocol = services.protocol, dns = options.dns](
           EngineState& state) { runAnalysisWorker(state, protocol, history, dns); }},
      {kWorkers[4], "qg-fetcher",
       [fetcher](EngineState& state) { runMailFetcher(state, fetcher); }},
      {kWorkers[5], "qg-validation",
       [&remoteAccess = services.remoteAccess, dns = options.dns](EngineState& state) {
         runAddressValidation(state, remoteAccess, dns);
       }},
      {kWorkers[6], "qg-sound",
       [&player = services.player](EngineState& state) { runNewMailSound(state, player); }},
      {kWorkers[7], "qg-dnsbl",
       [&remoteAccess = services.remoteAccess](EngineState& state) {
         runDnsblChecker(state, remoteAccess);
       }},
  }};
}

}  // namespace qg::app
