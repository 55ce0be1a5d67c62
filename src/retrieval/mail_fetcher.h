// The mail fetcher: the worker of thread slot 4 (flag::kFetcherRunning and
// kFetcherStop) that polls the POP3 server of every valid box when it is due,
// stages new headers for the analysis worker and carries out its decisions (see
// BoxFetch). It keeps the table of boxes, waits while none is due, goes online
// through the remote-access layer (dialling when the box's profile allows it)
// and hangs up again. Owns its thread; writes flag::kFetcherBox, kPauseRequest,
// kHeadersStaged, kAnalysisStop and kEndOfBox and clears kCheckNow; reads
// kFetcherStop, kCheckNow, kAnalysisPaused, kAnalysisBusy and kDnsblBusy. It
// never deletes mail on a server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/engine_state.h"
#include "engine/record_file.h"
#include "retrieval/box_table.h"
#include "retrieval/fetch_context.h"

namespace qg {

class MailFetcher {
 public:
  // paths is read at construction (programDir, storeDir, listDir) and its
  // status byte 256 counts the box fetches. Everything must outlive run().
  MailFetcher(EngineFlags& flags, PathBlock& paths, FetcherServices services,
              FetcherTiming timing = {});

  // The worker: clears flag::kCheckNow, builds the box table
  // (flag::kAnalysisStop = 1 when there is no valid box), then runs passes over
  // the due boxes and idle waits until flag::kFetcherStop is set. Returns then;
  // the supervisor clears flag::kFetcherRunning.
  void run();

  // Fills the box table from the store (at the start of run). Returns the
  // number of boxes; flag::kAnalysisStop is set to 1 when there is none.
  std::size_t buildTable();
  // Results of the due test and the idle wait.
  enum class Due {
    None,  // no box is due
    Some,  // some box is due (BoxTable::someDue)
    Stop,  // flag::kFetcherStop is set
  };

  // The due test: Due::Stop when flag::kFetcherStop is set; otherwise applies a
  // check-now request (flag::kCheckNow, then cleared) and the intervals, and
  // tells whether some box is due. A box's option bits (box_field::kOption)
  // never make it due.
  Due recomputeDue();
  // Sleeps until a box is due: Due::Stop on flag::kFetcherStop, Due::Some when
  // flag::kCheckNow or an interval made a box due. It sleeps on the flags'
  // change signal until the first interval ends (or FetcherTiming::idleLongestMs):
  // a check-now request or a stop wakes it at once.
  Due waitForDue();
  // Loads the box of table entry i and its filter profile. False when it cannot
  // be loaded, box_field::kProfile is blank, kAddress is not a valid address or
  // no profile in listDir has that name.
  bool prepareBox(std::size_t i);
  // The dial-up rule with the prepared profile's profile_field::kDialFirst ..
  // kDialByte (411 to 416): true when a connection is active (dialled if needed
  // and allowed).
  bool ensureConnection();
  // One fetch of table entry i (a prepared box): kFetchDone, kFetchFailed,
  // kFetchTimedOut or kFetchStopped. After a failure, lastFailure() says why in words.
  int fetchBox(std::size_t i);
  const std::string& lastFailure() const { return lastFailure_; }

  const BoxTable& table() const { return table_; }

 private:
  enum class PassEnd { Done, Stop };

  PassEnd runPass();
  // Tries a prepared box up to three times, once only when its server went
  // silent; each failure is recorded with why it failed. False when the pass must end
  // (stopped, or no connection for another try); stop tells which.
  bool fetchWithRetries(std::size_t i, bool& stop);
  // The end of a check of the prepared box: "check.log" in the box folder, and
  // a line on stderr when it failed.
  void recordCheck(std::size_t i, bool ok);
  // The wait after a failed connection: false when flag::kFetcherStop ended it.
  bool waitOffline();
  void hangUpIfArranged();
  bool stopped() const;
  // Sleeps milliseconds on the flags' change signal, ending early on
  // flag::kFetcherStop. False when stopped.
  bool sleepWatching(unsigned milliseconds);

  EngineFlags& flags_;
  PathBlock& paths_;
  const std::string programDir_;
  const std::string storeDir_;
  const std::string listDir_;
  FetcherServices services_;
  FetcherTiming timing_;
  BoxTable table_;
  RecordFile box_;
  RecordFile profile_;
  int loadedBox_ = -1;  // the box whose "box.log" box_ holds
  bool profileLoaded_ = false;
  bool hangUpAfterPass_ = false;
  std::string lastFailure_;
  int lastStaged_ = 0;
};

// The thread entry the supervisor starts in thread slot 4.
void runMailFetcher(EngineState& state, const FetcherServices& services);

}  // namespace qg
