// The menu text's [kiosk] table: read and checked, and written after the keys.
#pragma once

#include <optional>
#include <string>

#include "store/kiosk_settings.h"
#include "store/text/private/text_values.h"
#include "store/text/private/toml_reading.h"

namespace fkmenu::store::detail {

// The settings of a [kiosk] table, or none when a fault was added for it.
std::optional<KioskSettings> ReadKioskTable(const toml::node& node, Faults& faults);

// The table as the export writes it, from its blank line before "[kiosk]": keys
// left at their defaults (no log, the usual drive C:, no master codes) are left
// out, idle_logout never.
std::string KioskTableText(const KioskSettings& settings);

}  // namespace fkmenu::store::detail
