#include "classify/indexed_address_list.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "text/charsets.h"

namespace qg {
namespace {

// The lookup as a walk: the first entry equal under the name comparison.
std::optional<std::size_t> walk(const std::vector<AddressEntry>& entries,
                                std::string_view address) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (sameName(entries[i].address, address) == 0) return i;
  }
  return std::nullopt;
}

AddressEntry entry(std::string address, std::uint8_t colour = list_colour::kWhite) {
  return {colour, 0, "", std::move(address)};
}

TEST(IndexedAddressList, AnswersAsTheWalkDoes) {
  // A blank ends a name for the comparison, but two names that both go on
  // behind it are compared on: "ab" equals "ab cd" and "ab ce", which
  // differ from each other.
  IndexedAddressList list;
  list.assign(std::vector<AddressEntry>{entry("ab cd", list_colour::kBlack), entry("AB"),
                                        entry("ab ce"), entry("Ann@Example.org"),
                                        entry("ann@example.ORG", list_colour::kBlack), entry("")});
  const std::pair<std::string_view, int> cases[] = {
      {"ab", 0},
      {"ab cd", 0},
      {"ab ce", 1},  // "AB" comes before "ab ce"
      {"ab c", 1},
      {"ANN@EXAMPLE.ORG", 3},
      {"ann@example.org more", 3},
      {"ann@", -1},
      {"", 5},
      {" ", 5},
  };
  for (const auto& [address, want] : cases) {
    const std::optional<std::size_t> found = list.find(address);
    EXPECT_EQ(found, walk(list.entries(), address)) << address;
    EXPECT_EQ(found ? static_cast<int>(*found) : -1, want) << address;
  }
}

TEST(IndexedAddressList, RandomListsAgreeWithTheWalkThroughAddsAndRemovals) {
  std::mt19937 random(22);
  // A small alphabet with both letter cases and a blank, so that equal
  // names, case twins and blank-ended names are common.
  const std::string alphabet = "aAbB @.";
  // Short names and names that run over several eight-byte words.
  const auto text = [&] {
    std::string t(random() % 2 == 0 ? random() % 5 : random() % 24, ' ');
    for (char& c : t) c = alphabet[random() % alphabet.size()];
    return t;
  };
  // A name the comparison finds equal to an entry's: letters in the other
  // case, and perhaps a blank and more behind it.
  const auto twin = [&](std::string name) {
    for (char& c : name) {
      if (random() % 2 == 0 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) c ^= 0x20;
    }
    if (random() % 2 == 0) name += " " + text();
    return name;
  };
  for (int round = 0; round < 20; ++round) {
    std::vector<AddressEntry> entries;
    for (int i = 0; i < 30; ++i) entries.push_back(entry(text()));
    IndexedAddressList list;
    list.assign(entries);
    for (int i = 0; i < 10; ++i) list.push_back(entry(text()));
    list.pop_back();
    list.pop_back();
    // The stored records are the list: they read back as it does.
    ASSERT_EQ(decodeList<AddressEntry>(list.payload()).size(), 38u);
    for (int i = 0; i < 200; ++i) {
      const std::string address =
          i % 2 == 0 ? text() : twin(list.entries()[random() % list.size()].address);
      ASSERT_EQ(list.find(address), walk(list.entries(), address)) << '"' << address << '"';
    }
  }
}

}  // namespace
}  // namespace qg
