// The known senders: the address list "femail.dat" in the list directory (a
// count word and 80-byte entries). The supervisor loads it before the
// workers start; every change afterwards, by the windows, qgctl or the
// analysis worker's learning, goes through addKnownSender and
// removeKnownSender, which read the current file, change it and write it
// within one exclusive hold, so that no writer hides another's entries. Any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/file_change_check.h"
#include "engine/filter_lists.h"

namespace qg {

inline constexpr std::string_view kKnownSendersFile = kAddressListFile;

using KnownSendersLoad = ListLoad;

// Fills out from "femail.dat" in listDir as loadListPayload does: a file that
// is missing or damaged is replaced by the empty list, written as a new file.
// out always holds at least the count word afterwards. look, when given,
// receives the file's status as it was just before the read.
KnownSendersLoad loadKnownSenders(const std::string& listDir, std::vector<std::uint8_t>& out,
                                  FileLook* look = nullptr);

enum class SenderEdit {
  Added,
  Removed,
  AlreadyListed,  // add: the address is listed (letter case aside); nothing written
  NotListed,      // remove: the address is not listed; nothing written
  NoAddress,      // empty address
  TooLong,        // longer than an entry holds (AddressEntry::kAddressMax): a cut
                  // address would match another sender
  Damaged,        // the file does not read; left as it is
  WriteFailed,
};

struct SenderEditResult {
  SenderEdit outcome = SenderEdit::WriteFailed;
  // The list as the file holds it after the edit (the count word and the
  // entries), read within the same hold; empty when the file is damaged or
  // could not be read.
  std::vector<std::uint8_t> payload;
  // add, AlreadyListed: the entry found.
  AddressEntry listed;
};

// Appends entry (its colour, origin, name and address) unless its address is
// listed already (sameListedAddress). A missing file starts as the empty list.
SenderEditResult addKnownSender(const std::string& listDir, const AddressEntry& entry);

// Removes every entry whose address equals address letter case aside; the
// entries behind move up.
SenderEditResult removeKnownSender(const std::string& listDir, std::string_view address);

// The first entry of payload whose address equals address letter case aside.
std::optional<AddressEntry> findKnownSender(std::span<const std::uint8_t> payload,
                                            std::string_view address);

// A short English sentence for an outcome that is not a success, for tools
// and windows ("is already listed", ...); empty for Added and Removed.
std::string_view senderEditProblem(SenderEdit outcome);

}  // namespace qg
