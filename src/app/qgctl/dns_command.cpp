/*
 * Adds the "dns" command, whose "mx" and "mailhost" subcommands look a name up with the agent's
 * own resolver and print the result. Both subcommands fill one shared DnsArguments and call
 * lookUp, which builds a resolver configuration from the options and runs the lookup. When the
 * lookup finds nothing, walkProblem repeats the MX walk while recording the servers it tried and
 * the query budget it used, then turns that record into a one-line reason for stderr.
 */
#include "app/qgctl/dns_command.h"

#include <iostream>
#include <memory>
#include <string>

#include "app/qgctl/command_support.h"
#include "netsvc/dns_resolver.h"

namespace qg::qgctl {

namespace {

// Option storage shared by both subcommands; only the one subcommand that runs reads it.
struct DnsArguments {
  std::string servers;  // --dns-servers; empty: the nine gTLD servers
  std::uint16_t port = 53;
  std::string name;
};

// Why the MX walk for name found nothing, from a second walk that keeps its
// steps: no server answered, the budget ran out, or no MX records exist.
std::string walkProblem(DnsResolver& resolver, const DnsResolverConfig& config,
                        const std::string& name) {
  DnsRecordList answers;
  DnsRecordList additional;
  std::vector<std::string> tried;
  // A fresh budget for the second walk; it is read back afterwards to tell whether the walk
  // stopped for lack of queries.
  int budget = kDnsQueryBudget;
  const int result =
      resolver.queryRecords(std::nullopt, name, "MX", answers, additional, tried, budget);
  std::string servers;
  for (const std::string& server : tried) servers += (servers.empty() ? "" : ", ") + server;
  if (result == 0) {
    // No server was recorded, so no referral was followed: the start servers themselves are
    // blamed, listed as host:port.
    if (tried.empty()) {
      std::string start;
      for (const DnsEndpoint& server : config.startServers) {
        start += (start.empty() ? "" : ", ") + server.host + ":" + std::to_string(server.port);
      }
      return "no start server gave an answer or a referral (" + start + ")";
    }
    return "no server gave an answer (referred to: " + servers + ")";
  }
  if (budget <= 0) {
    return "the walk gave up after " + std::to_string(kDnsQueryBudget) + " queries";
  }
  // The first walk found nothing, but this walk did, so the two runs disagree.
  if (!answers.empty()) return "the answer changed between two walks; try again";
  return "the domain has no MX records";
}

int lookUp(const DnsArguments& arguments, bool mailHost) {
  DnsResolverConfig config;
  // Only servers reached through a referral use this port; start servers keep the ports given in
  // --dns-servers.
  config.referralPort = arguments.port;
  // Without --dns-servers the configuration's default start servers stay.
  if (!arguments.servers.empty()) {
    auto servers = parseDnsServerList(arguments.servers);
    if (!servers) {
      return complain(
          "--dns-servers wants IP[:PORT],... with IPv4 addresses, got: " + arguments.servers,
          kExitUsage);
    }
    config.startServers = std::move(*servers);
  }
  DnsResolver resolver(config);
  const std::string found =
      mailHost ? resolver.mailHostAddress(arguments.name) : resolver.lookupMx(arguments.name);
  if (found.empty()) {
    std::string problem = walkProblem(resolver, config, arguments.name);
    // Only the mail-host lookup also falls back to the name's own address, so only its failure
    // rules that out as well.
    if (mailHost) problem += ", and the name itself does not resolve";
    return complain(arguments.name + ": nothing found: " + problem, kExitFailure);
  }
  // The record texts end in their own line feeds; the mail-host text is one line.
  std::cout << found << (mailHost ? "\n" : "");
  return kExitOk;
}

}  // namespace

void addDnsCommands(CLI::App& app, CommandContext& context) {
  auto arguments = std::make_shared<DnsArguments>();
  CLI::App* dns = app.add_subcommand("dns", "Look names up with the agent's own DNS client");
  dns->require_subcommand(1);
  // Options the subcommand does not know pass up to "dns", so --dns-servers and --dns-port may
  // also follow "mx" or "mailhost".
  dns->fallthrough();
  dns->add_option("--dns-servers", arguments->servers,
                  "DNS servers the walk starts from (default: the nine gTLD servers)")
      ->type_name("IP[:PORT],...");
  dns->add_option("--dns-port", arguments->port, "Port of every server reached by a referral")
      ->type_name("N")
      ->check(CLI::Range(1, 65535));
  struct Command {
    const char* name;
    const char* help;
    bool mailHost;
  };
  // The array is static, so the command reference captured by each callback stays valid after this
  // function returns.
  static constexpr Command kCommands[] = {
      {"mx", "The MX walk's answer records for DOMAIN, as text forms", false},
      {"mailhost", "Address of NAME's first mail exchange and every exchange host", true},
  };
  for (const Command& command : kCommands) {
    CLI::App* sub = dns->add_subcommand(command.name, command.help);
    // Both subcommands bind the same field; require_subcommand(1) lets only one of them run.
    sub->add_option("name", arguments->name, "Domain or host name")->required();
    sub->callback([&context, &command, arguments] {
      context.exitCode = lookUp(*arguments, command.mailHost);
    });
  }
}

}  // namespace qg::qgctl
