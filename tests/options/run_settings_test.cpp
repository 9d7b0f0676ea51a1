// The settings of a run, read once: a bad idle logout refused with its name and
// value, the master codes of a kiosk, and a kiosk copy that reads nothing of the
// environment.
#include "options/run_settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace fkmenu::options {
namespace {

// The environment a lookup sees, set per case.
std::map<std::string, std::string>& Values() {
    // Lookup is passed as a plain function and can carry no state, so the map is shared through
    // this static. It outlives a test, and a test that looks something up sets it first.
    static std::map<std::string, std::string> values;
    return values;
}

char* Lookup(const char* name) {
    const auto found = Values().find(name);
    // A null pointer means unset, which differs from set but empty. The pointer leads into the map
    // and holds until Values() is assigned again.
    return found == Values().end() ? nullptr : found->second.data();
}

TEST(RunSettings, IdleLogoutIsDigitsOnlyOrRefusedWithItsNameAndValue) {
    struct Case {
        const char* value;
        std::optional<int> seconds;  // empty: refused
    };
    // Nine digits are the limit, which keeps the value within a 32-bit int. Digits are counted,
    // not the value: "0000000001" is refused although it is 1. A variable that is set but empty is
    // refused too.
    const Case cases[] = {
        {"0", 0},           {"1", 1},    {"900", 900}, {"999999999", 999999999},
        {"-1", {}},         {" 1", {}},  {"1 ", {}},   {"1.5", {}},
        {"+1", {}},         {"abc", {}}, {"15m", {}},  {"1000000000", {}},
        {"0000000001", {}}, {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.value + "\"");
        Values() = {{"FKMENU_IDLE_LOGOUT", c.value}};
        std::string error;
        const std::optional<RunSettings> settings = SettingsFromEnvironment(&Lookup, false, error);
        if (c.seconds) {
            ASSERT_TRUE(settings) << error;
            EXPECT_EQ(settings->idleLogoutSeconds, *c.seconds);
        } else {
            EXPECT_FALSE(settings);
            EXPECT_NE(error.find(std::string("FKMENU_IDLE_LOGOUT=\"") + c.value + "\""),
                      std::string::npos)
                << error;
        }
    }
}

TEST(RunSettings, AKioskHasOnlyTheMasterCodesItNames) {
    std::string error;
    // With the variable unset a kiosk gets no master codes, while an ordinary run gets two.
    Values() = {};
    EXPECT_TRUE(SettingsFromEnvironment(&Lookup, true, error)->masterCodes.empty());
    EXPECT_EQ(SettingsFromEnvironment(&Lookup, false, error)->masterCodes.size(), 2U);
    // Codes are separated by commas, and the space after a comma is not part of the code.
    Values() = {{"FKMENU_MASTER_CODES", "A1, B2"}};
    EXPECT_EQ(SettingsFromEnvironment(&Lookup, true, error)->masterCodes,
              (std::vector<std::string>{"A1", "B2"}));
}

// The table is the sole input, with no lookup passed in. What the table leaves out has fixed
// values: animation on, no handing over to a function.
TEST(RunSettings, AKioskCopyTakesItsTableAndNothingElse) {
    store::KioskSettings table;
    table.idleLogoutSeconds = 60;
    table.log = "syslog";
    table.driveC = "/srv/kiosk/drive";
    const RunSettings settings = SettingsOfKioskCopy(table);
    EXPECT_TRUE(settings.kiosk);
    EXPECT_TRUE(settings.kioskCopy);
    EXPECT_TRUE(settings.masterCodes.empty()) << "no built-in master codes";
    EXPECT_EQ(settings.idleLogoutSeconds, 60);
    EXPECT_EQ(settings.log, "syslog");
    EXPECT_EQ(settings.driveC, "/srv/kiosk/drive");
    EXPECT_TRUE(settings.animation);
    EXPECT_FALSE(settings.handOverToFunction);
}

}  // namespace
}  // namespace fkmenu::options
