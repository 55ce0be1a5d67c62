/*
 * Keeps blocklist answers in one small binary file per zone. parseCache and formatCache convert
 * between the file's 12-byte header with 12-byte entries and a CacheFile. ZoneCache holds one
 * zone's parsed entries in memory at a time: load opens or creates the file under openExclusive
 * and adopts its bytes, while peek reads without creating and remembers zones it found missing.
 * insert and save change and write that loaded copy. takeBlocklistAnswers drains the answer file
 * into the caches, saving each zone before switching to the next, and pruneZoneCacheFile rewrites
 * one file at most once a day.
 */
#include "classify/zone_cache.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "engine/file_primitives.h"
#include "engine/log_table.h"

namespace qg {

namespace {

// Masking bit 31 off every id makes ids that differ only in that bit name the same cache and file.
constexpr std::uint32_t kZoneIdMask = 0x7FFFFFFFu;

// Reads from the start whatever the current position; a negative size or a failed seek gives
// false.
bool readAll(FileHandle& file, std::vector<std::uint8_t>& bytes) {
  const std::int64_t size = file.size();
  if (size < 0 || !file.seek(0)) return false;
  bytes.resize(static_cast<std::size_t>(size));
  return readExact(file, bytes);
}

struct CacheFile {
  std::uint32_t zoneId = 0;
  std::int32_t day = 0;
  std::vector<ZoneCacheEntry> entries;
};

// The header and the entries present (a count beyond them is ignored).
CacheFile parseCache(const std::vector<std::uint8_t>& bytes) {
  CacheFile cache;
  if (bytes.size() < kZoneCacheHeaderBytes) return cache;
  cache.zoneId = loadWord(bytes, 0);
  cache.day = static_cast<std::int32_t>(loadWord(bytes, 8));
  // Only whole entries count: 40 bytes give (40 - 12) / 12 = 2, so a header count of 5 reads as 2
  // and a trailing partial entry is ignored.
  const std::size_t present = (bytes.size() - kZoneCacheHeaderBytes) / kZoneCacheEntryBytes;
  const std::size_t count = std::min<std::size_t>(loadWord(bytes, 4), present);
  cache.entries.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t at = kZoneCacheHeaderBytes + k * kZoneCacheEntryBytes;
    cache.entries.push_back({loadWord(bytes, at),
                             static_cast<std::int32_t>(loadWord(bytes, at + 4)),
                             loadWord(bytes, at + 8)});
  }
  return cache;
}

std::vector<std::uint8_t> formatCache(std::uint32_t zoneId, std::int32_t day,
                                      const std::vector<ZoneCacheEntry>& entries) {
  std::vector<std::uint8_t> bytes(kZoneCacheHeaderBytes + entries.size() * kZoneCacheEntryBytes);
  storeWord(bytes, 0, zoneId);
  // The count comes from entries.size(), so a written header always matches the entries that
  // follow it.
  storeWord(bytes, 4, static_cast<std::uint32_t>(entries.size()));
  storeWord(bytes, 8, static_cast<std::uint32_t>(day));
  std::size_t at = kZoneCacheHeaderBytes;
  for (const ZoneCacheEntry& entry : entries) {
    storeWord(bytes, at, entry.address);
    storeWord(bytes, at + 4, static_cast<std::uint32_t>(entry.day));
    storeWord(bytes, at + 8, entry.result);
    at += kZoneCacheEntryBytes;
  }
  return bytes;
}

// Replaces the whole content of the open file.
bool rewrite(FileHandle& file, const std::vector<std::uint8_t>& bytes) {
  // The truncate after the write cuts off the old tail when the new content is shorter, as after
  // pruning.
  return file.seek(0) && writeBytes(file, bytes) &&
         file.truncate(static_cast<std::int64_t>(bytes.size()));
}

}  // namespace

std::string zoneCacheFileName(std::uint32_t zoneId) {
  std::array<char, 16> name{};
  // The masked id needs at most eight hex digits, so the 13 characters with ".dbl" and the
  // terminator fit.
  std::snprintf(name.data(), name.size(), "%08X.dbl", zoneId);
  return name.data();
}

bool ZoneCache::load(const std::string& programDir, std::uint32_t zoneId, std::int32_t today) {
  zoneId &= kZoneIdMask;
  // This reset comes before the early return, so even a load of the zone already loaded clears
  // peek's list of missing files.
  missingZones_ = 0;  // load creates the files peek found missing
  if (loaded_ && zoneId_ == zoneId) return true;
  // Cleared before opening, so every failure below leaves nothing loaded.
  loaded_ = false;
  FileHandle file;
  if (!openExclusive(programDir + "/" + zoneCacheFileName(zoneId), file)) return false;
  // A new or too-short file first gets a header with count 0 and today's day; a failed rewrite
  // gives false.
  if (file.size() < static_cast<std::int64_t>(kZoneCacheHeaderBytes) &&
      !rewrite(file, formatCache(zoneId, today, {}))) {
    return false;
  }
  std::vector<std::uint8_t> bytes;
  if (!readAll(file, bytes)) return false;
  adopt(zoneId, bytes);
  return true;
}

bool ZoneCache::load(const std::string& programDir, std::string_view zoneName, std::int32_t today) {
  return load(programDir, zoneSignature(dnsblZoneName(zoneName)), today);
}

bool ZoneCache::peek(const std::string& programDir, std::uint32_t zoneId) {
  zoneId &= kZoneIdMask;
  if (loaded_ && zoneId_ == zoneId) return true;
  loaded_ = false;
  std::vector<std::uint8_t> bytes;
  // Only the first missingZones_ slots are valid.
  const auto missingEnd = missing_.begin() + static_cast<std::ptrdiff_t>(missingZones_);
  if (std::find(missing_.begin(), missingEnd, zoneId) != missingEnd) {
    // Empty bytes adopt as an empty cache with day 0.
    adopt(zoneId, bytes);
    return true;
  }
  const std::string path = programDir + "/" + zoneCacheFileName(zoneId);
  if (!fileExists(path)) {
    // Once all eight slots are used, further missing zones are not remembered and each later peek
    // checks their file again.
    if (missingZones_ < missing_.size()) missing_[missingZones_++] = zoneId;
  } else {
    FileHandle file;
    if (!openExisting(path, file)) {
      // A file that vanished between the checks counts as missing and gives an empty cache; only
      // one that still exists but cannot be opened gives false.
      if (fileExists(path)) return false;
    } else if (!readAll(file, bytes)) {
      return false;
    }
  }
  adopt(zoneId, bytes);
  return true;
}

bool ZoneCache::peek(const std::string& programDir, std::string_view zoneName) {
  return peek(programDir, zoneSignature(dnsblZoneName(zoneName)));
}

void ZoneCache::adopt(std::uint32_t zoneId, const std::vector<std::uint8_t>& bytes) {
  // adopt keeps the zoneId passed in, not the id in the file's header; too-short bytes give day 0
  // and no entries.
  CacheFile cache = parseCache(bytes);
  zoneId_ = zoneId;
  day_ = cache.day;
  entries_ = std::move(cache.entries);
  loaded_ = true;
}

const ZoneCacheEntry* ZoneCache::find(Ipv4Number address) const {
  if (!loaded_) return nullptr;
  // Linear search; insert keeps addresses unique, so at most one entry matches.
  const auto found = std::find_if(entries_.begin(), entries_.end(),
                                  [&](const ZoneCacheEntry& e) { return e.address == address; });
  return found == entries_.end() ? nullptr : &*found;
}

bool ZoneCache::insert(const ZoneCacheEntry& entry) {
  // The first answer for an address is kept; a later one never overwrites it.
  if (!loaded_ || find(entry.address) != nullptr) return false;
  entries_.push_back(entry);
  return true;
}

bool ZoneCache::save(const std::string& programDir) const {
  if (!loaded_) return false;
  FileHandle file;
  // The day written is the one loaded, not today, so saving does not affect the once-a-day
  // pruning.
  return openExclusive(programDir + "/" + zoneCacheFileName(zoneId_), file) &&
         rewrite(file, formatCache(zoneId_, day_, entries_));
}

int takeBlocklistAnswers(const std::string& programDir, int minimum, std::int32_t today,
                         ZoneCache& cache) {
  const std::string answersPath = programDir + "/" + std::string(kDnsblResultFile);
  const bool requestsWaiting = fileSize(programDir + "/" + std::string(kDnsblRequestFile)) > 0;
  const std::int64_t answerBytes = fileSize(answersPath);
  if (answerBytes <= 0) return 0;
  // With a minimum of 4, while requests remain, fewer than 4 records' worth of bytes means
  // waiting; once the request file is empty, any non-empty answer file is taken.
  if (requestsWaiting && answerBytes < static_cast<std::int64_t>(minimum) *
                                           static_cast<std::int64_t>(kDnsblResultSize)) {
    return 0;
  }

  FileHandle answers;
  // The handle stays open until the final truncate, so the checker cannot append between the read
  // and the cut.
  if (!openExclusive(answersPath, answers)) return 0;
  std::vector<std::uint8_t> bytes;
  if (!readAll(answers, bytes) || bytes.empty()) return 0;
  bool changed = false;
  // The loop condition drops a torn record at the end.
  for (std::size_t at = 0; at + kDnsblResultSize <= bytes.size(); at += kDnsblResultSize) {
    const auto result = decodeDnsblResult(
        std::span(reinterpret_cast<const char*>(bytes.data()) + at, kDnsblResultSize));
    // An undecodable record is skipped, but the final truncate still removes it.
    if (!result) continue;
    const std::uint32_t zoneId = result->word & kZoneIdMask;
    // Pending inserts are saved before switching zones, because loading the next zone replaces the
    // in-memory entries. Any failure returns before the truncate, so the answers stay; entries
    // already saved are skipped as duplicates on the retry.
    if (cache.loaded() && cache.zoneId() != zoneId && changed) {
      if (!cache.save(programDir)) return 0;
      changed = false;
    }
    if (!cache.load(programDir, zoneId, today)) return 0;
    const std::uint32_t listed =
        (result->word & kDnsblListedBit) ? kZoneCacheListed : kZoneCacheNotListed;
    if (cache.insert({result->address, today, listed})) changed = true;
  }
  if (changed && !cache.save(programDir)) return 0;
  // A failed truncate gives 0 after the caches were saved; the next call reads the same answers
  // again, and insert drops them as duplicates.
  return answers.truncate(0) ? 1 : 0;
}

bool pruneZoneCacheFile(const std::string& path, std::int32_t today) {
  FileHandle file;
  if (!openExisting(path, file)) return false;
  std::vector<std::uint8_t> bytes;
  if (!readAll(file, bytes)) return false;
  // A file shorter than a header is left unchanged and counts as success.
  if (bytes.size() < kZoneCacheHeaderBytes) return true;
  CacheFile cache = parseCache(bytes);
  // The day field records the last prune, so a second call on the same day returns without
  // rewriting.
  if (cache.day == today) return true;
  // With today 100 and 15 keep days, a listed entry from day 86 (age 14) stays and one from day 85
  // (age 15) goes; every not-listed entry goes whatever its age.
  std::erase_if(cache.entries, [today](const ZoneCacheEntry& entry) {
    return entry.result == kZoneCacheNotListed || today - entry.day >= kZoneCacheKeepDays;
  });
  return rewrite(file, formatCache(cache.zoneId, today, cache.entries));
}

}  // namespace qg
