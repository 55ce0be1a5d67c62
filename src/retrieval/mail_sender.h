// The sender: the worker of thread slot 8 (flag::kSenderRunning and
// kSenderStop) that sends the OUT messages of every valid box to the box's
// outgoing-mail server (box_field::kSmtpHost and kSmtpPort, TLS, log-in),
// oldest first, as soon as they appear (the writers raise
// EngineState::outgoingMail once a message has its final name).
//
// A message leaves OUT only after the server's 250 to its data: into
// OUT/sent (kept for the box's days) or deleted. A 4xx reply, a time-out or
// a dropped connection keep it in OUT and try again after 1, 2, 4, ... up to
// 60 minutes; a 5xx for every recipient, a file that is not a message (no
// recipient line, a malformed one, 0 bytes) or one larger than the server
// takes move it to OUT/failed with a notice into the box's IN folder for the
// mail client. Recipients refused while others took the message get the same
// notice. Every send and failure is a protocol event. Owns its thread; writes
// only its OUT, IN (notices) and TMP (notice drafts) files and the logs.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/history_file.h"
#include "engine/protocol_file.h"
#include "engine/record_file.h"
#include "engine/stop_wait.h"
#include "platform/remote_access.h"
#include "retrieval/smtp_client.h"

namespace qg {

// Protocol events of the sender; first text the recipients, second the
// server's reply or the reason.
inline constexpr std::uint8_t kProtocolMailSent = 22;
inline constexpr std::uint8_t kProtocolMailDeferred = 23;
inline constexpr std::uint8_t kProtocolMailFailed = 24;

struct SenderTiming {
  // The first pause after a temporary failure; it doubles up to maxRetry.
  std::chrono::milliseconds firstRetry = std::chrono::minutes(1);
  std::chrono::milliseconds maxRetry = std::chrono::minutes(60);
  // OUT folders are looked at this often without a wake-up (files put
  // there by hand, a box that became valid).
  std::chrono::milliseconds rescan = std::chrono::seconds(60);
  // A reply may take this long; the end of the data dataSeconds.
  int replySeconds = 60;
  int dataSeconds = 600;
};

struct SenderServices {
  ProtocolWriter& protocol;
  HistoryWriter& history;
  platform::RemoteAccess& remoteAccess;
  const WakeSignal& wake;
};

class MailSender {
 public:
  MailSender(const EngineFlags& flags, const PathBlock& paths, SenderServices services,
             SenderTiming timing = {}, WorkerClock clock = WorkerClock::system());

  // The worker: passes over the boxes and waits between them until
  // flag::kSenderStop is set.
  void run();

  // One pass: every valid box whose server is not in a pause, each of its
  // due OUT messages oldest first. Returns when done or stopped.
  void pass();
  // When the next message or box comes out of its pause (or the rescan).
  WorkerTime nextDue() const;

 private:
  struct Retry {
    int failures = 0;
    WorkerTime notBefore{};
  };
  struct OutFile {
    std::string name;
    std::int64_t modified = 0;
    std::string key;  // name and file status: a new file under a reused name is another message
  };
  enum class Step { Next, BoxFailed, Stopped };

  void sendBox(int number, RecordFile& box);
  using Retries = std::map<std::string, Retry>;  // by OutFile::key
  Step sendMessage(const std::string& boxDir, RecordFile& box, const OutFile& file,
                   SmtpClient& client, bool& opened, Retries& retries);
  std::vector<OutFile> outFiles(const std::string& boxDir) const;
  void pause(Retry& retry);
  // Moves the OUT file to sent/ (or deletes it when the box keeps none).
  void leaveAsSent(const std::string& boxDir, const RecordFile& box, const std::string& name);
  // Moves the OUT file to failed/ and puts the notice into IN.
  void leaveAsFailed(const std::string& boxDir, const RecordFile& box, const OutFile& file,
                     const std::string& server, const std::string& reason,
                     const std::vector<std::string>& refused, Retries& retries);
  void notify(const std::string& boxDir, const RecordFile& box, const std::string& name,
              const std::string& where, const std::string& server, const std::string& reason,
              const std::vector<std::string>& refused);
  void pruneSent(const std::string& boxDir, const RecordFile& box);
  void recordRequestSent(const std::string& boxDir, const std::vector<std::string>& recipients);

  const EngineFlags& flags_;
  std::string programDir_;
  std::string storeDir_;
  SenderServices services_;
  SenderTiming timing_;
  StopWait wait_;
  std::map<int, Retry> boxRetry_;          // by box number
  std::map<int, Retries> messageRetry_;    // by box number
  std::map<int, std::int64_t> lastPrune_;  // by box number: unix seconds
  WorkerTime lastPass_{};                  // when the last pass began
};

// The thread body of slot 8.
void runMailSender(EngineState& state, ProtocolWriter& protocol, HistoryWriter& history,
                   platform::RemoteAccess& remoteAccess, SenderTiming timing = {});

}  // namespace qg
