// The settings of a kiosk copy, as its menu text's [kiosk] table gives them and as
// the executable stores them beside the menu data block. A menu has a kiosk table
// when an std::optional<KioskSettings> of it is engaged.
#pragma once

#include <string>
#include <vector>

namespace fkmenu::store {

struct KioskSettings {
    int idleLogoutSeconds = 0;             // 0: never
    std::string log;                       // empty: none; "syslog"; or an absolute file
    std::string driveC;                    // empty: found as for any user; else absolute
    std::vector<std::string> masterCodes;  // code page 437; none by default

    bool operator==(const KioskSettings&) const = default;
};

// The bounds of what a record can hold, which the text's reader holds a table to.
inline constexpr int kMostIdleLogoutSeconds = 999'999'999;  // nine digits
inline constexpr size_t kMostKioskPathBytes = 1024;         // log and drive_c each
inline constexpr size_t kMostMasterCodes = 16;
inline constexpr size_t kMostMasterCodeBytes = 64;

}  // namespace fkmenu::store
