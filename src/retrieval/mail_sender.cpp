/*
 * Sends each box's OUT messages over SMTP from a worker loop. run wakes on the outgoing-mail
 * signal or at nextDue, and each pass hands every box to sendBox. sendBox lists OUT oldest first
 * and calls sendMessage for each file, sharing one SmtpClient connection. sendMessage reads the
 * head, opens the connection lazily, sends the data, then files the message through leaveAsSent or
 * leaveAsFailed, and notify drops a notice into IN. Temporary failures pause the message or the
 * box through Retry records in messageRetry_ and boxRetry_, which last across passes and set
 * nextDue's wake-up.
 */
#include "retrieval/mail_sender.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>

#include "engine/box_server.h"
#include "engine/file_primitives.h"
#include "engine/history_entry.h"
#include "engine/history_record.h"
#include "engine/mail_address.h"
#include "engine/mail_store.h"
#include "engine/out_envelope.h"
#include "engine/outgoing_mail.h"
#include "platform/file.h"
#include "platform/file_listing.h"
#include "text/date_record.h"
#include "text/header_field.h"
#include "text/mail_date.h"

namespace qg {

namespace {

constexpr std::int64_t kSecondsPerDay = 24 * 60 * 60;
// sent/ is looked through for old messages at most this often per box.
constexpr std::int64_t kPruneEverySeconds = 60 * 60;
// The notice quotes at most this many refused recipients.
constexpr std::size_t kNoticeRecipients = 50;
// The request mails' mailer line, as the analysis writes it.
constexpr std::string_view kRequestMailer = "Quillgate - request";

// Wall-clock seconds since the Unix epoch, used for file names, prune ages and send records;
// pauses use the worker clock wait_.now() instead.
std::int64_t unixSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string outFolder(const std::string& boxDir) {
  return boxDir + "/" + std::string(kOutFolder);
}

// "a@b.org" or "a@b.org and 2 more", for the protocol's short texts.
std::string recipientsText(const std::vector<std::string>& recipients) {
  // No recipients give an empty text rather than a placeholder.
  if (recipients.empty()) return std::string();
  std::string text = recipients.front();
  if (recipients.size() > 1) text += " and " + std::to_string(recipients.size() - 1) + " more";
  return text;
}

// The Date text of now.
std::string dateNow() {
  // mailDate receives both the local and the universal moment, so the Date text can carry the
  // difference between them.
  const DateRecord local = DateRecord::now();
  DateRecord universal = local;
  universal.second -= localZoneSeconds();
  universal.normalise();
  return mailDate(local, universal);
}

// Two std::random_device draws, each printed with at least eight uppercase hex digits; used to
// make notice Message-IDs and draft names unique.
std::string randomHex() {
  std::random_device random;
  char text[20];
  std::snprintf(text, sizeof text, "%08X%08X", random(), random());
  return text;
}

// Moves the OUT file name into OUT/folder as "<unix seconds>-<name>", or
// with "-1", "-2", ... before the extension when that is taken. The
// destination path, or empty when the move failed.
std::string moveInto(const std::string& boxDir, const std::string& name, std::string_view folder) {
  // The folder is created first; if that fails, the file is not touched and the result is empty.
  const std::string target = outFolder(boxDir) + "/" + std::string(folder);
  if (!platform::makeDirectories(target)) return std::string();
  // The stem drops the last extension: at unix second 5000, "12.msg" gives stem "5000-12" and
  // first target "5000-12.msg". A name without a dot keeps all of it.
  const std::string stem = std::to_string(unixSeconds()) + "-" + name.substr(0, name.rfind('.'));
  for (int k = 0; k < 1000; ++k) {
    const std::string path =
        target + "/" + stem + (k == 0 ? std::string() : "-" + std::to_string(k)) + ".msg";
    // renameNoReplace never overwrites. EEXIST moves on to the next suffix, and any other error
    // ends the move with an empty result; after 1000 taken names it also gives up.
    const int error = platform::renameNoReplace(outFolder(boxDir) + "/" + name, path);
    if (error == 0) return path;
    if (error != EEXIST) return std::string();
  }
  return std::string();
}

// The host:port text that protocol lines, send records and notices show for the box's server.
std::string serverText(const RecordFile& box) {
  return box.getText(box_field::kSmtpHost) + ":" + std::to_string(boxSmtpPort(box));
}

}  // namespace

// wait_ watches the same kSenderStop flag that each socket's stopTest reads in sendBox.
MailSender::MailSender(const EngineFlags& flags, const PathBlock& paths, SenderServices services,
                       SenderTiming timing, WorkerClock clock)
    : flags_(flags),
      programDir_(paths.programDir),
      storeDir_(paths.storeDir),
      services_(services),
      timing_(timing),
      wait_(flags, flag::kSenderStop, std::move(clock)) {}

// The wake count is read before the pass and handed to untilWoken, so a wake-up raised while the
// pass runs is not missed. Passes are skipped while remote access is not connected, and a false
// return from untilWoken ends the worker.
void MailSender::run() {
  while (!wait_.stopRequested()) {
    const std::uint64_t seen = services_.wake.count();
    lastPass_ = wait_.now();
    if (services_.remoteAccess.connected()) pass();
    if (!wait_.untilWoken(nextDue(), services_.wake, seen)) break;
  }
}

// Starts from the rescan deadline and lowers it to the earliest pause end after lastPass_. With
// rescan 60 s and one message paused until 20 s after the pass began, the worker wakes after 20 s.
WorkerTime MailSender::nextDue() const {
  WorkerTime due = lastPass_ + timing_.rescan;
  // A pause that ended before the last pass began was seen by that pass (or
  // its box was in a pause of its own, which counts instead).
  const auto consider = [&](const Retry& retry) {
    if (retry.notBefore > lastPass_) due = std::min(due, retry.notBefore);
  };
  for (const auto& [number, retries] : messageRetry_) {
    for (const auto& [key, retry] : retries) consider(retry);
  }
  for (const auto& [number, retry] : boxRetry_) consider(retry);
  return due;
}

// The pause doubles once per earlier failure and is capped. With firstRetry 1 min and maxRetry 60
// min, failures 0, 1 and 2 give 1, 2 and 4 minutes, and the seventh pause onward gives 60. The
// loop stops at the cap, so the length cannot keep growing.
void MailSender::pause(Retry& retry) {
  auto length = timing_.firstRetry;
  for (int i = 0; i < retry.failures && length < timing_.maxRetry; ++i) length *= 2;
  retry.notBefore = wait_.now() + std::min(length, timing_.maxRetry);
  ++retry.failures;
}

void MailSender::pass() {
  // Returning false from the callback ends scanBoxes early, so a stop set during one box skips the
  // remaining boxes.
  scanBoxes(storeDir_, [this](int number, RecordFile& box) {
    if (wait_.stopRequested()) return false;
    sendBox(number, box);
    return !wait_.stopRequested();
  });
}

// Only names that messageNumberFromName maps into 0..kMaxOutNumber are taken, and files that
// vanish before fileStatus are dropped. The key joins name, inode and nanosecond modification
// time.
std::vector<MailSender::OutFile> MailSender::outFiles(const std::string& boxDir) const {
  std::vector<std::string> names;
  platform::listFileNames(outFolder(boxDir), names);
  std::vector<OutFile> files;
  for (const std::string& name : names) {
    const int number = messageNumberFromName(name);
    if (number < 0 || number > kMaxOutNumber) continue;
    platform::FileStatus status;
    if (!platform::fileStatus(outFolder(boxDir) + "/" + name, status)) continue;
    const std::int64_t modified =
        status.modifiedSeconds * 1'000'000'000 + status.modifiedNanoseconds;
    files.push_back({name, modified,
                     name + ":" + std::to_string(status.inode) + ":" + std::to_string(modified)});
  }
  // Oldest first; the number decides between files of the same moment.
  std::sort(files.begin(), files.end(), [](const OutFile& a, const OutFile& b) {
    return a.modified != b.modified ? a.modified < b.modified : a.name < b.name;
  });
  return files;
}

// Pruning runs even while the box is paused. The box pause is checked before OUT is listed, so a
// paused box costs no directory scan.
void MailSender::sendBox(int number, RecordFile& box) {
  const std::string boxDir = boxDirectory(storeDir_, number);
  pruneSent(boxDir, box);
  // operator[] gives a new box a zero Retry, which counts as not paused.
  Retry& boxRetry = boxRetry_[number];
  if (boxRetry.failures > 0 && wait_.now() < boxRetry.notBefore) return;
  const std::vector<OutFile> files = outFiles(boxDir);
  // Pauses of messages that have left OUT are forgotten.
  Retries& retries = messageRetry_[number];
  // A file that was moved, deleted or rewritten no longer matches a key, so its pause is dropped
  // and nextDue stops waking for it.
  std::erase_if(retries, [&](const auto& entry) {
    return std::none_of(files.begin(), files.end(),
                        [&](const OutFile& file) { return file.key == entry.first; });
  });
  // With nothing in OUT no connection is made.
  if (files.empty()) return;
  MailSocket socket;
  // The socket reads the stop flag itself, so a long read or write ends as soon as kSenderStop is
  // set.
  socket.stopTest = [this] { return flags_.get(flag::kSenderStop) != 0; };
  socket.timeoutSeconds = timing_.replySeconds;
  SmtpClient client(socket);
  client.setReplyTimeout(timing_.replySeconds);
  client.setDataTimeout(timing_.dataSeconds);
  bool opened = false;
  for (const OutFile& file : files) {
    if (wait_.stopRequested()) break;
    const auto found = retries.find(file.key);
    // A message still in its own pause is skipped, and later messages are still tried.
    if (found != retries.end() && wait_.now() < found->second.notBefore) continue;
    const Step step = sendMessage(boxDir, box, file, client, opened, retries);
    if (step == Step::BoxFailed) {
      pause(boxRetry);
      break;
    }
    if (step == Step::Stopped) break;
    // Every outcome other than BoxFailed or Stopped clears the box pause, including a message that
    // failed on its own.
    boxRetry = Retry();
  }
  client.quit();
}

// Next goes on to the box's following file, BoxFailed pauses the whole box and ends its loop, and
// Stopped means the stop flag cut the work short.
MailSender::Step MailSender::sendMessage(const std::string& boxDir, RecordFile& box,
                                         const OutFile& file, SmtpClient& client, bool& opened,
                                         Retries& retries) {
  const std::string path = outFolder(boxDir) + "/" + file.name;
  const std::string server = serverText(box);
  FileHandle handle;
  if (!openExisting(path, handle)) return Step::Next;  // gone meanwhile
  // Only the first kOutHeadLimit bytes are read for the head; a shorter file gives fewer, and
  // start is cut to that count.
  std::string start(kOutHeadLimit, '\0');
  const long count = handle.readFull(start.data(), start.size());
  if (count < 0) return Step::Next;
  start.resize(static_cast<std::size_t>(count));
  // A head that does not parse sends the file to failed/ before any connection is made, so a
  // broken file never holds up the box.
  const OutHead head = parseOutHead(start);
  if (head.status != OutHeadStatus::Ok) {
    handle.close();
    leaveAsFailed(boxDir, box, file, server, head.problem, {}, retries);
    return Step::Next;
  }
  const std::int64_t size = handle.size();
  // dataSize counts the bytes after the head; an offset past the end of the file gives 0 instead
  // of a negative count.
  const std::uint64_t dataSize = static_cast<std::uint64_t>(
      std::max<std::int64_t>(0, size - static_cast<std::int64_t>(head.dataOffset)));

  // The connection is opened on the first message that needs it, and reopened if an earlier
  // message left it closed.
  if (!opened || !client.connected()) {
    SmtpLogin login;
    login.host = box.getText(box_field::kSmtpHost);
    login.port = boxSmtpPort(box);
    const std::optional<PopTls> tls = boxSmtpTls(box);
    // A missing TLS mode, host or port fails the whole box. The box is paused, and none of its
    // messages is tried until the pause ends.
    if (!tls || login.host.empty() || login.port == 0) {
      handle.close();
      services_.protocol.append(
          programDir_, kProtocolMailDeferred, recipientsText(head.recipients),
          !tls ? "unknown TLS mode for the outgoing server" : "no outgoing server set for the box");
      return Step::BoxFailed;
    }
    login.tls = *tls;
    login.pinnedSha256 = box.getText(box_field::kSmtpPin);
    login.user = boxSmtpUser(box);
    login.password = boxSmtpPassword(box);
    if (client.open(login) != SmtpOutcome::Ok) {
      handle.close();
      // A stop during open is neither logged nor paused.
      if (wait_.stopRequested()) return Step::Stopped;
      services_.protocol.append(programDir_, kProtocolMailDeferred, server, client.failureText());
      writeSendRecord(boxDir, {unixSeconds(), false, server + ": " + client.failureText()});
      return Step::BoxFailed;
    }
    opened = true;
  }
  const std::uint64_t limit = client.extensions().maxSize;
  // A maxSize of 0 is treated as no limit. A message over the limit fails on its own, and the open
  // connection is kept for the next one.
  if (limit > 0 && dataSize > limit) {
    handle.close();
    leaveAsFailed(boxDir, box, file, server,
                  "the message has " + std::to_string(dataSize) +
                      " bytes; the server takes at most " + std::to_string(limit),
                  head.recipients, retries);
    return Step::Next;
  }
  // A failed seek leaves the file in OUT without a pause, so the next pass tries it again.
  if (!handle.seek(static_cast<std::int64_t>(head.dataOffset))) return Step::Next;
  const SmtpSendResult result =
      client.send(box.getText(box_field::kAddress), head.recipients, handle, dataSize);
  handle.close();
  switch (result.outcome) {
    case SmtpOutcome::Ok: {
      retries.erase(file.key);
      // The file is reopened after the send to read X-Mailer; only an exact match with
      // kRequestMailer marks a request mail.
      const bool request = [&] {
        FileHandle sent;
        std::string mailer;
        return openExisting(path, sent) && readHeaderField(sent, "X-Mailer", mailer) == 1 &&
               mailer == kRequestMailer;
      }();
      std::vector<std::string> delivered;
      // delivered is head.recipients minus those in result.refused, compared as exact text.
      for (const std::string& recipient : head.recipients) {
        if (std::find(result.refused.begin(), result.refused.end(), recipient) ==
            result.refused.end()) {
          delivered.push_back(recipient);
        }
      }
      services_.protocol.append(programDir_, kProtocolMailSent, recipientsText(delivered),
                                result.reply.shown());
      writeSendRecord(boxDir,
                      {unixSeconds(), true, "sent " + file.name + ": " + result.reply.shown()});
      if (!result.refused.empty()) {
        services_.protocol.append(programDir_, kProtocolMailFailed, recipientsText(result.refused),
                                  result.reason);
        // notify runs before leaveAsSent, while the file is still at OUT/name, so it can read
        // Subject and To from there.
        notify(boxDir, box, file.name, "sent to the other recipients", server, result.reason,
               result.refused);
      }
      // All of the head's recipients are passed, refused ones included.
      if (request) recordRequestSent(boxDir, head.recipients);
      leaveAsSent(boxDir, box, file.name);
      return Step::Next;
    }
    case SmtpOutcome::Permanent:
      // When the 5xx reply names no refused recipients, every head recipient is reported as
      // refused.
      retries.erase(file.key);
      leaveAsFailed(boxDir, box, file, server, result.reason,
                    result.refused.empty() ? head.recipients : result.refused, retries);
      return Step::Next;
    case SmtpOutcome::Transient:
      break;
  }
  // During a stop, a transient outcome returns without a log entry or a pause.
  if (wait_.stopRequested()) return Step::Stopped;
  services_.protocol.append(programDir_, kProtocolMailDeferred, recipientsText(head.recipients),
                            result.reason);
  writeSendRecord(boxDir, {unixSeconds(), false, file.name + " waits: " + result.reason});
  // The message's own pause grows even when the box is paused as well.
  pause(retries[file.key]);
  // A connection that broke off takes the box into its pause; a 4xx on an
  // open connection holds back this message only.
  return client.connected() ? Step::Next : Step::BoxFailed;
}

void MailSender::leaveAsSent(const std::string& boxDir, const RecordFile& box,
                             const std::string& name) {
  const std::string path = outFolder(boxDir) + "/" + name;
  // Because || stops at a keep of 0 days, moveInto runs only for boxes that keep sent mail.
  if (boxSentKeepDays(box) == 0 || moveInto(boxDir, name, kOutSentFolder).empty()) {
    // Not kept (or sent/ cannot take it): the message must not go out twice.
    deleteFileRetry(path);
  }
}

// The failure is logged and recorded before the move. The notice is written only after a
// successful move, so its text can name the file in failed/.
void MailSender::leaveAsFailed(const std::string& boxDir, const RecordFile& box,
                               const OutFile& file, const std::string& server,
                               const std::string& reason, const std::vector<std::string>& refused,
                               Retries& retries) {
  const std::string path = outFolder(boxDir) + "/" + file.name;
  services_.protocol.append(programDir_, kProtocolMailFailed,
                            refused.empty() ? file.name : recipientsText(refused), reason);
  writeSendRecord(boxDir, {unixSeconds(), false, file.name + " failed: " + reason});
  const std::string moved = moveInto(boxDir, file.name, kOutFailedFolder);
  if (moved.empty()) {
    // Left in OUT, it would be tried again and again: it is paused instead.
    pause(retries[file.key]);
    return;
  }
  notify(boxDir, box, file.name,
         "moved to OUT/" + std::string(kOutFailedFolder) + "/" + moved.substr(moved.rfind('/') + 1),
         server, reason, refused);
}

// Builds a plain-text notice to the box's own address and delivers it into IN through a locked TMP
// draft. Any failure along the way drops the notice and removes the draft.
void MailSender::notify(const std::string& boxDir, const RecordFile& box, const std::string& name,
                        const std::string& where, const std::string& server,
                        const std::string& reason, const std::vector<std::string>& refused) {
  // The message's own Subject and To, from wherever it is now.
  std::string subject;
  std::string to;
  {
    std::string path = outFolder(boxDir) + "/" + name;
    const std::size_t slash = where.rfind('/');
    // where is read back: a text starting "moved to " names the file in failed/ after its last
    // slash; otherwise the file is still at OUT/name.
    if (where.starts_with("moved to ") && slash != std::string::npos) {
      path =
          outFolder(boxDir) + "/" + std::string(kOutFailedFolder) + "/" + where.substr(slash + 1);
    }
    FileHandle file;
    // A file that cannot be opened leaves Subject and To empty in the notice.
    if (openExisting(path, file)) {
      readHeaderField(file, "Subject", subject);
      readHeaderField(file, "To", to);
    }
  }
  const std::string address = box.getText(box_field::kAddress);
  std::string text;
  text += "From: Quillgate <MAILER-DAEMON@localhost>\r\n";
  text += "To: <" + address + ">\r\n";
  text += "Subject: Undelivered mail: " + subject + "\r\n";
  text += "Date: " + dateNow() + "\r\n";
  text += "Message-ID: <notice-" + randomHex() + "@localhost>\r\n";
  text += "Auto-Submitted: auto-generated\r\n";
  text += "MIME-Version: 1.0\r\n";
  // Subject and To are copied as read, without re-encoding, into a body declared as 8-bit text.
  text += "Content-Type: text/plain; charset=windows-1251\r\n";
  text += "Content-Transfer-Encoding: 8bit\r\n";
  text += "\r\n";
  text += refused.empty() ? "Your message could not be sent.\r\n"
                          : "Your message was not delivered to every recipient.\r\n";
  text += "\r\n";
  text += "Message:  OUT/" + name + ", " + where + "\r\n";
  text += "Subject:  " + subject + "\r\n";
  text += "To:       " + to + "\r\n";
  text += "Server:   " + server + "\r\n";
  text += "Reply:    " + reason + "\r\n";
  if (!refused.empty()) {
    text += "Refused:\r\n";
    // Refused addresses beyond the first kNoticeRecipients are left out of the list.
    for (std::size_t i = 0; i < refused.size() && i < kNoticeRecipients; ++i) {
      text += "  " + refused[i] + "\r\n";
    }
  }
  const std::string draft =
      boxDir + "/" + std::string(kTmpFolder) + "/notice-" + randomHex() + ".tmp";
  {
    FileHandle file;
    // 0600 keeps the draft to its owner. A non-zero return means no draft exists, so there is
    // nothing to delete.
    if (platform::createLocked(draft, file, 0600) != 0) return;
    if (!writeText(file, text)) {
      file.close();
      deleteFileRetry(draft);
      return;
    }
  }
  // A negative result leaves the draft behind in TMP, so it is removed.
  if (deliverIntoIn(boxDir, draft) < 0) deleteFileRetry(draft);
}

// The box number is read back from the directory's last path component to key lastPrune_. A new
// box starts at 0, so its first call always prunes.
void MailSender::pruneSent(const std::string& boxDir, const RecordFile& box) {
  const std::int64_t now = unixSeconds();
  const int number = boxNumberFromName(boxDir.substr(boxDir.rfind('/') + 1));
  std::int64_t& last = lastPrune_[number];
  if (now - last < kPruneEverySeconds) return;
  last = now;
  // A keep of 0 days makes every dated file old enough to delete.
  const std::int64_t keep = static_cast<std::int64_t>(boxSentKeepDays(box)) * kSecondsPerDay;
  const std::string folder = outFolder(boxDir) + "/" + std::string(kOutSentFolder);
  std::vector<std::string> names;
  if (!platform::listFileNames(folder, names)) return;
  for (const std::string& name : names) {
    // "<unix seconds>-...": the moment the message was sent.
    std::int64_t sent = 0;
    std::size_t i = 0;
    // Up to 19 leading digits are read: "5000-12.msg" gives sent 5000. Names that do not begin
    // with digits followed by a dash are left alone.
    for (; i < name.size() && i < 19 && name[i] >= '0' && name[i] <= '9'; ++i) {
      sent = sent * 10 + (name[i] - '0');
    }
    if (i == 0 || i >= name.size() || name[i] != '-') continue;
    // With a keep of 7 days (604800 s), a file sent at 5000 is deleted once now reaches 609800.
    if (now - sent >= keep) deleteFileRetry(folder + "/" + name);
  }
}

// Each held slot's sender is compared with the recipients ignoring case; summaries that do not
// read back as 1 are skipped.
void MailSender::recordRequestSent(const std::string& boxDir,
                                   const std::vector<std::string>& recipients) {
  // The held messages whose senders were asked: their history gets the event.
  for (const int slot : slotNumbersIn(boxDir, SlotState::Held)) {
    const std::string path = slotFilePath(boxDir, slot, SlotState::Held);
    MessageSummary summary;
    if (readMessageSummary(path, false, summary) != 1) continue;
    if (std::any_of(recipients.begin(), recipients.end(), [&](const std::string& recipient) {
          return sameTextIgnoringCase(recipient, summary.senderAddress);
        })) {
      services_.history.record(path, kHistoryRequestSent);
    }
  }
}

// The sender lives on this thread's stack, so its pauses and prune times last only as long as run.
void runMailSender(EngineState& state, ProtocolWriter& protocol, HistoryWriter& history,
                   platform::RemoteAccess& remoteAccess, SenderTiming timing) {
  MailSender sender(state.flags, state.paths,
                    SenderServices{protocol, history, remoteAccess, state.outgoingMail}, timing);
  sender.run();
}

}  // namespace qg
