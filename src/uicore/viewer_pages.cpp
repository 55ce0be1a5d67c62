/*
 * Builds the viewer's pages in memory from one stored message. The source page is always built;
 * the walk then supplies the header values, a text page, an HTML page with its content identifiers
 * pointed at attachment files, and the attachments, which are sorted and listed on an attachment
 * list page. attachmentNamesOfList reads such a list back, relying on the row markup
 * attachmentList writes.
 */
#include "uicore/viewer_pages.h"

#include <algorithm>
#include <string>

#include "uicore/viewer_mime_walk.h"
#include "uicore/viewer_source_page.h"

namespace qg {
namespace {

// The text page is kPreformattedPageStart, the escaped text, then this end.
constexpr std::string_view kTextPageEnd = "</PRE></HTML>\r\n";
constexpr std::string_view kListStart = "<HTML>\r\n";
constexpr std::string_view kListEnd = "</HTML>\r\n";
// attachmentNamesOfList finds names between kRowStart and kRowNameEnd, so both must stay as
// attachmentList writes them.
constexpr std::string_view kRowStart =
    "<table width=\"400\" border=\"0\" cellspacing=\"2\" cellpadding=\"2\"><tr>\r\n"
    "<td align=\"left\" width=\"200\"><strong>";
constexpr std::string_view kRowNameEnd = "</strong></td>";
constexpr std::string_view kRowEnd = "</tr></table><hr>\r\n";
constexpr std::string_view kBeyondLimitNotice =
    "This message is larger than 64 MiB: only the source of its first 64 MiB is shown.";

// Looked up by viewerHeaderValue in any letter case, in ViewerField order.
constexpr std::string_view kFieldNames[kViewerFieldCount] = {"FROM", "TO", "SUBJECT", "DATE"};

// Sort key of an attachment: the name split at its last dot.
struct NameParts {
  std::string_view stem;
  std::string_view extension;
};

// Example: "a.tar.gz" gives stem "a.tar" and extension "gz"; a name without a dot has an empty
// extension.
NameParts splitName(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

// Names are written unescaped; a name chosen by the walk holds no '<', '>' or '&', so it reads
// back unchanged. Sizes are decoded byte counts, such as "1024b".
std::string attachmentList(const std::vector<ViewerAttachment>& attachments) {
  std::string page(kListStart);
  for (const ViewerAttachment& attachment : attachments) {
    page += kRowStart;
    page += attachment.name;
    page += kRowNameEnd;
    page += "<td align=\"right\"><strong>" + std::to_string(attachment.bytes.size()) +
            "b</strong></td>\r\n";
    page += kRowEnd;
  }
  page += kListEnd;
  return page;
}

}  // namespace

std::string_view viewerPageName(ViewerView view) {
  switch (view) {
    case ViewerView::kSource:
      return kViewerSourcePage;
    case ViewerView::kText:
      return kViewerTextPage;
    case ViewerView::kHtml:
      return kViewerHtmlPage;
    case ViewerView::kAttachments:
      return kViewerAttachmentPage;
  }
  // Covers values outside the four enumerators.
  return kViewerSourcePage;
}

ViewerPages buildViewerPages(std::string_view message, bool beyondLimit) {
  ViewerPages pages;
  pages.available[static_cast<int>(ViewerView::kSource)] = true;
  // A message beyond the limit is not walked: the fields stay empty and only the source view is
  // available, though an empty list page is still written.
  if (beyondLimit) {
    pages.sourceOnly = true;
    pages.files.push_back(
        {std::string(kViewerSourcePage), buildSourcePage(message, kBeyondLimitNotice)});
    pages.files.push_back({std::string(kViewerAttachmentPage), attachmentList({})});
    return pages;
  }
  pages.files.push_back({std::string(kViewerSourcePage), buildSourcePage(message)});

  ViewerWalk walk = walkViewerMessage(message);
  for (int field = 0; field < kViewerFieldCount; ++field) {
    pages.fields[field] =
        viewerHeaderValue(walk.header, kFieldNames[field], kViewerHeaderValueLimit);
  }
  if (walk.text) {
    std::string page(kPreformattedPageStart);
    appendEscaped(page, *walk.text);
    page += kTextPageEnd;
    pages.files.push_back({std::string(kViewerTextPage), std::move(page)});
    pages.available[static_cast<int>(ViewerView::kText)] = true;
  }
  if (walk.html) {
    pages.files.push_back(
        {std::string(kViewerHtmlPage), rewriteContentIds(*walk.html, walk.contentIds)});
    pages.available[static_cast<int>(ViewerView::kHtml)] = true;
  }
  // Sorted by extension, then stem, bytewise: "c", "b.doc" and "a.pdf" come in that order, since
  // "" < "doc" < "pdf". stable_sort keeps save order for equal keys, as for "a" and "a.".
  std::stable_sort(walk.attachments.begin(), walk.attachments.end(),
                   [](const ViewerAttachment& a, const ViewerAttachment& b) {
                     const NameParts left = splitName(a.name);
                     const NameParts right = splitName(b.name);
                     if (left.extension != right.extension) return left.extension < right.extension;
                     return left.stem < right.stem;
                   });
  pages.files.push_back({std::string(kViewerAttachmentPage), attachmentList(walk.attachments)});
  // The list page is written even when empty, but its view is offered only when there are
  // attachments.
  pages.available[static_cast<int>(ViewerView::kAttachments)] = !walk.attachments.empty();
  for (ViewerAttachment& attachment : walk.attachments) {
    pages.files.push_back({std::move(attachment.name), std::move(attachment.bytes)});
  }
  return pages;
}

ViewerView firstViewerView(const ViewerPages& pages) {
  if (pages.available[static_cast<int>(ViewerView::kHtml)]) return ViewerView::kHtml;
  if (pages.available[static_cast<int>(ViewerView::kText)]) return ViewerView::kText;
  return ViewerView::kSource;
}

std::vector<std::string> attachmentNamesOfList(std::string_view listPage) {
  std::vector<std::string> names;
  std::size_t p = 0;
  // Each name runs from a row start to the next kRowNameEnd; a row without one ends the scan.
  while ((p = listPage.find(kRowStart, p)) != std::string_view::npos) {
    p += kRowStart.size();
    const std::size_t end = listPage.find(kRowNameEnd, p);
    if (end == std::string_view::npos) break;
    names.emplace_back(listPage.substr(p, end - p));
    p = end;
  }
  return names;
}

}  // namespace qg
