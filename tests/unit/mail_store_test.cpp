/*
 * Tests the mail store's path and name rules, slot lookup, IN message numbering, box validity, box
 * scanning, box removal and mail counts against real files in a temporary folder. SetUp saves a
 * profile record named "Standart 1" in the store root before each test, so boxes that name that
 * profile can pass the validity check. writeBox builds a box folder with IN, OUT and TMP and a
 * box.log holding every required field, and an optional edit can then change or clear fields.
 * check loads into a fresh record on each call, so one case's loaded fields never carry into the
 * next.
 */
#include "engine/mail_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/filter_profile.h"
#include "test_folder.h"

namespace qg {
namespace {

namespace fs = std::filesystem;

// An empty file (plain POSIX calls: the full-IN case makes thousands).
void touch(const std::string& path) {
  // O_CREAT without O_TRUNC leaves an existing file as it is; a failed ASSERT here only leaves
  // this helper, so the calling test goes on with the failure recorded.
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  ::close(fd);
}

// A store with the profile "Standart 1" and helpers to write boxes into it.
class MailStore : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordFile profile;
    profile.setDirectory(store());
    profile.setName("f_0001.log");
    profile.setText("Standart 1", profile_field::kName);
    ASSERT_TRUE(profile.save());
  }

  const std::string& store() const { return folder_.root(); }

  // Writes box n with every field a valid box needs, after edit has changed them.
  void writeBox(int n, const std::function<void(RecordFile&)>& edit = {}) {
    // The subfolders are made before box.log is saved because the numbering, slot, removal and
    // count tests write files into them.
    const std::string dir = boxDirectory(store(), n);
    for (const char* sub : {"/IN", "/OUT", "/TMP"}) fs::create_directories(dir + sub);
    RecordFile box;
    box.setDirectory(dir);
    box.setName("box.log");
    box.setText("pop.example.com", box_field::kPop3Host);
    box.setText("secret", box_field::kPassword);
    box.setText("Standart 1", box_field::kProfile);
    box.setFlag(true, box_field::kEnabled);
    box.setText("user" + std::to_string(n) + "@example.com", box_field::kAddress);
    // The edit runs after the defaults, so a case can override any field or clear the record and
    // rebuild only the fields it wants.
    if (edit) edit(box);
    ASSERT_TRUE(box.save());
  }

  BoxCheck check(int n) {
    RecordFile box;
    return checkBox(store(), n, box);
  }

  TestFolder folder_;
};

TEST_F(MailStore, Paths) {
  // Box numbers are zero-padded to four digits inside the store directory.
  EXPECT_EQ(boxDirectory("/s", 7), "/s/BOX_0007");
  EXPECT_EQ(boxDirectory("/s", 9999), "/s/BOX_9999");
  EXPECT_EQ(messagePath("/s/BOX_0007", 12), "/s/BOX_0007/IN/00000012.msg");
  EXPECT_EQ(slotFilePath("/b", 8191, SlotState::Finished), "/b/TMP/00008191.hd~");
  EXPECT_EQ(boxNumberFromName("BOX_0042"), 42);
  // All of these give -1: number zero, three or five digits, a lower-case prefix and a non-digit.
  for (const char* name : {"BOX_0000", "BOX_42", "BOX_00042", "box_0042", "BOX_00a2"}) {
    EXPECT_EQ(boxNumberFromName(name), -1) << name;
  }
}

TEST_F(MailStore, SlotFileNames) {
  const auto hdz = parseSlotFileName("00008191.hdz");
  ASSERT_TRUE(hdz);
  EXPECT_EQ(hdz->number, 8191);
  EXPECT_EQ(hdz->state, SlotState::Quarantined);
  EXPECT_EQ(parseSlotFileName("00000000.hd~")->state, SlotState::Finished);
  // 8192 is rejected, so slot numbers run from 0 to 8191; the name needs exactly eight digits and
  // a known suffix.
  for (const char* name : {"00008192.hd", "0000001.hd", "000000001.hd", "00000001.hdx",
                           "00000001.hd.tmp", "0000000a.hd", "tmphead.tmp", "00000001"}) {
    EXPECT_FALSE(parseSlotFileName(name)) << name;
  }
}

TEST_F(MailStore, SlotLookupFollowsStateOrder) {
  writeBox(1);
  const std::string box = boxDirectory(store(), 1);
  // With no slot file present, the lookup falls back to the shared TMP/tmp.tmp path.
  EXPECT_EQ(slotPath(box, 3), box + "/TMP/tmp.tmp");
  touch(slotFilePath(box, 3, SlotState::Finished));
  touch(slotFilePath(box, 3, SlotState::Quarantined));
  // When Finished and Quarantined files both exist, Quarantined wins; the New file added next then
  // wins over both.
  EXPECT_EQ(slotPath(box, 3), box + "/TMP/00000003.hdz");
  EXPECT_EQ(findSlot(box, 3), SlotState::Quarantined);
  touch(slotFilePath(box, 3, SlotState::New));
  EXPECT_EQ(slotPath(box, 3), box + "/TMP/00000003.hd");
  EXPECT_EQ(slotPath(box, 4), box + "/TMP/tmp.tmp");
  // Numbers out of range on either side, such as -1 or kSlotCount, also give the fallback path.
  EXPECT_EQ(slotPath(box, -1), box + "/TMP/tmp.tmp");
  EXPECT_EQ(slotPath(box, kSlotCount), box + "/TMP/tmp.tmp");
}

TEST_F(MailStore, NextMessageNumberTakesLowestGap) {
  writeBox(1);
  const std::string box = boxDirectory(store(), 1);
  EXPECT_EQ(nextMessageNumber(box), 0);
  for (int n = 0; n <= 4; ++n) touch(messagePath(box, n));
  // Names that are not delivered messages do not take a number.
  touch(box + "/IN/0000005.msg");
  touch(box + "/IN/00000005.tmp");
  EXPECT_EQ(nextMessageNumber(box), 5);
  fs::remove(messagePath(box, 2));
  // Removing number 2 opens the lowest gap, which is returned ahead of 5.
  EXPECT_EQ(nextMessageNumber(box), 2);
  EXPECT_EQ(nextMessageNumber(boxDirectory(store(), 2)), -1);  // no IN folder
}

TEST_F(MailStore, NextMessageNumberNeverReplacesWhenFull) {
  writeBox(1);
  const std::string box = boxDirectory(store(), 1);
  // With every number from 0 to kMaxInNumber taken, the result is -1 rather than reusing an
  // existing name.
  for (int n = 0; n <= kMaxInNumber; ++n) touch(messagePath(box, n));
  EXPECT_EQ(nextMessageNumber(box), -1);
  fs::remove(messagePath(box, kMaxInNumber));
  EXPECT_EQ(nextMessageNumber(box), kMaxInNumber);
}

// Each case saves box 1 again over the previous one, so only that case's edit decides the outcome.
// The cases show that a password needs at least three characters, a missing or false kEnabled
// disables the box, the address is trimmed before it is checked, further addresses are separated
// by semicolons and may end with one, and the profile name must match a whole saved name without
// regard to case.
TEST_F(MailStore, ValidityRules) {
  const struct {
    const char* name;
    std::function<void(RecordFile&)> edit;
    BoxCheck want;
  } cases[] = {
      {"complete", {}, BoxCheck::Valid},
      {"password of 3", [](RecordFile& r) { r.setText("abc", box_field::kPassword); },
       BoxCheck::Valid},
      {"password of 2", [](RecordFile& r) { r.setText("ab", box_field::kPassword); },
       BoxCheck::ShortPassword},
      {"no field 11",
       [](RecordFile& r) {
         r.clear();
         r.setText("secret", box_field::kPassword);
         r.setText("Standart 1", box_field::kProfile);
         r.setText("ab@example.com", box_field::kAddress);
       },
       BoxCheck::Disabled},
      {"field 11 off", [](RecordFile& r) { r.setFlag(false, box_field::kEnabled); },
       BoxCheck::Disabled},
      {"no domain", [](RecordFile& r) { r.setText("ab@", box_field::kAddress); },
       BoxCheck::BadAddress},
      {"address with blanks around",
       [](RecordFile& r) { r.setText("  ab@example.com ", box_field::kAddress); }, BoxCheck::Valid},
      {"further addresses",
       [](RecordFile& r) { r.setText("cd@example.org; ef@localhost;", box_field::kMoreAddresses); },
       BoxCheck::Valid},
      {"bad further address",
       [](RecordFile& r) {
         r.setText("cd@example.org;x y@example.org", box_field::kMoreAddresses);
       },
       BoxCheck::BadMoreAddresses},
      {"profile in other case", [](RecordFile& r) { r.setText("STANDART 1", box_field::kProfile); },
       BoxCheck::Valid},
      {"profile not found", [](RecordFile& r) { r.setText("Standart 2", box_field::kProfile); },
       BoxCheck::ProfileNotFound},
      {"profile prefix only", [](RecordFile& r) { r.setText("Standart", box_field::kProfile); },
       BoxCheck::ProfileNotFound},
      {"no profile", [](RecordFile& r) { r.setText("", box_field::kProfile); },
       BoxCheck::ProfileNotFound},
  };
  for (const auto& c : cases) {
    writeBox(1, c.edit);
    EXPECT_EQ(check(1), c.want) << c.name;
  }
  // Box 2 was never written, and box 1 then gets a box.log that no longer loads; both count as not
  // loaded.
  EXPECT_EQ(check(2), BoxCheck::NotLoaded);
  std::ofstream(boxDirectory(store(), 1) + "/box.log", std::ios::binary) << "damaged";
  EXPECT_EQ(check(1), BoxCheck::NotLoaded);
}

// isValidBox is called with -1 and a record that is already loaded, and it reads the saved
// profiles at the time of each call. Saving f_0007.log with the name "Mine" therefore turns the
// same record valid without loading it again.
TEST_F(MailStore, ValidityWithLoadedRecordAndNewProfile) {
  writeBox(1, [](RecordFile& r) { r.setText("Mine", box_field::kProfile); });
  RecordFile box;
  ASSERT_TRUE(loadBox(store(), 1, box));
  EXPECT_FALSE(isValidBox(store(), -1, box));
  RecordFile profile;
  profile.setDirectory(store());
  profile.setName("f_0007.log");
  profile.setText("Mine", profile_field::kName);
  ASSERT_TRUE(profile.save());
  EXPECT_TRUE(isValidBox(store(), -1, box));
}

TEST_F(MailStore, ScanVisitsValidBoxesInOrder) {
  writeBox(10);
  writeBox(2, [](RecordFile& r) { r.setText("ab", box_field::kPassword); });
  writeBox(1);
  // BOX_12 has the wrong digit count and BOX_0003 is a plain file; neither is scanned, and box 2
  // is left out because its password is too short.
  fs::create_directories(store() + "/BOX_12");
  touch(store() + "/BOX_0003");
  // The result is in ascending order even though the boxes were written as 10, 2, 1.
  EXPECT_EQ(scanBoxes(store()), (std::vector<int>{1, 10}));

  int seen = 0;
  // The callback returns false, so the scan stops after box 1 and reports one visited box.
  EXPECT_EQ(scanBoxes(store(),
                      [&](int n, RecordFile& record) {
                        seen = n;
                        EXPECT_EQ(record.getText(box_field::kAddress), "user1@example.com");
                        return false;
                      }),
            1u);
  EXPECT_EQ(seen, 1);
}

TEST_F(MailStore, ScanStopsAtTableSize) {
  writeBox(37);
  // Copies of one box.log (tied to its name, not its folder) make the boxes.
  const std::string first = boxDirectory(store(), 37) + "/box.log";
  // This makes kMaxScannedBoxes + 2 valid boxes at multiples of 37, which is two more than the
  // scan keeps.
  for (int n = 2; n <= static_cast<int>(kMaxScannedBoxes) + 3; ++n) {
    const std::string dir = boxDirectory(store(), n * 37);
    fs::create_directories(dir);
    fs::copy_file(first, dir + "/box.log");
  }
  const std::vector<int> got = scanBoxes(store());
  ASSERT_EQ(got.size(), kMaxScannedBoxes);
  // The scan keeps the lowest numbers: 37 first and kMaxScannedBoxes times 37 last.
  EXPECT_EQ(got.front(), 37);
  EXPECT_EQ(got.back(), static_cast<int>(kMaxScannedBoxes) * 37);
}

TEST_F(MailStore, RemovalRefusedWhileMailWaits) {
  const struct {
    const char* file;
    BoxRemoval want;
  } cases[] = {
      {"IN/00000000.msg", BoxRemoval::HoldsMail},  {"IN/00000001.hdr", BoxRemoval::HoldsMail},
      {"OUT/00000000.msg", BoxRemoval::HoldsMail}, {"TMP/00000002.hd~", BoxRemoval::HoldsMail},
      {"TMP/00000002.hd", BoxRemoval::HoldsMail},  {"TMP/00000000.msg", BoxRemoval::Removed},
      {"TMP/tmpmail.tmp", BoxRemoval::Removed},
  };
  // A file in IN or OUT, or a TMP slot file, keeps the box; a .msg or other temporary name in TMP
  // does not. remove_all resets the box for the next case.
  for (const auto& c : cases) {
    writeBox(1);
    const std::string box = boxDirectory(store(), 1);
    touch(box + "/" + c.file);
    EXPECT_EQ(removeBox(store(), 1), c.want) << c.file;
    EXPECT_EQ(fs::exists(box), c.want != BoxRemoval::Removed) << c.file;
    fs::remove_all(box);
  }
  // Once the box folder is gone, removal reports Missing.
  EXPECT_EQ(removeBox(store(), 1), BoxRemoval::Missing);
}

TEST_F(MailStore, RemoveDirectoryKeepsFolderHoldingFolder) {
  const std::string dir = store() + "/TMPWIEV";
  fs::create_directories(dir + "/inner");
  touch(dir + "/a.htm");
  // The removal fails because of the subfolder, but the loose file inside is deleted anyway.
  EXPECT_FALSE(removeDirectory(dir));
  EXPECT_FALSE(fs::exists(dir + "/a.htm"));
  fs::remove(dir + "/inner");
  EXPECT_TRUE(removeDirectory(dir));
  EXPECT_FALSE(fs::exists(dir));
}

TEST_F(MailStore, MailCounts) {
  writeBox(1);
  const std::string box = boxDirectory(store(), 1);
  // With no mail in the box, the text is empty.
  EXPECT_EQ(boxMailCountsText(countBoxMail(box)), "");
  touch(box + "/OUT/00000000.msg");
  touch(box + "/OUT/00000001.msg");
  touch(box + "/TMP/00000000.hdr");
  touch(box + "/TMP/tmphead.tmp");
  const BoxMailCounts counts = countBoxMail(box);
  EXPECT_EQ(counts.in, 0);
  // tmphead.tmp is not counted, while the .hdr file in TMP is; zero counts are left out of the
  // text.
  EXPECT_EQ(boxMailCountsText(counts), "out=2 tmp=1");
  // The counts are given in the order in, out, tmp, as "in=3 tmp=1" shows.
  EXPECT_EQ(boxMailCountsText({3, 0, 1}), "in=3 tmp=1");
}

}  // namespace
}  // namespace qg
