/*
 * Checks parseLanguageSource, which reads numbered, tab-separated UTF-8 texts with escapes and
 * converts them to Windows-1251. It also checks languageFileBytes, which packs the parsed texts by
 * language letter into the file that LanguageTable loads. The tests cover the accepted syntax, the
 * line and reason of the first error, and a round trip through the loader.
 */
#include "engine/language_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/language_table.h"
#include "test_files.h"
#include "test_folder.h"

namespace qg {
namespace {

TEST(LanguageSource, ReadsNumberedTextsWithEscapesAndConvertsThemToWindows1251) {
  // The source opens with a byte-order mark, a comment and a blank line, ends one line with CRLF
  // and leaves the last line unended, and all of these are accepted.
  const LanguageSource source = parseLanguageSource(
      "\xEF\xBB\xBF# a comment\n"
      "\n"
      "1\tCheck mail now\r\n"
      "0\t\n"
      "9999\tTwo\\nlines\\tand \\\\ one backslash\n"
      "200\t\xD0\xA3\xD0\xBA\xD1\x80\xD0\xB0\xD1\x97\xD0\xBD\xD1\x81\xD1\x8C\xD0\xBA\xD0\xB0 "
      "\xD2\x91 \xC2\xAB\xD1\x94\xC2\xBB\xE2\x80\xA6\n"
      "7\t100%s ~ %d");  // the last line without an end
  ASSERT_TRUE(source.ok()) << source.errorLine << ": " << source.error;
  struct Want {
    std::uint32_t number;
    std::size_t line;
    std::string windows1251;
  };
  const std::vector<Want> want = {
      {1, 3, "Check mail now"},
      {0, 4, ""},
      {9999, 5, "Two\nlines\tand \\ one backslash"},
      // "Українська ґ «є»…": the Ukrainian letters, guillemets and the ellipsis.
      {200, 6, "\xD3\xEA\xF0\xE0\xBF\xED\xF1\xFC\xEA\xE0 \xB4 \xAB\xBA\xBB\x85"},
      {7, 7, "100%s ~ %d"},
  };
  ASSERT_EQ(source.texts.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(source.texts[i].number, want[i].number);
    EXPECT_EQ(source.texts[i].line, want[i].line);
    EXPECT_EQ(source.texts[i].windows1251, want[i].windows1251);
  }
  // The utf8 field holds the text with its escapes resolved, before conversion.
  EXPECT_EQ(source.texts[2].utf8, "Two\nlines\tand \\ one backslash");
}

TEST(LanguageSource, NamesTheLineAndTheReasonOfTheFirstError) {
  struct Case {
    std::string content;
    std::size_t wantLine;
    const char* wantWords;  // part of the reason
  };
  // Number 9999 is the highest accepted and 10000 is refused. A number needs a tab behind it even
  // when the text is empty. The zero-byte case gives the length 14 so that the embedded zero stays
  // in the string.
  const Case cases[] = {
      {"1\tok\nno number\n", 2, "expected a text number"},
      {"1 no tab\n", 1, "expected a text number"},
      {"12\n", 1, "expected a text number"},
      {"\t\n", 1, "expected a text number"},
      {"10000\ttoo high\n", 1, "above 9999"},
      {"# c\n5\tone\n5\ttwo\n", 3, "text 5 is given again (first on line 2)"},
      {"1\tbad \\q escape\n", 1, "unknown escape \\q"},
      {"1\tends in \\\n", 1, "backslash ends the line"},
      {"1\tcut \xD0\n", 1, "invalid UTF-8"},
      {"1\toverlong \xE0\x80\x80\n", 1, "invalid UTF-8"},
      {"1\tlone \x80\n", 1, "invalid UTF-8"},
      {"1\tok\n2\tcaf\xC3\xA9\n", 2, "\"\xC3\xA9\" (U+00E9) has no Windows-1251 form"},
      {"1\t\xE2\x82\xAC ok, \xF0\x9F\x98\x80 not\n", 1, "(U+1F600) has no Windows-1251 form"},
      {std::string("1\tzero \0 byte\n", 14), 1, "a zero byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    const LanguageSource source = parseLanguageSource(c.content);
    EXPECT_FALSE(source.ok());
    EXPECT_EQ(source.errorLine, c.wantLine);
    EXPECT_NE(source.error.find(c.wantWords), std::string::npos) << source.error;
  }
}

TEST(LanguageSource, FileBytesReadBackThroughTheLoaderForEveryLetter) {
  const LanguageSource english = parseLanguageSource("1\tOne\n2\tTwo\n");
  const LanguageSource russian = parseLanguageSource("2\t\xD0\x94\xD0\xB2\xD0\xB0\n");
  const LanguageSource empty = parseLanguageSource("# nothing yet\n");
  const LanguageSection sections[] = {
      {'e', english.texts}, {'u', empty.texts}, {'r', russian.texts}};
  const std::vector<std::uint8_t> bytes = languageFileBytes(sections);
  // 5 header bytes per section; each text is a 4-byte number, its bytes and a zero.
  ASSERT_EQ(bytes.size(), 5 + (4 + 4) * 2 + 5 + 5 + (4 + 4));
  // The English section spans 5 + 8 + 8 = 21 bytes, so the Ukrainian header starts at byte 21, and
  // its letter is the fifth header byte, at 25.
  EXPECT_EQ(bytes[0], 21);  // the English section ends where the Ukrainian one starts
  EXPECT_EQ(bytes[21 + 4], 'u');

  TestFolder folder;
  const std::string path = folder.path("language.dat");
  putFileBytes(path, bytes);
  // One table is reloaded for each letter, and each load replaces the texts before it, so after
  // loading 'r', text 1, which only English has, reads as empty.
  LanguageTable table;
  ASSERT_EQ(table.load(path, 'e'), kLanguageLoaded);
  EXPECT_EQ(table.text(1), "One");
  EXPECT_EQ(table.text(2), "Two");
  ASSERT_EQ(table.load(path, 'u'), kLanguageLoaded);
  // An empty section still loads, with no texts.
  EXPECT_EQ(table.size(), 0u);
  ASSERT_EQ(table.load(path, 'r'), kLanguageLoaded);
  EXPECT_EQ(table.text(2), "\xC4\xE2\xE0");
  EXPECT_EQ(table.text(1), "");
}

}  // namespace
}  // namespace qg
