/*
 * Prepares kiosk copies for the tests and reads back what they leave behind. A copy is made by
 * importing a menu text through the copied executable itself, and its access code can then be
 * patched straight into the file's bytes. Log lines are parsed by a small reader for flat objects,
 * and a process can be cut off from the other namespaces' mounts before it changes any.
 */
#include "kiosk/kiosk_support.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/executable_file.h"
#include "host/menu_file.h"
#include "options/menu_options.h"
#include "store/block_layout.h"
#include "store/security_records.h"
#include "store/text/menu_text.h"

namespace fkmenu::kiosk_testing {

namespace fs = std::filesystem;
namespace layout = store::layout;
namespace security = store::security;

bool ReachedBeforeTheEnd(testing::PtyTerminal& terminal, const std::function<bool()>& reached) {
    using namespace std::chrono_literals;
    // A zero timeout only polls, so the wait below also stops as soon as the program exits.
    const auto ended = [&] { return terminal.WaitForExit(0ms).has_value(); };
    terminal.WaitFor([&] { return reached() || ended(); }, 60s);
    // Asked again because the wait may have stopped on the exit or the timeout.
    return reached();
}

void SetLevel3Code(const fs::path& executable, const std::string& code) {
    std::string bytes;
    std::string why;
    ASSERT_TRUE(
        host::ReadRegularFile(executable.string(), options::kMostExecutableBytes, bytes, why))
        << why;
    host::ExecutableFile file;
    std::vector<uint64_t> found;
    ASSERT_TRUE(file.Open(executable.string(), options::kMostExecutableBytes, why) &&
                options::MenuBlocksIn(file, found, why))
        << why;
    // The patch goes into the first block found, so there must be exactly one.
    ASSERT_EQ(found.size(), 1U);
    for (int j = 0; j < security::kRecords; ++j) {
        // Each record holds one character of the code; a shorter code is padded with blanks, a
        // longer one is cut at kRecords.
        const char c = j < static_cast<int>(code.size()) ? code[static_cast<size_t>(j)] : ' ';
        const size_t at = found.front() + layout::SecurityRecord(j).offset +
                          static_cast<size_t>(security::Position(j, 3) - 1);
        // The encoding depends on the record's index, so the same character may be stored
        // differently in each record.
        bytes[at] = static_cast<char>(security::EncodeCharacter(j, static_cast<uint8_t>(c)));
    }
    std::ofstream(executable, std::ios::binary | std::ios::trunc) << bytes;
}

Scratch::Scratch() {
    std::error_code ignored;
    fs::permissions(Path(), fs::perms(0755), ignored);
}

bool MakeKioskCopy(const fs::path& path, const std::string& keys) {
    std::error_code error;
    fs::copy_file(FKMENU_BUILT_BINARY, path, fs::copy_options::overwrite_existing, error);
    if (error) return false;
    const fs::path text = path.string() + ".toml";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // import reads it.
    std::ofstream(text) << "format = 1\n"
                           "titles = [\"Primary Menu\", \"Alternate Menu\", \"Control Menu\", "
                           "\"Shift Menu\"]\n"
                        << keys;
    // The quotes let the paths hold blanks, but not a single quote.
    const std::string import =
        "'" + path.string() + "' --import '" + text.string() + "' 2>/dev/null";
    return std::system(import.c_str()) == 0;
}

std::map<std::string, std::string> ParseRecord(const std::string& line) {
    std::map<std::string, std::string> record;
    size_t at = 0;
    // Expects `at` on the opening quote and leaves it just past the closing one.
    auto readString = [&](std::string& out) {
        if (at >= line.size() || line[at] != '"') return false;
        for (++at; at < line.size() && line[at] != '"'; ++at) {
            if (line[at] == '\\' && at + 1 < line.size()) {
                ++at;
                if (line[at] == 'u' && at + 4 < line.size()) {
                    out += static_cast<char>(std::stoi(line.substr(at + 1, 4), nullptr, 16));
                    at += 4;
                    continue;
                }
            }
            out += line[at];
        }
        ++at;
        return true;
    };
    if (line.empty() || line.front() != '{' || line.back() != '}') return {};
    at = 1;
    while (at < line.size() && line[at] != '}') {
        std::string name;
        if (!readString(name) || at >= line.size() || line[at] != ':') return {};
        ++at;
        std::string value;
        if (at < line.size() && line[at] == '"') {
            if (!readString(value)) return {};
        } else {
            while (at < line.size() && line[at] != ',' && line[at] != '}') value += line[at++];
        }
        // A repeated name keeps its last value.
        record[name] = value;
        if (at < line.size() && line[at] == ',') ++at;
    }
    return record;
}

std::vector<std::map<std::string, std::string>> ReadRecords(const fs::path& file) {
    std::vector<std::map<std::string, std::string>> records;
    std::ifstream in(file);
    // A line that is no object still adds an empty record, so indexes match line numbers.
    for (std::string line; std::getline(in, line);) records.push_back(ParseRecord(line));
    return records;
}

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string EnterPrivateMounts() {
    if (unshare(CLONE_NEWNS) != 0) return std::string("no mount namespace: ") + strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) return "";
    // EINVAL here means that the root is no mount point; any other error is final.
    if (errno != EINVAL) return std::string("the mounts stay shared: ") + strerror(errno);
    // The order matters: the bind makes the tree a mount, chdir enters it, chroot makes it the
    // root, and the last chdir puts the working directory at the new root.
    if (mount("/", "/mnt", nullptr, MS_BIND | MS_REC, nullptr) != 0 || chdir("/mnt") != 0 ||
        chroot(".") != 0 || chdir("/") != 0) {
        return std::string("the chroot's root cannot be made a mount point: ") + strerror(errno);
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("the mounts stay shared: ") + strerror(errno);
    return "";
}

}  // namespace fkmenu::kiosk_testing
