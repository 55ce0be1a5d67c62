/*
 * Checks the notice queue file that a worker appends records to and a window reads. Records are
 * built with noticeRecord and added with queueAppend. takeNewNotices returns the records not yet
 * taken and marks them, so a later reading skips them unless it is flagged as the first after a
 * restart. removeNotices drops chosen entries. storedEntries decodes the file back, entry by
 * entry, to check the layout left behind, and a threaded test checks that taking and removing
 * while the writer appends loses nothing and takes nothing twice.
 */
#include "engine/notice_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "engine/new_mail_sound.h"
#include "engine/staging_line.h"
#include "test_files.h"
#include "test_folder.h"

namespace qg {
namespace {

// Builds one record whose size is 1000 plus the key and whose subject ends in the key, so key 2
// gives size 1002 and "Subject 2"; the sender, recipient and the fixed 12 * 60 + 34 argument are
// the same for every key.
std::vector<std::uint8_t> record(std::uint32_t key, std::uint32_t verdict = staging::kNotSpam) {
  return noticeRecord(verdict, key, 1000 + key, 12 * 60 + 34, "Ann <ann@example.org>",
                      "me@example.com", "Subject " + std::to_string(key));
}

// Walks the queue file from its first byte, moving past each entry by the byte count
// decodeNoticeEntry reports in used; the loop ends when nothing more decodes, and the expectation
// that nothing is left catches trailing bytes that do not form a whole entry.
std::vector<NoticeEntry> storedEntries(const std::string& path) {
  const std::vector<std::uint8_t> bytes = fileBytes(path);
  std::vector<NoticeEntry> entries;
  std::span<const std::uint8_t> rest(bytes);
  std::size_t used = 0;
  while (auto entry = decodeNoticeEntry(rest, used)) {
    entries.push_back(*entry);
    rest = rest.subspan(used);
  }
  EXPECT_TRUE(rest.empty());
  return entries;
}

TEST(NoticeList, CategoriesAndViewerPaths) {
  struct Case {
    std::uint32_t verdict;
    NoticeCategory category;
    const char* path;
  };
  // Key 0x00030007 appears in the paths as BOX_0003 and message 00000007; a verdict with the spam
  // bit set counts as Spam even when the not-spam bit is set too, and a verdict of 0 is read as
  // Undetermined.
  const Case cases[] = {
      {staging::kNotSpam, NoticeCategory::NotSpam, "/s/BOX_0003/IN/00000007.msg"},
      {staging::kUndetermined, NoticeCategory::Undetermined, "/s/BOX_0003/TMP/00000007.hdp"},
      {staging::kSpam | staging::kNotSpam, NoticeCategory::Spam, "/s/BOX_0003/TMP/00000007.hd~"},
      {0, NoticeCategory::Undetermined, "/s/BOX_0003/TMP/00000007.hdp"},
  };
  for (const Case& c : cases) {
    NoticeEntry entry;
    entry.verdict = c.verdict;
    entry.key = 0x00030007;
    EXPECT_EQ(noticeCategory(c.verdict), c.category);
    EXPECT_EQ(noticeMessagePath("/s", entry), c.path);
  }
}

TEST(NoticeList, TakesMarksAndRemovesInTheWritersLayout) {
  TestFolder folder;
  const std::string path = folder.path(std::string(kNoticeQueueName));
  writeFile(path, "");
  for (std::uint32_t key : {1u, 2u, 3u}) queueAppend(path, record(key));
  // A reading with false skips marked entries; the result is an optional that is empty when the
  // queue could not be read.
  auto taken = takeNewNotices(folder.root(), false, WorkFileAccess::Try);
  ASSERT_TRUE(taken);
  ASSERT_EQ(taken->size(), 3u);
  EXPECT_EQ((*taken)[1].subject, "Subject 2");
  EXPECT_EQ((*taken)[1].size, 1002u);
  EXPECT_TRUE(takeNewNotices(folder.root(), false, WorkFileAccess::Try)->empty());
  // A first reading after a restart takes the marked ones again.
  EXPECT_EQ(takeNewNotices(folder.root(), true, WorkFileAccess::Try)->size(), 3u);

  queueAppend(path, record(4));
  // Removes keys 1 and 3 after key 4 was appended, so the file must keep key 2 with its taken
  // marker and key 4 unmarked, and the next plain reading takes only key 4.
  const std::vector<NoticeEntry> removed{(*taken)[0], (*taken)[2]};
  EXPECT_EQ(removeNotices(folder.root(), removed, WorkFileAccess::Wait), 2u);
  const std::vector<NoticeEntry> left = storedEntries(path);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].key, 2u);
  EXPECT_EQ(left[0].marker, kNoticeTaken);
  EXPECT_EQ(left[1].key, 4u);
  EXPECT_EQ(left[1].marker, 0);  // not seen yet: taken at the next reading
  EXPECT_EQ(takeNewNotices(folder.root(), false, WorkFileAccess::Try)->size(), 1u);
}

// The window reads, marks and removes while a worker appends: every record
// is taken exactly once, and the file holds exactly the ones not removed.
TEST(NoticeList, NothingIsLostWhileAWriterAppends) {
  TestFolder folder;
  const std::string path = folder.path(std::string(kNoticeQueueName));
  constexpr std::uint32_t kRecords = 300;
  // Set once the writer has appended every record; from then on the reader polls without sleeping.
  std::atomic<bool> written = false;
  std::thread writer([&] {
    for (std::uint32_t key = 1; key <= kRecords; ++key) {
      EXPECT_TRUE(queueAppend(path, record(key)));
      // Appends spread over many of the reader's ticks.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    written = true;
  });
  std::multiset<std::uint32_t> taken;
  // Only the first successful reading passes true; nothing was taken before it, so re-taking
  // marked entries cannot count a key twice.
  bool first = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (taken.size() < kRecords && std::chrono::steady_clock::now() < deadline) {
    // Ticks of a window timer, faster than the writer's retries.
    if (!written) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto fresh = takeNewNotices(folder.root(), first, WorkFileAccess::Try);
    // An empty result leaves first unchanged, so the restart reading is retried on the next tick.
    if (!fresh) continue;  // busy: the next tick tries again
    first = false;
    std::vector<NoticeEntry> removing;
    for (const NoticeEntry& entry : *fresh) {
      taken.insert(entry.key);
      // Keys divisible by 3 are removed as soon as they are taken: 100 of the 300 records.
      if (entry.key % 3 == 0) removing.push_back(entry);
    }
    const auto count = removeNotices(folder.root(), removing, WorkFileAccess::Wait);
    EXPECT_EQ(count, removing.size());
  }
  writer.join();
  ASSERT_EQ(taken.size(), kRecords);
  // The multiset keeps duplicates, so equal sizes for it and for the set built from it prove that
  // no key was taken twice.
  EXPECT_EQ(std::set<std::uint32_t>(taken.begin(), taken.end()).size(), kRecords);
  std::vector<std::uint32_t> left;
  for (const NoticeEntry& entry : storedEntries(path)) left.push_back(entry.key);
  std::vector<std::uint32_t> expected;
  for (std::uint32_t key = 1; key <= kRecords; ++key) {
    if (key % 3 != 0) expected.push_back(key);
  }
  // The file must hold the 200 keys not removed, in the order they were appended.
  EXPECT_EQ(left, expected);
}

}  // namespace
}  // namespace qg
