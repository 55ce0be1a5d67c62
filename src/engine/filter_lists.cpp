/*
 * Converts the five filter-list record kinds between their fixed byte layouts and the entry
 * structs, and moves whole list payloads in and out of the scrambled container in the list
 * directory. decodeRecord and encodeRecord each handle one record; the header's decodeList,
 * encodeList and appendListRecords walk a payload through LogTable and call them once per record.
 * All reads go through readListPayload, which also rejects a payload shorter than the count word.
 * loadListPayload replaces such a file with an empty list, while listForAddition reports it and
 * leaves the file as it is.
 */
#include "engine/filter_lists.h"

#include <algorithm>

#include "engine/file_primitives.h"
#include "engine/mail_store.h"
#include "engine/scrambled_file.h"
#include "text/charsets.h"

namespace qg {

namespace {

// Field layout of the records.
constexpr std::size_t kAddressOriginAt = 1;
// Each text field is one byte wider than its longest text, so a zero byte always fits. The name
// takes bytes 2-22 and the address bytes 23-79, and 23 + 57 = 80 fills AddressEntry::kRecordBytes
// exactly.
constexpr std::size_t kAddressNameAt = 2;
constexpr std::size_t kAddressNameBytes = 21;
constexpr std::size_t kAddressAt = 23;
constexpr std::size_t kAddressBytes = 57;

// The text takes bytes 3-53, the weight byte 54 and the reserved bytes 55-57: 58 bytes in all.
constexpr std::size_t kExpressionLengthAt = 1;
constexpr std::size_t kExpressionFieldAt = 2;
constexpr std::size_t kExpressionTextAt = 3;
constexpr std::size_t kExpressionTextBytes = 51;
constexpr std::size_t kExpressionWeightAt = 54;
constexpr std::size_t kExpressionReservedAt = 55;

// Only these two offsets and the colour are read; every other byte of the 51 travels in
// ZoneEntry::stored.
constexpr std::size_t kZoneCodeAt = 4;
constexpr std::size_t kZoneWeightAt = 47;

// The text takes bytes 3-33, which ends the 34-byte record.
constexpr std::size_t kDomainLengthAt = 1;
constexpr std::size_t kDomainReservedAt = 2;
constexpr std::size_t kDomainTextAt = 3;
constexpr std::size_t kDomainTextBytes = 31;

// The first address takes bytes 0-3, the last 4-7 and the code 8-9.
constexpr std::size_t kRangeLastAt = 4;
constexpr std::size_t kRangeCodeAt = 8;

// A zero-terminated text field of size bytes at offset: up to its first zero
// and never more than size - 1 bytes, so a field without a zero cannot run
// into the next one.
std::string textField(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t size) {
  const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(offset);
  // The search never reaches the field's last byte. A 21-byte name field holding no zero gives 20
  // characters.
  const auto end = begin + static_cast<std::ptrdiff_t>(size - 1);
  return std::string(begin, std::find(begin, end, std::uint8_t{0}));
}

// Writes text cut to size - 1 bytes and zero-fills the rest of the field.
void putTextField(std::span<std::uint8_t> bytes, std::size_t offset, std::size_t size,
                  std::string_view text) {
  const std::size_t length = std::min(text.size(), size - 1);
  // The whole field is zeroed before the copy, so its last byte stays zero. A 60-character address
  // stores 56 characters, and byte 79 stays zero.
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), size, std::uint8_t{0});
  std::copy_n(text.begin(), length, bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

std::array<char, 2> codeAt(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return {static_cast<char>(bytes[offset]), static_cast<char>(bytes[offset + 1])};
}

void putCode(std::span<std::uint8_t> bytes, std::size_t offset, const std::array<char, 2>& code) {
  bytes[offset] = static_cast<std::uint8_t>(code[0]);
  bytes[offset + 1] = static_cast<std::uint8_t>(code[1]);
}

// Both limits passed in (50 and 30) fit in a byte, so the cast cannot wrap.
std::uint8_t storedLength(std::string_view text, std::size_t limit) {
  return static_cast<std::uint8_t>(std::min(text.size(), limit));
}

}  // namespace

template <>
AddressEntry decodeRecord<AddressEntry>(std::span<const std::uint8_t> bytes) {
  AddressEntry entry;
  entry.colour = bytes[0];
  entry.origin = bytes[kAddressOriginAt];
  entry.name = textField(bytes, kAddressNameAt, kAddressNameBytes);
  entry.address = textField(bytes, kAddressAt, kAddressBytes);
  return entry;
}

template <>
ExpressionEntry decodeRecord<ExpressionEntry>(std::span<const std::uint8_t> bytes) {
  // The length byte at offset 1 is not read back; the text ends at its first zero byte instead.
  ExpressionEntry entry;
  entry.colour = bytes[0];
  entry.field = bytes[kExpressionFieldAt];
  entry.text = textField(bytes, kExpressionTextAt, kExpressionTextBytes);
  entry.weight = bytes[kExpressionWeightAt];
  std::copy_n(bytes.begin() + kExpressionReservedAt, entry.reserved.size(), entry.reserved.begin());
  return entry;
}

template <>
ZoneEntry decodeRecord<ZoneEntry>(std::span<const std::uint8_t> bytes) {
  ZoneEntry entry;
  // The whole record is kept so that encodeRecord writes the list editor's bytes back unchanged.
  std::copy_n(bytes.begin(), ZoneEntry::kRecordBytes, entry.stored.begin());
  entry.colour = bytes[0];
  entry.code = codeAt(bytes, kZoneCodeAt);
  entry.weight = bytes[kZoneWeightAt];
  return entry;
}

template <>
DomainEntry decodeRecord<DomainEntry>(std::span<const std::uint8_t> bytes) {
  DomainEntry entry;
  entry.colour = bytes[0];
  entry.reserved = bytes[kDomainReservedAt];
  entry.text = textField(bytes, kDomainTextAt, kDomainTextBytes);
  return entry;
}

template <>
IpCountryRange decodeRecord<IpCountryRange>(std::span<const std::uint8_t> bytes) {
  IpCountryRange range;
  range.first = loadWord(bytes, 0);
  range.last = loadWord(bytes, kRangeLastAt);
  range.code = codeAt(bytes, kRangeCodeAt);
  return range;
}

void encodeRecord(const AddressEntry& entry, std::span<std::uint8_t> bytes) {
  // Zeroing first means every byte that no field covers is written as zero.
  std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
  bytes[0] = entry.colour;
  bytes[kAddressOriginAt] = entry.origin;
  putTextField(bytes, kAddressNameAt, kAddressNameBytes, entry.name);
  putTextField(bytes, kAddressAt, kAddressBytes, entry.address);
}

void encodeRecord(const ExpressionEntry& entry, std::span<std::uint8_t> bytes) {
  std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
  bytes[0] = entry.colour;
  bytes[kExpressionLengthAt] = storedLength(entry.text, ExpressionEntry::kTextMax);
  bytes[kExpressionFieldAt] = entry.field;
  putTextField(bytes, kExpressionTextAt, kExpressionTextBytes, entry.text);
  bytes[kExpressionWeightAt] = entry.weight;
  std::copy(entry.reserved.begin(), entry.reserved.end(), bytes.begin() + kExpressionReservedAt);
}

void encodeRecord(const ZoneEntry& entry, std::span<std::uint8_t> bytes) {
  // The output starts from the stored bytes, and only colour, code and weight are overwritten. A
  // default ZoneEntry has stored all zero.
  std::copy(entry.stored.begin(), entry.stored.end(), bytes.begin());
  bytes[0] = entry.colour;
  putCode(bytes, kZoneCodeAt, entry.code);
  bytes[kZoneWeightAt] = entry.weight;
}

void encodeRecord(const DomainEntry& entry, std::span<std::uint8_t> bytes) {
  std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
  bytes[0] = entry.colour;
  bytes[kDomainLengthAt] = storedLength(entry.text, DomainEntry::kTextMax);
  bytes[kDomainReservedAt] = entry.reserved;
  putTextField(bytes, kDomainTextAt, kDomainTextBytes, entry.text);
}

void encodeRecord(const IpCountryRange& range, std::span<std::uint8_t> bytes) {
  storeWord(bytes, 0, range.first);
  storeWord(bytes, kRangeLastAt, range.last);
  putCode(bytes, kRangeCodeAt, range.code);
}

std::string_view storedAddress(std::span<const std::uint8_t> record) {
  const std::string_view field = storedAddressField(record);
  // When the field holds no zero, find gives npos and substr keeps all 56 bytes.
  return field.substr(0, field.find('\0'));
}

std::string_view storedAddressField(std::span<const std::uint8_t> record) {
  // The length is 56 bytes; the field's final byte, which encodeRecord always leaves zero, is not
  // included.
  return std::string_view(reinterpret_cast<const char*>(record.data() + kAddressAt),
                          kAddressBytes - 1);
}

std::uint32_t listCount(std::span<const std::uint8_t> payload) {
  // A payload shorter than 4 bytes counts as an empty list rather than being read past its end.
  return payload.size() < kListCountBytes ? 0 : loadWord(payload, 0);
}

void setListCount(std::span<std::uint8_t> payload, std::uint32_t count) {
  // No size check is made here; the caller guarantees at least kListCountBytes.
  storeWord(payload, 0, count);
}

std::optional<std::vector<std::uint8_t>> readListPayload(const std::string& listDir,
                                                         std::string_view name) {
  const std::string fileName(name);
  // The read rejects a file whose header does not fit its size before any
  // payload is decoded, then checks the payload's checksum.
  std::vector<std::uint8_t> payload;
  // A negative result means the container was missing or failed its header or checksum test. A
  // payload too short for the count word is rejected the same way.
  if (scrambledRead(listDir, fileName, kListFileKey, payload) < 0 ||
      payload.size() < kListCountBytes) {
    return std::nullopt;
  }
  return payload;
}

ListLoad loadListPayload(const std::string& listDir, std::string_view name,
                         std::vector<std::uint8_t>& payload) {
  if (auto stored = readListPayload(listDir, name)) {
    payload = std::move(*stored);
    return ListLoad::Loaded;
  }
  // A damaged list is replaced like a missing one.
  payload.assign(kListCountBytes, 0);
  // The payload already holds count 0 before the save, so the caller gets an empty list even with
  // ReplaceFailed.
  return saveListPayload(listDir, name, payload) ? ListLoad::Replaced : ListLoad::ReplaceFailed;
}

bool saveListPayload(const std::string& listDir, std::string_view name,
                     std::span<const std::uint8_t> payload) {
  return scrambledWrite(listDir, std::string(name), kListFileKey, payload) == 0;
}

std::optional<std::vector<std::uint8_t>> listForAddition(const std::string& listDir,
                                                         std::string_view name) {
  // A missing file starts an empty list in memory only; nothing is written until the caller saves.
  if (!fileExists(listDir + "/" + std::string(name))) {
    return std::vector<std::uint8_t>(kListCountBytes, 0);
  }
  // An existing file that fails to read gives nullopt, and the addition stops as Damaged.
  return readListPayload(listDir, name);
}

bool sameListedAddress(const AddressEntry& listed, const AddressEntry& entry) {
  // sameName reports a match as 0; display names and colours are not compared.
  return sameName(listed.address, entry.address) == 0;
}

bool sameListedExpression(const ExpressionEntry& listed, const ExpressionEntry& entry) {
  // The field index is compared first, so the same text tied to another field counts as a new
  // entry.
  return listed.field == entry.field && sameTextIgnoringCase(listed.text, entry.text);
}

}  // namespace qg
