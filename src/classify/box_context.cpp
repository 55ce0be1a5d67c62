/*
 * Loads one mailbox's settings into the analysis context. It reads the box record, checks its
 * address, finds and loads the named filter profile, and gathers the box's own addresses. Any
 * failure clears the context's box fields, so no partly loaded box remains. Separately, it reads
 * the filter lists from the list directory into a filter set.
 */
#include "classify/box_context.h"

#include <optional>
#include <vector>

#include "engine/filter_lists.h"
#include "engine/filter_profile.h"
#include "engine/mail_address.h"
#include "engine/mail_store.h"
#include "text/charsets.h"

namespace qg {

namespace {

template <typename Entry>
std::vector<Entry> readList(const std::string& listDir, std::string_view name) {
  const auto payload = readListPayload(listDir, name);
  // A missing or unreadable list gives an empty list.
  return payload ? decodeList<Entry>(*payload) : std::vector<Entry>();
}

void forgetBox(AnalysisContext& context) {
  context.boxNumber = -1;
  context.boxDirectory.clear();
  context.boxSettings.clear();
  context.own = {};
}

}  // namespace

// Takes the main address first, then each ';'-separated piece of the extra-addresses field. For
// "a@x;;b@y" it keeps a@x and b@y, because empty pieces are skipped. Each kept address also gets
// an empty mail-exchange entry, so the two vectors stay the same length.
OwnAddresses ownAddressesFromFields(const RecordFile& box) {
  OwnAddresses own;
  auto add = [&own](std::string address) {
    trimAddressText(address);
    if (address.empty()) return;
    upperCase1251(address);
    own.addresses.push_back(std::move(address));
    own.mailExchanges.emplace_back();
  };
  add(box.getText(box_field::kAddress));
  const std::string field16 = box.getText(box_field::kMoreAddresses);
  std::string_view more = field16;
  while (!more.empty()) {
    const std::size_t end = more.find(';');
    add(std::string(more.substr(0, end)));
    // The last piece has no ';' after it, so the loop must stop here.
    if (end == std::string_view::npos) break;
    more.remove_prefix(end + 1);
  }
  return own;
}

BoxContextLoad loadBoxContext(AnalysisContext& context, int boxNumber) {
  // Clearing first means an earlier box's state never survives a failed load.
  forgetBox(context);
  RecordFile& box = context.boxSettings;
  if (!loadBox(context.storeDir, boxNumber, box)) return BoxContextLoad::NoBox;
  std::string address = box.getText(box_field::kAddress);
  if (!isValidMailbox(address)) {
    forgetBox(context);
    return BoxContextLoad::BadAddress;
  }
  std::string name = box.getText(box_field::kProfile);
  name.erase(0, name.find_first_not_of(' '));
  if (name.empty()) {
    forgetBox(context);
    return BoxContextLoad::NoProfileName;
  }
  // The profile is reloaded only when its name differs; otherwise the loaded one is kept.
  if (context.profile.getText(profile_field::kName) != name) {
    const std::optional<std::string> file = findProfile(context.listDir, name);
    context.profile.setDirectory(context.listDir);
    context.profile.setName(file.value_or(""));
    if (!file || !context.profile.load()) {
      // The profile is cleared as well, so no partly loaded profile remains.
      context.profile.clear();
      forgetBox(context);
      return BoxContextLoad::NoProfile;
    }
  }
  // Set only once every check has passed.
  context.boxNumber = boxNumber;
  context.boxDirectory = boxDirectory(context.storeDir, boxNumber);
  // A non-zero count byte selects the record's stored own-address list over the address fields.
  context.own = box.getByte(box_field::kOwnAddressCount) != 0 ? readOwnAddresses(box)
                                                              : ownAddressesFromFields(box);
  return BoxContextLoad::Loaded;
}

void readFilterLists(const std::string& listDir, FilterSet& filters) {
  filters.setListDirectory(listDir);
  // Taken as stored: a long list is indexed without decoding each entry.
  filters.setAddressPayload(
      readListPayload(listDir, kAddressListFile).value_or(std::vector<std::uint8_t>()));
  filters.setExpressions(readList<ExpressionEntry>(listDir, kExpressionListFile));
  filters.setZones(readList<ZoneEntry>(listDir, kCountryZoneListFile));
  filters.setDomains(readList<DomainEntry>(listDir, kDomainListFile));
  filters.setIpCountries(readList<IpCountryRange>(listDir, kIpCountryListFile));
}

}  // namespace qg
