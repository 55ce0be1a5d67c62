/*
 * Keeps the quarantine list: a file of records, each a fixed little-endian part (key, verdict,
 * size, the 8-byte stamp and sent, a flag byte) followed by four zero-terminated texts: From, To,
 * Subject and the staging path. Records are added through queueAppend, and read by loading the
 * whole file and decoding them one after another. The flag byte holds each record's state: a
 * record waits for a decision until Release or Neutralised is set, and Shown marks it as handed
 * out. takeNewQuarantineRecords and applyQuarantineVerdict change records in place without
 * changing their length, so record offsets stay valid; releaseQuarantined alone rewrites the file
 * shorter.
 */
#include "classify/quarantine_list.h"

#include <algorithm>
#include <array>

#include "classify/verdict.h"
#include "engine/file_primitives.h"
#include "engine/mail_store.h"
#include "engine/work_queue.h"

namespace qg {

namespace {

// A file larger than this is not read whole (no quarantine comes near it).
constexpr std::int64_t kMaxListBytes = 64 << 20;

// Little-endian, lowest byte first: value 0x01020304 with bytes 4 gives 04 03 02 01, and bits
// beyond 8*bytes are dropped.
void putWord(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The inverse of putWord: starting at the highest byte and shifting each lower one in, the bytes
// 04 03 02 01 read back as 0x01020304.
std::uint64_t wordAt(std::span<const std::uint8_t> bytes, std::size_t at, int count) {
  std::uint64_t value = 0;
  for (int i = count; i-- > 0;) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

// find gives npos when text holds no zero byte, so min picks limit; the stored field is then at
// most limit bytes plus its zero, which is exactly what textAt accepts.
void putText(std::vector<std::uint8_t>& out, std::string_view text, std::size_t limit) {
  text = text.substr(0, std::min(text.find('\0'), limit));
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}

// The zero-terminated text at bytes[at] of at most limit bytes; advances at
// behind its zero byte.
std::optional<std::string> textAt(std::span<const std::uint8_t> bytes, std::size_t& at,
                                  std::size_t limit) {
  // A zero byte that is not within limit bytes of at, or is cut off by the end of bytes, gives
  // nullopt and leaves at unchanged.
  const std::size_t end = std::min(bytes.size(), at + limit + 1);
  for (std::size_t i = at; i < end; ++i) {
    if (bytes[i] == 0) {
      std::string text(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(i));
      at = i + 1;
      return text;
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::uint8_t> encodeQuarantineRecord(const QuarantineRecord& record) {
  std::vector<std::uint8_t> out;
  putWord(out, record.key, 4);
  putWord(out, record.verdict, 4);
  putWord(out, record.size, 4);
  putWord(out, static_cast<std::uint64_t>(record.stamp), 8);
  putWord(out, static_cast<std::uint64_t>(record.sent), 8);
  out.push_back(record.flags);
  putText(out, record.from, kQuarantineTextLimit);
  putText(out, record.to, kQuarantineTextLimit);
  putText(out, record.subject, kQuarantineTextLimit);
  putText(out, record.path, kQuarantinePathLimit);
  return out;
}

std::optional<QuarantineRecord> decodeQuarantineRecord(std::span<const std::uint8_t> bytes,
                                                       std::size_t& used) {
  // used is set only on success, to the record's whole length. Callers step by it, so the first
  // record that fails here ends every scan of the file.
  if (bytes.size() < kQuarantineFixedBytes) return std::nullopt;
  QuarantineRecord record;
  record.key = static_cast<std::uint32_t>(wordAt(bytes, 0, 4));
  record.verdict = static_cast<std::uint32_t>(wordAt(bytes, 4, 4));
  record.size = static_cast<std::uint32_t>(wordAt(bytes, 8, 4));
  record.stamp = static_cast<std::int64_t>(wordAt(bytes, 12, 8));
  record.sent = static_cast<std::int64_t>(wordAt(bytes, 20, 8));
  record.flags = bytes[28];
  std::size_t at = kQuarantineFixedBytes;
  for (auto [text, limit] :
       {std::pair{&record.from, kQuarantineTextLimit}, std::pair{&record.to, kQuarantineTextLimit},
        std::pair{&record.subject, kQuarantineTextLimit},
        std::pair{&record.path, kQuarantinePathLimit}}) {
    std::optional<std::string> value = textAt(bytes, at, limit);
    if (!value) return std::nullopt;
    *text = std::move(*value);
  }
  used = at;
  return record;
}

bool appendQuarantineRecord(const std::string& programDir, const QuarantineRecord& record) {
  return queueAppend(programDir + "/" + std::string(kQuarantineListName),
                     encodeQuarantineRecord(record));
}

// Matches key and stamp together; a missing, empty, oversized or unreadable file counts as no
// match.
bool hasQuarantineRecord(const std::string& programDir, std::uint32_t key, std::int64_t stamp) {
  FileHandle file;
  if (!openExisting(programDir + "/" + std::string(kQuarantineListName), file)) return false;
  const std::int64_t size = file.size();
  if (size <= 0 || size > kMaxListBytes) return false;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (!file.seek(0) || !readExact(file, bytes)) return false;
  std::span<const std::uint8_t> rest(bytes);
  std::size_t used = 0;
  while (std::optional<QuarantineRecord> record = decodeQuarantineRecord(rest, used)) {
    if (record->key == key && record->stamp == stamp) return true;
    rest = rest.subspan(used);
  }
  return false;
}

namespace {

// "zap.inf" held open, read whole, with its records.
struct OpenList {
  FileHandle file;
  std::vector<std::uint8_t> bytes;
  std::vector<QuarantineEntry> entries;
};

enum class ListOpen { Opened, Missing, Busy, Failed };

ListOpen openList(const std::string& programDir, const std::string& storeDir, ZapAccess access,
                  OpenList& list) {
  switch (openWorkFile(programDir + "/" + std::string(kQuarantineListName), access, list.file)) {
    case WorkFileOpen::Opened:
      break;
    case WorkFileOpen::Missing:
      return ListOpen::Missing;
    case WorkFileOpen::Busy:
      return ListOpen::Busy;
    case WorkFileOpen::Failed:
      return ListOpen::Failed;
  }
  const std::int64_t size = list.file.size();
  if (size < 0 || size > kMaxListBytes) return ListOpen::Failed;
  list.bytes.resize(static_cast<std::size_t>(size));
  if (!list.file.seek(0) || !readExact(list.file, list.bytes)) return ListOpen::Failed;
  std::span<const std::uint8_t> rest(list.bytes);
  std::size_t used = 0;
  while (std::optional<QuarantineRecord> record = decodeQuarantineRecord(rest, used)) {
    QuarantineEntry entry;
    // The record's start in the file, counted as the bytes already consumed; neutralise and the
    // writers reach the flag byte and the texts from it.
    entry.offset = list.bytes.size() - rest.size();
    entry.stagingPath = quarantinedPath(storeDir, record->key);
    entry.record = std::move(*record);
    list.entries.push_back(std::move(entry));
    rest = rest.subspan(used);
  }
  return ListOpen::Opened;
}

// Shown alone does not end the wait; only Release or Neutralised does.
bool waitsForDecision(const QuarantineRecord& record) {
  return (record.flags & (kQuarantineRelease | kQuarantineNeutralised)) == 0;
}

// Marks the record at entry neutralised in bytes, within its own length: the
// flag byte and the path text, whose terminating zero stays where it is.
void neutralise(std::vector<std::uint8_t>& bytes, const QuarantineEntry& entry) {
  std::size_t at = entry.offset + kQuarantineFixedBytes - 1;
  bytes[at] = static_cast<std::uint8_t>(bytes[at] | kQuarantineNeutralised | kQuarantineShown);
  // Behind the flag byte: From, To and Subject, each with its zero byte, then the path.
  at = entry.offset + kQuarantineFixedBytes + entry.record.from.size() + 1 +
       entry.record.to.size() + 1 + entry.record.subject.size() + 1;
  // The path's position is right because each decoded text holds exactly the bytes before its
  // zero, so size() + 1 is its stored length. An empty path leaves nothing to overwrite.
  for (std::size_t i = 0; i < entry.record.path.size(); ++i) {
    bytes[at + i] = static_cast<std::uint8_t>(kNeutralisedPath[i % kNeutralisedPath.size()]);
  }
}

}  // namespace

// A missing file reads as an empty list, and Busy or Failed as nullopt. The file is closed without
// being written; of the waiting records whose staging file exists, only the first with each
// staging path is returned.
std::optional<std::vector<QuarantineEntry>> readQuarantineList(const std::string& programDir,
                                                               const std::string& storeDir,
                                                               ZapAccess access) {
  OpenList list;
  switch (openList(programDir, storeDir, access, list)) {
    case ListOpen::Opened:
      break;
    case ListOpen::Missing:
      return std::vector<QuarantineEntry>();
    case ListOpen::Busy:
    case ListOpen::Failed:
      return std::nullopt;
  }
  list.file.close();
  std::vector<QuarantineEntry> waiting;
  for (QuarantineEntry& entry : list.entries) {
    if (!waitsForDecision(entry.record) || !fileExists(entry.stagingPath)) continue;
    const bool listed = std::any_of(waiting.begin(), waiting.end(), [&](const QuarantineEntry& w) {
      return w.stagingPath == entry.stagingPath;
    });
    if (!listed) waiting.push_back(std::move(entry));
  }
  return waiting;
}

// Unless firstReading, records already Shown are skipped, so a first reading hands out every
// waiting record again. A record whose staging path was listed before or earlier in this pass, or
// whose staging file is gone, is neutralised instead. Of two waiting records with one key, the
// first is returned and marked Shown, and the second is neutralised.
std::optional<std::vector<QuarantineEntry>> takeNewQuarantineRecords(
    const std::string& programDir, const std::string& storeDir,
    const std::vector<std::string>& listedPaths, bool firstReading, ZapAccess access) {
  OpenList list;
  switch (openList(programDir, storeDir, access, list)) {
    case ListOpen::Opened:
      break;
    case ListOpen::Missing:
      return std::vector<QuarantineEntry>();
    case ListOpen::Busy:
    case ListOpen::Failed:
      return std::nullopt;
  }
  std::vector<std::string> listed = listedPaths;
  std::vector<QuarantineEntry> added;
  bool changed = false;
  for (QuarantineEntry& entry : list.entries) {
    if (!waitsForDecision(entry.record)) continue;
    if (!firstReading && (entry.record.flags & kQuarantineShown) != 0) continue;
    const bool duplicate =
        std::find(listed.begin(), listed.end(), entry.stagingPath) != listed.end();
    changed = true;
    if (duplicate || !fileExists(entry.stagingPath)) {
      neutralise(list.bytes, entry);
      continue;
    }
    list.bytes[entry.offset + kQuarantineFixedBytes - 1] |= kQuarantineShown;
    entry.record.flags |= kQuarantineShown;
    listed.push_back(entry.stagingPath);
    added.push_back(std::move(entry));
  }
  // Every change stays inside the bytes read: the file keeps its length.
  if (changed && (!list.file.seek(0) || !writeBytes(list.file, list.bytes))) return std::nullopt;
  return added;
}

// Keeps every bit of recorded outside kCleared, takes the class from chosenClass masked to
// kClassMask, and ORs options in unmasked.
std::uint32_t userQuarantineVerdict(std::uint32_t recorded, std::uint32_t chosenClass,
                                    std::uint32_t options) {
  constexpr std::uint32_t kCleared = verdict::kClassMask | verdict::kMarkSubject |
                                     verdict::kAddHeader | verdict::kSendRequest |
                                     verdict::kLearnSender;
  return (recorded & ~kCleared) | (chosenClass & verdict::kClassMask) | options;
}

// Writes in place to the first waiting record with key: the verdict, little-endian at offset 4 as
// encodeQuarantineRecord lays it out, and the flag byte with Release added, which ends the wait.
// Decided records are passed over, so a key whose records are all decided gives NotFound, as does
// a missing file.
QuarantineApply applyQuarantineVerdict(const std::string& programDir, std::uint32_t key,
                                       std::uint32_t newVerdict, ZapAccess access) {
  OpenList list;
  // The staging path is not needed here; storeDir only names it.
  switch (openList(programDir, std::string(), access, list)) {
    case ListOpen::Opened:
      break;
    case ListOpen::Missing:
      return QuarantineApply::NotFound;
    case ListOpen::Busy:
      return QuarantineApply::Busy;
    case ListOpen::Failed:
      return QuarantineApply::Failed;
  }
  for (const QuarantineEntry& entry : list.entries) {
    if (entry.record.key != key || !waitsForDecision(entry.record)) continue;
    std::array<std::uint8_t, 4> word{};
    for (int i = 0; i < 4; ++i) word[i] = static_cast<std::uint8_t>(newVerdict >> (8 * i));
    const std::uint8_t flags = static_cast<std::uint8_t>(entry.record.flags | kQuarantineRelease);
    if (!list.file.seek(static_cast<std::int64_t>(entry.offset + 4)) ||
        !writeBytes(list.file, word) ||
        !list.file.seek(static_cast<std::int64_t>(entry.offset + kQuarantineFixedBytes - 1)) ||
        !writeByte(list.file, flags)) {
      return QuarantineApply::Failed;
    }
    return QuarantineApply::Applied;
  }
  return QuarantineApply::NotFound;
}

// The upper 16 bits of key give the box and the lower 16 the slot: key 0x00030007 is slot 7 of box
// 3.
std::string quarantinedPath(const std::string& storeDir, std::uint32_t key) {
  return slotFilePath(boxDirectory(storeDir, static_cast<int>(key >> 16)),
                      static_cast<int>(key & 0xFFFF), SlotState::Quarantined);
}

// Returns the count released. It returns 0 when the file cannot be read or no record is marked
// Release without Neutralised (the file then stays untouched), and -1 when rewriting fails.
int releaseQuarantined(const std::string& programDir, const std::string& storeDir,
                       const ReleaseRecord& release) {
  FileHandle file;
  if (!openExisting(programDir + "/" + std::string(kQuarantineListName), file)) return 0;
  const std::int64_t size = file.size();
  if (size <= 0 || size > kMaxListBytes) return 0;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (!file.seek(0) || !readExact(file, bytes)) return 0;

  struct Entry {
    QuarantineRecord record;
    std::span<const std::uint8_t> bytes;
  };
  std::vector<Entry> entries;
  std::span<const std::uint8_t> rest(bytes);
  std::size_t used = 0;
  while (std::optional<QuarantineRecord> record = decodeQuarantineRecord(rest, used)) {
    entries.push_back({std::move(*record), rest.first(used)});
    rest = rest.subspan(used);
  }
  if (std::none_of(entries.begin(), entries.end(), [](const Entry& entry) {
        return (entry.record.flags & kQuarantineRelease) != 0 &&
               (entry.record.flags & kQuarantineNeutralised) == 0;
      })) {
    return 0;
  }

  // Rebuilt from the original bytes of the kept records: neutralised records and those whose
  // staging file is gone are dropped, as is a Release record once release reports Released.
  std::vector<std::uint8_t> kept;
  int released = 0;
  for (Entry& entry : entries) {
    // A neutralised duplicate would otherwise be released with its old
    // verdict, without the user deciding.
    if ((entry.record.flags & kQuarantineNeutralised) != 0) continue;
    const std::string path = quarantinedPath(storeDir, entry.record.key);
    if (!fileExists(path)) continue;
    if ((entry.record.flags & kQuarantineRelease) != 0) {
      // The quarantine bit is cleared only in the copy handed to release. A record that fails to
      // release keeps its stored bytes, Release flag included, and is tried again on a later pass.
      entry.record.verdict &= ~verdict::kQuarantine;
      if (release(entry.record, path) == ReleaseOutcome::Released) {
        ++released;
        continue;
      }
    }
    kept.insert(kept.end(), entry.bytes.begin(), entry.bytes.end());
  }
  // Bytes that do not read as a record are not the pass's to judge.
  kept.insert(kept.end(), rest.begin(), rest.end());
  // kept is usually shorter than the file, so the truncation removes the old bytes behind it.
  if (!file.seek(0) || !writeBytes(file, kept) ||
      !file.truncate(static_cast<std::int64_t>(kept.size()))) {
    return -1;
  }
  return released;
}

}  // namespace qg
