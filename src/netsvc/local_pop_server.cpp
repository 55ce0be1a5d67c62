/*
 * Runs the local POP3 server until flag::kPop3Stop is set, each client thread running its own
 * Pop3Session over one context that all sessions share.
 */
#include "netsvc/local_pop_server.h"

#include "netsvc/pop3_session.h"
#include "netsvc/unique_id.h"

namespace qg {

void runLocalPopServer(EngineState& state, HistoryWriter& history, ProtocolWriter& protocol,
                       const LocalServerSettings& settings) {
  UniqueIds uniqueIds;
  MaildropLocks locks;
  // Stays valid for every session because serveLocalClients joins all session threads before it
  // returns.
  PopServerContext context{
      state.paths.programDir, state.paths.storeDir, history, protocol, uniqueIds, locks};
  serveLocalClients("POP3", settings, state.flags, flag::kPop3Stop, protocol,
                    state.paths.programDir,
                    [&](ClientLink& client) { Pop3Session(context, client).run(); });
}

}  // namespace qg
