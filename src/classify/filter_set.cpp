#include "classify/filter_set.h"

#include <algorithm>

#include "classify/sender_split.h"
#include "engine/known_senders.h"
#include "text/charsets.h"
#include "text/white_space.h"

namespace qg {

namespace {

// The payload of a list file; nullopt when it could neither be read nor
// replaced by an empty one.
std::optional<std::vector<std::uint8_t>> listPayload(const std::string& listDir,
                                                     std::string_view name) {
  std::vector<std::uint8_t> payload;
  if (loadListPayload(listDir, name, payload) == ListLoad::ReplaceFailed) return std::nullopt;
  return payload;
}

std::uint32_t colourResult(std::uint8_t colour) {
  if (colour == list_colour::kWhite) return kListWhite;
  if (colour == list_colour::kBlack) return kListBlack;
  return 0;
}

// Plain byte order of the domain texts (a text that is a prefix of another
// comes first).
bool byteLess(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<std::uint8_t>(x) < static_cast<std::uint8_t>(y);
  });
}

std::string_view domainText(const DomainEntry& entry) {
  return entry.text;
}
std::string_view domainText(std::string_view text) {
  return text;
}

const ReceivedHop* firstHop(std::span<const ReceivedHop> hops) {
  const ReceivedHop* first = nullptr;
  for (const ReceivedHop& hop : hops) {
    if (!hop.valid()) break;
    first = &hop;
  }
  return first;
}

const ZoneEntry* zoneFor(const std::vector<ZoneEntry>& zones, std::uint8_t colour,
                         const ReceivedHop& hop) {
  for (const ZoneEntry& zone : zones) {
    if (zone.colour == colour && zone.code == hop.country) return &zone;
  }
  return nullptr;
}

}  // namespace

bool FilterSet::load(const std::string& listDir, std::vector<std::uint8_t> knownSenders,
                     const FileLook& knownSendersLook) {
  listDir_ = listDir;
  if (knownSenders.empty()) {
    // Taken over by an earlier load: the file is read here.
    refreshAddresses();
  } else {
    takeAddressPayload(std::move(knownSenders));
    addressFile_.note(knownSendersLook);
  }
  const auto expressions = listPayload(listDir, kExpressionListFile);
  if (!expressions) return false;
  setExpressions(decodeList<ExpressionEntry>(*expressions));
  const auto zones = listPayload(listDir, kCountryZoneListFile);
  if (!zones) return false;
  setZones(decodeList<ZoneEntry>(*zones));
  const auto domains = listPayload(listDir, kDomainListFile);
  if (!domains) return false;
  setDomains(decodeList<DomainEntry>(*domains));
  const auto ranges = listPayload(listDir, kIpCountryListFile);
  setIpCountries(ranges ? decodeList<IpCountryRange>(*ranges) : std::vector<IpCountryRange>());
  return true;
}

void FilterSet::setExpressions(std::vector<ExpressionEntry> entries) {
  expressions_.prepare(std::move(entries));
}

void FilterSet::setDomains(std::vector<DomainEntry> entries) {
  domains_.clear();
  for (DomainEntry& entry : entries) {
    upperCase1251(entry.text);
    squeezeSpaces(entry.text);
    std::reverse(entry.text.begin(), entry.text.end());
    // An empty domain would be a suffix of every address.
    if (!entry.text.empty()) domains_.push_back(std::move(entry));
  }
  std::stable_sort(
      domains_.begin(), domains_.end(),
      [](const DomainEntry& a, const DomainEntry& b) { return byteLess(a.text, b.text); });
}

void FilterSet::setIpCountries(std::vector<IpCountryRange> ranges) {
  ipCountries_ = IpCountryList(std::move(ranges));
}

std::uint32_t FilterSet::addressLookup(std::string_view address) const {
  const std::optional<std::size_t> position = addresses_.find(address);
  return position ? colourResult(addresses_.colourAt(*position)) : 0;
}

std::uint32_t FilterSet::domainLookup(std::string_view address) const {
  const std::size_t at = address.rfind('@');
  const std::string_view domain = at == std::string_view::npos ? address : address.substr(at + 1);
  const std::string reversed(domain.rbegin(), domain.rend());
  // The entries that match are the reversed domain's prefixes, and in the
  // sorted list a shorter prefix comes before a longer one: the first match
  // of a walk from the start is the shortest prefix that has a white or
  // black entry, and among equal texts the first such entry.
  for (std::size_t length = 1; length <= reversed.size(); ++length) {
    const std::string_view prefix(reversed.data(), length);
    auto [first, last] = std::equal_range(
        domains_.begin(), domains_.end(), prefix,
        [](const auto& a, const auto& b) { return byteLess(domainText(a), domainText(b)); });
    for (; first != last; ++first) {
      if (first->colour == list_colour::kWhite || first->colour == list_colour::kBlack) {
        return colourResult(first->colour);
      }
    }
  }
  return 0;
}

std::uint32_t FilterSet::zoneLookup(std::uint8_t colour, std::span<ReceivedHop> hops) const {
  hopCountries(hops, ipCountries_);
  if (colour == list_colour::kWhite) {
    const ReceivedHop* first = firstHop(hops);
    if (first == nullptr || !first->countryKnown()) return 0;
    const ZoneEntry* zone = zoneFor(zones_, colour, *first);
    return zone ? std::uint32_t{zone->weight} << 16 : 0;
  }
  for (const ReceivedHop& hop : hops) {
    if (!hop.valid()) break;
    if (!hop.countryKnown()) continue;
    if (const ZoneEntry* zone = zoneFor(zones_, colour, hop)) return zone->weight;
  }
  return 0;
}

void FilterSet::takeAddressPayload(std::vector<std::uint8_t> payload) {
  addresses_.assign(std::move(payload));
  addressFile_.forget();
}

bool FilterSet::refreshAddresses() {
  const FileLook look = lookAtFile(listDir_ + "/" + std::string(kAddressListFile));
  if (addressFile_.unchanged(look)) return false;
  std::optional<std::vector<std::uint8_t>> stored = readListPayload(listDir_, kAddressListFile);
  // A file that is missing or does not read leaves the list as it was: the
  // next change through the known-senders operations writes it again.
  if (!stored) return false;
  const bool changed = *stored != addresses_.payload();
  if (changed) takeAddressPayload(std::move(*stored));
  // What was read is at least as new as the look taken before it.
  addressFile_.note(look);
  return changed;
}

LearnResult FilterSet::learnAddress(std::string_view fromValue, std::uint8_t colour) {
  const SenderParts sender = splitSender(fromValue);
  if (sender.address.empty()) return LearnResult::NoAddress;
  if (addresses_.find(sender.address)) return LearnResult::Known;
  if (sender.address.size() > AddressEntry::kAddressMax) return LearnResult::TooLong;

  AddressEntry entry;
  entry.colour = colour;
  entry.origin = AddressEntry::kLearnedOrigin;
  entry.name = sender.name.substr(0, AddressEntry::kNameMax);
  entry.address = sender.address;
  // Read, changed and written under one hold: an entry another writer (a
  // window, qgctl) added or removed meanwhile stays as that writer left it,
  // and the list here becomes the file's.
  SenderEditResult result = addKnownSender(listDir_, entry);
  switch (result.outcome) {
    case SenderEdit::Added:
      takeAddressPayload(std::move(result.payload));
      return LearnResult::Added;
    case SenderEdit::AlreadyListed:
      takeAddressPayload(std::move(result.payload));
      return LearnResult::Known;
    default:
      return LearnResult::NotWritten;
  }
}

}  // namespace qg
