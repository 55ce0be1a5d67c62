#include "uicore/text_ids.h"

#include <gtest/gtest.h>

#include "engine/language_table.h"

namespace qg::uicore {
namespace {

// Every text number the windows use must read as a text in each language of
// the built language file: an empty text is an empty label or menu item.
TEST(TextIds, EveryNumberTheWindowsUseHasATextInEveryLanguage) {
  for (const char letter : {'e', 'u', 'r'}) {
    SCOPED_TRACE(letter);
    LanguageTable table;
    ASSERT_EQ(table.load(QG_LANGUAGE_DAT, static_cast<std::uint8_t>(letter)), kLanguageLoaded);
    for (const std::uint32_t number : text::kUsedTextIds) {
      EXPECT_FALSE(table.text(number).empty()) << "text " << number;
    }
  }
}

}  // namespace
}  // namespace qg::uicore
