#include "uicore/setup_text_ids.h"

#include <gtest/gtest.h>

#include "engine/language_table.h"

namespace qg::uicore {
namespace {

// Every text of the setup window and its pages (labels, questions, the hover
// hints 300 to 317 and 350 to 435) reads as a text in each language.
TEST(SetupTextIds, EveryNumberHasATextInEveryLanguage) {
  for (const char letter : {'e', 'u', 'r'}) {
    SCOPED_TRACE(letter);
    LanguageTable table;
    ASSERT_EQ(table.load(QG_LANGUAGE_DAT, static_cast<std::uint8_t>(letter)), kLanguageLoaded);
    for (const auto& [first, last] : text::kSetupTextRanges) {
      for (std::uint32_t number = first; number <= last; ++number) {
        EXPECT_FALSE(table.text(number).empty()) << "text " << number;
      }
    }
  }
}

}  // namespace
}  // namespace qg::uicore
