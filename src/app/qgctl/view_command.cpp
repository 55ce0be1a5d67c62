/*
 * Implements "qgctl view": it checks or creates the output folder, reads one message, builds the
 * viewer's pages from it and writes them there. An existing folder is accepted only when refusal
 * finds nothing in it but regular files named like a viewer page, or like an attachment that the
 * attachments page already there lists. Anything else stops the command before the message is
 * read.
 */
#include "app/qgctl/view_command.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/qgctl/command_support.h"
#include "platform/file.h"
#include "platform/scratch_folder.h"
#include "uicore/viewer_folder.h"
#include "uicore/viewer_pages.h"

namespace qg::qgctl {
namespace {

// An attachment list longer than this is not read for names (the folder is
// then refused unless it holds only pages).
constexpr std::size_t kListReadLimit = std::size_t{16} << 20;

// Filled by CLI11 from FILE and --out and shared with the callback, so it lives as long as the
// command.
struct ViewArguments {
  std::string file;
  std::string out;
};

// Why out may not be emptied, or an empty text when it may.
std::string refusal(const std::string& out) {
  std::vector<platform::FolderEntry> entries;
  if (!platform::listEntriesAsTheyAre(out, entries)) return out + " is not a folder";
  std::set<std::string> written;
  for (int view = 0; view < kViewerViewCount; ++view) {
    written.emplace(viewerPageName(static_cast<ViewerView>(view)));
  }
  const std::string listPath = out + "/" + std::string(viewerPageName(ViewerView::kAttachments));
  // When the attachments page is missing, larger than kListReadLimit or unreadable, only page
  // names are allowed, so a folder that still holds attachments is refused.
  if (platform::isRegularOrOther(listPath)) {
    if (const auto list = readInputFile(listPath, kListReadLimit)) {
      for (std::string& name : attachmentNamesOfList(*list)) written.insert(std::move(name));
    }
  }
  for (const platform::FolderEntry& entry : entries) {
    // Subfolders, links and other non-regular entries cause a refusal, as do unknown names.
    if (!entry.isRegularFile || !written.contains(entry.name)) {
      return out + " holds " + entry.name + ", which qgctl view did not write; not emptying it";
    }
  }
  return {};
}

int runView(const ViewArguments& arguments) {
  // The checks run in this order: an existing non-folder is rejected, a link to a folder is
  // rejected, a missing path is created, and only a real existing folder goes through refusal.
  if (platform::isRegularOrOther(arguments.out) && !platform::isRealFolder(arguments.out)) {
    return complain(arguments.out + " is not a folder", kExitFailure);
  }
  if (!platform::isRealFolder(arguments.out)) {
    if (platform::isDirectory(arguments.out)) {
      return complain(arguments.out + " is a link; give the folder itself", kExitFailure);
    }
    if (!platform::makeDirectories(arguments.out)) {
      return complain("cannot create " + arguments.out, kExitFailure);
    }
  } else if (const std::string why = refusal(arguments.out); !why.empty()) {
    return complain(why, kExitFailure);
  }
  const auto message = readViewerMessage(arguments.file);
  if (!message) return complain("cannot read " + arguments.file, kExitFailure);
  const ViewerPages pages = buildViewerPages(message->bytes, message->beyondLimit);
  std::string error;
  if (!writeViewerPages(arguments.out, pages, error)) return complain(error, kExitFailure);
  LinePrinter printer;
  for (const ViewerFile& file : pages.files) printer.add(file.name);
  return kExitOk;
}

}  // namespace

void addViewCommand(CLI::App& app, CommandContext& context) {
  auto arguments = std::make_shared<ViewArguments>();
  CLI::App* view = app.add_subcommand("view", "Write the message viewer's pages of a message");
  view->add_option("FILE", arguments->file, "Stored file or raw message")->required();
  view->add_option("--out", arguments->out, "Folder for the pages")->required()->type_name("DIR");
  view->callback([&context, arguments] { context.exitCode = runView(*arguments); });
}

}  // namespace qg::qgctl
