/*
 * Tests ZoneCache files and the helpers that fill and prune them. A file is a run of 32-bit words:
 * a header of zone id, entry count and a day, then address, day and result for each entry. load
 * creates a missing file with an empty header, while peek reads without creating and remembers a
 * missing file until unload. takeBlocklistAnswers moves encoded answers from dnsbl.inp into zone
 * files, and pruneZoneCacheFile skips a file whose header already holds the given day.
 */
#include "classify/zone_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/dnsbl_records.h"
#include "test_files.h"
#include "test_folder.h"

namespace qg {
namespace {

// A fixed day number used as today; the tests only use days relative to it, such as kToday - 15.
constexpr std::int32_t kToday = 732664;

// Concatenates encoded answer records as dnsbl.inp holds them; four answers give 32 bytes, so each
// record takes 8.
std::string answers(const std::vector<DnsblResult>& results) {
  std::string bytes;
  for (const DnsblResult& result : results) {
    const auto record = encodeDnsblResult(result);
    bytes.append(record.begin(), record.end());
  }
  return bytes;
}

// Any tail shorter than four bytes is dropped.
std::vector<std::uint32_t> words(const std::string& bytes) {
  std::vector<std::uint32_t> out(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

TEST(ZoneCache, LoadCreatesTheFileWithAHeader) {
  TestFolder folder;
  const std::uint32_t id = zoneSignature("zen.example.org");
  ZoneCache cache;
  // The name carries blanks on both sides, yet the id equals the signature of the bare name, so
  // load trims it first.
  ASSERT_TRUE(cache.load(folder.root(), "  zen.example.org ", kToday));
  EXPECT_EQ(cache.zoneId(), id);
  EXPECT_TRUE(cache.entries().empty());
  const std::string file = folder.path(zoneCacheFileName(id));
  // A new file holds only the header: the zone id, a count of zero and the day given to load.
  EXPECT_EQ(words(readFile(file)), (std::vector<std::uint32_t>{id, 0, kToday}));

  // A count beyond the entries present reads as the entries present.
  std::string bytes = readFile(file);
  // Sets the count field to 9 while only one whole entry follows, plus five stray bytes. The load
  // must keep the one whole entry and ignore both the count and the torn tail.
  bytes[4] = 9;
  bytes += std::string("\x01\x00\x00\x0A\x05\x00\x00\x00\x00\x00\x00\x80", 12);
  bytes += "torn!";
  writeFile(file, bytes);
  cache.unload();
  // This overload takes the id, and reads the file now present instead of creating one.
  ASSERT_TRUE(cache.load(folder.root(), id, kToday));
  ASSERT_EQ(cache.entries().size(), 1u);
  EXPECT_EQ(cache.entries()[0].address, 0x0A000001u);
  EXPECT_EQ(cache.entries()[0].day, 5);
  EXPECT_EQ(cache.entries()[0].result, kZoneCacheListed);
}

TEST(ZoneCache, PeekNeverCreatesAndRemembersAMissingFileUntilUnload) {
  TestFolder folder;
  const std::uint32_t missing = zoneSignature("a.example.org");
  const std::uint32_t other = zoneSignature("b.example.org");
  ZoneCache cache;
  // A peek at a zone without a file succeeds with no entries and leaves no file behind.
  ASSERT_TRUE(cache.peek(folder.root(), missing));
  EXPECT_TRUE(cache.entries().empty());
  EXPECT_FALSE(std::filesystem::exists(folder.path(zoneCacheFileName(missing))));

  // The file comes later: peeks between other zones still see it missing,
  // an unload makes the next peek read it.
  ZoneCache writer;
  ASSERT_TRUE(writer.load(folder.root(), missing, kToday));
  ASSERT_TRUE(writer.insert({0x0A000001u, kToday, kZoneCacheListed}));
  ASSERT_TRUE(writer.save(folder.root()));
  // Peeking another zone in between does not clear the memory of the missing file; only unload
  // does, and the next peek then reads the written entry.
  ASSERT_TRUE(cache.peek(folder.root(), other));
  ASSERT_TRUE(cache.peek(folder.root(), missing));
  EXPECT_TRUE(cache.entries().empty());
  cache.unload();
  ASSERT_TRUE(cache.peek(folder.root(), missing));
  ASSERT_EQ(cache.entries().size(), 1u);
  EXPECT_EQ(cache.entries()[0].address, 0x0A000001u);
}

TEST(TakeBlocklistAnswers, WaitForRequestsUntilEnoughHaveCome) {
  TestFolder folder;
  const std::uint32_t zone = zoneSignature("bl.example.net");
  const std::string inp = folder.path("dnsbl.inp");
  writeFile(folder.path("dnsbl.inf"), std::string(182, ' '));
  writeFile(inp, answers({{0x0A000001u, zone | kDnsblListedBit},
                          {0x0A000002u, zone},
                          {0x0A000001u, zone},  // already answered: the first answer stays
                          {0x0B000001u, zoneSignature("other.example")}}));
  ZoneCache cache;
  // While dnsbl.inf holds 182 bytes nothing is taken, and dnsbl.inp keeps all four records.
  EXPECT_EQ(takeBlocklistAnswers(folder.root(), 7, kToday, cache), 0);
  EXPECT_EQ(readFile(inp).size(), 32u);

  writeFile(folder.path("dnsbl.inf"), "");
  // Once dnsbl.inf is empty the answers are taken and dnsbl.inp is emptied, so the next call finds
  // nothing and returns 0.
  EXPECT_EQ(takeBlocklistAnswers(folder.root(), 7, kToday, cache), 1);
  EXPECT_EQ(readFile(inp), "");
  EXPECT_EQ(takeBlocklistAnswers(folder.root(), 1, kToday, cache), 0);

  // The repeated answer for 0x0A000001 is dropped, so the zone file holds two entries. The first
  // is listed, from the listed bit, and the second is not listed.
  EXPECT_EQ(words(readFile(folder.path(zoneCacheFileName(zone)))),
            (std::vector<std::uint32_t>{zone, 2, kToday, 0x0A000001u, kToday, kZoneCacheListed,
                                        0x0A000002u, kToday, kZoneCacheNotListed}));
  ASSERT_TRUE(cache.load(folder.root(), "bl.example.net", kToday));
  ASSERT_NE(cache.find(0x0A000001u), nullptr);
  EXPECT_EQ(cache.find(0x0A000001u)->result, kZoneCacheListed);
  // The address answered only for another zone does not appear in this zone's cache.
  EXPECT_EQ(cache.find(0x0B000001u), nullptr);
}

TEST(TakeBlocklistAnswers, AnswersStayWhenACacheCannotBeWritten) {
  TestFolder folder;
  const std::uint32_t zone = zoneSignature("bl.example.net");
  writeFile(folder.path("dnsbl.inp"), answers({{0x0A000001u, zone}}));
  // A folder in place of the zone file makes its write fail. The answers then stay in dnsbl.inp
  // (still 8 bytes), and the call returns 0.
  std::filesystem::create_directory(folder.path(zoneCacheFileName(zone)));
  ZoneCache cache;
  EXPECT_EQ(takeBlocklistAnswers(folder.root(), 1, kToday, cache), 0);
  EXPECT_EQ(readFile(folder.path("dnsbl.inp")).size(), 8u);
}

TEST(PruneZoneCacheFile, KeepsYoungListedEntriesOnceADay) {
  TestFolder folder;
  const std::string file = folder.path("00000001.dbl");
  // Builds a file image: header words (id 1, count, day), then address, day and result for each
  // entry.
  const auto cacheBytes = [](std::int32_t day, const std::vector<ZoneCacheEntry>& entries) {
    std::vector<std::uint32_t> w{1, static_cast<std::uint32_t>(entries.size()),
                                 static_cast<std::uint32_t>(day)};
    for (const ZoneCacheEntry& e : entries) {
      w.insert(w.end(), {e.address, static_cast<std::uint32_t>(e.day), e.result});
    }
    return std::string(reinterpret_cast<const char*>(w.data()), w.size() * 4);
  };
  // Entry 1 is listed and 14 days old, entry 2 is listed and 15 days old, and entry 3 is from
  // today but not listed. A prune keeps only entry 1, so listed entries up to 14 days old survive
  // and not-listed ones go.
  const std::vector<ZoneCacheEntry> entries{{1, kToday - 14, kZoneCacheListed},
                                            {2, kToday - 15, kZoneCacheListed},
                                            {3, kToday, kZoneCacheNotListed}};
  writeFile(file, cacheBytes(kToday, entries));
  // The header day already equals today, so the file stays byte for byte the same even though two
  // entries would go.
  ASSERT_TRUE(pruneZoneCacheFile(file, kToday));
  EXPECT_EQ(readFile(file), cacheBytes(kToday, entries));  // pruned today already

  writeFile(file, cacheBytes(kToday - 1, entries));
  ASSERT_TRUE(pruneZoneCacheFile(file, kToday));
  // With yesterday in the header the prune runs, keeps one entry and writes today into the header.
  EXPECT_EQ(readFile(file), cacheBytes(kToday, {entries[0]}));
  // A missing file gives false.
  EXPECT_FALSE(pruneZoneCacheFile(folder.path("missing.dbl"), kToday));
}

}  // namespace
}  // namespace qg
