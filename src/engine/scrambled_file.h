// The scrambled container that holds settings and lists: an opaque payload
// protected by a checksum and tied to its file name and an optional extra key
// text, so that a copy under another name no longer reads. Stateless; each
// call holds the file open exclusively for its whole duration (any thread).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// Every call works on directory + "/" + name. The name is the file name alone
// (1 to 255 bytes, no "/" and no zero byte; any other name fails like a
// missing file); the name and the extra key are bytes 0-255. An extra key
// counts up to its first zero byte; an empty one and one of 256 bytes or more
// both stand for the two bytes 0x01 0x32.

// Probe: checks the header against the file size. Returns the payload length n, or -1.
std::int64_t scrambledProbe(const std::string& directory, const std::string& name,
                            std::string_view extraKey);
// Read: decodes the payload into out (resized to n) and verifies its checksum.
// Returns n, or -1 (missing file, header not matching the size, wrong checksum).
std::int64_t scrambledRead(const std::string& directory, const std::string& name,
                           std::string_view extraKey, std::vector<std::uint8_t>& out);
// Read with one non-blocking try (a window's timer tick): 1 when out holds
// the payload, 0 when another opener holds the file, -1 when it is missing
// or does not read.
int scrambledTryRead(const std::string& directory, const std::string& name,
                     std::string_view extraKey, std::vector<std::uint8_t>& out);
// Mode of a file the write creates: the owner only (an existing file keeps its own).
inline constexpr unsigned kScrambledFileMode = 0600;
// Write: writes a new file holding payload. Returns 0, or -1 when it cannot be opened.
int scrambledWrite(const std::string& directory, const std::string& name, std::string_view extraKey,
                   std::span<const std::uint8_t> payload);
// Update: reads the payload, lets change alter it and writes the result, all
// within one exclusive open, so no other writer comes between the read and
// the write. change gets the payload (empty and present false for a missing
// file) and returns whether to write; it may be called twice (a file created
// by another writer meanwhile is read again), so it must depend only on the
// payload it gets. A missing or empty file is a missing list, and a missing
// file is created only when change writes. A damaged file (header or
// checksum) is never handed to change nor changed.
enum class ScrambledUpdate { Written, Unchanged, Damaged, Failed };
using PayloadChange = std::function<bool(std::vector<std::uint8_t>& payload, bool present)>;
ScrambledUpdate scrambledUpdate(const std::string& directory, const std::string& name,
                                std::string_view extraKey, const PayloadChange& change);
// Patch: re-encodes bytes at payload position, appending where the payload
// ends. Returns 0, or -1 after the "Error" notice "1" (no file), "2" (name
// check), "3" (position beyond the payload, or a stored length or offset that
// does not match the file's size) or "4" (name or extra key differ).
int scrambledPatch(const std::string& directory, const std::string& name, std::string_view extraKey,
                   std::uint32_t position, std::span<const std::uint8_t> bytes);

// Why a file does not read, for a user: the first check it fails.
enum class ScrambledProblem {
  None,        // it reads
  CannotOpen,  // missing, a folder, locked or not permitted (the caller tells which)
  Length,      // the stored length and offset do not match the file's size
  Name,        // written under another file name
  Checksum,    // the payload does not match its checksum (damaged, or another extra key)
};
ScrambledProblem scrambledDiagnose(const std::string& directory, const std::string& name,
                                   std::string_view extraKey);

}  // namespace qg
