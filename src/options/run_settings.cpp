#include "options/run_settings.h"

#include "edit/access_codes.h"

namespace fkmenu::options {

std::optional<int> IdleLogoutSeconds(std::string_view text) {
    constexpr size_t kMostDigits = 9;
    if (text.empty() || text.size() > kMostDigits) return std::nullopt;
    int seconds = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        seconds = seconds * 10 + (c - '0');
    }
    return seconds;
}

std::optional<RunSettings> SettingsFromEnvironment(EnvironmentLookup lookup, bool kiosk,
                                                   std::string& error) {
    RunSettings settings;
    settings.kiosk = kiosk;
    const char* master = lookup("FKMENU_MASTER_CODES");
    // The built-in master codes would open programming mode to anyone who knows
    // them: in a kiosk only codes named in the setting count.
    if (master != nullptr || !kiosk) settings.masterCodes = edit::MasterCodesFromSetting(master);
    if (const char* idle = lookup("FKMENU_IDLE_LOGOUT"); idle != nullptr) {
        const std::optional<int> seconds = IdleLogoutSeconds(idle);
        if (!seconds) {
            error = "FKMENU_IDLE_LOGOUT=\"" + std::string(idle) +
                    "\" is not a number of seconds (0 to 999999999, digits only)";
            return std::nullopt;
        }
        settings.idleLogoutSeconds = *seconds;
    }
    if (const char* log = lookup("FKMENU_LOG"); log != nullptr) settings.log = log;
    if (const char* driveC = lookup("FKMENU_DRIVE_C"); driveC != nullptr) settings.driveC = driveC;
    const char* animation = lookup("FKMENU_ANIMATION");
    settings.animation = animation == nullptr || std::string_view(animation) != "off";
    const char* handOver = lookup("FKMENU_HANDOVER");
    settings.handOverToFunction = handOver != nullptr && handOver[0] != '\0';
    return settings;
}

RunSettings SettingsOfKioskCopy(const store::KioskSettings& table) {
    RunSettings settings;
    settings.kiosk = true;
    settings.kioskCopy = true;
    settings.masterCodes = table.masterCodes;
    settings.idleLogoutSeconds = table.idleLogoutSeconds;
    settings.log = table.log;
    settings.driveC = table.driveC;
    return settings;
}

}  // namespace fkmenu::options
