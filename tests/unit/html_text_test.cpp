#include "classify/html_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace qg {
namespace {

using namespace std::string_literals;

TEST(StripHtml, WritesTextAndEntitiesToTheFront) {
  struct Case {
    std::string html;
    std::string front;  // what stands before the spaces
  };
  const std::vector<Case> cases = {
      {"<b>bold</b> text", "bold text"},
      {"&lt;&gt;&amp;&quot;", "<>&\""},
      {"a&nbsp;b", "a b"},
      {"&LT;x", " x"},     // entity names are lower case only
      {"a & b", "a   b"},  // a bare "&" gives one space
      {"&#1040;&#x410;&#X430;", "\x01\xC0\x01\xC0\x01\xE0"},
      {"&#65;",
       "\x01"
       "A"},
      {"&#0;&#99999999999;", "\x01 \x01 "},  // never a zero byte, never an overflow
      {"&#12x", "12x"},                      // no ";": the digits stay text
      {"&#;", ";"},
      {"<style>a{}</style>x<STYLE>b</Style>y", "xy"},
      {"</style>z", "z"},  // a stray end tag does not go below zero
      {"a > b", "a  b"},
      {"<a href=\"x\">link<", "link"},
      // Runs longer than eight bytes inside and outside tags and style blocks.
      {"<p>abcdefghijklmnop</p>qrstuvwxyz0123456", "abcdefghijklmnopqrstuvwxyz0123456"},
      {"<b>abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwxyz"},
      {"abcdefghij<b>klmnopqrst</b>uvwxyz", "abcdefghijklmnopqrstuvwxyz"},
      {"<style>body { color: red; }</style>0123456789abcdef&amp;0123456789",
       "0123456789abcdef&0123456789"},
      {"<a href=\"?a=1&b=2&c=3&d=4\">link text goes here</a>", "link text goes here"},
      {"0123456789&#1040;0123456789",
       "0123456789\x01\xC0"
       "0123456789"},
  };
  for (const Case& c : cases) {
    std::string text = c.html;
    const std::size_t written = stripHtml(text);
    EXPECT_EQ(text.size(), c.html.size()) << c.html;
    EXPECT_EQ(text.substr(0, written), c.front) << c.html;
    EXPECT_EQ(text.find_first_not_of(' ', written), std::string::npos) << c.html;
  }
}

// What stripHtml leaves at the front, one byte at a time, for texts whose
// only entities are "&amp;" and "&lt;".
std::string strippedByteByByte(const std::string& html) {
  std::string front;
  int tags = 0;
  int styles = 0;
  const auto at = [&html](std::size_t i, std::string_view word) {
    std::string here = html.substr(i, word.size());
    for (char& c : here) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return here == word;
  };
  for (std::size_t i = 0; i < html.size(); ++i) {
    const char c = html[i];
    if (c == '<') {
      ++tags;
      if (at(i + 1, "STYLE")) {
        ++styles;
      } else if (at(i + 1, "/STYLE") && styles > 0) {
        --styles;
      }
    } else if (c == '>') {
      if (tags > 0) --tags;
    } else if (tags > 0 || styles > 0) {
    } else if (html.compare(i, 5, "&amp;") == 0) {
      front += '&';
      i += 4;
    } else if (html.compare(i, 4, "&lt;") == 0) {
      front += '<';
      i += 3;
    } else {
      front += c;
    }
  }
  return front;
}

// Random mixes of markup and text runs of every length, so that each kind of
// byte falls at every place of the sixteen- and eight-byte steps, with the
// write position behind the read position by every distance.
TEST(StripHtml, StepsGiveTheByteByByteResult) {
  const std::string pieces[] = {"<b>",
                                "</b>",
                                "<style>",
                                "</STYLE>",
                                "<",
                                ">",
                                "&amp;",
                                "&lt;",
                                " ",
                                "x",
                                "abcdefghijklmnopqrstuvwxyz0123456789",
                                "\xE0\xFF"};
  std::mt19937 random(16);
  for (int k = 0; k < 5000; ++k) {
    std::string html;
    const int count = static_cast<int>(random() % 14);
    for (int i = 0; i < count; ++i) {
      const std::string& piece = pieces[random() % std::size(pieces)];
      html += piece.size() > 8 ? piece.substr(0, 1 + random() % piece.size()) : piece;
    }
    std::string text = html;
    const std::size_t written = stripHtml(text);
    const std::string front = strippedByteByByte(html);
    ASSERT_EQ(text.substr(0, written), front) << html;
    ASSERT_EQ(text.find_first_not_of(' ', written), std::string::npos) << html;
  }
}

TEST(StripEmbeddedHtml, StripsEachStretchAndLeavesTheRest) {
  struct Case {
    std::string text;
    int stretches;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"a <HTML><b>x</b></HTML> b", 1, std::string("a x") + std::string(20, ' ') + " b"},
      {"<html>1</html>-<HTML>2</HTML>", 2,
       std::string("1") + std::string(13, ' ') + "-2" + std::string(13, ' ')},
      {"</HTML> <HTML>", 0, "</HTML> <HTML>"},
      {"<Html>x</Html>", 0, "<Html>x</Html>"},
      {"<html>a</HTML>", 1, std::string("a") + std::string(13, ' ')},
      {"<HTML>", 0, "<HTML>"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(stripEmbeddedHtml(text), c.stretches) << c.text;
    EXPECT_EQ(text, c.after) << c.text;
  }
}

}  // namespace
}  // namespace qg
