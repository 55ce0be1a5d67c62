// What the tray shows about the store: whether mail waits for the mail client
// (the first box with an IN "*.msg" file), and the four counts of the counts
// panel and the tool tip, summed over the boxes of the tray's box table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uicore/tray_menu.h"

namespace qg::uicore {

struct MailCounts {
  std::int64_t outgoing = 0;  // OUT "*.msg"
  std::int64_t waiting = 0;   // IN "*.msg"
  std::int64_t held = 0;      // TMP "*.hdp"
  std::int64_t done = 0;      // TMP "*.hd~"
};

// True when a box of boxes, in table order, has a "*.msg" file in IN; stops
// at the first.
bool anyMailWaiting(const std::string& storeDir, const std::vector<TrayBox>& boxes);

MailCounts countMail(const std::string& storeDir, const std::vector<TrayBox>& boxes);

// The counts panel: 235 x 95 pixels, opened at the pointer (x, y): its top
// 127 pixels above the pointer, or 32 below when that would be off the top;
// its left at the pointer, or 5 pixels short of the right edge when it would
// pass it.
inline constexpr int kCountsPanelWidth = 235;
inline constexpr int kCountsPanelHeight = 95;
struct PanelPlace {
  int left = 0;
  int top = 0;
};
PanelPlace placeCountsPanel(int x, int y, int screenWidth);

}  // namespace qg::uicore
