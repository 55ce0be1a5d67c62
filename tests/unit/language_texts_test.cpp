// The shipped language file: built from data/lang, read back by the loader.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/language_source.h"
#include "engine/language_table.h"
#include "test_files.h"
#include "text/charsets.h"

namespace qg {
namespace {

// One shipped language: its letter in the language file and the name of its UTF-8 source under
// QG_LANGUAGE_SOURCE_DIR.
struct Language {
  char letter;
  const char* source;
};
constexpr Language kLanguages[] = {{'e', "en.txt"}, {'u', "uk.txt"}, {'r', "ru.txt"}};

// A source that fails to parse is reported with its path, line and reason, and its texts are still
// returned for the checks that follow.
LanguageSource shippedSource(const Language& language) {
  const std::string path = std::string(QG_LANGUAGE_SOURCE_DIR) + "/" + language.source;
  LanguageSource source = parseLanguageSource(readFile(path));
  EXPECT_TRUE(source.ok()) << path << ":" << source.errorLine << ": " << source.error;
  return source;
}

// What a caller fills into a text: its printf conversions in order and its
// "~" separators, e.g. "%s~%d~~" for "In %s~%d found~~".
std::string placeholders(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '~') {
      out.push_back('~');
    } else if (text[i] == '%' && i + 1 < text.size()) {
      // Skips flags, width, precision and the l length mark, and the byte behind them is the
      // conversion, so "%-5ld" yields "%-5ld" and "%%" yields nothing. Setting i to end keeps the
      // second '%' of "%%" from starting another conversion, and a '%' as the last byte is
      // dropped.
      std::size_t end = i + 1;
      while (end < text.size() &&
             std::string_view("-0123456789.l").find(text[end]) != std::string_view::npos)
        ++end;
      if (end < text.size() && text[end] != '%') out.append(text, i, end - i + 1);
      i = end;
    }
  }
  return out;
}

TEST(LanguageTexts, EveryLetterReadsBackAsItsUtf8Source) {
  for (const Language& language : kLanguages) {
    SCOPED_TRACE(language.source);
    const LanguageSource source = shippedSource(language);
    LanguageTable table;
    ASSERT_EQ(table.load(QG_LANGUAGE_DAT, static_cast<std::uint8_t>(language.letter)),
              kLanguageLoaded);
    // Equal counts show that the section holds no texts beyond the source's, and every text must
    // convert back to its UTF-8 source byte for byte.
    EXPECT_EQ(table.size(), source.texts.size());
    for (const LanguageText& text : source.texts)
      EXPECT_EQ(windows1251ToUtf8(table.text(text.number)), text.utf8) << "text " << text.number;
  }

  struct Want {
    char letter;
    std::uint32_t number;
    const char* utf8;
  };
  const Want wants[] = {
      {'e', 153, "Check mail now"},
      {'u', 153, "Перевірити пошту зараз"},
      {'r', 153, "Проверить почту сейчас"},
      {'u', 200, "Українська"},
      {'r', 198, "Язык"},
  };
  LanguageTable table;
  // Spot checks through one table reloaded per letter, against texts written out here rather than
  // taken from the sources.
  for (const Want& want : wants) {
    ASSERT_EQ(table.load(QG_LANGUAGE_DAT, static_cast<std::uint8_t>(want.letter)), kLanguageLoaded);
    EXPECT_EQ(windows1251ToUtf8(table.text(want.number)), want.utf8);
  }
}

TEST(LanguageTexts, EveryNumberHasAFilledTextWithTheSamePlaceholdersInEveryLanguage) {
  // number -> (letter -> text)
  std::map<std::uint32_t, std::map<char, std::string>> texts;
  for (const Language& language : kLanguages)
    for (const LanguageText& text : shippedSource(language).texts)
      texts[text.number][language.letter] = text.utf8;
  ASSERT_FALSE(texts.empty());
  // English is the reference: every number must appear and be non-empty in each language and carry
  // the same placeholders in the same order, so a caller filling a text never meets a missing or
  // reordered argument.
  for (const auto& [number, byLetter] : texts) {
    SCOPED_TRACE("text " + std::to_string(number));
    const auto english = byLetter.find('e');
    ASSERT_NE(english, byLetter.end()) << "missing in English";
    for (const Language& language : kLanguages) {
      const auto found = byLetter.find(language.letter);
      ASSERT_NE(found, byLetter.end()) << "missing in " << language.source;
      EXPECT_FALSE(found->second.empty()) << "empty in " << language.source;
      EXPECT_EQ(placeholders(found->second), placeholders(english->second)) << language.source;
    }
  }
}

}  // namespace
}  // namespace qg
