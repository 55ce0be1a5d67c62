/*
 * Turns the zone table's used slots into rule-type choices, and loads that table behind a shared
 * read-only pointer.
 */
#include "uicore/rule_choices.h"

#include "engine/rule_types.h"

namespace qg::uicore {

std::vector<ZoneChoice> zoneChoices(const ZoneTable& zones) {
  std::vector<ZoneChoice> choices;
  for (std::size_t slot = 0; slot < zones.slots.size(); ++slot) {
    // An unused slot is skipped, but later slots keep their own numbers, so types can have gaps:
    // slots 0 and 2 used give kFirstBlocklist and kFirstBlocklist + 2.
    if (zones.slots[slot].host.empty()) continue;
    const ZoneSlot& zone = zones.slots[slot];
    choices.push_back({static_cast<std::uint8_t>(rule_type::kFirstBlocklist + slot),
                       zone.name.empty() ? zone.host : zone.name});
  }
  return choices;
}

std::shared_ptr<const ZoneTable> loadZones(const std::string& programDir) {
  return std::make_shared<const ZoneTable>(loadZoneTable(programDir));
}

}  // namespace qg::uicore
