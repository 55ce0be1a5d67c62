/*
 * Tests the quarantine list kept in zap.inf. The tests cover the binary record format, the release
 * pass that hands marked records to a callback, the window's reading that offers each staging file
 * once, and applying a user's verdict. ZapHome gives each test a temporary folder and writes
 * encoded records into the list file. It also creates staging files at quarantinedPath for the
 * keys that should count as present. Each test then reads the list file back, byte for byte or
 * record by record, to see what an operation changed; with ZapAccess::Try, a list held open
 * elsewhere yields Busy.
 */
#include "classify/quarantine_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "classify/verdict.h"
#include "engine/file_primitives.h"
#include "engine/mail_store.h"
#include "test_files.h"
#include "test_folder.h"

namespace qg {
namespace {

std::string text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Every field is set, so the round trip below compares a fully populated record.
QuarantineRecord record(std::uint32_t key, std::uint8_t flags) {
  QuarantineRecord r;
  r.key = key;
  r.verdict = 0x00014048;
  r.size = 0x1234;
  r.stamp = 0x0102030405060708;
  r.flags = flags;
  r.from = "Ann <a@b.cc>";
  r.to = "me@x.yy";
  r.subject = "Hi";
  r.path = "/h/BOX_0003/TMP/00000007.hdz";
  return r;
}

TEST(QuarantineList, RecordBytes) {
  const QuarantineRecord r = record(0x00030007, kQuarantineHeaderOnly);
  // The expected bytes are a fixed part that ends in the flags byte, followed by from, to, subject
  // and path, each ended by a NUL.
  const std::string want = std::string("\x07\x00\x03\x00\x48\x40\x01\x00\x34\x12\x00\x00", 12) +
                           std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8) +
                           std::string(8, '\0') + "\x90" + "Ann <a@b.cc>" + '\0' + "me@x.yy" +
                           '\0' + "Hi" + '\0' + "/h/BOX_0003/TMP/00000007.hdz" + '\0';
  const std::vector<std::uint8_t> bytes = encodeQuarantineRecord(r);
  EXPECT_EQ(text(bytes), want);

  std::size_t used = 0;
  // used reports how many bytes the record took, which lets a reader step from one record to the
  // next.
  const std::optional<QuarantineRecord> back = decodeQuarantineRecord(bytes, used);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, r);
  EXPECT_EQ(used, bytes.size());
  // Cut inside the last text: no record.
  EXPECT_FALSE(decodeQuarantineRecord(std::span(bytes).first(bytes.size() - 1), used));

  QuarantineRecord longer = r;
  longer.subject = std::string(400, 's');
  std::size_t longUsed = 0;
  // Encoding cuts the 400-byte subject to kQuarantineTextLimit bytes, as the decoded text shows.
  EXPECT_EQ(decodeQuarantineRecord(encodeQuarantineRecord(longer), longUsed)->subject,
            std::string(kQuarantineTextLimit, 's'));
}

struct ZapHome {
  TestFolder folder;
  std::string zap = folder.path("zap.inf");

  // Creates the quarantined staging file of key.
  void stage(std::uint32_t key) {
    // The parent directories are created first because the staging path lies in subfolders under
    // the root.
    const std::string path = quarantinedPath(folder.root(), key);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    writeFile(path, "x");
  }
  // tail is written raw after the encoded records, the way a torn record at the end of the list
  // would appear.
  void write(const std::vector<QuarantineRecord>& records, std::string_view tail = {}) {
    std::string bytes;
    for (const QuarantineRecord& r : records) bytes += text(encodeQuarantineRecord(r));
    writeFile(zap, bytes + std::string(tail));
  }
};

TEST(QuarantineList, ReleasePassHandsOnMarkedRecordsAndKeepsTheRest) {
  ZapHome home;
  const QuarantineRecord released = record(0x00010001, kQuarantineRelease);
  const QuarantineRecord waiting = record(0x00010002, 0);
  const QuarantineRecord refused = record(0x00010003, kQuarantineRelease | kQuarantineHeaderOnly);
  const QuarantineRecord gone = record(0x00010004, 0);
  const QuarantineRecord goneMarked = record(0x00010005, kQuarantineRelease);
  // Only the first three keys get staging files; gone and goneMarked refer to files that are
  // missing.
  for (const auto key : {0x00010001u, 0x00010002u, 0x00010003u}) home.stage(key);
  home.write({released, waiting, refused, gone, goneMarked}, "\x01\x02torn");

  std::vector<std::pair<std::uint32_t, std::string>> calls;
  // The callback runs only for records that carry the release mark and still have a staging file,
  // here released and refused. Only a Released answer is counted, which gives 1.
  const int count = releaseQuarantined(home.folder.root(), home.folder.root(),
                                       [&](const QuarantineRecord& r, const std::string& path) {
                                         calls.emplace_back(r.verdict, path);
                                         return r.key == released.key ? ReleaseOutcome::Released
                                                                      : ReleaseOutcome::Kept;
                                       });
  EXPECT_EQ(count, 1);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].first, 0x00014008u);  // the quarantine bit cleared
  // The path handed to the callback is built under the passed root from the key, not taken from
  // the record's stored path.
  EXPECT_EQ(calls[0].second, home.folder.root() + "/BOX_0001/TMP/00000001.hdz");
  EXPECT_EQ(calls[1].second, home.folder.root() + "/BOX_0001/TMP/00000003.hdz");
  // Records of files that are gone are dropped; a refused one stays as it was.
  EXPECT_EQ(readFile(home.zap), text(encodeQuarantineRecord(waiting)) +
                                    text(encodeQuarantineRecord(refused)) + "\x01\x02torn");
}

TEST(QuarantineList, NothingChangesWithoutAReleaseMark) {
  ZapHome home;
  // Neither record is marked for release, and key 0x00010009 has no staging file.
  home.write({record(0x00010001, 0), record(0x00010009, kQuarantineHeaderOnly)});
  const std::string before = readFile(home.zap);
  int calls = 0;
  EXPECT_EQ(releaseQuarantined(home.folder.root(), home.folder.root(),
                               [&](const QuarantineRecord&, const std::string&) {
                                 ++calls;
                                 return ReleaseOutcome::Released;
                               }),
            0);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(readFile(home.zap), before);  // even records whose files are gone
}

// The window's reading: one row per staging file; a duplicate and a record
// whose file is gone are neutralised within their own length, and the
// release pass never releases a neutralised record.
TEST(QuarantineList, WindowReadingNeutralisesDuplicatesThatAreNeverReleased) {
  ZapHome home;
  const std::string root = home.folder.root();
  QuarantineRecord first = record(0x00010001, 0);
  first.path = "/p";  // shorter than the neutralising text
  QuarantineRecord duplicate = first;
  duplicate.verdict = 0x00014002;  // would be delivered if released
  const QuarantineRecord gone = record(0x00010002, kQuarantineHeaderOnly);
  const QuarantineRecord asked = record(0x00010003, kQuarantineRelease);
  home.stage(0x00010001);
  home.stage(0x00010003);
  // first and duplicate share one key and so one staging file, gone has no staging file, and asked
  // is already marked for release.
  home.write({first, duplicate, gone, asked});
  const std::size_t size = readFile(home.zap).size();

  // Only first comes back: the duplicate shares its staging file, gone has none, and asked,
  // already marked for release, is not offered.
  auto added = takeNewQuarantineRecords(root, root, {}, true, ZapAccess::Try);
  ASSERT_TRUE(added);
  ASSERT_EQ(added->size(), 1u);
  EXPECT_EQ((*added)[0].record.key, first.key);
  EXPECT_EQ((*added)[0].stagingPath, quarantinedPath(root, first.key));

  std::vector<std::uint8_t> bytes = fileBytes(home.zap);
  // Records are rewritten in place without changing their length, so the file size stays the same.
  ASSERT_EQ(bytes.size(), size);
  std::vector<QuarantineRecord> stored;
  std::span<const std::uint8_t> rest(bytes);
  std::size_t used = 0;
  while (auto r = decodeQuarantineRecord(rest, used)) {
    stored.push_back(*r);
    rest = rest.subspan(used);
  }
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_EQ(stored[0].flags, kQuarantineShown);
  EXPECT_EQ(stored[1].flags, kQuarantineShown | kQuarantineNeutralised);
  // The neutralised path keeps the original two-byte length, so the neutralising text is cut to
  // fit it.
  EXPECT_EQ(stored[1].path, " .");
  EXPECT_EQ(stored[2].flags, kQuarantineHeaderOnly | kQuarantineShown | kQuarantineNeutralised);
  EXPECT_EQ(stored[2].path.size(), gone.path.size());
  // The record marked for release is left exactly as written.
  EXPECT_EQ(stored[3], asked);

  // Nothing new until another record comes; the listed file is not shown twice.
  const std::vector<std::string> listed{(*added)[0].stagingPath};
  EXPECT_TRUE(takeNewQuarantineRecords(root, root, listed, false, ZapAccess::Wait)->empty());
  const QuarantineRecord later = record(0x00010004, 0);
  home.stage(later.key);
  appendQuarantineRecord(root, later);
  added = takeNewQuarantineRecords(root, root, listed, false, ZapAccess::Wait);
  ASSERT_EQ(added->size(), 1u);
  EXPECT_EQ((*added)[0].record.key, later.key);

  // Even marked for release, the neutralised duplicate is dropped, not released.
  bytes = fileBytes(home.zap);
  // The duplicate starts right after first's encoding, and its flags byte is the last byte of the
  // fixed part.
  const std::size_t duplicateAt = encodeQuarantineRecord(first).size();
  bytes[duplicateAt + kQuarantineFixedBytes - 1] |= kQuarantineRelease;
  putFileBytes(home.zap, bytes);
  std::vector<std::uint32_t> released;
  const auto release = [&](const QuarantineRecord& r, const std::string&) {
    released.push_back(r.key);
    return ReleaseOutcome::Released;
  };
  EXPECT_EQ(releaseQuarantined(root, root, release), 1);
  EXPECT_EQ(released, std::vector<std::uint32_t>{asked.key});
  // The list now offers first and later, the two records whose staging files exist and which are
  // not marked for release.
  const auto waiting = readQuarantineList(root, root, ZapAccess::Wait);
  ASSERT_EQ(waiting->size(), 2u);
  EXPECT_EQ((*waiting)[0].record.key, first.key);
  EXPECT_EQ((*waiting)[1].record.key, later.key);
}

TEST(QuarantineList, ApplyingTheUsersVerdict) {
  ZapHome home;
  const std::string root = home.folder.root();
  home.stage(0x00010001);
  // One shown record with a staging file waits for a decision.
  home.write({record(0x00010001, kQuarantineShown)});

  struct Case {
    std::uint32_t recorded, chosen, options, want;
  };
  const Case cases[] = {
      // class, request, Subject mark, verdict header and learn bits go; the rest stays.
      {0x40014388, 2, 0, 0x00014002},
      {0x00014048, 4, verdict::kSendRequest | verdict::kMarkSubject, 0x000142C4},
      {0x00014042 | verdict::kSound, 8, verdict::kAddHeader, 0x00014148 | verdict::kSound},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(userQuarantineVerdict(c.recorded, c.chosen, c.options), c.want);
  }

  // No record has key 0x00010009, so nothing is applied.
  EXPECT_EQ(applyQuarantineVerdict(root, 0x00010009, 2, ZapAccess::Wait),
            QuarantineApply::NotFound);
  {
    FileHandle held;
    ASSERT_TRUE(openExisting(home.zap, held));
    // While this block's handle keeps the list open, a Try apply returns Busy instead of waiting.
    // The block ends the handle's life before the next call.
    EXPECT_EQ(applyQuarantineVerdict(root, 0x00010001, 2, ZapAccess::Try), QuarantineApply::Busy);
  }
  // Applying stores the resulting verdict and adds the release mark to the record's flags, as the
  // decoded record below shows.
  EXPECT_EQ(applyQuarantineVerdict(root, 0x00010001, 0x00014002, ZapAccess::Try),
            QuarantineApply::Applied);
  std::size_t used = 0;
  const auto stored = decodeQuarantineRecord(fileBytes(home.zap), used);
  EXPECT_EQ(stored->verdict, 0x00014002u);
  EXPECT_EQ(stored->flags, kQuarantineShown | kQuarantineRelease);
  // Once marked it waits for the release pass, not for another decision.
  EXPECT_EQ(applyQuarantineVerdict(root, 0x00010001, 8, ZapAccess::Wait),
            QuarantineApply::NotFound);
  // A record marked for release is no longer listed for the window.
  EXPECT_TRUE(readQuarantineList(root, root, ZapAccess::Wait)->empty());
}

}  // namespace
}  // namespace qg
