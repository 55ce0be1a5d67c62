// The message viewer's pages: golden page sets (tests/data/viewer/<case>/:
// message.eml and the expected folder pages/), header values, the limits
// that keep hostile structure finite, and the folder the pages go to.
#include "uicore/viewer_pages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "test_files.h"
#include "test_folder.h"
#include "text/charsets.h"
#include "uicore/viewer_folder.h"
#include "uicore/viewer_mime_walk.h"

namespace qg {
namespace {

namespace fs = std::filesystem;

const std::string kCases = std::string(QG_TEST_DATA_DIR) + "/viewer";

std::map<std::string, std::string> folderFiles(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    files[entry.path().filename().string()] =
        entry.is_regular_file() ? readFile(entry.path().string()) : "<not a file>";
  }
  return files;
}

std::vector<std::string> fileNames(const ViewerPages& pages) {
  std::vector<std::string> names;
  for (const ViewerFile& file : pages.files) names.push_back(file.name);
  return names;
}

TEST(ViewerPages, GoldenPageSets) {
  int cases = 0;
  for (const auto& entry : fs::directory_iterator(kCases)) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    const ViewerPages pages = buildViewerPages(readFile(entry.path() / "message.eml"), false);
    TestFolder home;
    const std::string folder = viewerFolderPath(home.root());
    std::string error;
    ASSERT_TRUE(writeViewerPages(folder, pages, error)) << error;
    const auto want = folderFiles((entry.path() / "pages").string());
    const auto got = folderFiles(folder);
    ASSERT_EQ(got.size(), want.size());
    for (const auto& [file, bytes] : want) {
      ASSERT_TRUE(got.contains(file)) << file;
      EXPECT_EQ(got.at(file), bytes) << file;
    }
    ++cases;
  }
  EXPECT_GE(cases, 10);
}

TEST(ViewerPages, HeaderValuesAndViews) {
  struct Case {
    const char* name;
    const char* from;
    const char* to;
    const char* subject;
    const char* date;
    ViewerView first;
  };
  // Values start behind the colon, with the blank that follows it; decoded
  // words are Windows-1251 (shown here as UTF-8) with their blanks squeezed.
  const Case cases[] = {
      {"store_line", " Anna <anna@example.test>", " bob@example.test", " Plain & \"quoted\" <text>",
       " Mon, 7 Dec 2026 10:00:00 +0000", ViewerView::kText},
      {"charsets", " Анна <anna@example.test>", " bob@example.test", " Тема письма ",
       " Tue, 8 Dec 2026 09:30:00 +0300", ViewerView::kHtml},
      // Only the header is searched: the body's "From:" line is no sender.
      {"no_from_header", "", "", " No sender", "", ViewerView::kText},
      {"hostile_names", " anna@example.test", "", " Names", "", ViewerView::kSource},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ViewerPages pages =
        buildViewerPages(readFile(kCases + "/" + c.name + "/message.eml"), false);
    EXPECT_EQ(windows1251ToUtf8(pages.fields[0]), c.from);
    EXPECT_EQ(windows1251ToUtf8(pages.fields[1]), c.to);
    EXPECT_EQ(windows1251ToUtf8(pages.fields[2]), c.subject);
    EXPECT_EQ(windows1251ToUtf8(pages.fields[3]), c.date);
    EXPECT_EQ(firstViewerView(pages), c.first);
  }
}

std::string multipartOf(const std::string& boundary, const std::string& parts) {
  return "Subject: x\r\nContent-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n" +
         parts + "--" + boundary + "--\r\n";
}

std::string attachmentPart(const std::string& boundary, const std::string& header) {
  return "--" + boundary + "\r\nContent-Type: application/octet-stream" + header +
         "\r\n\r\nbytes\r\n";
}

TEST(ViewerPages, HostileStructureEndsCleanly) {
  // Nested multiparts beyond the limit are skipped: the text at the bottom
  // of kViewerNestingLimit levels is shown, one level deeper it is not.
  auto nested = [](int levels) {
    auto boundary = [](int level) { return "=L" + std::to_string(level) + "="; };
    std::string body = "--" + boundary(levels) + "\r\nContent-Type: text/plain\r\n\r\nbottom\r\n";
    for (int level = levels - 1; level >= 1; --level) {
      body = "--" + boundary(level) + "\r\nContent-Type: multipart/mixed; boundary=\"" +
             boundary(level + 1) + "\"\r\n\r\n" + body + "--" + boundary(level + 1) + "--\r\n";
    }
    return "Content-Type: multipart/mixed; boundary=\"=L1=\"\r\n\r\n" + body + "--=L1=--\r\n";
  };
  EXPECT_TRUE(buildViewerPages(nested(kViewerNestingLimit), false).available[1]);
  EXPECT_FALSE(buildViewerPages(nested(kViewerNestingLimit + 1), false).available[1]);

  // An empty boundary matches nowhere instead of everywhere.
  const ViewerPages empty = buildViewerPages(
      "Content-Type: multipart/mixed; boundary=\"\"\r\n\r\n--\r\nContent-Type: "
      "text/plain\r\n\r\nx\r\n",
      false);
  EXPECT_EQ(fileNames(empty), (std::vector<std::string>{"tl.htm", "vkl.htm"}));

  // 102 attachments of one name: the name and its 100 numbered variants are
  // saved, the last is skipped. 1001 unnamed ones: numbers 0 to 999.
  std::string named;
  for (int i = 0; i < 102; ++i) named += attachmentPart("=b=", "; name=\"x.txt\"");
  const ViewerPages namedPages = buildViewerPages(multipartOf("=b=", named), false);
  EXPECT_EQ(namedPages.files.size(), 2u + 101u);
  EXPECT_EQ(namedPages.files.back().name, "x.txt");
  std::string unnamed;
  for (int i = 0; i < 1001; ++i) unnamed += attachmentPart("=b=", "");
  const ViewerPages unnamedPages = buildViewerPages(multipartOf("=b=", unnamed), false);
  EXPECT_EQ(unnamedPages.files.size(), 2u + 1000u);
  EXPECT_EQ(unnamedPages.files.back().name, "00000999.fl");
}

TEST(ViewerPages, ContentIdRewrite) {
  struct Case {
    const char* html;
    std::vector<ContentIdPair> pairs;
    const char* want;
  };
  const Case cases[] = {
      {"<img src=\"cid:a@b\"><img src=\"cid:a@b\">",
       {{"a@b", "00000000.fl"}},
       "<img src=\"00000000.fl\"><img src=\"00000000.fl\">"},
      // An identifier inside its own file name does not rewrite again.
      {"<img src=\"cid:fl\">", {{"fl", "00000000.fl"}}, "<img src=\"00000000.fl\">"},
      // Quotes further than 10 bytes away, or none behind: left alone.
      {"<img src=\"http://far.example/x/a@b\">",
       {{"a@b", "p.gif"}},
       "<img src=\"http://far.example/x/a@b\">"},
      {"<img src=\"cid:a@b>", {{"a@b", "p.gif"}}, "<img src=\"cid:a@b>"},
      {"\"x\"", {{"", "p.gif"}}, "\"x\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rewriteContentIds(c.html, c.pairs), c.want);
  }
}

TEST(ViewerPages, MessageBeyondTheLimitGetsOnlyItsSource) {
  TestFolder folder;
  const std::string path = folder.path("big.msg");
  writeFile(path, "Subject: big\r\n\r\n<b>");
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kViewerMessageLimit) + 1), 0);
  const auto message = readViewerMessage(path);
  ASSERT_TRUE(message);
  EXPECT_TRUE(message->beyondLimit);
  EXPECT_EQ(message->bytes.size(), kViewerMessageLimit);

  const ViewerPages pages = buildViewerPages("Subject: big\r\n\r\n<b>", true);
  EXPECT_EQ(fileNames(pages), (std::vector<std::string>{"tl.htm", "vkl.htm"}));
  EXPECT_TRUE(pages.sourceOnly);
  EXPECT_NE(pages.files[0].bytes.find("larger than 64 MiB"), std::string::npos);
  EXPECT_NE(pages.files[0].bytes.find("&lt;b&gt;"), std::string::npos);

  EXPECT_FALSE(readViewerMessage(folder.path("missing.msg")));
}

TEST(ViewerFolder, LinkIsReplacedAndOldContentRemoved) {
  TestFolder home;
  const std::string elsewhere = home.path("elsewhere");
  fs::create_directory(elsewhere);
  writeFile(elsewhere + "/keep.txt", "keep");
  const std::string folder = viewerFolderPath(home.root());
  fs::create_directory_symlink(elsewhere, folder);

  const ViewerPages pages = buildViewerPages("Subject: a\r\n\r\ntext\r\n", false);
  std::string error;
  ASSERT_TRUE(writeViewerPages(folder, pages, error)) << error;
  EXPECT_FALSE(fs::is_symlink(folder));
  EXPECT_EQ(folderFiles(elsewhere).size(), 1u);

  // Leftovers of any kind go: a stale page, a folder with files, a link.
  fs::create_directories(folder + "/sub/deeper");
  writeFile(folder + "/sub/deeper/f", "f");
  fs::create_symlink(elsewhere + "/keep.txt", folder + "/link");
  ASSERT_TRUE(writeViewerPages(folder, buildViewerPages("x", false), error)) << error;
  const auto files = folderFiles(folder);
  EXPECT_EQ(files.size(), 2u);
  EXPECT_TRUE(files.contains("tl.htm") && files.contains("vkl.htm"));
  EXPECT_EQ(readFile(elsewhere + "/keep.txt"), "keep");
}

}  // namespace
}  // namespace qg
