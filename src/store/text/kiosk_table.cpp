#include "store/text/private/kiosk_table.h"

#include <string_view>

#include "common/cp437.h"

namespace fkmenu::store::detail {
namespace {

constexpr std::string_view kKeysHint = "(it has idle_logout, log, drive_c and master_codes)";

std::optional<int> IdleLogout(const toml::node& node, Faults& faults) {
    const std::optional<int64_t> seconds = node.value_exact<int64_t>();
    if (!node.is_integer() || !seconds || *seconds < 0 || *seconds > kMostIdleLogoutSeconds) {
        faults.Add(node.source(),
                   "idle_logout must be a whole number of seconds from 0 (never) "
                   "to " +
                       std::to_string(kMostIdleLogoutSeconds));
        return std::nullopt;
    }
    return static_cast<int>(*seconds);
}

bool HasControlCharacter(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte < 0x20 || byte == 0x7F) return true;
    }
    return false;
}

// An absolute path, or (for the log) the word "syslog".
std::optional<std::string> PathSetting(const toml::node& node, std::string_view name,
                                       bool syslogToo, Faults& faults) {
    const std::optional<std::string_view> text = node.value<std::string_view>();
    const std::string must =
        std::string(name) + " must be " +
        (syslogToo ? "\"syslog\" or an absolute file" : "an absolute directory");
    if (!node.is_string() || !text) {
        faults.Add(node.source(), must + ", a string in double quotes");
        return std::nullopt;
    }
    if (syslogToo && *text == "syslog") return std::string(*text);
    if (!text->starts_with('/') || HasControlCharacter(*text)) {
        faults.Add(node.source(), must);
        return std::nullopt;
    }
    if (text->size() > kMostKioskPathBytes) {
        faults.Add(node.source(), std::string(name) + " has at most " +
                                      std::to_string(kMostKioskPathBytes) + " bytes, this one " +
                                      std::to_string(text->size()));
        return std::nullopt;
    }
    return std::string(*text);
}

std::optional<std::vector<std::string>> MasterCodes(const toml::node& node, Faults& faults) {
    const toml::array* codes = node.as_array();
    if (codes == nullptr) {
        faults.Add(node.source(), "master_codes must be a list of strings");
        return std::nullopt;
    }
    std::vector<std::string> taken;
    for (size_t i = 0; i < codes->size(); ++i) {
        const toml::node& code = *codes->get(i);
        if (i >= kMostMasterCodes) {
            faults.Add(code.source(),
                       "a kiosk has at most " + std::to_string(kMostMasterCodes) + " master codes");
            return std::nullopt;
        }
        std::optional<std::string> bytes =
            Cp437Text(code, "master code", static_cast<uint32_t>(kMostMasterCodeBytes), faults);
        if (!bytes) return std::nullopt;
        if (bytes->find_first_not_of(' ') == std::string::npos) {
            // A blank code would open programming mode to a press of the space bar.
            faults.Add(code.source(), "a master code must not be blank");
            return std::nullopt;
        }
        taken.push_back(std::move(*bytes));
    }
    return taken;
}

std::string Utf8Of(std::string_view cp437) {
    std::string text;
    for (const char c : cp437) text += common::Cp437ToUtf8(static_cast<uint8_t>(c));
    return text;
}

}  // namespace

std::optional<KioskSettings> ReadKioskTable(const toml::node& node, Faults& faults) {
    const toml::table* table = node.as_table();
    if (table == nullptr) {
        faults.Add(node.source(), "kiosk must be a table: [kiosk] " + std::string(kKeysHint));
        return std::nullopt;
    }
    KioskSettings settings;
    bool sound = true;
    for (const auto& [key, value] : *table) {
        const std::string_view name = key.str();
        if (name == "idle_logout") {
            const std::optional<int> seconds = IdleLogout(value, faults);
            sound = sound && seconds.has_value();
            settings.idleLogoutSeconds = seconds.value_or(0);
        } else if (name == "log" || name == "drive_c") {
            std::optional<std::string> path = PathSetting(value, name, name == "log", faults);
            sound = sound && path.has_value();
            (name == "log" ? settings.log : settings.driveC) = path.value_or("");
        } else if (name == "master_codes") {
            std::optional<std::vector<std::string>> codes = MasterCodes(value, faults);
            sound = sound && codes.has_value();
            settings.masterCodes = codes.value_or(std::vector<std::string>{});
        } else {
            faults.Add(key.source(), "unknown setting \"" + std::string(name) + "\" in [kiosk] " +
                                         std::string(kKeysHint));
            sound = false;
        }
    }
    if (!sound) return std::nullopt;
    return settings;
}

std::string KioskTableText(const KioskSettings& settings) {
    std::string text =
        "\n[kiosk]\nidle_logout = " + std::to_string(settings.idleLogoutSeconds) + "\n";
    if (!settings.log.empty()) text += "log = " + Quoted(settings.log) + "\n";
    if (!settings.driveC.empty()) text += "drive_c = " + Quoted(settings.driveC) + "\n";
    if (!settings.masterCodes.empty()) {
        std::vector<std::string> codes;
        codes.reserve(settings.masterCodes.size());
        for (const std::string& code : settings.masterCodes) codes.push_back(Utf8Of(code));
        text += ArrayLine("master_codes", codes);
    }
    return text;
}

}  // namespace fkmenu::store::detail
