#include "text/quoted_printable.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

namespace qg {
namespace {

using namespace std::string_literals;

TEST(DecodeQuotedPrintable, DecodesInPlaceAndKeepsTheLength) {
  struct Case {
    std::string text;
    std::size_t written;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"a=3Db", 3, "a=b  "},
      {"=cf=F0", 2, "\xCF\xF0    "},
      {"soft=\nbreak", 9, "softbreak  "},  // joined without a space
      {"a=\n", 1, "a  "},
      {"=4", 2, "=4"},  // too short for an escape
      {"=G1 =", 5, "=G1 ="},
      {"x=00y", 3, "x y  "},  // a zero byte is never written
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(decodeQuotedPrintable(text), c.written) << c.text;
    EXPECT_EQ(text, c.after) << c.text;
  }
}

// Random mixes of escapes, soft line breaks, broken escapes and text runs
// of every length, so that an "=" falls at every place of the sixteen-byte
// step and the write position lags the read position by every distance.
TEST(DecodeQuotedPrintable, BlockStepsGiveTheByteByByteResult) {
  const std::string pieces[] = {"=3D", "=\n", "=4", "=G1", "=e9",
                                "=00", "=",   "\n", " ",   "abcdefghijklmnopqrstuvwxyz0123456789"};
  std::mt19937 random(61);
  for (int k = 0; k < 5000; ++k) {
    std::string encoded;
    const int count = static_cast<int>(random() % 14);
    for (int i = 0; i < count; ++i) {
      const std::string& piece = pieces[random() % std::size(pieces)];
      encoded += piece.size() > 3 ? piece.substr(0, 1 + random() % piece.size()) : piece;
    }
    std::string decoded;
    for (std::size_t i = 0; i < encoded.size();) {
      if (encoded.compare(i, 2, "=\n") == 0) {
        i += 2;
      } else if (encoded[i] == '=' && i + 2 < encoded.size() &&
                 std::isxdigit(static_cast<unsigned char>(encoded[i + 1])) &&
                 std::isxdigit(static_cast<unsigned char>(encoded[i + 2]))) {
        const int value = std::stoi(encoded.substr(i + 1, 2), nullptr, 16);
        decoded += value == 0 ? ' ' : static_cast<char>(value);
        i += 3;
      } else {
        decoded += encoded[i++];
      }
    }
    std::string text = encoded;
    ASSERT_EQ(decodeQuotedPrintable(text), decoded.size()) << encoded;
    ASSERT_EQ(text, decoded + std::string(encoded.size() - decoded.size(), ' ')) << encoded;
  }
}

}  // namespace
}  // namespace qg
