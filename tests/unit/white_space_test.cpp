/*
 * Checks the blank-handling text routines against fixed cases and then against byte-by-byte
 * models. dropCarriageReturns removes CR and turns every other byte below 0x20 except LF into a
 * space. squeezeSpaces trims the text and joins each run of bytes up to 0x20 into one space. The
 * span variants leave their result at the front of the buffer and return its length. A generated
 * set of mixed texts then compares each routine, and squeezeAndUpperCase1251, with a simple loop
 * written inline.
 */
#include "text/white_space.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "text/charsets.h"

namespace qg {
namespace {

using namespace std::string_literals;

TEST(DropCarriageReturns, RemovesCrAndBlanksOtherControlBytes) {
  // Each pair is the input and the expected text. The s suffix keeps embedded NUL bytes, which a
  // plain literal would cut at the first zero. Bytes from 0x7F upward pass through, so only bytes
  // below 0x20 count as control bytes.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a\r\nb\tc\0d\x1F"s, "a\nb c d "},
      {"\r\r\r", ""},
      {"\xC0\xE0\x7F\x80", "\xC0\xE0\x7F\x80"},
      {"", ""},
  };
  for (const auto& [from, to] : cases) {
    std::string text = from;
    // The returned count must equal the new length, and the string itself must have shrunk to the
    // expected text.
    EXPECT_EQ(dropCarriageReturns(text), to.size());
    EXPECT_EQ(text, to);
  }
}

TEST(SqueezeSpaces, TrimsAndJoinsRunsOfBlanks) {
  // NUL runs count as blanks like any byte up to 0x20. A text made only of such bytes squeezes to
  // empty, and high bytes stay as they are.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  a \t\r\n b  ", "a b"},
      {"Hello\n world\n", "Hello world"},
      {"\xCF\xF0\xE8\xE2\xE5\xF2 \xE2\xF1\xE5\xEC", "\xCF\xF0\xE8\xE2\xE5\xF2 \xE2\xF1\xE5\xEC"},
      {"a\0\0b"s, "a b"},
      {" \x01 ", ""},
      {"", ""},
      {"x", "x"},
  };
  for (const auto& [from, to] : cases) {
    std::string text = from;
    EXPECT_EQ(squeezeSpaces(text), to.size());
    EXPECT_EQ(text, to);
  }
  // Inside a span the squeezed text stands at the front.
  std::string text = " a  b ";
  // Only the returned length and the bytes before it are checked, so the string may keep its old
  // size.
  EXPECT_EQ(squeezeSpacesInSpan(text), 3u);
  EXPECT_EQ(text.substr(0, 3), "a b");
}

// Texts mixing runs of letters, blanks, CR LF, other control bytes and
// bytes from 0x80, of every length up to a few words, so that every kind
// of byte falls at every place of the sixteen- and eight-byte steps the
// scans take, and runs of blanks cross the steps' bounds.
std::vector<std::string> mixedTexts() {
  // Each piece is later cut to a random prefix of one byte up to its whole length, so the long
  // pieces also give every shorter run.
  const std::string pieces[] = {"abcdefghij",
                                "x",
                                " ",
                                "   ",
                                "\r\n",
                                "\n",
                                "\t",
                                "\x1F",
                                std::string(1, '\0'),
                                "\xE0\xFF\x80",
                                "!",
                                "\x20\x21",
                                std::string(20, ' '),
                                "abcdefghijklmnopqrstu\xE0\xF0\xFF"};
  // A fixed seed makes the 3000 texts the same at every run, so a failure can be repeated.
  std::mt19937 random(22);
  std::vector<std::string> texts;
  for (int k = 0; k < 3000; ++k) {
    std::string text;
    // From zero to eleven pieces per text; a count of zero gives the empty text.
    const int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) {
      const std::string& piece = pieces[random() % std::size(pieces)];
      text += piece.substr(0, 1 + random() % piece.size());
    }
    texts.push_back(text);
  }
  return texts;
}

TEST(WhiteSpace, WordStepsGiveTheByteByByteResult) {
  for (const std::string& from : mixedTexts()) {
    std::string dropped;
    for (const char c : from) {
      // This is the model of dropCarriageReturns. The cast keeps bytes from 0x80 from reading as
      // negative, which would make them count as control bytes.
      if (c != '\r') dropped += static_cast<unsigned char>(c) < 0x20 && c != '\n' ? ' ' : c;
    }
    std::string text = from;
    EXPECT_EQ(dropCarriageReturns(text), dropped.size());
    EXPECT_EQ(text, dropped);

    std::string squeezed;
    bool blank = false;
    for (const char c : from) {
      // Blank is set only once something has been kept, so leading blanks are dropped. A pending
      // blank is written only before the next kept byte, so trailing blanks vanish and a run gives
      // one space: " a\t b " gives "a b".
      if (static_cast<unsigned char>(c) <= 0x20) {
        blank = !squeezed.empty();
        continue;
      }
      if (blank) squeezed += ' ';
      blank = false;
      squeezed += c;
    }
    text = from;
    const std::size_t length = squeezeSpacesInSpan(text);
    ASSERT_EQ(length, squeezed.size());
    EXPECT_EQ(text.substr(0, length), squeezed);

    // The combined routine must equal squeezing first and upper-casing the squeezed model after.
    upperCase1251(squeezed);
    text = from;
    ASSERT_EQ(squeezeAndUpperCase1251(text), squeezed.size());
    EXPECT_EQ(text.substr(0, squeezed.size()), squeezed);
  }
}

}  // namespace
}  // namespace qg
