/*
 * Runs the local SMTP server until flag::kSmtpStop is set; each client thread runs its own
 * SmtpSession over one shared context holding maxSize and state.outgoingMail.
 */
#include "netsvc/local_smtp_server.h"

#include "netsvc/smtp_session.h"

namespace qg {

void runLocalSmtpServer(EngineState& state, ProtocolWriter& protocol,
                        const LocalServerSettings& settings, std::uint64_t maxSize) {
  SmtpServerContext context{state.paths.programDir, state.paths.storeDir, protocol, maxSize,
                            &state.outgoingMail};
  serveLocalClients("SMTP", settings, state.flags, flag::kSmtpStop, protocol,
                    state.paths.programDir,
                    [&](ClientLink& client) { SmtpSession(context, client).run(); });
}

}  // namespace qg
