// The address list ("femail.dat") as the analysis looks senders up in it:
// the stored records themselves (80 bytes each, as in the file) and an index
// over them, so that a lookup costs a hash and a comparison or two however
// long the list is, and the list takes little more memory than its file.
// The index never changes which entry answers: a lookup gives the first
// entry, in list order, whose address equals the one asked for under the
// name comparison (sameName: letter case aside, a blank ending the name).
// Every change goes through this class, which keeps the index in step.
// Owned by its FilterSet; one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/filter_lists.h"

namespace qg {

class IndexedAddressList {
 public:
  // Replaces the list with the records of a "femail.dat" payload: a count
  // larger than the records present reads as the records present, and bytes
  // behind the counted records go. Builds the index (one pass, one sort).
  void assign(std::vector<std::uint8_t> payload);
  void assign(std::span<const AddressEntry> entries);
  // Adds an entry behind the others, or takes the last one away (which
  // builds the index again).
  void push_back(const AddressEntry& entry);
  void pop_back();

  // The position of the first entry whose address equals address under the
  // name comparison; nullopt when none does.
  std::optional<std::size_t> find(std::string_view address) const;

  std::size_t size() const { return (payload_.size() - kListCountBytes) / kRecordBytes; }
  std::uint8_t colourAt(std::size_t position) const;
  AddressEntry at(std::size_t position) const;
  std::vector<AddressEntry> entries() const;
  // The count word and the records, as "femail.dat" stores them.
  const std::vector<std::uint8_t>& payload() const { return payload_; }

 private:
  static constexpr std::size_t kRecordBytes = AddressEntry::kRecordBytes;
  static constexpr std::uint32_t kEmptySlot = 0xFFFFFFFF;

  // A place of the index, an open-addressing hash table (linear probing, at
  // most half full): the hash of an entry's name key and its position.
  // Entries of one key may lie anywhere in their run of slots; a lookup
  // walks the run to its end and keeps the lowest position that matches.
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t position = kEmptySlot;
  };

  std::span<const std::uint8_t> record(std::size_t position) const;
  // nameKeyHash of the record's address.
  std::uint32_t recordKey(std::size_t position) const;
  void index();
  void insert(std::uint32_t hash, std::uint32_t position);

  std::vector<std::uint8_t> payload_ = std::vector<std::uint8_t>(kListCountBytes, 0);
  std::vector<Slot> slots_;
};

// The hash of the part of text that the name comparison can see as equal:
// the bytes with bit 5 cleared, up to the first byte that becomes zero then
// (a blank or a zero byte). Two texts the name comparison finds equal always
// have the same key; texts with the same key may still differ.
std::uint32_t nameKeyHash(std::string_view text);

}  // namespace qg
