// The settings a run of the menu reads, each once: from the environment (the
// rows of kEnvironment in option_table.h), or, for a kiosk copy, from its stored
// [kiosk] table alone, when nothing of the environment counts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/kiosk_settings.h"

namespace fkmenu::options {

struct RunSettings {
    bool kiosk = false;                    // a kiosk session rather than one menu
    bool kioskCopy = false;                // settings of the stored table, none of the environment
    bool plain = false;                    // the plain line mode asked for (--plain)
    std::vector<std::string> masterCodes;  // the level-4 codes
    int idleLogoutSeconds = 0;             // 0: never
    std::string log;                       // empty: none; "syslog"; an absolute file; else refused
    std::string driveC;                    // empty: found as for any user
    bool animation = true;                 // the zoom of pages and screens
    bool handOverToFunction = false;       // FKMENU_HANDOVER: the shell integration takes the steps
};

// How the environment is read: std::getenv.
using EnvironmentLookup = char* (*)(const char*);

// The settings from the environment: for `kiosk` the built-in master codes are off
// unless FKMENU_MASTER_CODES names codes. Empty, and `error` saying which setting
// and value, when a setting cannot be taken.
std::optional<RunSettings> SettingsFromEnvironment(EnvironmentLookup lookup, bool kiosk,
                                                   std::string& error);

// The settings of a kiosk copy: its table's, and nothing of the environment.
RunSettings SettingsOfKioskCopy(const store::KioskSettings& table);

// FKMENU_IDLE_LOGOUT's value as seconds: one to nine decimal digits and nothing
// else; empty for anything else ("-1", " 1", "1.5", "+1", "15m", ten digits).
std::optional<int> IdleLogoutSeconds(std::string_view text);

}  // namespace fkmenu::options
