/*
 * Checks the known-senders list kept scrambled in femail.dat. Loading replaces a missing or
 * damaged file, or one without a count word, with an empty list and reports whether that rewrite
 * worked. Add and remove reread the file as it stands, leave a damaged file untouched and keep
 * entries another writer appended. Each test uses its own TestFolder and checks both the returned
 * outcome and the bytes stored.
 */
#include "engine/known_senders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/scrambled_file.h"
#include "test_folder.h"

namespace qg {
namespace {

namespace fs = std::filesystem;

// Only a zero four-byte count word, which is the list with no entries.
const std::vector<std::uint8_t> kEmptyList{0, 0, 0, 0};

// A list of one 80-byte entry.
std::vector<std::uint8_t> oneEntryList() {
  // The 4 count bytes plus one zeroed 80-byte record make 84 bytes. The count 1 sits in the first
  // byte, and the address starts at byte 8, four bytes into the record.
  std::vector<std::uint8_t> payload(4 + 80, 0);
  payload[0] = 1;
  const std::string address = "friend@example.org";
  std::copy(address.begin(), address.end(), payload.begin() + 8);
  return payload;
}

std::vector<std::uint8_t> storedPayload(const std::string& folder) {
  std::vector<std::uint8_t> payload;
  // A failed read yields the lone byte 0xEE, which equals no list, so an unreadable file never
  // passes as empty.
  if (scrambledRead(folder, "femail.dat", "", payload) < 0) payload.assign({0xEE});
  return payload;
}

TEST(KnownSenders, ValidFileGivesItsPayload) {
  TestFolder folder;
  ASSERT_EQ(scrambledWrite(folder.root(), "femail.dat", "", oneEntryList()), 0);
  // Prefilled, so the check shows that the load replaces the vector's contents rather than adding
  // to them.
  std::vector<std::uint8_t> senders{9, 9};
  EXPECT_EQ(loadKnownSenders(folder.root(), senders), KnownSendersLoad::Loaded);
  EXPECT_EQ(senders, oneEntryList());
}

TEST(KnownSenders, MissingOrDamagedFileIsReplacedByAnEmptyList) {
  struct Case {
    const char* name;
    void (*damage)(const std::string& path);
  };
  const Case cases[] = {
      {"missing", [](const std::string& path) { fs::remove(path); }},
      {"cut short",
       [](const std::string& path) { fs::resize_file(path, fs::file_size(path) - 1); }},
      {"last byte changed",
       [](const std::string& path) {
         // get moves the position past the last byte, so the write position is set back to that
         // byte before put.
         std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
         file.seekg(-1, std::ios::end);
         const char last = static_cast<char>(file.get());
         file.seekp(-1, std::ios::end);
         file.put(static_cast<char>(last ^ 0x5A));
       }},
      {"empty file", [](const std::string& path) { fs::resize_file(path, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder folder;
    ASSERT_EQ(scrambledWrite(folder.root(), "femail.dat", "", oneEntryList()), 0);
    c.damage(folder.path("femail.dat"));
    std::vector<std::uint8_t> senders;
    EXPECT_EQ(loadKnownSenders(folder.root(), senders), KnownSendersLoad::Replaced);
    EXPECT_EQ(senders, kEmptyList);
    // The load rewrites the file too, not just the caller's vector.
    EXPECT_EQ(storedPayload(folder.root()), kEmptyList);
  }
}

TEST(KnownSenders, PayloadWithoutCountWordIsReplaced) {
  TestFolder folder;
  // Two bytes make a valid scrambled file whose payload is too short for the count word.
  ASSERT_EQ(scrambledWrite(folder.root(), "femail.dat", "", std::vector<std::uint8_t>{1, 0}), 0);
  std::vector<std::uint8_t> senders;
  EXPECT_EQ(loadKnownSenders(folder.root(), senders), KnownSendersLoad::Replaced);
  EXPECT_EQ(storedPayload(folder.root()), kEmptyList);
}

TEST(KnownSenders, UnwritableFolderStillGivesAnEmptyList) {
  TestFolder folder;
  std::vector<std::uint8_t> senders;
  // The folder does not exist, so the rewrite fails, yet the caller still gets the empty list.
  EXPECT_EQ(loadKnownSenders(folder.path("no/such/folder"), senders),
            KnownSendersLoad::ReplaceFailed);
  EXPECT_EQ(senders, kEmptyList);
}

std::vector<std::string> storedAddresses(const std::string& folder) {
  std::vector<std::uint8_t> payload;
  std::vector<std::string> addresses;
  // The marker matches no real address list, so a failed read fails the comparison.
  if (scrambledRead(folder, "femail.dat", "", payload) < 0) return {"(unreadable)"};
  for (const AddressEntry& entry : decodeList<AddressEntry>(payload)) {
    addresses.push_back(entry.address);
  }
  return addresses;
}

AddressEntry sender(std::string address, std::uint8_t colour = list_colour::kWhite) {
  AddressEntry entry;
  entry.colour = colour;
  entry.address = std::move(address);
  return entry;
}

TEST(KnownSenderEdits, AddAndRemoveWorkOnTheFileAsItStands) {
  TestFolder folder;
  const std::string dir = folder.root();
  // A missing file starts as the empty list.
  SenderEditResult result = addKnownSender(dir, sender("one@example.org"));
  EXPECT_EQ(result.outcome, SenderEdit::Added);
  EXPECT_EQ(result.payload, storedPayload(dir));
  EXPECT_EQ(addKnownSender(dir, sender("two@example.org", list_colour::kBlack)).outcome,
            SenderEdit::Added);

  // Matching ignores letter case, and result.listed is the stored entry, so its colour is the
  // first add's white, not the black asked for here.
  result = addKnownSender(dir, sender("ONE@Example.ORG", list_colour::kBlack));
  EXPECT_EQ(result.outcome, SenderEdit::AlreadyListed);
  EXPECT_EQ(result.listed.colour, list_colour::kWhite);

  // 45 letters and a 12-character domain make a 57-character address, which is refused as too
  // long.
  EXPECT_EQ(addKnownSender(dir, sender(std::string(45, 'a') + "@example.org")).outcome,
            SenderEdit::TooLong);
  EXPECT_EQ(addKnownSender(dir, sender("")).outcome, SenderEdit::NoAddress);
  EXPECT_EQ(removeKnownSender(dir, "nobody@example.org").outcome, SenderEdit::NotListed);
  // No refused edit wrote anything: only the two accepted adds are stored, in the order they were
  // made.
  EXPECT_EQ(storedAddresses(dir), (std::vector<std::string>{"one@example.org", "two@example.org"}));

  // An entry written behind this side's back is kept by the next edit.
  std::vector<std::uint8_t> payload = storedPayload(dir);
  // Written straight into the file, past the edit functions; the removal below rereads the file,
  // so this entry survives it.
  appendListRecord(payload, sender("three@example.org"));
  ASSERT_EQ(scrambledWrite(dir, "femail.dat", "", payload), 0);
  result = removeKnownSender(dir, "One@example.org");
  EXPECT_EQ(result.outcome, SenderEdit::Removed);
  EXPECT_EQ(storedAddresses(dir),
            (std::vector<std::string>{"two@example.org", "three@example.org"}));
  EXPECT_EQ(findKnownSender(result.payload, "TWO@EXAMPLE.ORG")->colour, list_colour::kBlack);
  EXPECT_FALSE(findKnownSender(result.payload, "one@example.org"));
}

TEST(KnownSenderEdits, ADamagedFileIsLeftAsItIs) {
  TestFolder folder;
  ASSERT_EQ(scrambledWrite(folder.root(), "femail.dat", "", oneEntryList()), 0);
  // Unlike the load, the edits report Damaged and do not rewrite the truncated file, as its
  // unchanged size shows.
  fs::resize_file(folder.path("femail.dat"), fs::file_size(folder.path("femail.dat")) - 1);
  const auto size = fs::file_size(folder.path("femail.dat"));
  EXPECT_EQ(addKnownSender(folder.root(), sender("new@example.org")).outcome, SenderEdit::Damaged);
  EXPECT_EQ(removeKnownSender(folder.root(), "friend@example.org").outcome, SenderEdit::Damaged);
  EXPECT_EQ(fs::file_size(folder.path("femail.dat")), size);
}

// Another writer creates the file before it takes its lock: an edit that comes
// between finds the file empty, and an empty file holds no list to damage.
TEST(KnownSenderEdits, AnEmptyFileIsAnEmptyList) {
  TestFolder folder;
  { std::ofstream created(folder.path("femail.dat")); }
  // Nothing is found, and the empty file is not rewritten: it stays at zero bytes.
  EXPECT_EQ(removeKnownSender(folder.root(), "new@example.org").outcome, SenderEdit::NotListed);
  EXPECT_EQ(fs::file_size(folder.path("femail.dat")), 0u);
  EXPECT_EQ(addKnownSender(folder.root(), sender("new@example.org")).outcome, SenderEdit::Added);
  EXPECT_EQ(storedAddresses(folder.root()), std::vector<std::string>{"new@example.org"});
}

// Writers on several threads: every edit lands, none hides another's.
TEST(KnownSenderEdits, ConcurrentWritersLoseNothing) {
  TestFolder folder;
  const std::string dir = folder.root();
  constexpr int kPerThread = 40;
  std::vector<std::thread> threads;
  // Three threads each add 40 addresses and remove the odd-numbered ones, so 20 per thread, 60 in
  // all, must remain.
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const std::string address = "t" + std::to_string(t) + "n" + std::to_string(i) + "@x.org";
        addKnownSender(dir, sender(address));
        // Every odd one goes again.
        if (i % 2 == 1) removeKnownSender(dir, address);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<std::string> expected;
  for (int t = 0; t < 3; ++t) {
    for (int i = 0; i < kPerThread; i += 2) {
      expected.push_back("t" + std::to_string(t) + "n" + std::to_string(i) + "@x.org");
    }
  }
  std::vector<std::string> stored = storedAddresses(dir);
  // Both are sorted, since the order of entries in the file depends on how the threads interleave.
  std::sort(stored.begin(), stored.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(stored, expected);
}

}  // namespace
}  // namespace qg
