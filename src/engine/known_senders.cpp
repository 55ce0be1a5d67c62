/*
 * Reads and edits the known-senders list kept in femail.dat. editKnownSenders wraps
 * scrambledUpdate: its callback gets the current payload, or a zero count when the file is absent,
 * lets an add or remove step change it, and keeps the payload as it stands afterwards, so callers
 * see the list as the file holds it. addKnownSender and removeKnownSender turn away bad addresses
 * before touching the file. findKnownSender scans a payload already in memory, and
 * senderEditProblem turns outcomes into short texts.
 */
#include "engine/known_senders.h"

#include <algorithm>

#include "engine/scrambled_file.h"

namespace qg {

namespace {

// Runs change over the current list within one hold and fills the result's
// payload with what the file holds afterwards.
template <typename Change>
SenderEditResult editKnownSenders(const std::string& listDir, Change change) {
  // The outcome starts as WriteFailed and is replaced by the change step or by the update's
  // result.
  SenderEditResult result;
  std::vector<std::uint8_t> after;
  const ScrambledUpdate update =
      scrambledUpdate(listDir, std::string(kKnownSendersFile), kListFileKey,
                      [&](std::vector<std::uint8_t>& payload, bool present) {
                        if (!present) payload.assign(kListCountBytes, 0);
                        if (payload.size() < kListCountBytes) {
                          // Too short to hold its count: not ours to rewrite.
                          result.outcome = SenderEdit::Damaged;
                          after.clear();
                          return false;
                        }
                        // change reports whether to write; false keeps the file's bytes as they
                        // are.
                        const bool write = change(payload, result);
                        // The payload is copied even when nothing is written, so an Unchanged
                        // update still returns the current list.
                        after = payload;
                        return write;
                      });
  // On Damaged or Failed, result.payload stays empty, since after is not moved into it.
  switch (update) {
    case ScrambledUpdate::Written:
    case ScrambledUpdate::Unchanged:
      result.payload = std::move(after);
      break;
    case ScrambledUpdate::Damaged:
      result.outcome = SenderEdit::Damaged;
      break;
    case ScrambledUpdate::Failed:
      result.outcome = SenderEdit::WriteFailed;
      break;
  }
  return result;
}

}  // namespace

KnownSendersLoad loadKnownSenders(const std::string& listDir, std::vector<std::uint8_t>& out,
                                  FileLook* look) {
  if (look) *look = lookAtFile(listDir + "/" + std::string(kKnownSendersFile));
  return loadListPayload(listDir, kKnownSendersFile, out);
}

std::optional<AddressEntry> findKnownSender(std::span<const std::uint8_t> payload,
                                            std::string_view address) {
  AddressEntry wanted;
  wanted.address = std::string(address);
  // The whole payload is decoded on each call, and the first match by sameListedAddress is
  // returned.
  for (const AddressEntry& entry : decodeList<AddressEntry>(payload)) {
    if (sameListedAddress(entry, wanted)) return entry;
  }
  return std::nullopt;
}

SenderEditResult addKnownSender(const std::string& listDir, const AddressEntry& entry) {
  SenderEditResult refused;
  if (entry.address.empty()) refused.outcome = SenderEdit::NoAddress;
  if (entry.address.size() > AddressEntry::kAddressMax) refused.outcome = SenderEdit::TooLong;
  // WriteFailed is the default outcome, so still holding it means neither check refused the entry;
  // a 57-character address, for example, ends here as TooLong with no file read.
  if (refused.outcome != SenderEdit::WriteFailed) return refused;
  return editKnownSenders(
      listDir, [&](std::vector<std::uint8_t>& payload, SenderEditResult& result) {
        // The lookup runs on the payload read within the hold, so an entry another writer added
        // after the caller's own load is still found.
        if (std::optional<AddressEntry> listed = findKnownSender(payload, entry.address)) {
          result.outcome = SenderEdit::AlreadyListed;
          result.listed = std::move(*listed);
          return false;
        }
        appendListRecord(payload, entry);
        result.outcome = SenderEdit::Added;
        return true;
      });
}

SenderEditResult removeKnownSender(const std::string& listDir, std::string_view address) {
  // An empty address is refused without reading the file.
  if (address.empty()) return {SenderEdit::NoAddress, {}, {}};
  AddressEntry wanted;
  wanted.address = std::string(address);
  return editKnownSenders(
      listDir, [&](std::vector<std::uint8_t>& payload, SenderEditResult& result) {
        // The list is rebuilt from every record that does not match, so all matching entries are
        // dropped and the ones behind them move up.
        LogTable table = LogTable::fromBytes(payload, AddressEntry::kRecordBytes);
        LogTable kept(AddressEntry::kRecordBytes);
        for (std::size_t k = 0; k < table.count(); ++k) {
          const std::span<const std::uint8_t> record = table.record(k);
          if (sameListedAddress(decodeRecord<AddressEntry>(record), wanted)) continue;
          const std::span<std::uint8_t> copy = kept.append();
          std::copy(record.begin(), record.end(), copy.begin());
        }
        // Equal counts mean no entry matched; returning false writes nothing.
        if (kept.count() == table.count()) {
          result.outcome = SenderEdit::NotListed;
          return false;
        }
        // The payload becomes the rebuilt table's bytes, count word and records together.
        payload.assign(kept.bytes().begin(), kept.bytes().end());
        result.outcome = SenderEdit::Removed;
        return true;
      });
}

std::string_view senderEditProblem(SenderEdit outcome) {
  switch (outcome) {
    case SenderEdit::Added:
    case SenderEdit::Removed:
      return {};
    case SenderEdit::AlreadyListed:
      return "is already a known sender";
    case SenderEdit::NotListed:
      return "is not a known sender";
    case SenderEdit::NoAddress:
      return "holds no address";
    case SenderEdit::TooLong:
      return "is longer than the 56 characters a known-sender entry holds";
    case SenderEdit::Damaged:
      return "cannot be changed: femail.dat is damaged and left as it is";
    case SenderEdit::WriteFailed:
      return "cannot be changed: femail.dat cannot be written";
  }
  // Reached only for a value outside the listed enumerators.
  return {};
}

}  // namespace qg
