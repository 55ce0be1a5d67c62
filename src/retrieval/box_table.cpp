/*
 * Keeps the fetcher's box table in step with the store and the clock: build fills it from the
 * scanned boxes, markRequested and the two interval tests set the due bit, firstIntervalEnd gives
 * the idle wait its deadline, and finish clears the due bit after a fetch.
 */
#include "retrieval/box_table.h"

#include <algorithm>

namespace qg {

std::size_t BoxTable::build(const std::string& storeDir, std::int64_t now) {
  entries_.fill(BoxEntry{});
  std::size_t count = 0;
  scanBoxes(storeDir, [&](int number, RecordFile& record) {
    BoxEntry& entry = entries_[count++];
    entry.boxNumber = static_cast<std::uint16_t>(number);
    entry.pollMinutes = static_cast<std::uint16_t>(record.getShort(box_field::kInterval));
    entry.state = record.getByte(box_field::kOption);
    if (record.getFlag(box_field::kCheckAtStart)) entry.state |= box_state::kDue;
    entry.lastCheck = now;
    // The callback gives false once every entry is filled.
    return count < entries_.size();
  });
  return count;
}

void BoxTable::markRequested(std::int32_t request) {
  if (request == 1) {
    for (BoxEntry& entry : entries_) {
      if (entry.exists()) entry.state |= box_state::kDue;
    }
  } else if (request >= 2 && static_cast<std::size_t>(request - 2) < entries_.size()) {
    BoxEntry& entry = entries_[static_cast<std::size_t>(request - 2)];
    if (entry.exists()) entry.state |= box_state::kDue;
  }
}

void BoxTable::markDueByInterval(std::int64_t now, std::int64_t slackMicros) {
  for (BoxEntry& entry : entries_) {
    if (!entry.exists() || entry.pollMinutes == 0) continue;
    // With 5 minutes and 30 s slack, a box is due once its last fetch is more than 270 s old.
    if (entry.lastCheck < now - (entry.pollMinutes * kMicrosPerMinute - slackMicros)) {
      entry.state |= box_state::kDue;
    }
  }
}

bool BoxTable::markIfIntervalPassed(std::size_t i, std::int64_t now) {
  BoxEntry& entry = entries_[i];
  if (!entry.exists() || entry.pollMinutes == 0) return false;
  // No slack here: with 5 minutes, more than 300 s must have passed.
  if (entry.lastCheck >= now - entry.pollMinutes * kMicrosPerMinute) return false;
  entry.state |= box_state::kDue;
  return true;
}

std::optional<std::int64_t> BoxTable::firstIntervalEnd() const {
  std::optional<std::int64_t> first;
  for (const BoxEntry& entry : entries_) {
    if (!entry.exists() || entry.pollMinutes == 0) continue;
    const std::int64_t end = entry.lastCheck + entry.pollMinutes * kMicrosPerMinute;
    if (!first || end < *first) first = end;
  }
  return first;
}

bool BoxTable::someDue() const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [](const BoxEntry& entry) { return entry.exists() && entry.due(); });
}

void BoxTable::finish(std::size_t i, std::int64_t now) {
  entries_[i].lastCheck = now;
  // AND 11 drops the due bit and everything above 8; a state of 7 (option 3, due) becomes 3.
  entries_[i].state &= box_state::kKeepMask;
}

}  // namespace qg
