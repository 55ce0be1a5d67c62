/*
 * Runs the demo's POP3 server on a thread of its own. start stores the maildrop, clears the stop
 * word and launches serve, then blocks on the mutex and condition variable until the listener
 * reports its port or kStartSeconds pass. serve hands each accepted client to a Pop3Session over
 * that maildrop, and stop sets the stop word the accept loop watches and joins the thread.
 */
#include "app/common/demo_upstream.h"

#include <chrono>
#include <utility>

#include "netsvc/local_listener.h"
#include "platform/thread_name.h"

namespace qg::app {

namespace {

constexpr int kStopWord = 1;

}  // namespace

DemoUpstream::DemoUpstream(HistoryWriter& history, ProtocolWriter& protocol, std::string programDir)
    : history_(history), protocol_(protocol), programDir_(std::move(programDir)) {}

DemoUpstream::~DemoUpstream() {
  stop();
}

int DemoUpstream::start(FixedMaildrop maildrop) {
  // A second start while the thread still runs is refused, so the maildrop is never replaced under
  // a live session.
  if (thread_.joinable()) return -1;
  maildrop_ = std::move(maildrop);
  flags_.set(kStopWord, 0);
  // Reset so that the wait below ends only on this run's onListening, not on a port left from an
  // earlier run.
  port_ = 0;
  thread_ = std::thread([this] { serve(); });
  std::unique_lock lock(mutex_);
  if (!listening_.wait_for(lock, std::chrono::seconds(kStartSeconds),
                           [this] { return port_ > 0; })) {
    // The lock is released before stop joins the thread, because serve's onListening takes mutex_
    // and would block forever against a held lock.
    lock.unlock();
    stop();
    return -1;
  }
  return port_;
}

void DemoUpstream::stop() {
  flags_.set(kStopWord, 1);
  if (thread_.joinable()) thread_.join();
}

void DemoUpstream::serve() {
  platform::nameCurrentThread("qg-upstream");
  LocalServerSettings settings;
  settings.onListening = [this](int port) {
    {
      std::lock_guard lock(mutex_);
      port_ = port;
    }
    listening_.notify_all();
  };
  PopServerContext context{programDir_, programDir_, history_,  protocol_,
                           uniqueIds_,  locks_,      &maildrop_};
  serveLocalClients("demo upstream POP3", settings, flags_, kStopWord, protocol_, programDir_,
                    [&](ClientLink& client) { Pop3Session(context, client).run(); });
}

}  // namespace qg::app
