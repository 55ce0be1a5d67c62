/*
 * Builds and edits filter profiles, which are record files in a list directory. Rules live in
 * three parallel byte lists (slot rule number, slot type, running order) plus a parameter block
 * per rule number. addRule first plans every field write as a FieldWrite list, checks it with fits
 * and only then applies it, so a refused add leaves the profile untouched. resetProfile clears a
 * profile, writes the defaults and then uses addRule for the built-in rule sets. The listing and
 * naming functions scan the "f_*.log" files, load each one and compare field 999; newProfile and
 * copyProfile pick a free file number and store through saveProfile, which syncs the running order
 * and makes the name unique.
 */
#include "engine/filter_profile.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <initializer_list>

#include "platform/file.h"
#include "platform/file_listing.h"
#include "text/charsets.h"

namespace qg {

namespace {

namespace pf = profile_field;
namespace rf = rule_field;
namespace of = option_field;

// English display texts indexed directly by rule type; ruleTypeText uses the type as the index, so
// the order must follow the rule_type numbering below kFirstBlocklist.
constexpr std::string_view kRuleTypeTexts[rule_type::kFirstBlocklist] = {
    "Sender in the white address list",
    "Country of the first relay in the white zone list",
    "Subject in the white expressions",
    "Sender domain in the white domain list",
    "Sender in the black address list",
    "Country of a relay in the black zone list",
    "Subject in the black expressions",
    "Header in the black expressions",
    "None of my addresses in To or Cc",
    "Relay host name and address in different countries",
    "Invalid sender address",
    "Message larger than the size limit",
    "Sender domain in the black domain list",
    "Body in the white expressions",
    "Body in the black expressions",
    "Score outside the bounds",
};

// Rule types of the built-in profiles, in the order they are added.
namespace rt = rule_type;
// Also adds the rules of zone slots 0 and 1; addRule refuses each one whose slot in the built-in
// zone table has an empty host, and that rule is then simply absent.
constexpr std::initializer_list<std::uint8_t> kStandart1Rules = {
    rt::kWhiteAddress,    rt::kBlackAddress,       rt::kBlackHopZone,   rt::kBlackDomain,
    rt::kNotToOwnAddress, rt::kHopCountryMismatch, rt::kInvalidSender,  rt::kSizeLimit,
    rt::kBlackSubject,    rt::kBlackHeader,        rt::kFirstBlocklist, rt::kFirstBlocklist + 1,
    rt::kBlackBody};
constexpr std::initializer_list<std::uint8_t> kStandart2Rules = {
    rt::kWhiteAddress,    rt::kBlackAddress,       rt::kBlackHopZone, rt::kBlackDomain,
    rt::kNotToOwnAddress, rt::kHopCountryMismatch, rt::kInvalidSender};
// Standart 3 gets the same rule list as Standart 2; resetProfile then differs only by turning on
// the request-mail option and making the default class Undetermined.
constexpr std::initializer_list<std::uint8_t> kStandart3Rules = kStandart2Rules;

constexpr std::uint8_t kSubjectMarkerPosition = 0;
// Written to fields 460, 461 and 462 in that order.
constexpr std::uint8_t kHoldDays[3] = {5, 3, 1};
constexpr std::uint8_t kDefaultWeight = 1;
constexpr std::int16_t kDefaultSizeLimit = 1000;  // thousands of bytes
constexpr std::uint8_t kDefaultLowBound = 5;
constexpr std::uint8_t kDefaultHighBound = 7;
// The low bound a new score rule gets in place of kDefaultLowBound.
constexpr std::uint8_t kScoreLowBound = 0;

constexpr std::string_view kProfilePrefix = "f_";
constexpr std::string_view kProfileSuffix = ".log";

// Types 16 and up name zone slot type - 16; addRule and ruleTypeText reject those above
// kLastBlocklist themselves.
bool isBlocklistType(std::uint8_t type) {
  return type >= rt::kFirstBlocklist;
}

// A byte of the rule layout, with a missing field (or one of another type)
// read as 255 so that a damaged profile ends its list instead of naming rule 0.
std::uint8_t layoutByte(const RecordFile& profile, std::uint32_t field) {
  return profile.typeOf(field) == FieldType::Byte ? profile.getByte(field) : kNoRule;
}

// Needs at least 6 characters, so "f_.log" matches but "f.log" does not; any middle part is
// accepted, not only the four digits profileFileName writes.
bool isProfileFileName(std::string_view name) {
  return name.size() >= kProfilePrefix.size() + kProfileSuffix.size() &&
         name.substr(0, kProfilePrefix.size()) == kProfilePrefix &&
         name.substr(name.size() - kProfileSuffix.size()) == kProfileSuffix;
}

// Pads to four digits, e.g. 7 gives "f_0007.log"; up to kMaxProfileNumber the text is 10
// characters plus terminator, well within the 16-byte buffer.
std::string profileFileName(int number) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "f_%04d.log", number);
  return buffer;
}

// One field write of a planned change, checked before anything is written.
struct FieldWrite {
  std::uint32_t field;
  FieldType type;
  // The value for Flag, Byte and Short writes; text carries it for Text writes.
  std::int64_t number;
  std::string text;
};

FieldWrite byteWrite(std::uint32_t field, std::uint8_t value) {
  return {field, FieldType::Byte, value, {}};
}
FieldWrite flagWrite(std::uint32_t field, bool value) {
  return {field, FieldType::Flag, value ? 1 : 0, {}};
}
FieldWrite shortWrite(std::uint32_t field, std::int16_t value) {
  return {field, FieldType::Short, value, {}};
}
FieldWrite textWrite(std::uint32_t field, std::string value) {
  return {field, FieldType::Text, 0, std::move(value)};
}

// True when every field is either absent or already stored with the type the write would give it,
// so apply never changes the type of an existing field; addRule checks this before apply.
bool fits(const RecordFile& profile, const std::vector<FieldWrite>& writes) {
  return std::all_of(writes.begin(), writes.end(), [&](const FieldWrite& write) {
    const std::optional<FieldType> stored = profile.typeOf(write.field);
    return !stored || *stored == write.type;
  });
}

// Writes in list order through the setter matching each entry's type.
void apply(RecordFile& profile, const std::vector<FieldWrite>& writes) {
  for (const FieldWrite& write : writes) {
    switch (write.type) {
      case FieldType::Text:
        profile.setText(write.text, write.field);
        break;
      case FieldType::Flag:
        profile.setFlag(write.number != 0, write.field);
        break;
      case FieldType::Byte:
        profile.setByte(static_cast<std::uint8_t>(write.number), write.field);
        break;
      case FieldType::Short:
        profile.setShort(static_cast<std::int16_t>(write.number), write.field);
        break;
      case FieldType::Int:
        profile.setInt(static_cast<std::int32_t>(write.number), write.field);
        break;
      case FieldType::Int64:
        profile.setInt64(write.number, write.field);
        break;
    }
  }
}

// The mode a new rule starts with; nullopt for the types that have none.
std::optional<std::uint8_t> newRuleMode(std::uint8_t type) {
  // For these two types no mode byte is written, so kMode keeps whatever the profile held.
  if (type == rt::kSizeLimit || type == rt::kScore) return std::nullopt;
  // White: a match decides "Not spam".
  if (type <= rt::kWhiteDomain) return rule_mode::kOtherwiseNotSpam;
  if (type == rt::kWhiteBody) return rule_mode::kScore;
  // Black and blocklist: a match decides "Spam".
  return rule_mode::kOtherwiseSpam;
}

// Whether a new rule quarantines what it finds to be spam (the kQuarantine
// flag of its spam options block, base + 73).
bool newRuleQuarantinesSpam(std::uint8_t type) {
  return type == rt::kBlackSubject || type == rt::kBlackHeader || type == rt::kSizeLimit ||
         type == rt::kBlackBody || type == rt::kScore || isBlocklistType(type);
}

// Weight, size limit, bounds, display text, the blocklist byte and every option field are written
// whatever the type, so parameters left behind by removeRule under the same number are replaced.
// Example: slot 2, number 5 writes fields 2, 102 and 202, then a block from 1500.
std::vector<FieldWrite> newRuleWrites(std::size_t slot, std::uint8_t number, std::uint8_t type,
                                      const ZoneTable& zones) {
  const auto i = static_cast<std::uint32_t>(slot);
  const std::uint32_t base = ruleBase(number);
  const bool blocklist = isBlocklistType(type);
  std::vector<FieldWrite> writes = {
      byteWrite(pf::kSlotRule + i, number),
      byteWrite(pf::kSlotType + i, type),
      byteWrite(pf::kRunOrder + i, number),
  };
  if (const std::optional<std::uint8_t> mode = newRuleMode(type)) {
    writes.push_back(byteWrite(base + rf::kMode, *mode));
  }
  const bool score = type == rt::kScore;
  writes.push_back(byteWrite(base + rf::kWeight, kDefaultWeight));
  writes.push_back(shortWrite(base + rf::kSizeLimit, kDefaultSizeLimit));
  writes.push_back(byteWrite(base + rf::kLowBound, score ? kScoreLowBound : kDefaultLowBound));
  writes.push_back(byteWrite(base + rf::kHighBound, kDefaultHighBound));
  writes.push_back(textWrite(base + rf::kDisplayText, ruleTypeText(type, zones)));
  writes.push_back(byteWrite(base + rf::kIsBlocklist, blocklist ? 1 : 0));
  if (blocklist) {
    // Type 16 + s reads zone slot s; addRule has already refused a slot with an empty host.
    const ZoneSlot& zone = zones.slots[type - rt::kFirstBlocklist];
    writes.push_back(textWrite(base + rf::kZoneHost, zone.host));
    for (std::uint32_t k = 0; k < kZoneCodes; ++k) {
      writes.push_back(byteWrite(base + rf::kZoneCodes + k, zone.codes[k]));
    }
  }
  // Offset 0 of each block is its sound flag (of::kSound), and the text at offset 1 written next
  // is the block's sound file.
  for (const std::uint32_t block :
       {rf::kNotSpamOptions, rf::kUndeterminedOptions, rf::kSpamOptions}) {
    writes.push_back(flagWrite(base + block, false));
  }
  for (const std::uint32_t block :
       {rf::kNotSpamOptions, rf::kUndeterminedOptions, rf::kSpamOptions}) {
    writes.push_back(textWrite(base + block + 1, ""));
  }
  // Only the spam block's quarantine flag can start on, and only for the types
  // newRuleQuarantinesSpam names.
  for (const std::uint32_t block :
       {rf::kNotSpamOptions, rf::kUndeterminedOptions, rf::kSpamOptions}) {
    for (const std::uint32_t option :
         {of::kNotice, of::kQuarantine, of::kMarkSubject, of::kVerdictHeader}) {
      const bool on =
          block == rf::kSpamOptions && option == of::kQuarantine && newRuleQuarantinesSpam(type);
      writes.push_back(flagWrite(base + block + option, on));
    }
  }
  // The request-mail flag is written only in the undetermined block.
  writes.push_back(flagWrite(base + rf::kUndeterminedOptions + of::kRequestMail, false));
  return writes;
}

// Only ASCII spaces are removed, not tabs or other blanks.
std::string_view trimSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Drops a trailing "[" digits "]" (one digit at least).
void dropCountSuffix(std::string& name) {
  if (name.size() < 3 || name.back() != ']') return;
  std::size_t open = name.size() - 1;
  while (open > 0 && name[open - 1] >= '0' && name[open - 1] <= '9') --open;
  if (open == 0 || open == name.size() - 1 || name[open - 1] != '[') return;
  name.resize(open - 1);
}

}  // namespace

std::vector<ProfileRule> profileRules(const RecordFile& profile) {
  std::vector<ProfileRule> rules;
  for (std::size_t i = 0; i < kRuleSlots; ++i) {
    const auto slot = static_cast<std::uint32_t>(i);
    const std::uint8_t number = layoutByte(profile, pf::kRunOrder + slot);
    if (number == kNoRule || number > 99) break;
    if (layoutByte(profile, pf::kSlotRule + slot) == kNoRule) break;
    // The type byte is read without layoutByte, so any stored byte, 255 included, becomes the
    // rule's type; only a missing or non-byte field ends the list here.
    if (profile.typeOf(pf::kSlotType + slot) != FieldType::Byte) break;
    rules.push_back({i, number, profile.getByte(pf::kSlotType + slot)});
  }
  return rules;
}

// Both sides go through upperCase1251 before the whole-text compare, so "standart 2" gives 2,
// while " Standart 2" with a leading space gives 0.
int builtinProfileNumber(std::string_view name) {
  std::string upper(name);
  upperCase1251(upper);
  for (int n = 0; n < 3; ++n) {
    std::string builtin(kBuiltinProfileNames[n]);
    upperCase1251(builtin);
    if (upper == builtin) return n + 1;
  }
  return 0;
}

std::string ruleTypeText(std::uint8_t type, const ZoneTable& zones) {
  if (type < rt::kFirstBlocklist) return std::string(kRuleTypeTexts[type]);
  if (type > rt::kLastBlocklist) return {};
  const ZoneSlot& zone = zones.slots[type - rt::kFirstBlocklist];
  return zone.host.empty() ? std::string() : zoneChoiceText(zone);
}

void resetProfile(RecordFile& profile, int builtin) {
  // The dial fields are read before clear() and written back after it, which is how they survive
  // the reset.
  std::array<std::string, 4> dialTexts;
  for (std::uint32_t k = 0; k < dialTexts.size(); ++k) {
    dialTexts[k] = profile.getText(pf::kDialFirst + k);
  }
  const bool dialFlag = profile.getFlag(pf::kDialFlag);
  const std::uint8_t dialByte =
      profile.typeOf(pf::kDialByte) == FieldType::Byte ? profile.getByte(pf::kDialByte) : 1;

  profile.clear();
  for (std::uint32_t k = 0; k < dialTexts.size(); ++k) {
    profile.setText(dialTexts[k], pf::kDialFirst + k);
  }
  profile.setFlag(dialFlag, pf::kDialFlag);
  profile.setByte(dialByte, pf::kDialByte);

  // Offset 1 of the default options block is a text (kDefaultText), so it is written separately
  // instead of as a flag.
  for (const std::uint32_t option : {of::kSound, of::kNotice, of::kQuarantine, of::kMarkSubject,
                                     of::kVerdictHeader, of::kRequestMail}) {
    profile.setFlag(false, pf::kDefaultOptions + option);
  }
  profile.setText("", pf::kDefaultText);
  profile.setByte(default_class::kNotSpam, pf::kDefaultClass);
  profile.setText(kDefaultRequestTemplate, pf::kRequestTemplate);
  constexpr std::string_view kClassNames[3] = {"Not spam", "Is not determined", "Spam"};
  constexpr std::uint32_t kMarkerFields[3] = {pf::kNotSpamMarker, pf::kUndeterminedMarker,
                                              pf::kSpamMarker};
  for (std::size_t k = 0; k < 3; ++k) {
    // Example: the spam marker gets "__Spam" at 450, position 0 at 451 and "Spam" at 452.
    profile.setText("__" + std::string(kClassNames[k]), kMarkerFields[k]);
    profile.setByte(kSubjectMarkerPosition, kMarkerFields[k] + 1);
    profile.setText(kClassNames[k], kMarkerFields[k] + 2);
  }
  for (std::uint32_t k = 0; k < 3; ++k) profile.setByte(kHoldDays[k], pf::kHoldDays + k);
  // Fields 0 to 299 all become 255: every slot of the three layout lists is empty and the end
  // markers at 99, 199 and 299 are set.
  for (std::uint32_t field = 0; field < 300; ++field) profile.setByte(kNoRule, field);

  // builtin 0, as newProfile passes, ends with an unnamed profile without rules.
  if (builtin < 1 || builtin > 3) return;
  profile.setText(kBuiltinProfileNames[builtin - 1], pf::kName);
  const std::initializer_list<std::uint8_t> rules[3] = {kStandart1Rules, kStandart2Rules,
                                                        kStandart3Rules};
  const ZoneTable zones = builtinZoneTable();
  // Rules go through addRule in list order; a type it refuses is left out and the later ones take
  // the next slot and the smallest free number.
  for (const std::uint8_t type : rules[builtin - 1]) addRule(profile, type, zones);
  if (builtin == 3) {
    profile.setFlag(true, pf::kRequestMailOption);
    profile.setByte(default_class::kUndetermined, pf::kDefaultClass);
  }
}

// A profile still named like a built-in one gets its rules back; any other name ends up cleared,
// since resetProfile with 0 writes no field 999.
void resetProfileToDefaults(RecordFile& profile) {
  resetProfile(profile, builtinProfileNumber(profile.getText(pf::kName)));
}

int addRule(RecordFile& profile, std::uint8_t type, const ZoneTable& zones) {
  if (type > rt::kLastBlocklist) return -1;
  if (isBlocklistType(type) && zones.slots[type - rt::kFirstBlocklist].host.empty()) return -1;
  std::size_t slot = 0;
  // Indexed by rule number; numbers 0-99 are marked and larger ones ignored. A free slot means at
  // most 98 numbers are marked, so the first free number is at most 98. Example: slots holding 0,
  // 2 and 3 give number 1.
  std::array<bool, kRuleSlots + 1> taken{};
  while (slot < kRuleSlots) {
    const std::uint8_t number =
        layoutByte(profile, pf::kSlotRule + static_cast<std::uint32_t>(slot));
    // The scan stops at the first 255, so the new rule lands right after the packed rules.
    if (number == kNoRule) break;
    if (number < taken.size()) taken[number] = true;
    ++slot;
  }
  if (slot == kRuleSlots) return -1;
  const auto number =
      static_cast<std::uint8_t>(std::find(taken.begin(), taken.end(), false) - taken.begin());
  const std::vector<FieldWrite> writes = newRuleWrites(slot, number, type, zones);
  if (!fits(profile, writes)) return -1;
  apply(profile, writes);
  return static_cast<int>(slot);
}

// Each list is copied down one place from row, read through layoutByte so a missing field moves up
// as 255. Example: with rules in rows 0-2, removing row 1 moves row 2 into row 1 and leaves rows
// 2-98 at 255.
int removeRule(RecordFile& profile, std::size_t row) {
  if (row >= kRuleSlots) return 0;
  const auto first = static_cast<std::uint32_t>(row);
  if (layoutByte(profile, pf::kSlotRule + first) == kNoRule) return 0;
  constexpr std::uint32_t kLast = kRuleSlots - 1;
  for (std::uint32_t k = first; k < kLast; ++k) {
    for (const std::uint32_t list : {pf::kSlotRule, pf::kSlotType, pf::kRunOrder}) {
      // The source index k + 1 reaches 98 at most, so fields 99, 199 and 299 are never read or
      // written.
      profile.setByte(layoutByte(profile, list + k + 1), list + k);
    }
  }
  for (const std::uint32_t list : {pf::kSlotRule, pf::kSlotType, pf::kRunOrder}) {
    profile.setByte(kNoRule, list + kLast);
  }
  return 1;
}

std::vector<ProfileEntry> listProfiles(const std::string& listDir) {
  std::vector<std::string> names;
  platform::listFileNames(listDir, names);
  std::erase_if(names, [](const std::string& name) { return !isProfileFileName(name); });
  // Sorting by file name also gives numeric order, since profileFileName pads to four digits.
  std::sort(names.begin(), names.end());
  std::vector<ProfileEntry> profiles;
  // One RecordFile serves every file; setName before each load switches the file it reads.
  RecordFile profile;
  profile.setDirectory(listDir);
  for (std::string& fileName : names) {
    profile.setName(fileName);
    if (!profile.load()) continue;
    profiles.push_back({std::move(fileName), profile.getText(pf::kName)});
  }
  return profiles;
}

std::optional<std::string> findProfile(const std::string& listDir, std::string_view name) {
  for (ProfileEntry& entry : listProfiles(listDir)) {
    // When several files carry the same name, the first in sorted file order wins.
    if (entry.name == name) return std::move(entry.fileName);
  }
  return std::nullopt;
}

std::optional<std::string> freeProfileFileName(const std::string& listDir) {
  for (int n = 1; n <= kMaxProfileNumber; ++n) {
    std::string name = profileFileName(n);
    const std::string path = listDir + "/" + name;
    // A number counts as taken when anything exists at its path, file or directory.
    if (!platform::isRegularOrOther(path) && !platform::isDirectory(path)) return name;
  }
  return std::nullopt;
}

int ensureBuiltinProfiles(const std::string& listDir) {
  std::array<bool, 3> present{};
  // Built-in names are matched exactly here, unlike builtinProfileNumber, so a profile named
  // "standart 1" does not count and a new "Standart 1" is created.
  for (const ProfileEntry& entry : listProfiles(listDir)) {
    for (std::size_t n = 0; n < present.size(); ++n) {
      if (entry.name == kBuiltinProfileNames[n]) present[n] = true;
    }
  }
  int created = 0;
  for (std::size_t n = 0; n < present.size(); ++n) {
    if (present[n]) continue;
    const std::optional<std::string> fileName = freeProfileFileName(listDir);
    if (!fileName) return -1;
    RecordFile profile;
    profile.setDirectory(listDir);
    profile.setName(*fileName);
    // resetProfile writes the built-in name to field 999; save() is called directly, so that name
    // is not made unique.
    resetProfile(profile, static_cast<int>(n) + 1);
    if (!profile.save()) return -1;
    ++created;
  }
  return created;
}

std::string uniqueProfileName(const std::string& listDir, std::string_view desired,
                              std::string_view ownFileName) {
  std::vector<std::string> others;
  for (ProfileEntry& entry : listProfiles(listDir)) {
    // The profile's own file is left out so that saving it again does not rename it against
    // itself.
    if (entry.fileName != ownFileName) others.push_back(std::move(entry.name));
  }
  std::string name(trimSpaces(desired));
  if (name.empty()) name = "!";
  // Every try ends in a new "[k]", so this stops after at most others.size() + 1 tries.
  for (int k = 1; std::find(others.begin(), others.end(), name) != others.end(); ++k) {
    // Dropping the earlier suffix gives "Name[2]" rather than "Name[1][2]". Example: with "Report"
    // and "Report[1]" both taken, k = 1 gives "Report[1]", still taken, and k = 2 gives
    // "Report[2]".
    dropCountSuffix(name);
    std::string suffix = "[";  // built in steps: GCC 12 warns falsely on "[" + ...
    suffix += std::to_string(k);
    suffix += ']';
    // Example: a 98-byte name with "[1]" is cut to 96 bytes, so the result has 99 bytes.
    if (name.size() + suffix.size() > kMaxUniqueNameBytes) {
      name.resize(kMaxUniqueNameBytes - suffix.size());
    }
    name += suffix;
  }
  return name;
}

std::optional<std::string> saveProfile(RecordFile& profile, const std::string& listDir) {
  // Rewrites the running order from the slot rules so field 200 + i equals field i in every filled
  // slot; slots after the first 255 are not touched.
  for (std::uint32_t i = 0; i < kRuleSlots; ++i) {
    const std::uint8_t number = layoutByte(profile, pf::kSlotRule + i);
    if (number == kNoRule) break;
    profile.setByte(number, pf::kRunOrder + i);
  }
  profile.setDirectory(listDir);
  // profile.name() is the file name, so the profile's own file is left out of the clash check.
  std::string name = uniqueProfileName(listDir, profile.getText(pf::kName), profile.name());
  profile.setText(name, pf::kName);
  if (!profile.save()) return std::nullopt;
  return name;
}

std::optional<std::string> newProfile(const std::string& listDir) {
  std::optional<std::string> fileName = freeProfileFileName(listDir);
  if (!fileName) return std::nullopt;
  RecordFile profile;
  profile.setDirectory(listDir);
  profile.setName(*fileName);
  resetProfile(profile, 0);
  profile.setText(kNewProfileName, pf::kName);
  // saveProfile may store "New profile[1]" or similar when the name is taken; the file name is
  // returned, not the stored name.
  if (!saveProfile(profile, listDir)) return std::nullopt;
  return fileName;
}

std::optional<std::string> copyProfile(const RecordFile& source, const std::string& listDir) {
  std::optional<std::string> fileName = freeProfileFileName(listDir);
  if (!fileName) return std::nullopt;
  // The copy keeps every field of source, rules included; only directory, file name and field 999
  // change.
  RecordFile copy = source;
  copy.setDirectory(listDir);
  copy.setName(*fileName);
  // Example: "Standart 1" becomes "Standart 1(copy)", then "Standart 1(copy)[1]" when that name
  // already exists.
  copy.setText(source.getText(pf::kName) + "(" + std::string(kCopySuffix) + ")", pf::kName);
  if (!saveProfile(copy, listDir)) return std::nullopt;
  return fileName;
}

}  // namespace qg
