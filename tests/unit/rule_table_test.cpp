#include "classify/rule_table.h"

#include <gtest/gtest.h>

#include "classify/verdict.h"
#include "engine/filter_profile.h"

namespace qg {
namespace {

namespace rf = rule_field;
namespace of = option_field;

// The rule table reads the whole profile in one walk; each value must still
// be what the profile's typed getter gives for that field, a field stored
// with another type reading as 0.
TEST(RuleTable, ReadsEveryFieldAsTheTypedGettersDo) {
  RecordFile standard;
  resetProfile(standard, 1);
  const std::vector<ProfileRule> rules = profileRules(standard);
  ASSERT_GE(rules.size(), 11u);
  const std::uint32_t first = rules[0].base();
  const std::uint32_t second = rules[1].base();
  // The same profile with a few fields stored with other types: a byte where
  // the options block has a flag adds its bit, a 16-bit value read as a flag
  // or a byte does not, nor a 16-bit weight.
  RecordFile profile;
  for (const StoredField& field : standard.fields()) {
    const std::uint32_t n = field.number;
    if (n == first + rf::kSpamOptions + of::kQuarantine) {
      ASSERT_GE(profile.setByte(1, n), 0);
    } else if (n == first + rf::kSpamOptions + of::kMarkSubject) {
      ASSERT_GE(profile.setShort(1, n), 0);
    } else if (n == first + rf::kWeight) {
      ASSERT_GE(profile.setShort(7, n), 0);
    } else if (n == second + rf::kNotSpamOptions + of::kNotice) {
      ASSERT_EQ(field.type, FieldType::Flag);
      ASSERT_GE(profile.setFlag(true, n), 0);
    } else if (field.type == FieldType::Text) {
      ASSERT_GE(profile.setText(field.text, n), 0);
    } else if (field.type == FieldType::Flag) {
      ASSERT_GE(profile.setFlag(field.value != 0, n), 0);
    } else if (field.type == FieldType::Byte) {
      ASSERT_GE(profile.setByte(static_cast<std::uint8_t>(field.value), n), 0);
    } else if (field.type == FieldType::Short) {
      ASSERT_GE(profile.setShort(static_cast<std::int16_t>(field.value), n), 0);
    } else if (field.type == FieldType::Int) {
      ASSERT_GE(profile.setInt(static_cast<std::int32_t>(field.value), n), 0);
    } else {
      ASSERT_GE(profile.setInt64(field.value, n), 0);
    }
  }
  RuleTable before;
  before.update(standard);
  ASSERT_EQ(before.rules()[0].spam & (verdict::kQuarantine | verdict::kMarkSubject), 0u);
  ASSERT_EQ(before.rules()[1].notSpam & verdict::kNotice, 0u);

  RuleTable table;
  table.update(profile);
  ASSERT_EQ(table.rules().size(), rules.size());
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const RuleEntry& entry = table.rules()[i];
    const std::uint32_t base = rules[i].base();
    SCOPED_TRACE(i);
    EXPECT_EQ(entry.rule.number, rules[i].number);
    EXPECT_EQ(entry.mode, profile.getByte(base + rf::kMode));
    EXPECT_EQ(entry.weight, profile.getByte(base + rf::kWeight));
    EXPECT_EQ(entry.sizeLimit,
              static_cast<std::uint16_t>(profile.getShort(base + rf::kSizeLimit)) * 1000u);
    EXPECT_EQ(entry.lowBound, profile.getByte(base + rf::kLowBound));
    EXPECT_EQ(entry.highBound, profile.getByte(base + rf::kHighBound));
    if (rules[i].type >= rule_type::kFirstBlocklist) {
      EXPECT_EQ(entry.zone, profile.getText(base + rf::kZoneHost));
      EXPECT_FALSE(entry.zone.empty());
      for (std::uint32_t k = 0; k < kDnsblCodeCount; ++k)
        EXPECT_EQ(entry.codes[k], profile.getByte(base + rf::kZoneCodes + k));
    }
  }
  const RuleEntry& one = table.rules()[0];
  EXPECT_NE(one.spam & verdict::kQuarantine, 0u);
  EXPECT_EQ(one.spam & verdict::kMarkSubject, 0u);
  EXPECT_NE(table.rules()[1].notSpam & verdict::kNotice, 0u);
  EXPECT_EQ(one.weight, 0);
  EXPECT_EQ(table.defaultVerdict(), before.defaultVerdict());
}

}  // namespace
}  // namespace qg
