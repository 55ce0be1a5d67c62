// The rule types and rule modes of a filter profile: the byte a profile keeps
// for each rule slot's type (profile_field::kSlotType + slot) and the byte at
// a rule's base (rule_field::kMode). The profile editor writes them and the
// decision procedure acts on them. Constants only; any thread.
#pragma once

#include <cstdint>

#include "engine/zone_table.h"

namespace qg {

// What a rule's test looks at. A white type that matches gives "Not spam", a
// black type that matches gives "Spam" (each by its rule's options blocks).
namespace rule_type {
inline constexpr std::uint8_t kWhiteAddress = 0;       // sender in the address list
inline constexpr std::uint8_t kWhiteFirstHopZone = 1;  // first hop's country in the zone list
inline constexpr std::uint8_t kWhiteSubject = 2;       // Subject expressions
inline constexpr std::uint8_t kWhiteDomain = 3;        // sender domain; valid senders only
inline constexpr std::uint8_t kBlackAddress = 4;
inline constexpr std::uint8_t kBlackHopZone = 5;  // any hop's country in the zone list
inline constexpr std::uint8_t kBlackSubject = 6;
inline constexpr std::uint8_t kBlackHeader = 7;         // "All header" expressions
inline constexpr std::uint8_t kNotToOwnAddress = 8;     // no own address in To or Cc
inline constexpr std::uint8_t kHopCountryMismatch = 9;  // first hop's name and address differ
inline constexpr std::uint8_t kInvalidSender = 10;      // "MAILER-DAEMON" excepted
inline constexpr std::uint8_t kSizeLimit = 11;          // message larger than the limit
inline constexpr std::uint8_t kBlackDomain = 12;        // valid senders only
inline constexpr std::uint8_t kWhiteBody = 13;          // needs the whole message
inline constexpr std::uint8_t kBlackBody = 14;          // needs the whole message
inline constexpr std::uint8_t kScore = 15;              // score outside the rule's bounds
// A blocklist rule asks the zone of zone slot (type - kFirstBlocklist).
inline constexpr std::uint8_t kFirstBlocklist = 16;
inline constexpr std::uint8_t kLastBlocklist = kFirstBlocklist + kZoneSlots - 1;
}  // namespace rule_type

// What a white, black or blocklist rule does; size-limit and score rules have
// no mode. A rule that matches gives its kind's class, except in kScore. A
// rule that does not match gives the class its mode names, except where that
// is its kind's own class (a white rule in kOtherwiseNotSpam, a black one in
// kOtherwiseSpam): then it has no effect and the next rule runs.
namespace rule_mode {
inline constexpr std::uint8_t kOtherwiseNotSpam = 0;
inline constexpr std::uint8_t kOtherwiseUndetermined = 1;
inline constexpr std::uint8_t kOtherwiseSpam = 2;
// Never decides: adds (black) or subtracts (white) weight times the count to
// the score that a later score rule judges.
inline constexpr std::uint8_t kScore = 3;
}  // namespace rule_mode

}  // namespace qg
