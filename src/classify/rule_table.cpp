/*
 * Turns a profile's record file into a RuleTable. ProfileFields indexes every field once into a
 * hash map, readRule reads each rule's fields at fixed offsets from the rule's base, and
 * optionsVerdict folds an options block into a verdict word of class, tag and option bits.
 * RuleTable::update rebuilds only when the profile's payload differs from the one it last read.
 * profileVerdict indexes the whole profile for a single block.
 */
#include "classify/rule_table.h"

#include <unordered_map>

#include "classify/verdict.h"

namespace qg {

namespace {

namespace pf = profile_field;
namespace rf = rule_field;
namespace of = option_field;

// Bits of an options block, by offset from the block's field.
constexpr struct {
  std::uint32_t offset;
  std::uint32_t bit;
} kOptionBits[] = {
    {of::kSound, verdict::kSound},
    {of::kNotice, verdict::kNotice},
    {of::kQuarantine, verdict::kQuarantine},
    {of::kMarkSubject, verdict::kMarkSubject},
    {of::kVerdictHeader, verdict::kAddHeader},
    {of::kRequestMail, verdict::kSendRequest},
};

// The profile's fields from one walk over its records. A RecordFile looks a
// field up by walking every record before it, and a rule table asks for
// some four hundred fields; this answers each from a hash of the first
// record of every number, with the typed getters' rules: a field stored
// with another type reads as 0 or an empty text.
class ProfileFields {
 public:
  explicit ProfileFields(const RecordFile& profile) {
    // try_emplace leaves an existing key alone, so the first record of each number wins, as a
    // RecordFile lookup would find it.
    for (StoredField& field : profile.fields()) fields_.try_emplace(field.number, std::move(field));
  }

  std::string getText(std::uint32_t number) const {
    const StoredField* field = find(number, FieldType::Text);
    return field ? field->text : std::string();
  }
  bool getFlag(std::uint32_t number) const { return value(number, FieldType::Flag) != 0; }
  std::uint8_t getByte(std::uint32_t number) const {
    return static_cast<std::uint8_t>(value(number, FieldType::Byte));
  }
  std::int16_t getShort(std::uint32_t number) const {
    return static_cast<std::int16_t>(value(number, FieldType::Short));
  }

 private:
  const StoredField* find(std::uint32_t number, FieldType type) const {
    const auto at = fields_.find(number);
    return at != fields_.end() && at->second.type == type ? &at->second : nullptr;
  }
  std::int64_t value(std::uint32_t number, FieldType type) const {
    const StoredField* field = find(number, type);
    return field ? field->value : 0;
  }

  std::unordered_map<std::uint32_t, StoredField> fields_;
};

std::uint32_t optionsVerdict(const ProfileFields& profile, std::uint32_t s, std::uint32_t cls) {
  // The tag is s / 100, placed in bits 12-19: the default block at field 400 gives tag 4
  // (kDefaultRuleTag), and a block at field 1250 gives 12.
  std::uint32_t word = cls | ((s / 100) << verdict::kRuleTagShift);
  for (const auto& option : kOptionBits) {
    const std::uint32_t field = s + option.offset;
    // A field of the wrong type reads as 0, so asking both getters makes an option count whether
    // it is stored as a flag or as a nonzero byte.
    if (profile.getFlag(field) || profile.getByte(field) != 0) word |= option.bit;
  }
  return word;
}

RuleEntry readRule(const ProfileFields& profile, const ProfileRule& rule) {
  const std::uint32_t base = rule.base();
  RuleEntry entry;
  entry.rule = rule;
  entry.mode = profile.getByte(base + rf::kMode);
  entry.weight = profile.getByte(base + rf::kWeight);
  // The stored short is taken as unsigned 16-bit and counted in thousands of bytes: 20 gives
  // 20000, a stored -1 gives 65535000, and 0 stays 0 (off).
  entry.sizeLimit = static_cast<std::uint32_t>(
                        static_cast<std::uint16_t>(profile.getShort(base + rf::kSizeLimit))) *
                    1000u;
  entry.lowBound = profile.getByte(base + rf::kLowBound);
  entry.highBound = profile.getByte(base + rf::kHighBound);
  // Other rule types keep an empty zone and all-zero codes.
  if (rule.type >= rule_type::kFirstBlocklist) {
    entry.zone = profile.getText(base + rf::kZoneHost);
    for (std::uint32_t k = 0; k < kDnsblCodeCount; ++k) {
      entry.codes[k] = profile.getByte(base + rf::kZoneCodes + k);
    }
  }
  entry.notSpam = optionsVerdict(profile, base + rf::kNotSpamOptions, verdict::kNotSpam);
  entry.undetermined =
      optionsVerdict(profile, base + rf::kUndeterminedOptions, verdict::kUndetermined);
  entry.spam = optionsVerdict(profile, base + rf::kSpamOptions, verdict::kSpam);
  return entry;
}

}  // namespace

// Indexes the entire profile just to read this one block.
std::uint32_t profileVerdict(const RecordFile& profile, std::uint32_t s, std::uint32_t cls) {
  return optionsVerdict(ProfileFields(profile), s, cls);
}

void RuleTable::update(const RecordFile& profile) {
  // read_ makes the first call read even when the payload is empty, and so equal to the initially
  // empty source_.
  if (read_ && profile.payload() == source_) return;
  source_ = profile.payload();
  read_ = true;
  // rules_ is rebuilt from scratch, in the order profileRules gives.
  rules_.clear();
  const ProfileFields fields(profile);
  for (const ProfileRule& rule : profileRules(profile)) rules_.push_back(readRule(fields, rule));
  // Any class byte other than the not-spam and undetermined codes gives spam.
  const std::uint8_t c = fields.getByte(pf::kDefaultClass);
  defaultVerdict_ = optionsVerdict(fields, pf::kDefaultOptions,
                                   c == default_class::kNotSpam        ? verdict::kNotSpam
                                   : c == default_class::kUndetermined ? verdict::kUndetermined
                                                                       : verdict::kSpam);
}

}  // namespace qg
