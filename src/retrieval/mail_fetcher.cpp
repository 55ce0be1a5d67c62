#include "retrieval/mail_fetcher.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include "engine/box_server.h"
#include "engine/filter_profile.h"
#include "engine/log_table.h"
#include "engine/mail_address.h"
#include "engine/mail_store.h"
#include "platform/file.h"
#include "retrieval/box_fetch.h"

namespace qg {

namespace {

// A box fetch is tried this often in one pass.
constexpr int kFetchAttempts = 3;

// Field 8 without leading blanks: the name of the box's filter profile.
std::string profileName(const RecordFile& box) {
  std::string name = box.getText(box_field::kProfile);
  name.erase(0, name.find_first_not_of(' '));
  return name;
}

}  // namespace

MailFetcher::MailFetcher(EngineFlags& flags, PathBlock& paths, FetcherServices services,
                         FetcherTiming timing)
    : flags_(flags),
      paths_(paths),
      programDir_(paths.programDir),
      storeDir_(paths.storeDir),
      listDir_(paths.listDir),
      services_(services),
      timing_(std::move(timing)) {
  box_.setName(kBoxRecordName);
}

bool MailFetcher::stopped() const {
  return flags_.get(flag::kFetcherStop) != 0;
}

bool MailFetcher::sleepWatching(unsigned milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    // Taken before the look: a stop set after it ends the sleep.
    const WakeSignal::Ticket ticket = flags_.changeTicket();
    if (stopped()) return false;
    if (!flags_.waitForChange(ticket, deadline)) return !stopped();
  }
}

void MailFetcher::run() {
  flags_.set(flag::kCheckNow, 0);
  buildTable();
  for (;;) {
    Due due = recomputeDue();
    if (due == Due::Stop) return;
    if (due == Due::None) {
      if (waitForDue() == Due::Stop) return;
      if (recomputeDue() == Due::Stop) return;
    }
    // Passes follow one another while a box is due; the connection is kept
    // between them.
    do {
      if (runPass() == PassEnd::Stop) {
        hangUpIfArranged();
        return;
      }
      due = recomputeDue();
    } while (due == Due::Some);
    hangUpIfArranged();
    if (due == Due::Stop) return;
  }
}

std::size_t MailFetcher::buildTable() {
  const std::size_t count = table_.build(storeDir_, timing_.clock());
  // Only ever raised here: the supervisor may already have asked the analysis
  // worker to stop, and clearing the word would undo that.
  if (count == 0) flags_.set(flag::kAnalysisStop, 1);
  return count;
}

MailFetcher::Due MailFetcher::recomputeDue() {
  if (stopped()) return Due::Stop;
  if (const std::int32_t request = flags_.get(flag::kCheckNow); request != 0) {
    table_.markRequested(request);
    flags_.set(flag::kCheckNow, 0);
  }
  table_.markDueByInterval(timing_.clock(), kDueSlackMicros);
  return table_.someDue() ? Due::Some : Due::None;
}

MailFetcher::Due MailFetcher::waitForDue() {
  for (;;) {
    // Taken before the looks: a request or a stop after them ends the sleep.
    const WakeSignal::Ticket ticket = flags_.changeTicket();
    if (stopped()) return Due::Stop;
    if (const std::int32_t request = flags_.get(flag::kCheckNow); request != 0) {
      table_.markRequested(request);
      flags_.set(flag::kCheckNow, 0);
      return Due::Some;
    }
    const std::int64_t now = timing_.clock();
    // The first box in table order whose interval has fully passed.
    for (std::size_t i = 0; i < table_.size(); ++i) {
      if (table_.markIfIntervalPassed(i, now)) return Due::Some;
    }
    std::chrono::milliseconds sleep(timing_.idleLongestMs);
    if (const std::optional<std::int64_t> end = table_.firstIntervalEnd()) {
      // The interval has passed once the clock is beyond its end: one
      // millisecond more, rounded up.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(std::chrono::microseconds(*end - now)) +
          std::chrono::milliseconds(1);
      sleep = std::clamp(left, std::chrono::milliseconds(1), sleep);
    }
    flags_.waitForChange(ticket, sleep);
  }
}

MailFetcher::PassEnd MailFetcher::runPass() {
  bool announced = false;
  bool fetchedAny = false;
  // A walk over the due boxes in table order; after a wait for a connection
  // the walk starts over from the first entry.
  for (bool walkAgain = true; walkAgain;) {
    walkAgain = false;
    for (std::size_t i = 0; i < table_.size(); ++i) {
      if (!table_[i].exists() || !table_[i].due()) continue;
      if (stopped()) return PassEnd::Stop;
      if (!prepareBox(i)) {
        platform::sleepMilliseconds(timing_.skipBoxMs);
        continue;
      }
      if (!ensureConnection()) {
        walkAgain = waitOffline();
        break;
      }
      if (!announced) {
        services_.protocol.append(programDir_, fetch_event::kPassStart, "", "");
        announced = true;
      }
      bool stop = false;
      const bool goOn = fetchWithRetries(i, stop);
      if (stop) return PassEnd::Stop;
      if (!goOn) break;
      fetchedAny = true;
      // Even after three failures: the box waits a full interval.
      recomputeDue();
      table_.finish(i, timing_.clock());
      flags_.set(flag::kFetcherBox, 0);
    }
  }
  if (fetchedAny) services_.protocol.append(programDir_, fetch_event::kPassEnd, "", "");
  flags_.set(flag::kCheckNow, 0);
  flags_.set(flag::kFetcherBox, 0);
  return PassEnd::Done;
}

bool MailFetcher::fetchWithRetries(std::size_t i, bool& stop) {
  int result = fetchBox(i);
  for (int attempt = 1; result != kFetchDone; ++attempt) {
    if (stopped()) {
      stop = true;
      return false;
    }
    // The reason fills the event's text fields, the first and then the second.
    const std::string_view reason = lastFailure_;
    // A text field holds its bytes and a terminating zero.
    const std::string_view first = reason.substr(0, kLogTextField - 1);
    const std::string_view second =
        reason.size() > first.size() ? reason.substr(first.size()) : std::string_view();
    services_.protocol.append(programDir_, fetch_event::kRetry, first, second);
    // A server that has gone silent has had its time: the other boxes come first.
    if (attempt == kFetchAttempts || result == kFetchTimedOut) break;
    if (!ensureConnection()) {
      recordCheck(i, false);
      return false;
    }
    result = fetchBox(i);
  }
  recordCheck(i, result == kFetchDone);
  return true;
}

void MailFetcher::recordCheck(std::size_t i, bool ok) {
  const int number = table_[i].boxNumber;
  CheckRecord check;
  check.time = static_cast<std::int64_t>(std::time(nullptr));
  check.ok = ok;
  check.reason = ok ? std::to_string(lastStaged_) + " new staged" : lastFailure_;
  writeCheckRecord(boxDirectory(storeDir_, number), check);
  if (ok) return;
  // One line, written at once, so that lines of other threads do not split it.
  const std::string line = "box " + std::to_string(number) + " " +
                           box_.getText(box_field::kAddress) + ": " + lastFailure_ + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

bool MailFetcher::waitOffline() {
  return sleepWatching(timing_.offlineSteps * timing_.stepMs);
}

bool MailFetcher::prepareBox(std::size_t i) {
  const int number = table_[i].boxNumber;
  if (loadedBox_ != number) {
    loadedBox_ = -1;
    if (!loadBox(storeDir_, number, box_)) return false;
    loadedBox_ = number;
  }
  const std::string name = profileName(box_);
  if (name.empty()) return false;
  std::string address = box_.getText(box_field::kAddress);
  if (!isValidMailbox(address)) return false;
  if (profileLoaded_ && profile_.getText(profile_field::kName) == name) return true;
  profileLoaded_ = false;
  profile_.clear();
  const std::optional<std::string> file = findProfile(listDir_, name);
  if (!file) return false;
  profile_.setDirectory(listDir_);
  profile_.setName(*file);
  profileLoaded_ = profile_.load();
  return profileLoaded_;
}

bool MailFetcher::ensureConnection() {
  platform::RemoteAccess& remote = services_.remoteAccess;
  if (remote.connected()) {
    if (profile_.getByte(profile_field::kDialByte) == 0) hangUpAfterPass_ = true;
    return true;
  }
  if (!profile_.getFlag(profile_field::kDialFlag)) return false;
  platform::DialRequest request;
  request.entry = profile_.getText(profile_field::kDialFirst);
  request.number = profile_.getText(profile_field::kDialFirst + 1);
  request.user = profile_.getText(profile_field::kDialFirst + 2);
  request.password = profile_.getText(profile_field::kDialFirst + 3);
  if (!remote.dial(request, [this] { return stopped(); }) || !remote.connected()) return false;
  if (profile_.getByte(profile_field::kDialByte) == 1) hangUpAfterPass_ = true;
  return true;
}

void MailFetcher::hangUpIfArranged() {
  if (!hangUpAfterPass_) return;
  services_.remoteAccess.hangUp();
  hangUpAfterPass_ = false;
}

int MailFetcher::fetchBox(std::size_t i) {
  BoxFetch fetch(flags_, paths_, services_, timing_, box_, profile_, table_[i].boxNumber);
  const int result = fetch.run();
  lastFailure_ = fetch.failureText();
  lastStaged_ = fetch.stagedCount();
  return result;
}

void runMailFetcher(EngineState& state, const FetcherServices& services) {
  MailFetcher fetcher(state.flags, state.paths, services);
  fetcher.run();
}

}  // namespace qg
