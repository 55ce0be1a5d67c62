/*
 * Builds a CLI11 parser whose options write straight into the caller's AgentOptions, so any option
 * not given keeps the struct's default. Two steps need the finished parse and come after it. With
 * --demo, the demo ports replace only the ports the user did not give. The --dns-servers text is
 * turned into the resolver's start list. The result is -1 to run, CLI11's status after --help or
 * --version, or kExitUsage for any bad argument.
 */
#include "app/common/agent_options.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <utility>

#ifndef QG_VERSION
// Builds that do not define QG_VERSION still compile, and --version then prints the program name
// followed by "unknown".
#define QG_VERSION "unknown"
#endif

namespace qg::app {

int parseAgentOptions(const AgentProgram& program, int argc, char** argv, AgentOptions& options) {
  CLI::App app{std::string(program.name) + ": " + std::string(program.summary)};
  app.footer(
      "Ports below 1024 (the defaults 110 and 25) need privileges. Without them the agent "
      "says so once on stderr and keeps trying every 10 s; run it with --pop3-port 1110 "
      "--smtp-port 1025 (the demo's ports), or allow low ports once with: sudo setcap "
      "cap_net_bind_service=+ep $(command -v " +
      std::string(program.name) + ")");
  app.set_version_flag("--version", std::string(program.name) + " " + QG_VERSION);
  app.add_option("--home", options.home,
                 "Program directory (default: $QUILLGATE_HOME, "
                 "else $XDG_DATA_HOME/quillgate, else "
                 "~/.local/share/quillgate; with --demo: $XDG_DATA_HOME/quillgate-demo, "
                 "else ~/.local/share/quillgate-demo)")
      ->type_name("DIR");
  app.add_flag("--demo", options.demo,
               "Run the demo: a demo box whose server is a built-in POP3 server with sample "
               "messages, sorted by a demo profile (local ports 1110 and 1025 unless given)");
  // The Option pointers are kept so count() can tell later whether the user gave a port; the value
  // alone cannot, since 110 may be given explicitly.
  CLI::Option* pop3 = app.add_option("--pop3-port", options.pop3Port,
                                     "Port of the local POP3 server on 127.0.0.1 (default 110)")
                          ->type_name("N")
                          ->check(CLI::Range(1, 65535));
  CLI::Option* smtp = app.add_option("--smtp-port", options.smtpPort,
                                     "Port of the local SMTP server on 127.0.0.1 (default 25)")
                          ->type_name("N")
                          ->check(CLI::Range(1, 65535));
  app.add_option("--send-retry-seconds", options.sendRetrySeconds,
                 "Seconds before outgoing mail is sent again after a temporary failure of "
                 "the box's outgoing server (doubled after each further failure, at most one "
                 "hour; default 60)")
      ->type_name("N")
      ->check(CLI::Range(1, 3600));
  // AsSizeValue(false) reads K, M and G as powers of 1024, so "64M" is 67108864 bytes; the range
  // allows 1 byte up to 2^40 bytes.
  app.add_option("--smtp-max-size", options.smtpMaxSize,
                 "Largest message the local SMTP server takes, in bytes; K, M and G (or KiB, MiB, "
                 "GiB) count in units of 1024 (default 64MiB)")
      ->type_name("SIZE")
      ->transform(CLI::AsSizeValue(false))
      ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1} << 40));
  // Parsed only after app.parse, because the text must become an address list; left empty,
  // options.dns keeps its default start servers.
  std::string dnsServers;
  app.add_option("--dns-servers", dnsServers,
                 "DNS servers the lookup walk starts from (default: the nine gTLD servers)")
      ->type_name("IP[:PORT],...");
  app.add_option("--dns-port", options.dns.referralPort,
                 "Port of every other DNS exchange (referrals)")
      ->type_name("N")
      ->check(CLI::Range(1, 65535));
  app.add_option("--offline-file", options.offlineFile,
                 "While this file exists, no remote-access connection is active")
      ->type_name("PATH");

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {  // --help, --version
    // CLI11 reports --help and --version by throwing Success; exit() prints the text and returns
    // the status to end with.
    return app.exit(done);
  } catch (const CLI::ParseError& error) {
    // exit() prints the error, but its own status is dropped so every usage error ends with
    // kExitUsage.
    app.exit(error);
    return kExitUsage;
  }
  if (options.demo) {
    // Only ports the user did not name switch to the unprivileged demo ports; an explicit
    // --pop3-port 110 stays 110.
    if (pop3->count() == 0) options.pop3Port = kDemoPop3Port;
    if (smtp->count() == 0) options.smtpPort = kDemoSmtpPort;
  }
  if (!dnsServers.empty()) {
    auto servers = parseDnsServerList(dnsServers);
    if (servers) {
      options.dns.startServers = std::move(*servers);
    } else {
      // parseDnsServerList gives an empty optional on text it rejects, and the whole entry is
      // refused with usage status.
      std::cerr << program.name
                << ": --dns-servers wants IP[:PORT],... with IPv4 addresses, got: " << dnsServers
                << "\n";
      return kExitUsage;
    }
  }
  // -1 cannot clash with any exit status, since all of them are zero or more.
  return -1;
}

}  // namespace qg::app
