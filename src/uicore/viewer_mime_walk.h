// The viewer's walk over a message's MIME structure: the header's content
// flags and fields, the plain-text and HTML parts (decoded and converted to
// Windows-1251), and the attachments with the file names they are saved
// under. Works on its own copy of the message; nothing is written to disk
// here. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// The viewer's own file names in its folder; no attachment is saved under them.
inline constexpr std::string_view kViewerSourcePage = "tl.htm";
inline constexpr std::string_view kViewerTextPage = "txt.htm";
inline constexpr std::string_view kViewerHtmlPage = "htm.htm";
inline constexpr std::string_view kViewerAttachmentPage = "vkl.htm";
inline constexpr std::string_view kViewerTextDraft = "txt.pr";
inline constexpr std::string_view kViewerContentIdList = "id.tmp";

// Limits of the walk. Multipart parts nested deeper are skipped; a content
// identifier is cut; a saved name is cut (a file system's name limit);
// content identifiers beyond the limit are not rewritten in the HTML page.
inline constexpr int kViewerNestingLimit = 32;
inline constexpr std::size_t kContentIdLength = 99;
inline constexpr std::size_t kAttachmentNameLength = 255;
inline constexpr std::size_t kContentIdPairLimit = 256;
inline constexpr std::size_t kBoundaryLength = 98;

// The META line an HTML part's page begins with.
inline constexpr std::string_view kHtmlPageMeta =
    "<META http-equiv=Content-Type content=\"text/html; charset=windows-1251\">";

struct ViewerAttachment {
  std::string name;   // the file name in the viewer's folder
  std::string bytes;  // the decoded content
};

struct ContentIdPair {
  std::string id;        // never empty
  std::string fileName;  // the attachment it names
};

struct ViewerWalk {
  std::string header;                         // the top header: joined, decoded, blanks squeezed
  std::optional<std::string> text;            // the last non-blank plain-text part
  std::optional<std::string> html;            // the last HTML page, its META line included
  std::vector<ViewerAttachment> attachments;  // in the order they were saved
  std::vector<ContentIdPair> contentIds;      // at most kContentIdPairLimit
};

// Walks message (the bytes as stored). Never fails: what cannot be decoded
// is left out.
ViewerWalk walkViewerMessage(std::string_view message);

// The value of the header field name (without the colon, in any letter
// case) at the start of a line of header: from the byte behind the colon to
// the line's end, at most limit bytes; empty when the field is missing.
std::string viewerHeaderValue(std::string_view header, std::string_view name, std::size_t limit);

// html with each quoted stretch around a content identifier (a double quote
// at most 10 bytes before the identifier and one at most 10 bytes behind its
// end) replaced by the bare file name of its attachment, which the page finds
// beside itself.
std::string rewriteContentIds(std::string_view html, const std::vector<ContentIdPair>& pairs);

}  // namespace qg
