// Fault injection for the crash-safety tests: a step that must survive a
// crash names the moment between two of its actions with crashPoint(). When
// the environment variable QG_CRASH_POINT holds that name, the process kills
// itself there with SIGKILL, as a power cut or the OOM killer would. Without
// the variable (as always outside the tests) a crash point does nothing.
#pragma once

#include <string_view>

namespace qg {

// The names of the crash points.
namespace crash_point {
// Delivery: the message copy is complete in "TMP/%08d.dlv", the slot is still ".hdr".
inline constexpr std::string_view kDeliveryCopied = "delivery-copied";
// Delivery: the slot is ".hd~", the copy not yet in IN.
inline constexpr std::string_view kDeliveryFinished = "delivery-finished";
// Marks: the marked copy is the ".hdr", the unmarked ".hd" not yet removed.
inline constexpr std::string_view kMarkedCopyPlaced = "marked-copy-placed";
// Quarantine: the "zap.inf" record is written, the slot not yet ".hdz".
inline constexpr std::string_view kQuarantineRecorded = "quarantine-recorded";
// Staging: the header is in "TMP/tmphead.tmp" with its record line and its
// history event, not yet renamed to ".hd".
inline constexpr std::string_view kHeaderRecorded = "header-recorded";
// History: a new record is written behind the counted ones, the count not yet raised.
inline constexpr std::string_view kHistoryRecordWritten = "history-record-written";
}  // namespace crash_point

void crashPoint(std::string_view name);

}  // namespace qg
