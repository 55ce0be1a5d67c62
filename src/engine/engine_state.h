// The state every thread of the agent shares: the 100 flag words through which
// supervisor, windows and workers talk, the table of worker threads, the path
// block and the settings. The supervisor owns the one instance and hands
// references to the workers. Each flag word has one writer (see the constants
// below); path texts are written by the main thread before workers start.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/file_change_check.h"
#include "engine/record_file.h"
#include "engine/wake_signal.h"

namespace qg {

// Flag numbers: indices into EngineFlags. Each worker owns the ten words that
// begin with its running flag (running, stop request, eight status words).
namespace flag {
// The outgoing-mail sender (thread slot 8) owns the group from 0.
inline constexpr int kSenderRunning = 0;
inline constexpr int kSenderStop = 1;
inline constexpr int kDnsblRunning = 10;
inline constexpr int kDnsblStop = 11;
inline constexpr int kSoundRunning = 20;
inline constexpr int kSoundStop = 21;
inline constexpr int kValidationRunning = 30;
inline constexpr int kValidationStop = 31;
inline constexpr int kFetcherRunning = 40;
inline constexpr int kFetcherStop = 41;
// Box being fetched: 0 = none, otherwise the box number + 1 (the analysis
// worker finds the box's folder by it; kCheckNow counts box-table entries).
inline constexpr int kFetcherBox = 42;
// Check-now request: 0 none, 1 all boxes, k >= 2 box-table entry k - 2. The
// fetcher clears it.
inline constexpr int kCheckNow = 44;
// Fetcher asks the analysis worker to pause while it matches the server's list.
inline constexpr int kPauseRequest = 45;
// Analysis worker has paused; cleared when kPauseRequest returns to 0.
inline constexpr int kAnalysisPaused = 46;
// Analysis worker still works on the staged files of the current box.
inline constexpr int kAnalysisBusy = 47;
// DNSBL worker works on blocklist requests.
inline constexpr int kDnsblBusy = 48;
// Headers of the current box are staged (0 while they are being staged).
inline constexpr int kHeadersStaged = 49;
inline constexpr int kAnalysisRunning = 50;
// Stop request; the fetcher also sets it when it finds no valid box at its start.
inline constexpr int kAnalysisStop = 51;
// A filter file could not be loaded: the supervisor stops all workers and runs the wizard.
inline constexpr int kFilterLoadFailed = 52;
// End-of-box handshake: fetcher sets 1, the idle analysis worker clears it.
inline constexpr int kEndOfBox = 55;
inline constexpr int kSmtpRunning = 60;
inline constexpr int kSmtpStop = 61;
inline constexpr int kPop3Running = 70;
inline constexpr int kPop3Stop = 71;
// 1 while the engine runs; the main window sets 0 to leave the program.
inline constexpr int kEngineRunning = 80;
// Main window asks to stop the workers and open the setup wizard.
inline constexpr int kOpenWizard = 82;
// The language changed: rebuild the windows, workers keep running.
inline constexpr int kLanguageChanged = 88;
// 1 while the setup wizard runs; the wizard sets 0 when done.
inline constexpr int kWizardRunning = 90;
}  // namespace flag

// The flag words. Every word has exactly one writer; readers look at them
// and sleep on the words' change signal between looks. Stores release and
// loads acquire, so data a thread wrote before raising or clearing a flag (a
// running flag going to 0, a hand-over flag) is visible to the thread that
// sees the new value. A store exchanges only to learn whether the value
// changed; no word's new value ever depends on its old one.
class EngineFlags {
 public:
  static constexpr int kCount = 100;

  // Value of flag k; 0 for a number outside 0..99.
  std::int32_t get(int k) const {
    return valid(k) ? words_[static_cast<std::size_t>(k)].load(std::memory_order_acquire) : 0;
  }
  // Sets flag k; a number outside 0..99 is ignored. A new value wakes every
  // thread waiting for a change (waitForChange), so a stop request or a
  // hand-over flag is seen at once rather than at the waiter's next look.
  void set(int k, std::int32_t value) {
    if (!valid(k)) return;
    if (words_[static_cast<std::size_t>(k)].exchange(value, std::memory_order_acq_rel) != value) {
      changes_.notify();
    }
  }
  // Clears all words. Only the supervisor calls it, and only while no worker runs.
  void clearAll() {
    for (auto& word : words_) word.store(0, std::memory_order_release);
    changes_.notify();
  }

  // Hand-overs. A producer calls wake() after the step that hands work to
  // another thread (the rename of a staging file, an append to a work file);
  // a consumer takes changeTicket() before it looks for work and, finding
  // none, calls waitForChange with it. The wait ends at the next flag change
  // or wake() after the ticket, or at deadline (false).
  void wake() const { changes_.notify(); }
  WakeSignal::Ticket changeTicket() const { return changes_.ticket(); }
  bool waitForChange(WakeSignal::Ticket ticket, WakeSignal::Deadline deadline) const {
    return changes_.waitPast(ticket, deadline);
  }
  // The same with the longest sleep given as a duration.
  bool waitForChange(WakeSignal::Ticket ticket, std::chrono::milliseconds longest) const {
    return changes_.waitPast(ticket, std::chrono::steady_clock::now() + longest);
  }

  // A thread that sleeps in poll() (a listener, the agent's main loop) hangs
  // its bell here: every change and wake() rings it.
  WakeSignal::BellHook ringOnChange(const platform::EventBell& bell) const {
    return WakeSignal::BellHook(changes_, bell);
  }
  // Makes every notify of signal also a wake(): a waiter for a change then
  // wakes for that signal as well as for its stop flag (StopWait::untilWoken).
  void passOnWakes(WakeSignal& signal) const { signal.passOnTo(changes_); }
  bool wokenBy(const WakeSignal& signal) const { return signal.passesOnTo(changes_); }

 private:
  static constexpr bool valid(int k) { return k >= 0 && k < kCount; }
  std::array<std::atomic<std::int32_t>, kCount> words_{};
  // Woken by every change of a word and by wake(); waiting on it never
  // changes a word, hence mutable.
  mutable WakeSignal changes_;
};

// Thread slots: a worker's place in the thread table (ThreadTable). Other
// kinds of slot are named by what they hold: staging slots (TMP files of a
// box), rule slots (rows of a filter profile), box-table entries (the
// fetcher's list of boxes), zone slots (the blocklist zone table).
namespace thread_slot {
inline constexpr int kWizard = 0;
inline constexpr int kPop3Server = 1;
inline constexpr int kSmtpServer = 2;
inline constexpr int kAnalysis = 3;
inline constexpr int kFetcher = 4;
inline constexpr int kValidation = 5;
inline constexpr int kSound = 6;
inline constexpr int kDnsbl = 7;
inline constexpr int kSender = 8;
}  // namespace thread_slot

// A worker's thread slot with its running and stop flags.
struct WorkerFlags {
  int slot;  // a thread_slot
  int runningFlag;
  int stopFlag;
};

// The eight workers in start order; stops are requested in the same order.
// The sender stops before the local SMTP server, so that no message is
// queued by a client while the sender is already gone and none is cut off
// in the middle of a send by a stop meant for the server.
inline constexpr std::array<WorkerFlags, 8> kWorkers{{
    {thread_slot::kPop3Server, flag::kPop3Running, flag::kPop3Stop},
    {thread_slot::kSender, flag::kSenderRunning, flag::kSenderStop},
    {thread_slot::kSmtpServer, flag::kSmtpRunning, flag::kSmtpStop},
    {thread_slot::kAnalysis, flag::kAnalysisRunning, flag::kAnalysisStop},
    {thread_slot::kFetcher, flag::kFetcherRunning, flag::kFetcherStop},
    {thread_slot::kValidation, flag::kValidationRunning, flag::kValidationStop},
    {thread_slot::kSound, flag::kSoundRunning, flag::kSoundStop},
    {thread_slot::kDnsbl, flag::kDnsblRunning, flag::kDnsblStop},
}};

// Sets every worker's stop flag, in the order of kWorkers.
void requestWorkerStops(EngineFlags& flags);
// True when no worker's running flag is set.
bool allWorkersStopped(const EngineFlags& flags);

// The thread table: ten thread slots, empty or holding a started thread. Used by the
// supervisor's thread only.
class ThreadTable {
 public:
  static constexpr int kSlots = 10;

  // Puts a started thread into slot (0..9). False, and the thread is left with
  // the caller, when the slot is taken or out of range.
  bool place(int slot, std::thread& thread);
  bool occupied(int slot) const;
  // Empties every slot. The threads have ended or are about to (their running
  // flags are 0): each is joined, so it has finished before the state it
  // used can change. A thread that never ends holds this call, as it would
  // hold the wait on its running flag.
  void closeAll();
  ~ThreadTable() { closeAll(); }

 private:
  std::array<std::thread, kSlots> threads_{};
};

// Texts of the path block live in buffers of this many bytes: at most 511
// bytes of text and a terminating zero.
inline constexpr std::size_t kPathBytes = 512;
inline constexpr std::size_t kPathTextLimit = kPathBytes - 1;
inline constexpr std::size_t kStatusByteCount = 257;
// statusBytes[256] counts box fetches modulo 256.
inline constexpr std::size_t kFetchCounterIndex = 256;
// Status byte i persists in settings byte field kStatusFieldBase + i.
inline constexpr std::uint32_t kStatusFieldBase = 10000;
// The settings record file in the program directory.
inline constexpr std::string_view kSettingsFile = "set.log";

// The 257 status bytes that persist across runs (settings fields 10000 to
// 10256). Each byte has one writer (the fetcher counts its box fetches in
// byte kFetchCounterIndex) and is read by the main thread when it saves the
// settings, so every byte is an atomic of its own: a save never reads a byte
// half way through a write.
class StatusBytes {
 public:
  // Byte i; 0 for an index past the end.
  std::uint8_t get(std::size_t i) const {
    return i < kStatusByteCount ? bytes_[i].load(std::memory_order_relaxed) : 0;
  }
  // Sets byte i; an index past the end is ignored.
  void set(std::size_t i, std::uint8_t value) {
    if (i < kStatusByteCount) bytes_[i].store(value, std::memory_order_relaxed);
  }

 private:
  std::array<std::atomic<std::uint8_t>, kStatusByteCount> bytes_{};
};

// text cut at its first zero byte and to kPathTextLimit bytes, as a path buffer holds it.
std::string boundedPathText(std::string_view text);

// The texts and buffers every worker receives.
struct PathBlock {
  std::string programDir;  // program (home) directory, no trailing "/"
  std::string storeDir;    // root of the mail store (settings field 2)
  std::string listDir;     // directory of the list files (settings field 3)
  // One-slot mailbox between the main thread and the message viewer, holding
  // the bytes of its buffer (see the viewer helpers below). Main thread only.
  std::string viewerCommand;
  // The payload of "femail.dat", loaded while no worker runs. The analysis
  // worker, its one user, takes it over when it loads its filters, so a long
  // list is held once; empty from then until the next load.
  std::vector<std::uint8_t> knownSenders;
  FileLook knownSendersLook;  // "femail.dat" just before knownSenders was read
  StatusBytes statusBytes;

  void setProgramDir(std::string_view text) { programDir = boundedPathText(text); }
  void setStoreDir(std::string_view text) { storeDir = boundedPathText(text); }
  void setListDir(std::string_view text) { listDir = boundedPathText(text); }
};

// Viewer commands.
inline constexpr std::string_view kViewerIdle = "NO WIEV";
inline constexpr std::string_view kViewerSwap = "SWAP";
inline constexpr std::string_view kViewerQuit = "QUIT";
// The viewer's answer to "QUIT", written at kViewerEndPosition.
inline constexpr std::string_view kViewerEndMark = "_END_";
inline constexpr std::size_t kViewerEndPosition = 5;

// Writes word (cut to kPathTextLimit) and a terminating zero at the start of
// the buffer, leaving the bytes behind in place, as a copy into the fixed
// buffer does: a "QUIT" written again keeps the viewer's "_END_" answer.
void writeViewerCommand(std::string& buffer, std::string_view word);
// The command: the buffer up to its first zero byte.
std::string_view viewerCommandWord(const std::string& buffer);
// The viewer's acknowledgement of "QUIT": the buffer reads "QUIT", a zero, "_END_".
void acknowledgeViewerQuit(std::string& buffer);
// True when the five bytes from kViewerEndPosition read "_END_".
bool viewerHasQuit(const std::string& buffer);

// The one shared state. Created before any thread starts, never moved.
struct EngineState {
  ThreadTable threadHandles;
  EngineFlags flags;
  PathBlock paths;
  // "set.log". Each thread that loads or saves it uses its own RecordFile
  // object or this one from the supervisor's thread only; the file engine
  // serialises the loads and saves.
  RecordFile settings;
  // Whether a box has mail in IN for the mail client, as the tray's last
  // scan found it. Written by the main thread only.
  std::atomic<bool> mailWaiting{false};
  // Raised by every writer of an OUT message (the local SMTP server, the
  // request mails) once the message has its final name; the sender wakes.
  // Its notifies are passed on to the flags' change signal, so the sender
  // sleeps on one signal that its stop request wakes too.
  WakeSignal outgoingMail;

  // Points settings at kSettingsFile in paths.programDir (does not load).
  void attachSettings();
  // statusBytes from the in-memory settings: byte i from byte field 10000 + i
  // (a missing field gives 0).
  void statusBytesFromSettings();
  // statusBytes into the in-memory settings, byte fields 10000 to 10256. True
  // when every field was stored (false if one exists with another type).
  bool statusBytesToSettings();

  EngineState() { flags.passOnWakes(outgoingMail); }
  // Joins any thread still in the table before the members it uses go.
  ~EngineState() { threadHandles.closeAll(); }
  EngineState(const EngineState&) = delete;
  EngineState& operator=(const EngineState&) = delete;
};

}  // namespace qg
