/*
 * Edits a filter list's payload without re-encoding whole records. removeListRecords rebuilds the
 * table through LogTable, dropping the chosen records and copying the others byte for byte. Each
 * patchRecord overload encodes the before and after entries with encodeRecord, then copies into
 * the stored record only the byte spans whose encodings differ. Text spans are handled apart from
 * the plain fields so that the length byte at offset 1 travels with its text.
 */
#include "engine/list_edit.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "engine/log_table.h"

namespace qg {

namespace {

// One field of a record: where it starts and how many bytes it takes.
struct FieldSpan {
  std::size_t offset;
  std::size_t bytes;
};

// The fields of each record kind, as filter_lists lays them out. A text and
// its length byte form one group: they change together.
constexpr std::array<FieldSpan, 4> kAddressFields{{{0, 1}, {1, 1}, {2, 21}, {23, 57}}};
// Byte 1 is not listed: it is the length byte of the text at offsets 3 to 53, written only when
// that text changes.
constexpr std::array<FieldSpan, 4> kExpressionFields{{{0, 1}, {2, 1}, {54, 1}, {55, 3}}};
constexpr std::size_t kExpressionText = 3;
constexpr std::size_t kExpressionTextBytes = 51;
// Zone records have no text group; bytes outside these three spans are never written.
constexpr std::array<FieldSpan, 3> kZoneFields{{{0, 1}, {4, 2}, {47, 1}}};
constexpr std::array<FieldSpan, 2> kDomainFields{{{0, 1}, {2, 1}}};
// The domain text fills offsets 3 to 33, and its length byte is again offset 1.
constexpr std::size_t kDomainText = 3;
constexpr std::size_t kDomainTextBytes = 31;
constexpr std::size_t kLengthByte = 1;

bool sameSpan(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, FieldSpan field) {
  return std::equal(a.begin() + static_cast<std::ptrdiff_t>(field.offset),
                    a.begin() + static_cast<std::ptrdiff_t>(field.offset + field.bytes),
                    b.begin() + static_cast<std::ptrdiff_t>(field.offset));
}

// stored must reach the end of every listed span; for address records that is offset 23 + 57 = 80.
void copySpan(std::span<const std::uint8_t> from, std::span<std::uint8_t> to, FieldSpan field) {
  std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(field.offset), field.bytes,
              to.begin() + static_cast<std::ptrdiff_t>(field.offset));
}

// Encodes both entries and copies into stored each listed field whose
// encoded bytes differ; a text field that differs brings its length byte.
template <typename Entry, std::size_t N>
void patchFields(std::span<std::uint8_t> stored, const Entry& before, const Entry& after,
                 const std::array<FieldSpan, N>& fields,
                 std::initializer_list<FieldSpan> textsWithLength) {
  // Both buffers start zeroed, so a byte encodeRecord leaves alone compares equal and is never
  // copied.
  std::array<std::uint8_t, Entry::kRecordBytes> old{};
  std::array<std::uint8_t, Entry::kRecordBytes> fresh{};
  encodeRecord(before, old);
  encodeRecord(after, fresh);
  for (const FieldSpan field : fields) {
    if (!sameSpan(old, fresh, field)) copySpan(fresh, stored, field);
  }
  // A text span is compared whole; changing a domain text from "ab" to "abc" rewrites all 31 bytes
  // and then byte 1.
  for (const FieldSpan text : textsWithLength) {
    if (sameSpan(old, fresh, text)) continue;
    copySpan(fresh, stored, text);
    copySpan(fresh, stored, {kLengthByte, 1});
  }
}

}  // namespace

std::size_t removeListRecords(std::vector<std::uint8_t>& payload, std::size_t recordBytes,
                              std::span<const std::size_t> indexes) {
  // fromBytes cuts the count to the whole records present, so a torn payload comes back with its
  // stray tail dropped.
  const LogTable table = LogTable::fromBytes(payload, recordBytes);
  std::vector<bool> drop(table.count(), false);
  std::size_t removed = 0;
  for (const std::size_t index : indexes) {
    // Duplicates and out-of-range indexes are skipped; indexes {2, 2, 7} over 5 records remove one
    // record and return 1.
    if (index >= drop.size() || drop[index]) continue;
    drop[index] = true;
    ++removed;
  }
  LogTable kept(recordBytes);
  for (std::size_t i = 0; i < table.count(); ++i) {
    if (drop[i]) continue;
    const auto record = table.record(i);
    // append has already counted the new record, so the count word of kept always matches its
    // records.
    std::copy(record.begin(), record.end(), kept.append().begin());
  }
  // The payload is replaced by the rebuilt count word and records.
  payload.assign(kept.bytes().begin(), kept.bytes().end());
  return removed;
}

void patchRecord(std::span<std::uint8_t> stored, const AddressEntry& before,
                 const AddressEntry& after) {
  patchFields(stored, before, after, kAddressFields, {});
}

void patchRecord(std::span<std::uint8_t> stored, const ExpressionEntry& before,
                 const ExpressionEntry& after) {
  patchFields(stored, before, after, kExpressionFields, {{kExpressionText, kExpressionTextBytes}});
}

void patchRecord(std::span<std::uint8_t> stored, const ZoneEntry& before, const ZoneEntry& after) {
  patchFields(stored, before, after, kZoneFields, {});
}

void patchRecord(std::span<std::uint8_t> stored, const DomainEntry& before,
                 const DomainEntry& after) {
  patchFields(stored, before, after, kDomainFields, {{kDomainText, kDomainTextBytes}});
}

}  // namespace qg
