// What the terminal host takes from the installed terminal entries, against a record
// of it: the capabilities its traits come from and its key sequences. A record
// describes one entry's exact bytes, so a term whose installed entry differs from the
// recorded one (another terminal database), or one that has no record, is passed
// over.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "host/terminal/capabilities.h"
#include "host/terminal/terminal_description.h"
#include "host/terminal/terminfo.h"
#include "host/terminal/terminfo_keys.h"

namespace fkmenu::host::terminal {
namespace {

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return in ? bytes.str() : std::string();
}

// The bytes of the entry the search finds first, or empty.
std::string InstalledEntry(const std::string& term) {
    for (const auto& directory : TerminfoSearchPath({})) {
        std::string path = directory;
        path += '/';
        path += term[0];
        path += '/';
        path += term;
        std::string bytes = ReadWhole(path);
        if (!bytes.empty()) return bytes;
    }
    return {};
}

std::string Hex(uint64_t value, int digits) {
    std::string text(static_cast<size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4) {
        text[static_cast<size_t>(i)] = "0123456789abcdef"[value & 0xF];
    }
    return text;
}

std::string Checksum(std::string_view bytes) {
    uint64_t hash = 0xcbf29ce484222325u;  // 64-bit FNV-1a
    for (const char c : bytes) hash = (hash ^ static_cast<uint8_t>(c)) * 0x100000001b3u;
    return Hex(hash, 16);
}

// A record: a heading line, then one line per key sequence (bytes, key word), in order.
std::string Describe(const std::string& term, const std::string& bytes) {
    const auto description = LoadDescription(term, TerminfoSearchPath({}));
    if (!description) return term + " " + Checksum(bytes) + " unreadable\n";
    const TerminalEnvironment environment = ProcessEnvironment(description);
    std::string text = term + " " + Checksum(bytes);
    text += " colors=" + (environment.colours ? std::to_string(*environment.colours) : "-");
    text += " cup=" + std::to_string(environment.cursorAddressing.value_or(false));
    text += " alternate=" + std::to_string(environment.alternateScreen.value_or(false));
    text += " XT=" + std::to_string(environment.xtermFlag) + "\n";
    for (const auto& [sequence, word] : TerminfoKeySequences(*description)) {
        text += " ";
        for (const char c : sequence) text += Hex(static_cast<uint8_t>(c), 2);
        text += " " + Hex(word.Word(), 4) + "\n";
    }
    return text;
}

// The records by term; a record runs from its heading to the next blank line.
std::map<std::string, std::string> Records() {
    std::map<std::string, std::string> records;
    std::istringstream in(ReadWhole(FKMENU_TERMINFO_RECORDS));
    std::string line, record;
    while (std::getline(in, line)) {
        if (!line.empty()) {
            record += line + "\n";
            continue;
        }
        if (!record.empty()) records[record.substr(0, record.find(' '))] = record;
        record.clear();
    }
    if (!record.empty()) records[record.substr(0, record.find(' '))] = record;
    return records;
}

TEST(TerminfoUsedTest, InstalledEntriesGiveWhatWasRecorded) {
    const auto records = Records();
    ASSERT_FALSE(records.empty()) << FKMENU_TERMINFO_RECORDS;
    int compared = 0;
    for (const char* term : {"xterm-256color", "xterm", "linux", "screen-256color", "tmux-256color",
                             "rxvt-unicode", "vt100", "dumb", "xterm-kitty"}) {
        SCOPED_TRACE(term);
        const std::string bytes = InstalledEntry(term);
        if (bytes.empty()) continue;
        const auto record = records.find(term);
        const std::string described = Describe(term, bytes);
        if (record == records.end()) {
            // An entry this machine happens to have, which no record describes yet.
            std::printf("%s: no record; the installed entry gives:\n%s", term, described.c_str());
            continue;
        }
        if (record->second.substr(0, record->second.find('\n')).find(Checksum(bytes)) ==
            std::string::npos) {
            std::printf("%s: the installed entry is not the recorded one\n", term);
            continue;
        }
        EXPECT_EQ(described, record->second);
        ++compared;
    }
    if (compared == 0) GTEST_SKIP() << "none of the recorded entries is installed";
}

}  // namespace
}  // namespace fkmenu::host::terminal
