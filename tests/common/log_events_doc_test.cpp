// The README's table of run log events against the table the records are made
// from: every event with exactly its fields, and no event the program lacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/log_events.h"

namespace fkmenu::common {
namespace {

// A file that cannot be opened gives an empty string and no error here. Both tests then stop at
// their first assertion, since neither the table nor the sentence is found.
std::string ReadSource(const std::string& path) {
    std::ifstream in(std::string(FKMENU_SOURCE_DIR) + "/" + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The names in backticks of a table cell, in order; "none" gives none.
std::vector<std::string> Names(const std::string& cell) {
    std::vector<std::string> names;
    // Backticks are taken in pairs: the search resumes behind the closing one, so the comma
    // between two names is not taken for a name. A last backtick without a partner ends the loop.
    for (size_t at = cell.find('`'); at != std::string::npos; at = cell.find('`', at)) {
        const size_t end = cell.find('`', at + 1);
        if (end == std::string::npos) break;
        names.push_back(cell.substr(at + 1, end - at - 1));
        at = end + 1;
    }
    return names;
}

// The rows of the README's table of events: event name to its fields.
std::map<std::string, std::vector<std::string>> DocumentedEvents() {
    const std::string readme = ReadSource("README.md");
    const size_t section = readme.find("### The run log");
    // Starting at the end of the text gives an empty stream, and so no rows, when the heading is
    // missing; substr from npos would throw.
    std::istringstream in(readme.substr(section == std::string::npos ? readme.size() : section));
    std::map<std::string, std::vector<std::string>> rows;
    bool inTable = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("| event | fields |", 0) == 0) {
            inTable = true;
            continue;
        }
        if (!inTable || line.rfind("|---", 0) == 0) continue;
        // The first line after the header that is no table row ends the table, so later tables of
        // the README are not read.
        if (line.empty() || line[0] != '|') break;
        std::vector<std::string> cells;
        // Dropping the leading bar makes cells[0] the event and cells[1] its fields; with it, an
        // empty cell would come first.
        std::istringstream row(line.substr(1));
        for (std::string cell; std::getline(row, cell, '|');) cells.push_back(cell);
        if (cells.size() < 2) continue;
        const std::vector<std::string> event = Names(cells[0]);
        if (event.size() == 1) rows[event.front()] = Names(cells[1]);
    }
    return rows;
}

TEST(LogEventsDocs, TheReadmesTableNamesEveryEventWithItsFields) {
    const auto documented = DocumentedEvents();
    ASSERT_FALSE(documented.empty()) << "no table of events in the README's run log section";
    for (const LogEventRow& row : kLogEvents) {
        SCOPED_TRACE(std::string(row.name));
        const auto it = documented.find(std::string(row.name));
        ASSERT_NE(it, documented.end()) << "the README does not name the event";
        std::vector<std::string> fields;
        for (const std::string_view field : row.fields) {
            // Empty entries are no field names. An event with none left compares equal to the
            // empty list that Names makes of a cell without backticks.
            if (!field.empty()) fields.emplace_back(field);
        }
        EXPECT_EQ(it->second, fields);
    }
    // The other direction: the loop above cannot notice an event that only the README has.
    for (const auto& [name, fields] : documented) {
        EXPECT_TRUE(std::any_of(kLogEvents.begin(), kLogEvents.end(),
                                [&](const LogEventRow& row) { return row.name == name; }))
            << "the README names " << name << ", which the program never writes";
    }
}

TEST(LogEventsDocs, TheReadmeNamesTheFieldsOfEveryRecord) {
    const std::string readme = ReadSource("README.md");
    const size_t at = readme.find("Every record has ");
    ASSERT_NE(at, std::string::npos);
    const std::string sentence = readme.substr(at, readme.find("\n\n", at) - at);
    std::vector<std::string> named;
    for (const std::string& name : Names(sentence)) {
        // The paragraph may put other things in backticks; only common fields are kept. The
        // comparison below still fails on one that is left out, repeated or out of order.
        if (std::find(kCommonLogFields.begin(), kCommonLogFields.end(), name) !=
            kCommonLogFields.end()) {
            named.push_back(name);
        }
    }
    EXPECT_EQ(named, std::vector<std::string>(kCommonLogFields.begin(), kCommonLogFields.end()));
}

}  // namespace
}  // namespace fkmenu::common
