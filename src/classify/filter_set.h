// The user's filter lists as the analysis worker holds them: the address
// list (known senders), the expression list with its index, the country-zone
// list, the domain list and the IP-country list, with the lookups the rules
// make and the learning of new senders. One FilterSet per analysis worker,
// loaded when the worker starts and kept until it ends; the analysis thread
// only (the address file is changed through the known-senders operations).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "classify/expression_index.h"
#include "classify/indexed_address_list.h"
#include "classify/ip_country_list.h"
#include "classify/received_hop.h"
#include "engine/file_change_check.h"
#include "engine/filter_lists.h"

namespace qg {

// Lookup results: the white half and the black half of a rule's count.
inline constexpr std::uint32_t kListWhite = 0x10000;
inline constexpr std::uint32_t kListBlack = 1;

enum class LearnResult {
  Added,       // the sender is in the list and in "femail.dat"
  Known,       // the list already held the address (in any letter case)
  NoAddress,   // the From value holds no address
  TooLong,     // longer than an entry can hold; learning a cut address would never match
  NotWritten,  // in the list for this run, but "femail.dat" could not be written
};

class FilterSet {
 public:
  // Loads the lists from listDir. The address list is knownSenders, the
  // payload of "femail.dat" the supervisor read after knownSendersLook (taken
  // over, not copied; without a look the next refresh reads the file), or
  // the file itself when knownSenders is empty. The others come from their
  // files (a missing or damaged file is replaced by an empty one). False when
  // the expression, zone or domain list could neither be read nor replaced:
  // the caller sets flag::kFilterLoadFailed and never analyses. The
  // IP-country list failing gives an empty list.
  bool load(const std::string& listDir, std::vector<std::uint8_t> knownSenders,
            const FileLook& knownSendersLook = {});

  // The lists without files, for tools and tests. Expressions and domains
  // are prepared as load prepares them.
  void setAddresses(const std::vector<AddressEntry>& entries) {
    addresses_.assign(entries);
    addressFile_.forget();
  }
  // The address list from the payload of "femail.dat" (empty: no entries).
  // Nothing is noted of the file: the next refreshAddresses reads it.
  void setAddressPayload(std::vector<std::uint8_t> payload) {
    takeAddressPayload(std::move(payload));
  }
  void setExpressions(std::vector<ExpressionEntry> entries);
  void setZones(std::vector<ZoneEntry> entries) { zones_ = std::move(entries); }
  void setDomains(std::vector<DomainEntry> entries);
  void setIpCountries(std::vector<IpCountryRange> ranges);
  // Where learnAddress writes "femail.dat".
  void setListDirectory(std::string listDir) { listDir_ = std::move(listDir); }

  // The first entry whose address equals address under the name comparison
  // decides: kListWhite, kListBlack, or 0 for another colour; 0 when none.
  std::uint32_t addressLookup(std::string_view address) const;
  // Whether any entry's address equals address under the name comparison,
  // whatever its colour.
  bool listsAddress(std::string_view address) const { return addresses_.find(address).has_value(); }

  // The first white or black domain entry (domains sorted by their reversed
  // text) that is a suffix of the part of address behind its last "@" (no
  // label boundary needed; byte-exact, both upper case): kListWhite or
  // kListBlack; 0 when none. Found by a binary search per suffix length.
  std::uint32_t domainLookup(std::string_view address) const;

  // Gives the hops their countries first (hopCountries). White: the weight
  // of the first white entry with the country of the first hop (the last
  // valid one), shifted left by 16. Black: the weight of the first black
  // entry with the country of the earliest hop that has one. 0 when none
  // matches (also for a weight of 0).
  std::uint32_t zoneLookup(std::uint8_t colour, std::span<ReceivedHop> hops) const;

  // ExpressionIndex::match over the expressions of field.
  std::uint32_t expressionMatch(std::string_view text, std::size_t field) const {
    return expressions_.match(text, field);
  }

  const IpCountryList& ipCountries() const { return ipCountries_; }

  // Takes up the address list as "femail.dat" holds it now when another
  // writer (a window, qgctl) changed it since it was last loaded or written
  // here. True when the list changed. The file is read only when its status
  // says it may have changed (FileChangeCheck), and the index is built again
  // only when its payload differs. A file that is missing or damaged leaves
  // the list as it is.
  bool refreshAddresses();

  // Adds the sender of fromValue (splitSender) to the address list with
  // colour, unless the list holds that address already (name comparison):
  // addKnownSender appends the new record (origin 5, the name cut to 20
  // characters) to "femail.dat" as it stands, and the list becomes the file's.
  LearnResult learnAddress(std::string_view fromValue, std::uint8_t colour);

  // The address list, decoded (a copy).
  std::vector<AddressEntry> addresses() const { return addresses_.entries(); }
  const std::vector<ExpressionEntry>& expressions() const { return expressions_.entries(); }
  const std::vector<DomainEntry>& domains() const { return domains_; }

 private:
  void takeAddressPayload(std::vector<std::uint8_t> payload);

  std::string listDir_;
  IndexedAddressList addresses_;  // the payload of "femail.dat" and its index
  FileChangeCheck addressFile_;   // "femail.dat" as last read into addresses_
  ExpressionIndex expressions_;
  std::vector<ZoneEntry> zones_;
  std::vector<DomainEntry> domains_;  // upper case, reversed, sorted
  IpCountryList ipCountries_;
};

}  // namespace qg
