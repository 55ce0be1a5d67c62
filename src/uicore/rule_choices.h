// The blocklist part of the profile page's rule-type choice: the zones of the
// zone table in slot order, each with the rule type that names it (16 + its
// slot) and its name, which the choice shows behind the language's prefix.
// Qt-free, and a unit of its own because the zone table's member "slots"
// cannot be named where Qt's headers are in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/zone_table.h"

namespace qg::uicore {

struct ZoneChoice {
  std::uint8_t type = 0;
  std::string text;  // the zone's name (its host when it has none)
};

// The used slots of zones, in slot order.
std::vector<ZoneChoice> zoneChoices(const ZoneTable& zones);

// The zone table of programDir (built-in zones and "dnsbl.txt").
std::shared_ptr<const ZoneTable> loadZones(const std::string& programDir);

}  // namespace qg::uicore
