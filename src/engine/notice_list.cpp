/*
 * Reads and rewrites the notice queue "wizi.inf". openNotices loads the whole file in one open and
 * splits it into records with decodeNoticeEntry. It keeps each record's offset and length and
 * notes where the readable records end. takeNewNotices marks records taken by overwriting only
 * their first byte in place. removeNotices rebuilds the file from the records it keeps plus any
 * unreadable tail, writes it back over the same handle and then truncates it. noticeMessagePath
 * maps a notice's key and verdict back to the stored file it describes.
 */
#include "engine/notice_list.h"

#include <algorithm>

#include "engine/mail_store.h"
#include "engine/new_mail_sound.h"
#include "engine/staging_line.h"

namespace qg {

namespace {

// "wizi.inf" is small: a file larger than this is not read whole.
constexpr std::int64_t kMaxNoticeBytes = 16 << 20;
// Marker, flag word, key, size and minutes.
constexpr std::size_t kNoticeFixedBytes = 17;

// Reads a 32-bit little-endian word at offset at, e.g. bytes 01 02 00 00 give 0x201 = 513;
// decodeNoticeEntry checks for 17 bytes first, which covers the highest offset it reads, 13.
std::uint32_t wordAt(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// One decoded record and where its bytes lie in NoticeFile::bytes, so it can be marked at its
// offset or copied whole when the file is rebuilt.
struct StoredNotice {
  NoticeEntry entry;
  std::size_t offset = 0;
  std::size_t length = 0;
};

// Everything one open of the queue yields; file is kept here so the writes of a call go through
// the same handle that read the bytes.
struct NoticeFile {
  FileHandle file;
  std::vector<std::uint8_t> bytes;
  std::vector<StoredNotice> records;
  std::size_t readable = 0;  // bytes up to the end of the last readable record
};

enum class Opened { Yes, Missing, No };

Opened openNotices(const std::string& programDir, WorkFileAccess access, NoticeFile& notices) {
  switch (openWorkFile(programDir + "/" + std::string(kNoticeQueueName), access, notices.file)) {
    case WorkFileOpen::Opened:
      break;
    case WorkFileOpen::Missing:
      return Opened::Missing;
    default:
      return Opened::No;
  }
  const std::int64_t size = notices.file.size();
  // A negative size, or one above 16 MiB (16 << 20 bytes), counts as a failed open instead of
  // being read whole.
  if (size < 0 || size > kMaxNoticeBytes) return Opened::No;
  notices.bytes.resize(static_cast<std::size_t>(size));
  if (!notices.file.seek(0) || !readExact(notices.file, notices.bytes)) return Opened::No;
  std::span<const std::uint8_t> rest(notices.bytes);
  std::size_t used = 0;
  // Records are decoded one after another until one fails to decode; readable ends where that one
  // starts, so the bytes from there on are not in records but remain in bytes.
  while (std::optional<NoticeEntry> entry = decodeNoticeEntry(rest, used)) {
    // The record's offset is the number of bytes consumed so far, the whole length minus what is
    // left in rest.
    notices.records.push_back({std::move(*entry), notices.bytes.size() - rest.size(), used});
    rest = rest.subspan(used);
  }
  notices.readable = notices.bytes.size() - rest.size();
  return Opened::Yes;
}

bool sameNotice(const NoticeEntry& a, const NoticeEntry& b) {
  return a.verdict == b.verdict && a.key == b.key && a.size == b.size && a.minutes == b.minutes &&
         a.from == b.from && a.to == b.to && a.subject == b.subject;
}

}  // namespace

NoticeCategory noticeCategory(std::uint32_t verdictWord) {
  NoticeCategory category = NoticeCategory::Undetermined;
  if ((verdictWord & staging::kNotSpam) != 0) category = NoticeCategory::NotSpam;
  if ((verdictWord & staging::kUndetermined) != 0) category = NoticeCategory::Undetermined;
  if ((verdictWord & staging::kSpam) != 0) category = NoticeCategory::Spam;
  return category;
}

std::optional<NoticeEntry> decodeNoticeEntry(std::span<const std::uint8_t> bytes,
                                             std::size_t& used) {
  // The fixed part is 17 bytes: the marker byte, then four little-endian words at offsets 1, 5, 9
  // and 13.
  if (bytes.size() < kNoticeFixedBytes) return std::nullopt;
  NoticeEntry entry;
  entry.marker = bytes[0];
  entry.verdict = wordAt(bytes, 1);
  entry.key = wordAt(bytes, 5);
  entry.size = wordAt(bytes, 9);
  entry.minutes = wordAt(bytes, 13);
  std::size_t at = kNoticeFixedBytes;
  for (std::string* text : {&entry.from, &entry.to, &entry.subject}) {
    // The zero ending a text is searched for in at most kNoticeReadLimit bytes from its start,
    // clipped to the buffer; with at = 17 the From text is searched in bytes 17 to 226.
    const std::size_t end = std::min(bytes.size(), at + kNoticeReadLimit);
    const auto zero = std::find(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                bytes.begin() + static_cast<std::ptrdiff_t>(end), 0);
    if (zero == bytes.begin() + static_cast<std::ptrdiff_t>(end)) return std::nullopt;
    text->assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), zero);
    // The next text starts just after this zero byte, which is not part of the text.
    at = static_cast<std::size_t>(zero - bytes.begin()) + 1;
  }
  // used counts the fixed part, the three texts and their three zero bytes.
  used = at;
  return entry;
}

std::optional<std::vector<NoticeEntry>> takeNewNotices(const std::string& programDir,
                                                       bool firstReading, WorkFileAccess access) {
  NoticeFile notices;
  switch (openNotices(programDir, access, notices)) {
    case Opened::Yes:
      break;
    case Opened::Missing:
      return std::vector<NoticeEntry>();
    case Opened::No:
      return std::nullopt;
  }
  std::vector<NoticeEntry> taken;
  for (StoredNotice& stored : notices.records) {
    // On a later reading a record whose taken bit is set is skipped; on the first reading every
    // readable record is returned, including ones taken before.
    if (!firstReading && (stored.entry.marker & kNoticeTaken) != 0) continue;
    // Only the first byte is written, and only when it is not exactly kNoticeTaken, so taking an
    // already marked record again costs no write.
    if (stored.entry.marker != kNoticeTaken) {
      if (!notices.file.seek(static_cast<std::int64_t>(stored.offset)) ||
          !writeByte(notices.file, kNoticeTaken)) {
        return std::nullopt;
      }
    }
    stored.entry.marker = kNoticeTaken;
    taken.push_back(std::move(stored.entry));
  }
  return taken;
}

std::optional<std::size_t> removeNotices(const std::string& programDir,
                                         std::span<const NoticeEntry> removed,
                                         WorkFileAccess access) {
  NoticeFile notices;
  switch (openNotices(programDir, access, notices)) {
    case Opened::Yes:
      break;
    case Opened::Missing:
      return 0;
    case Opened::No:
      return std::nullopt;
  }
  // Each removed entry drops at most one stored record, the first not yet matched that equals it
  // with the marker ignored; removing [A] from A, B, A drops only the first A, and count is 1.
  std::vector<bool> matched(removed.size(), false);
  std::vector<std::uint8_t> kept;
  kept.reserve(notices.bytes.size());
  std::size_t count = 0;
  for (const StoredNotice& stored : notices.records) {
    bool drop = false;
    for (std::size_t i = 0; i < removed.size() && !drop; ++i) {
      if (!matched[i] && sameNotice(removed[i], stored.entry)) matched[i] = drop = true;
    }
    if (drop) {
      ++count;
      continue;
    }
    const auto first = notices.bytes.begin() + static_cast<std::ptrdiff_t>(stored.offset);
    kept.insert(kept.end(), first, first + static_cast<std::ptrdiff_t>(stored.length));
  }
  // When nothing matched, the file is left unwritten.
  if (count == 0) return 0;
  // Bytes after the last readable record are carried over unchanged at the end.
  kept.insert(kept.end(), notices.bytes.begin() + static_cast<std::ptrdiff_t>(notices.readable),
              notices.bytes.end());
  // kept is never longer than the old contents, so it is written from offset 0 and the file is
  // then cut to its length.
  if (!notices.file.seek(0) || !writeBytes(notices.file, kept) ||
      !notices.file.truncate(static_cast<std::int64_t>(kept.size()))) {
    return std::nullopt;
  }
  return count;
}

std::string noticeMessagePath(const std::string& storeDir, const NoticeEntry& entry) {
  // The key's high 16 bits give the box number and the low 16 bits the file number: key 0x00030007
  // is file 7 of box 3.
  const std::string boxDir = boxDirectory(storeDir, static_cast<int>(entry.key >> 16));
  const int number = static_cast<int>(entry.key & 0xFFFF);
  // Spam maps to the Finished slot file and undetermined to the Held slot file; not-spam falls
  // through to the delivered message path.
  switch (noticeCategory(entry.verdict)) {
    case NoticeCategory::Spam:
      return slotFilePath(boxDir, number, SlotState::Finished);
    case NoticeCategory::Undetermined:
      return slotFilePath(boxDir, number, SlotState::Held);
    case NoticeCategory::NotSpam:
      break;
  }
  return messagePath(boxDir, number);
}

}  // namespace qg
