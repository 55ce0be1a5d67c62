// Editing a filter list's stored records in place: removing entries and
// changing the fields of one entry so that every byte the change does not
// touch stays as read (a list written by another program keeps what it kept
// behind a text's terminator, the zone records their editor's bytes). Shared
// by the list pages of the setup window and qgctl. Pure functions over a
// payload (count word and records).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/filter_lists.h"

namespace qg {

// Removes the records at indexes (0-based, stored order; duplicates and
// indexes past the end are ignored) from payload, keeping the others byte for
// byte and in order. Returns the number removed.
std::size_t removeListRecords(std::vector<std::uint8_t>& payload, std::size_t recordBytes,
                              std::span<const std::size_t> indexes);

// Rewrites in stored (a record as read) the fields in which after differs
// from before (both decoded entries): a changed text field is written whole,
// with its terminator and zero fill, together with its length byte; every
// other byte stays.
void patchRecord(std::span<std::uint8_t> stored, const AddressEntry& before,
                 const AddressEntry& after);
void patchRecord(std::span<std::uint8_t> stored, const ExpressionEntry& before,
                 const ExpressionEntry& after);
void patchRecord(std::span<std::uint8_t> stored, const ZoneEntry& before, const ZoneEntry& after);
void patchRecord(std::span<std::uint8_t> stored, const DomainEntry& before,
                 const DomainEntry& after);

}  // namespace qg
