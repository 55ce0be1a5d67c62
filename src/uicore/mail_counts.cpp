/*
 * Counts a box's files by name ending, listing each folder again on every call and summing over
 * the boxes in table order. anyMailWaiting lists only IN and returns at the first box with a
 * match. countMail lists OUT, IN and TMP for every box, and reads TMP's one listing for two
 * endings. placeCountsPanel is separate arithmetic on the pointer and the screen width.
 */
#include "uicore/mail_counts.h"

#include "engine/mail_store.h"
#include "platform/file_listing.h"

namespace qg::uicore {

namespace {

// Gap between the pointer and the panel, used both above and below it.
constexpr int kPanelGap = 32;
constexpr int kPanelRightMargin = 5;

// The name must be strictly longer than the suffix, so a file named just ".msg" is not counted;
// the match is case-sensitive.
bool endsWith(const std::string& name, std::string_view suffix) {
  return name.size() > suffix.size() &&
         std::string_view(name).substr(name.size() - suffix.size()) == suffix;
}

std::int64_t countFiles(const std::vector<std::string>& names, std::string_view suffix) {
  std::int64_t count = 0;
  for (const std::string& name : names) count += endsWith(name, suffix) ? 1 : 0;
  return count;
}

// Nothing is cached, so each call reflects the folder as it is at that moment.
std::vector<std::string> folderFiles(const std::string& boxDir, std::string_view folder) {
  std::vector<std::string> names;
  platform::listFileNames(boxDir + "/" + std::string(folder), names);
  return names;
}

}  // namespace

bool anyMailWaiting(const std::string& storeDir, const std::vector<TrayBox>& boxes) {
  for (const TrayBox& box : boxes) {
    if (countFiles(folderFiles(boxDirectory(storeDir, box.number), kInFolder), ".msg") > 0) {
      return true;
    }
  }
  return false;
}

MailCounts countMail(const std::string& storeDir, const std::vector<TrayBox>& boxes) {
  MailCounts counts;
  for (const TrayBox& box : boxes) {
    const std::string boxDir = boxDirectory(storeDir, box.number);
    counts.outgoing += countFiles(folderFiles(boxDir, kOutFolder), ".msg");
    counts.waiting += countFiles(folderFiles(boxDir, kInFolder), ".msg");
    // TMP is listed once and that one listing is read for both endings, so held and done come from
    // the same snapshot.
    const std::vector<std::string> staged = folderFiles(boxDir, kTmpFolder);
    counts.held += countFiles(staged, ".hdp");
    counts.done += countFiles(staged, ".hd~");
  }
  return counts;
}

PanelPlace placeCountsPanel(int x, int y, int screenWidth) {
  // Example with pointer (100, 300): top = 300 - 95 - 32 = 173. With y = 50 the top would be -77,
  // so it becomes 50 + 32 = 82.
  PanelPlace place{x, y - kCountsPanelHeight - kPanelGap};
  if (place.top < 0) place.top = y + kPanelGap;
  // Example with screen width 1024 and x = 900: 900 + 235 + 5 = 1140 > 1024, so left = 1024 - 240
  // = 784. Only the right edge is checked; a negative x is kept.
  if (x + kCountsPanelWidth + kPanelRightMargin > screenWidth) {
    place.left = screenWidth - kCountsPanelWidth - kPanelRightMargin;
  }
  return place;
}

}  // namespace qg::uicore
