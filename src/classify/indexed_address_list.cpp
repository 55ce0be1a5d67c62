#include "classify/indexed_address_list.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/free_memory.h"
#include "text/byte_words.h"
#include "text/charsets.h"

namespace qg {

namespace {

// The byte mask of the name comparison: letters compare in either case.
constexpr std::uint8_t kNameFold = 0xDF;
constexpr std::uint64_t kHashSeed = 0x243F6A8885A308D3u;
constexpr std::uint64_t kHashMultiplier = 0x9E3779B97F4A7C15u;
constexpr std::size_t kSmallestTable = 16;
constexpr std::size_t kPrefetchAhead = 16;

// The table's size for count entries: a power of two at least twice count.
std::size_t tableSize(std::size_t count) {
  std::size_t size = kSmallestTable;
  while (size < 2 * count) size *= 2;
  return size;
}

}  // namespace

std::uint32_t nameKeyHash(std::string_view text) {
  // Eight folded bytes at a time, up to the first blank or zero byte (the
  // name comparison reads either as the end) or the end of the text, the
  // last word with zero bytes behind that end: equal names give equal words.
  std::uint64_t hash = kHashSeed;
  for (std::size_t at = 0;; at += kByteWordSize) {
    std::uint64_t word = 0;
    if (text.size() - at >= kByteWordSize) {
      word = loadByteWord(text.data() + at);
    } else {
      std::array<char, kByteWordSize> last{};
      std::copy(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(), last.begin());
      word = loadByteWord(last.data());
    }
    word &= kEveryByteOne * kNameFold;
    const std::uint64_t ends = bytesEqualMask(word, 0);
    if (ends != 0) word &= firstBytesMask(firstMarkedByte(ends));
    hash = (hash ^ word) * kHashMultiplier;
    hash ^= hash >> 29;
    if (ends != 0) break;
  }
  // Spreads the high bits into the low ones, which pick the slot.
  auto folded = static_cast<std::uint32_t>(hash ^ (hash >> 32));
  folded ^= folded >> 16;
  folded *= 0x45D9F3Bu;
  folded ^= folded >> 16;
  return folded;
}

std::span<const std::uint8_t> IndexedAddressList::record(std::size_t position) const {
  return std::span(payload_).subspan(kListCountBytes + position * kRecordBytes, kRecordBytes);
}

std::uint32_t IndexedAddressList::recordKey(std::size_t position) const {
  // The key ends at the address's first zero byte: the field goes whole.
  return nameKeyHash(storedAddressField(record(position)));
}

void IndexedAddressList::insert(std::uint32_t hash, std::uint32_t position) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  while (slots_[i].position != kEmptySlot) i = (i + 1) & mask;
  slots_[i] = {hash, position};
}

void IndexedAddressList::index() {
  const std::size_t count = size();
  // A new table rather than assign: the old one's memory goes too when the
  // list has become much shorter.
  const std::size_t slotCount = tableSize(count);
  std::vector<Slot> slots;
  platform::reserveForWriting(slots, slotCount);
  slots.resize(slotCount);
  slots_ = std::move(slots);
  // The hashes first, in one pass over the records; then the inserts, each
  // asking for the slot of an insert kPrefetchAhead places later, so that a
  // long list's table (megabytes, touched at random) is not filled one cache
  // miss at a time.
  std::vector<std::uint32_t> hashes(count);
  for (std::size_t i = 0; i < count; ++i) hashes[i] = recordKey(i);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = 0; i < count; ++i) {
    if (i + kPrefetchAhead < count) __builtin_prefetch(&slots_[hashes[i + kPrefetchAhead] & mask]);
    insert(hashes[i], static_cast<std::uint32_t>(i));
  }
}

void IndexedAddressList::assign(std::vector<std::uint8_t> payload) {
  payload_ = std::move(payload);
  if (payload_.size() < kListCountBytes) payload_.assign(kListCountBytes, 0);
  const std::size_t count = std::min<std::size_t>(
      listCount(payload_), (payload_.size() - kListCountBytes) / kRecordBytes);
  payload_.resize(kListCountBytes + count * kRecordBytes);
  payload_.shrink_to_fit();
  setListCount(payload_, static_cast<std::uint32_t>(count));
  index();
}

void IndexedAddressList::assign(std::span<const AddressEntry> entries) {
  assign(encodeList<AddressEntry>(entries));
}

void IndexedAddressList::push_back(const AddressEntry& entry) {
  const auto position = static_cast<std::uint32_t>(size());
  payload_.resize(payload_.size() + kRecordBytes);
  encodeRecord(entry, std::span(payload_).subspan(payload_.size() - kRecordBytes));
  setListCount(payload_, position + 1);
  if (2 * size() > slots_.size()) {
    index();
  } else {
    insert(recordKey(position), position);
  }
}

void IndexedAddressList::pop_back() {
  if (size() == 0) return;
  payload_.resize(payload_.size() - kRecordBytes);
  setListCount(payload_, static_cast<std::uint32_t>(size()));
  // Rare (a learned sender that could not be stored): a removal from a
  // linear-probing table would have to move its neighbours.
  index();
}

std::optional<std::size_t> IndexedAddressList::find(std::string_view address) const {
  if (slots_.empty()) return std::nullopt;
  const std::uint32_t hash = nameKeyHash(address);
  const std::size_t mask = slots_.size() - 1;
  std::optional<std::size_t> first;
  for (std::size_t i = hash & mask; slots_[i].position != kEmptySlot; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.hash != hash || (first && *first < slot.position)) continue;
    if (sameName(storedAddress(record(slot.position)), address) == 0) first = slot.position;
  }
  return first;
}

std::uint8_t IndexedAddressList::colourAt(std::size_t position) const {
  return record(position)[0];
}

AddressEntry IndexedAddressList::at(std::size_t position) const {
  return decodeRecord<AddressEntry>(record(position));
}

std::vector<AddressEntry> IndexedAddressList::entries() const {
  return decodeList<AddressEntry>(payload_);
}

}  // namespace qg
