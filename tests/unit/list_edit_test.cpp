#include "engine/list_edit.h"

#include <gtest/gtest.h>

#include <numeric>

namespace qg {
namespace {

// A record whose every byte is set, so that a byte the edit should leave
// alone shows when it is changed.
template <typename Entry>
std::vector<std::uint8_t> filledRecord() {
  std::vector<std::uint8_t> bytes(Entry::kRecordBytes);
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{0x80});
  return bytes;
}

// The bytes that differ between two records.
std::vector<std::size_t> changedBytes(const std::vector<std::uint8_t>& a,
                                      const std::vector<std::uint8_t>& b) {
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) changed.push_back(i);
  }
  return changed;
}

TEST(ListEdit, RemovalKeepsTheOtherRecordsByteForByte) {
  std::vector<std::uint8_t> payload(4, 0);
  for (std::uint8_t k = 0; k < 4; ++k) {
    std::vector<std::uint8_t> record(DomainEntry::kRecordBytes, k);
    payload.insert(payload.end(), record.begin(), record.end());
  }
  payload[0] = 4;
  const std::size_t indexes[] = {2, 0, 2, 9};
  EXPECT_EQ(removeListRecords(payload, DomainEntry::kRecordBytes, indexes), 2u);
  ASSERT_EQ(payload.size(), 4 + 2 * DomainEntry::kRecordBytes);
  EXPECT_EQ(payload[0], 2);
  EXPECT_EQ(payload[4], 1);
  EXPECT_EQ(payload[4 + DomainEntry::kRecordBytes], 3);
}

TEST(ListEdit, PatchTouchesOnlyTheChangedFields) {
  {
    auto stored = filledRecord<AddressEntry>();
    const auto before = decodeRecord<AddressEntry>(stored);
    AddressEntry after = before;
    after.colour = list_colour::kBlack;
    auto patched = stored;
    patchRecord(patched, before, after);
    EXPECT_EQ(changedBytes(stored, patched), std::vector<std::size_t>{0});

    // A shorter text is written whole: no old byte stays behind its end.
    after = before;
    after.name = "Ann";
    patched = stored;
    patchRecord(patched, before, after);
    EXPECT_EQ(decodeRecord<AddressEntry>(patched).name, "Ann");
    for (std::size_t i = 2 + 3; i < 23; ++i) EXPECT_EQ(patched[i], 0) << i;
    EXPECT_TRUE(std::equal(stored.begin() + 23, stored.end(), patched.begin() + 23));
  }
  {
    auto stored = filledRecord<ExpressionEntry>();
    const auto before = decodeRecord<ExpressionEntry>(stored);
    ExpressionEntry after = before;
    after.text = "cheap";
    auto patched = stored;
    patchRecord(patched, before, after);
    const auto changed = changedBytes(stored, patched);
    ASSERT_FALSE(changed.empty());
    EXPECT_EQ(changed.front(), 1u);  // the length byte
    EXPECT_LT(changed.back(), 54u);  // weight and the three reserved bytes stay
    EXPECT_EQ(patched[1], 5);
  }
  {
    auto stored = filledRecord<ZoneEntry>();
    const auto before = decodeRecord<ZoneEntry>(stored);
    ZoneEntry after = before;
    after.weight = 7;
    auto patched = stored;
    patchRecord(patched, before, after);
    EXPECT_EQ(changedBytes(stored, patched), std::vector<std::size_t>{47});
  }
}

}  // namespace
}  // namespace qg
