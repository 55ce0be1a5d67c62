// "Test connection" of the box page: one log-in to a POP3 server with the
// values on the page, then QUIT. Blocking (run it off the GUI thread); every
// wait is bounded by the time-out.
#pragma once

#include <cstdint>
#include <string>

#include "engine/box_server.h"

namespace qg::uicore {

struct ConnectionTest {
  std::string host;
  std::uint16_t port = 110;
  PopTls tls = PopTls::StartTls;
  std::string pin;  // the box's certificate pin, may be empty
  std::string user;
  std::string password;
  int timeoutSeconds = 20;
};

// Empty when the log-in succeeded; otherwise why it failed, in the words the
// fetcher records for qgctl box list ("connection refused", "log-in refused
// by the server: -ERR ...").
std::string testConnection(const ConnectionTest& test);

}  // namespace qg::uicore
