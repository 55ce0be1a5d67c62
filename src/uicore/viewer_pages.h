// The viewer's pages of one message, built in memory: the source page, the
// text and HTML pages when the message has such parts, the attachment list,
// and the attachment files, with the four header values for the window's
// labels. Writing them to the viewer's folder is viewer_folder.h's job.
// Pure functions; any thread (the window builds pages off its own thread).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// A message longer than this gets only a source page of its first bytes.
inline constexpr std::size_t kViewerMessageLimit = std::size_t{64} << 20;
// A header value keeps at most this many bytes.
inline constexpr std::size_t kViewerHeaderValueLimit = 999;

// The four views, in the order of the window's buttons.
enum class ViewerView { kSource = 0, kText = 1, kHtml = 2, kAttachments = 3 };
inline constexpr int kViewerViewCount = 4;

// The page file of a view ("tl.htm", "txt.htm", "htm.htm", "vkl.htm").
std::string_view viewerPageName(ViewerView view);

// The header values, in the order of the window's labels.
enum class ViewerField { kFrom = 0, kTo = 1, kSubject = 2, kDate = 3 };
inline constexpr int kViewerFieldCount = 4;

// How many characters of each header value the window's labels show, in
// field order (the room of the label's first text, "From:" and 120 digits).
inline constexpr std::array<std::size_t, kViewerFieldCount> kViewerLabelRoom{125, 123, 128, 125};

struct ViewerFile {
  std::string name;
  std::string bytes;
};

struct ViewerPages {
  // Pages first (source, text, HTML, attachment list, those present), then
  // the attachments in the list's order (extension, then name, bytewise).
  std::vector<ViewerFile> files;
  std::array<bool, kViewerViewCount> available{};     // the source view always
  std::array<std::string, kViewerFieldCount> fields;  // Windows-1251 text
  bool sourceOnly = false;                            // the message was beyond kViewerMessageLimit
};

// Builds the pages of message (the bytes as stored). beyondLimit tells that
// message holds only the first kViewerMessageLimit bytes of a longer file: the
// pages are then the source page of those bytes, opened by a line that says
// so, and an empty attachment list.
ViewerPages buildViewerPages(std::string_view message, bool beyondLimit);

// The view shown first: HTML when available, else text, else source.
ViewerView firstViewerView(const ViewerPages& pages);

// The attachment file names an attachment list page names, in its order
// (what a folder written by the viewer holds besides its pages).
std::vector<std::string> attachmentNamesOfList(std::string_view listPage);

}  // namespace qg
