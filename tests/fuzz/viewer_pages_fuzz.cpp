// Fuzzes the message viewer's page generation and the writing of its folder:
// the input is a message; its pages are written into TMPWIEV of a private
// temporary folder. Checks: the folder then holds exactly the files built
// (each with its bytes' length), nothing else appears beside it, every name
// is a plain file name, and the source and attachment pages are always there.
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "uicore/viewer_folder.h"
#include "uicore/viewer_pages.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  check(dir != nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  ::closedir(dir);
  return names;
}

const std::string& home() {
  static const std::string folder = [] {
    std::string pattern = "/tmp/viewer_fuzz.XXXXXX";
    check(::mkdtemp(pattern.data()) != nullptr);
    return pattern;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  const bool beyondLimit = size > 0 && data[0] == 0xFF;
  const qg::ViewerPages pages = qg::buildViewerPages(message, beyondLimit);
  check(pages.files.size() >= 2 && pages.files[0].name == "tl.htm");
  std::set<std::string> built;
  for (const qg::ViewerFile& file : pages.files) {
    check(!file.name.empty() && file.name != "." && file.name != ".." &&
          file.name.find('/') == std::string::npos && file.name.find('\0') == std::string::npos &&
          file.name.size() <= 255);
    check(built.insert(file.name).second);
  }
  check(built.contains("vkl.htm"));

  const std::string folder = qg::viewerFolderPath(home());
  std::string error;
  check(qg::writeViewerPages(folder, pages, error));
  check(namesIn(home()) == std::set<std::string>{"TMPWIEV"});
  check(namesIn(folder) == built);
  for (const qg::ViewerFile& file : pages.files) {
    struct stat status {};
    check(::lstat((folder + "/" + file.name).c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
          static_cast<std::size_t>(status.st_size) == file.bytes.size());
  }
  return 0;
}
