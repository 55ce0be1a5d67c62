// The file primitives every shared file goes through: exclusive opens retried
// until they succeed (the only lock between threads), retried deletes and
// moves, and small bounded reads and writes. Callable from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/file.h"

namespace qg {

using FileHandle = platform::File;

// True if the path exists and is not a directory.
bool fileExists(const std::string& path);
// How long an open waits for a file that another opener holds locked. The
// agent's threads serialise on these locks, so the agent waits without limit
// (the default); a command-line tool sets a bound once at start, before any
// thread, and then reports the busy file instead of hanging.
void setOpenWaitLimit(std::chrono::milliseconds limit);
// An open refused for lack of permission is retried for at most this long
// (making the file writable between tries): only a change by someone else can
// help then, so nothing waits for it for ever.
inline constexpr std::chrono::milliseconds kDeniedOpenWait{5000};

// Opens or creates path for reading and writing with an exclusive lock. A
// directory fails at once; a file held by another opener is waited for
// (retried every 50 ms, within the open wait limit); any other failure makes
// the file writable and retries within kDeniedOpenWait. False when no retry
// can succeed (a directory, a parent folder that is missing or not a folder, a
// name too long for the file system) or a wait ran out. A folder the user may
// not write to counts as a refused permission.
bool openExclusive(const std::string& path, FileHandle& out, unsigned mode = 0644);
// Like openExclusive, but never creates: false if the file does not exist
// (also when it is removed while this call waits for it).
bool openExisting(const std::string& path, FileHandle& out);
// False if the file does not exist or is a directory; otherwise deletes it,
// making it writable and sleeping 10 ms after each failure, until it is gone
// (true also when another thread removes it meanwhile) or kDeniedOpenWait
// has passed (false).
bool deleteFileRetry(const std::string& path);
// Moves from to to, replacing an existing target in one step (a reader never
// finds the target missing). False if from does not exist (or vanishes while
// waiting), if to is a directory or its parent folder is missing, or if the two
// lie on different file systems; otherwise retried every 10 ms until it
// succeeds or kDeniedOpenWait has passed (false).
bool moveReplace(const std::string& from, const std::string& to);

// True only if all bytes were read / written.
bool readExact(FileHandle& file, std::span<std::uint8_t> bytes);
bool writeBytes(FileHandle& file, std::span<const std::uint8_t> bytes);
bool writeText(FileHandle& file, std::string_view text);
// Next byte as 0..255, or -1 at the end of the file.
int readByte(FileHandle& file);
bool writeByte(FileHandle& file, std::uint8_t byte);
// One 32-bit little-endian word; readWord gives -1 (all bits set) when fewer than 4 bytes remain.
std::int32_t readWord(FileHandle& file);
bool writeWord(FileHandle& file, std::uint32_t word);
// Replaces out with the bytes up to and including the terminator, or with
// limit - 1 bytes when no terminator comes first (the next byte stays unread:
// the position is just behind the last stored byte). Stops early at the end
// of the file. False only when nothing could be read (also for limit < 2).
bool readUntil(FileHandle& file, std::string& out, std::size_t limit, char terminator);
// Size of the file opened for shared reading, or -1.
std::int64_t fileSize(const std::string& path);

}  // namespace qg
