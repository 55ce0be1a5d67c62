// The new-mail notice list "wizi.inf" in the program directory as the notice
// window reads it: the records the mail fetcher and the analysis worker
// append (noticeRecord in engine/new_mail_sound.h), whose first byte the
// window sets to 1 once it has taken the record, and the removal of entries
// the user is done with. Every call is one exclusive open of the file, so
// records appended meanwhile are neither lost nor taken twice. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/work_queue.h"

namespace qg {

// Texts of a record are read up to this many bytes; a longer one (without its
// zero byte in reach) ends the readable records.
inline constexpr std::size_t kNoticeReadLimit = 210;
// The record's first byte: the window has taken it.
inline constexpr std::uint8_t kNoticeTaken = 0x01;

// The page a notice belongs on.
enum class NoticeCategory : std::uint8_t { Spam = 0, Undetermined = 1, NotSpam = 2 };
// 1 by default, 2 with the "Not spam" bit, 1 with "Is not determined", 0 with
// "Spam", the later test winning.
NoticeCategory noticeCategory(std::uint32_t verdictWord);

struct NoticeEntry {
  std::uint8_t marker = 0;  // kNoticeTaken once the window took it
  std::uint32_t verdict = 0;
  std::uint32_t key = 0;  // (box << 16) + file number
  std::uint32_t size = 0;
  std::uint32_t minutes = 0;  // hours x 60 + minutes of the announcement
  std::string from;
  std::string to;
  std::string subject;
  bool operator==(const NoticeEntry&) const = default;
};

// The record at the start of bytes; used is set to its length. nullopt when
// bytes end inside it or a text has no zero byte within kNoticeReadLimit.
std::optional<NoticeEntry> decodeNoticeEntry(std::span<const std::uint8_t> bytes,
                                             std::size_t& used);

// The window's reading: every readable record (firstReading) or every record
// not yet taken is returned and marked taken in the file. nullopt when the
// file cannot be opened (busy under WorkFileAccess::Try) or written; an empty
// list when it is missing.
std::optional<std::vector<NoticeEntry>> takeNewNotices(const std::string& programDir,
                                                       bool firstReading, WorkFileAccess access);

// Removes from "wizi.inf" one stored record equal (marker aside) to each of
// removed, re-reading the file within the same open: records appended since
// the window's last reading, and bytes that do not read as a record, stay as
// they are. The number of records removed; nullopt when the file cannot be
// opened (busy under WorkFileAccess::Try) or rewritten.
std::optional<std::size_t> removeNotices(const std::string& programDir,
                                         std::span<const NoticeEntry> removed,
                                         WorkFileAccess access);

// The stored file a notice's viewer shows: "BOX_%04d/TMP/%08d.hd~" for spam,
// ".hdp" for an undetermined (held) message, "BOX_%04d/IN/%08d.msg" for
// delivered mail.
std::string noticeMessagePath(const std::string& storeDir, const NoticeEntry& entry);

}  // namespace qg
