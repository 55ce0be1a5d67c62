// The message list: every staged and stored message of a box as the message
// list window and `qgctl messages` show it (finished and held staging slots,
// mail waiting in IN for the mail client, outgoing mail in OUT), and the
// user's three commands on one of them: hold again, release and withhold.
// Rows are listed from the folders first and their details read later, a few
// per call, so a large store never blocks a window. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qg {

enum class MessageCategory : std::uint8_t {
  Finished = 0,  // "TMP/%08d.hd~"
  Held = 1,      // "TMP/%08d.hdp" or ".hdt"
  Waiting = 2,   // "IN/%08d.msg", for the mail client
  Outgoing = 3,  // "OUT/%08d.msg"
  // "TMP/%08d.hdz", waiting in the quarantine list: shown by qgctl only (the
  // quarantine window lists these itself); no command of this list applies.
  Quarantined = 4,
};

struct MessageRow {
  int box = 0;       // box number
  int boxIndex = 0;  // index in the caller's box table
  int number = 0;    // staging slot or message number
  MessageCategory category = MessageCategory::Finished;
  std::string path;           // the file
  bool filled = false;        // the fields below have been read
  std::uint32_t size = 0;     // the record line's size field (TMP) or the file's size
  std::int64_t date = 0;      // the Date header as a time stamp, 0 without one
  std::int64_t stamp = 0;     // TMP: the record line's stamp (kept or held until); else the date
  std::int64_t fileTime = 0;  // the file's last modification, local time stamp
  std::uint32_t flags = 0;    // TMP: the record line's flag word (the verdict)
  std::string from;           // header values, cut to kMessageRowTextLimit
  std::string to;
  std::string subject;
};

inline constexpr std::size_t kMessageRowTextLimit = 99;

// Appends one unfilled row per "TMP/*.hd~", "*.hdp", "*.hdt", "IN/*.msg" and
// "OUT/*.msg" of box in storeDir, in that order (slot or message number
// ascending within each), and with quarantined also "TMP/*.hdz".
void listBoxMessages(const std::string& storeDir, int box, int boxIndex,
                     std::vector<MessageRow>& rows, bool quarantined = false);

// Reads the details of row. False when the row is to be dropped: its file is
// gone, a staging file's record line does not read, or its stamp lies before
// now (the slot has expired; the stamp of a quarantined slot is its time of
// receipt and never expires it).
bool fillMessageRow(MessageRow& row, std::int64_t now);

// fillMessageRow with one non-blocking open, for a window's timer tick: Busy
// when another opener holds the file (try again at a later tick).
enum class RowFill { Filled, Dropped, Busy };
RowFill tryFillMessageRow(MessageRow& row, std::int64_t now);

enum class MessageAction { HoldAgain, Release, Withhold };

// Hold again: finished rows. Release: finished and held rows. Withhold: all.
bool actionAllowed(MessageCategory category, MessageAction action);

enum class ActionResult {
  Done,
  NotAllowed,  // the action does not apply to the row's category
  Gone,        // the file no longer exists, or its record line does not read
  Failed,      // the file could not be rewritten, renamed or deleted
};

// Carries out action on the row's file:
// - hold again: flag word "Is not determined" with the request bit (516), the
//   stamp now, renamed ".hdt" for the analysis worker;
// - release: flag word "Not spam" (2), renamed ".hdr" for the mail fetcher;
// - withhold: IN and OUT files are deleted; staging files get "Spam" (8), the
//   stamp now, and are renamed ".hd~".
// Every new flag word keeps the record line's whole-message bit (bit 31): the
// fetcher delivers a file that holds the whole message without fetching it
// again.
ActionResult applyMessageAction(const MessageRow& row, MessageAction action, std::int64_t now);

}  // namespace qg
