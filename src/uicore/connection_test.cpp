/*
 * Runs one POP3 log-in with the page's values over a new socket and client, then QUIT, and reports
 * the outcome as text.
 */
#include "uicore/connection_test.h"

#include "retrieval/mail_socket.h"
#include "retrieval/pop3_client.h"

namespace qg::uicore {

// An empty host fails before any connection is made. One time-out bounds both the socket and each
// reply. A failed log-in returns the client's own text, or "log-in failed" when it gives none.
std::string testConnection(const ConnectionTest& test) {
  if (test.host.empty()) return "no server name";
  MailSocket socket;
  socket.timeoutSeconds = test.timeoutSeconds;
  PopClient client(socket);
  client.setReplyTimeout(test.timeoutSeconds);
  const LoginOptions options{ApopUse::WhenOffered, test.tls, test.pin};
  if (client.login(test.host, test.port, test.user, test.password, options, nullptr) != 0) {
    const std::string& failure = client.failureText();
    return failure.empty() ? std::string("log-in failed") : failure;
  }
  client.quit();
  return {};
}

}  // namespace qg::uicore
