// Carrying out the analysis worker's decision on one classified staging file
// (".hdr"): fetch the whole message and hand it back for analysis, deliver it
// into the box's IN folder, or withhold it. Runs on the mail fetcher's thread
// inside a box fetch, with the box's server connection logged in; the fetcher
// owns ".hdr" files, so no other thread changes the file meanwhile.
#pragma once

#include <functional>
#include <string>

#include "engine/record_file.h"
#include "retrieval/fetch_context.h"
#include "retrieval/pop3_client.h"

namespace qg {

struct DecisionContext {
  PopClient& client;
  const std::string& programDir;
  const std::string& boxDir;
  const RecordFile& profile;  // fields 461 and 462: days a finished slot is kept
  ProtocolWriter& protocol;
  HistoryWriter& history;
  std::function<void()> transferred;  // after every RETR: restarts the keep-alive clock
  std::string failure = {};           // why the last Failed result failed, when known
};

enum class DecisionResult {
  Done,    // the decision was carried out
  Left,    // nothing to do now: no decision bit, a damaged record line, IN full, a
           // file that could not be written; the file waits for a later turn
  Failed,  // the server transfer failed: the box fetch ends with its error ending
};

// Acts on the ".hdr" file of staging slot slot according to its flag word
// (bits of the staging namespace):
// - kFetchWhole (bit 28): RETR into "tmpmail.tmp", record line with
//   kWholeMessage (bit 31) set in front, fetch_event::kWholeFetched, and the
//   slot goes back to state ".hd";
// - else kNotSpam (bit 1): RETR first unless kWholeMessage says the whole
//   message is there; the message goes into "IN/%08d.msg" with the lowest free
//   number and the slot becomes ".hd~" stamped now + field 462 days; history
//   kHistoryFetcherEvent and kHistoryMessageTaken, fetch_event::kFinished and
//   kDelivered, "soun.inf" / "wizi.inf" records for kAnnounceSound /
//   kAnnounceWizi;
// - else kSpam (bit 3): the slot becomes ".hd~" stamped now + field 461 days;
//   fetch_event::kFinished, history kHistoryMessageTaken, "soun.inf" /
//   "wizi.inf" records for kAnnounceSound / kAnnounceWizi.
// Every step leaves the slot in exactly one state. A delivery goes through a
// complete copy "TMP/%08d.dlv": once it exists the delivery is only ever
// finished (slot ".hd~", then the copy into IN), so a crash at any point
// neither loses the message nor delivers it twice.
DecisionResult actOnClassified(DecisionContext& context, int slot);
// Finishes the deliveries a crash cut short: every "TMP/%08d.dlv" of the box.
void finishDeliveries(DecisionContext& context);

}  // namespace qg
