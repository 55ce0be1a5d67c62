#include "netsvc/local_listener.h"

#include <atomic>
#include <list>
#include <memory>
#include <thread>

#include "engine/stop_wait.h"
#include "platform/event_bell.h"
#include "platform/notice.h"

namespace qg {

namespace {

// The pause before a broken listener is opened again.
constexpr std::chrono::milliseconds kReopenPause{50};
// How long the loop rests while every session place is taken.
constexpr std::chrono::milliseconds kFullPause{50};
// The longest accept wait when the listener has a doorbell: its stop request
// and every session's end ring the bell, so the wait ends only for them or a
// client. Without a bell the wait looks at the stop flag as often as a
// client's waits do.
constexpr int kBelledAcceptMilliseconds = 60'000;

std::string addressText(int port) {
  return "127.0.0.1:" + std::to_string(port);
}

// One client being served on its own thread.
struct ClientSession {
  MailSocket socket;
  std::atomic<bool> done{false};
  std::thread thread;
};

}  // namespace

void serveLocalClients(std::string_view serverName, const LocalServerSettings& settings,
                       const EngineFlags& flags, int stopFlag, ProtocolWriter& protocol,
                       const std::string& programDir,
                       const std::function<void(ClientLink& client)>& serveClient) {
  StopWait wait(flags, stopFlag);
  // Rung by every flag change (the stop request among them) and by every
  // session that ends, so the listener sleeps in its accept wait until a
  // client, a stop or a session to reap.
  const platform::EventBell bell;
  const WakeSignal::BellHook hook = flags.ringOnChange(bell);
  MailSocket listener;
  listener.wakeMilliseconds =
      bell.valid() ? kBelledAcceptMilliseconds : SocketLink::kStopLookMilliseconds;
  listener.wakeFd = bell.fd();
  std::list<std::unique_ptr<ClientSession>> sessions;
  const auto reapFinished = [&] {
    for (auto it = sessions.begin(); it != sessions.end();) {
      if ((*it)->done.load()) {
        (*it)->thread.join();
        it = sessions.erase(it);
      } else {
        ++it;
      }
    }
  };
  bool reported = false;
  while (flags.get(stopFlag) == 0) {
    // Taken before the looks below: a ring after them ends the next wait.
    bell.take();
    if (flags.get(stopFlag) != 0) break;
    reapFinished();
    if (!listener.isOpen()) {
      if (!listener.listenLoopback(settings.port)) {
        if (!reported) {
          const std::string where = addressText(settings.port);
          std::string text = "the local " + std::string(serverName) + " server cannot listen on " +
                             where + "; trying again every " +
                             std::to_string(settings.listenRetry.count() / 1000) + " s";
          if (!settings.cannotListenHint.empty()) text += ". " + settings.cannotListenHint;
          platform::showNotice("Quillgate", text);
          protocol.append(programDir, kProtocolCannotListen, "Local " + std::string(serverName),
                          "Cannot listen on " + where);
          reported = true;
        }
        if (!wait.sleepFor(settings.listenRetry)) break;
        continue;
      }
      if (settings.onListening) settings.onListening(listener.localPort());
    }
    if (sessions.size() >= settings.maxSessions) {
      // Further clients wait in the backlog until a session ends.
      if (!wait.sleepFor(kFullPause)) break;
      continue;
    }
    auto session = std::make_unique<ClientSession>();
    if (listener.acceptWaiting(session->socket) == 1) {
      ClientSession& started = *session;
      started.thread = std::thread([&started, &settings, &flags, stopFlag, &serveClient, &bell] {
        {
          SocketLink link(started.socket, flags, stopFlag, settings.silenceLimit);
          serveClient(link);
        }
        started.socket.close();
        started.done.store(true);
        bell.ring();
      });
      sessions.push_back(std::move(session));
    } else if (listener.lastError() == SocketError::Failed) {
      // A broken listener is opened again rather than polled in a busy loop.
      listener.close();
      if (!wait.sleepFor(kReopenPause)) break;
    }
  }
  listener.close();
  // Every session sees the stop flag within its link's look interval.
  for (const auto& session : sessions) session->thread.join();
}

}  // namespace qg
