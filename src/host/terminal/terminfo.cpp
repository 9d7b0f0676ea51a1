/*
 * Finds the compiled description of a terminal on disk and turns it into maps looked up by
 * capability name. The environment gives an ordered list of directories; the search builds paths
 * from it, reads a file whole and offers its bytes to a callback. Loading passes the parser as
 * that callback, so a file that does not parse sends the search on to the next. The parser names
 * standard capabilities by their position and extended ones by the names the entry itself holds.
 * Nothing is cached: a second load reads the files again.
 */
#include "host/terminal/terminfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "host/terminal/compiled_terminfo.h"
#include "host/terminal/terminfo_names.h"

namespace fkmenu::host::terminal {
namespace {

bool Kept(CapabilityFilter keep, std::string_view name) {
    return keep == nullptr || keep(name);
}

void ReadExtended(const CompiledTerminfo& compiled, CapabilityFilter keep, TerminfoEntry& entry) {
    // The name is tested before the filter is called, so a capability without a name is skipped
    // even when there is no filter.
    auto kept = [keep](std::optional<std::string_view> name) { return name && Kept(keep, *name); };
    for (int i = 0; i < compiled.ExtendedFlagCount(); ++i) {
        if (const auto name = compiled.ExtendedFlagName(i); kept(name)) {
            // An extended flag whose byte is not 1 is stored as false, while a standard flag that
            // is off is left out of the map; Flag() answers false for both.
            entry.flags[std::string(*name)] = compiled.ExtendedFlagByte(i) == 1;
        }
    }
    for (int i = 0; i < compiled.ExtendedNumberCount(); ++i) {
        const auto name = compiled.ExtendedNumberName(i);
        if (const auto value = compiled.ExtendedNumber(i); value && kept(name)) {
            entry.numbers[std::string(*name)] = *value;
        }
    }
    for (int i = 0; i < compiled.ExtendedStringCount(); ++i) {
        const auto name = compiled.ExtendedStringName(i);
        if (const auto value = compiled.ExtendedString(i); value && kept(name)) {
            entry.strings[std::string(*name)] = std::string(*value);
        }
    }
}

}  // namespace

bool TerminfoEntry::Flag(std::string_view name) const {
    const auto it = flags.find(name);
    return it != flags.end() && it->second;
}

std::optional<int> TerminfoEntry::Number(std::string_view name) const {
    const auto it = numbers.find(name);
    if (it == numbers.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> TerminfoEntry::String(std::string_view name) const {
    const auto it = strings.find(name);
    if (it == strings.end()) return std::nullopt;
    return it->second;
}

std::optional<TerminfoEntry> ParseTerminfo(std::string_view bytes, CapabilityFilter keep) {
    const auto compiled = CompiledTerminfo::Open(bytes);
    if (!compiled) return std::nullopt;
    TerminfoEntry entry;
    const std::string_view names = compiled->Names();
    // With "a|b" the bar at 1 gives "a" and start 2; then no bar is found, the end at 3 gives "b",
    // and start 4 ends the loop. The inclusive bound keeps the empty piece after a final bar, and
    // gives one empty name for an empty field.
    for (size_t start = 0; start <= names.size();) {
        const size_t bar = std::min(names.find('|', start), names.size());
        entry.names.emplace_back(names.substr(start, bar - start));
        start = bar + 1;
    }
    // Position i in a standard section is position i in the name table, so the order of the tables
    // carries meaning. An entry may count more values than the table has names; the excess is
    // ignored instead of indexing past the table's end.
    const int flags = std::min(compiled->FlagCount(), static_cast<int>(kFlagNames.size()));
    for (int i = 0; i < flags; ++i) {
        const std::string_view name = kFlagNames[static_cast<size_t>(i)];
        if (compiled->Flag(i) && Kept(keep, name)) entry.flags[std::string(name)] = true;
    }
    const int numbers = std::min(compiled->NumberCount(), static_cast<int>(kNumberNames.size()));
    for (int i = 0; i < numbers; ++i) {
        const std::string_view name = kNumberNames[static_cast<size_t>(i)];
        if (const auto value = compiled->Number(i); value && Kept(keep, name)) {
            entry.numbers[std::string(name)] = *value;
        }
    }
    const int strings = std::min(compiled->StringCount(), static_cast<int>(kStringNames.size()));
    for (int i = 0; i < strings; ++i) {
        const std::string_view name = kStringNames[static_cast<size_t>(i)];
        if (!Kept(keep, name)) continue;
        if (const auto value = compiled->String(i)) entry.strings[std::string(name)] = *value;
    }
    // Comes last, so an extended capability with the name of a standard one replaces its value.
    ReadExtended(*compiled, keep, entry);
    return entry;
}

namespace {

// The bytes of a compiled entry, at most one byte more than an entry may have, so
// that an oversized file fails to parse. Read in pieces with no look at the file's
// size first: a read that comes back short has met the end, and an entry fits the
// first piece. Anything but a regular file fails to parse (a directory cannot be
// read, a device or FIFO gives no valid entry). Opened without blocking: a FIFO in
// the search path would otherwise wait for a writer.
std::optional<std::string> ReadEntryFile(const std::string& path) {
    constexpr size_t kPiece = 8192;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    size_t filled = 0;
    while (filled < CompiledTerminfo::kMaxBytes + 1) {
        const size_t want = std::min(kPiece, CompiledTerminfo::kMaxBytes + 1 - filled);
        bytes.resize(filled + want);
        const ssize_t got = ::read(fd, bytes.data() + filled, want);
        // A signal interrupted the read before any byte came: the same piece is asked for again,
        // as filled has not moved.
        if (got < 0 && errno == EINTR) continue;
        // At the end of the file or on a read error, what came before is still returned, possibly
        // an empty string; only a failed open gives nullopt.
        if (got <= 0) break;
        filled += static_cast<size_t>(got);
        if (static_cast<size_t>(got) < want) break;
    }
    ::close(fd);
    // Cuts off the zero bytes that the last resize added and no read filled.
    bytes.resize(filled);
    return bytes;
}

}  // namespace

std::vector<std::string> TerminfoSearchPath(const TerminfoEnvironment& environment) {
    static constexpr std::array<std::string_view, 3> kSystem = {"/etc/terminfo", "/lib/terminfo",
                                                                "/usr/share/terminfo"};
    std::vector<std::string> directories;
    // A directory keeps its first place in the order and is not searched twice. The comparison is
    // of the text alone, so "/a" and "/a/" both stay.
    auto add = [&directories](std::string_view directory) {
        if (directory.empty()) return;
        for (const auto& known : directories) {
            if (known == directory) return;
        }
        directories.emplace_back(directory);
    };
    add(environment.terminfo);
    // With an empty home the path would become "/.terminfo", at the root.
    if (!environment.home.empty()) add(environment.home + "/.terminfo");
    std::string_view dirs = environment.terminfoDirs;
    // "/a::/b" gives /a, then the three system directories for the empty item, then /b; the final
    // loop then adds nothing new.
    while (!dirs.empty()) {
        const size_t colon = std::min(dirs.find(':'), dirs.size());
        const auto item = dirs.substr(0, colon);
        if (item.empty()) {
            for (const auto system : kSystem) add(system);
        } else {
            add(item);
        }
        // The last item has no colon after it, and the limit keeps the removal within the text. A
        // trailing colon leaves no item behind, but the final loop puts the system directories in
        // that same place.
        dirs.remove_prefix(std::min(colon + 1, dirs.size()));
    }
    for (const auto system : kSystem) add(system);
    return directories;
}

bool SearchTerminfo(std::string_view term, const std::vector<std::string>& directories,
                    const std::function<bool(std::string bytes)>& take) {
    // The name becomes one path component, and its first byte is read below, so it must not be
    // empty.
    if (term.empty() || term.find('/') != std::string_view::npos || term == "." || term == "..") {
        return false;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    // Unsigned, so that a byte above 0x7F still gives two table indexes from 0 to 15. For "xterm"
    // the buckets are "x" and "78".
    const auto first = static_cast<uint8_t>(term[0]);
    const std::array<std::string, 2> buckets = {std::string(1, term[0]),
                                                {kHex[first >> 4], kHex[first & 0xF]}};
    // Every directory's letter bucket first, the layout that every directory of
    // this system's own tools has: an entry there is found without first failing
    // on the hex bucket of each directory before it, which only a directory made
    // on a file system that folds case holds.
    for (const auto& bucket : buckets) {
        for (const auto& directory : directories) {
            std::string path = directory;
            path.append("/").append(bucket).append("/").append(term);
            std::optional<std::string> bytes = ReadEntryFile(path);
            if (bytes && take(std::move(*bytes))) return true;
        }
    }
    return false;
}

std::optional<TerminfoEntry> LoadTerminfo(std::string_view term,
                                          const std::vector<std::string>& directories,
                                          CapabilityFilter keep) {
    std::optional<TerminfoEntry> entry;
    // The result needs no check: a refused file leaves entry empty, so it holds a value only when
    // the search stopped at a valid one.
    SearchTerminfo(term, directories, [&entry, keep](const std::string& bytes) {
        entry = ParseTerminfo(bytes, keep);
        return entry.has_value();
    });
    return entry;
}

std::vector<std::string> ProcessTerminfoSearchPath() {
    auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value != nullptr ? value : "");
    };
    return TerminfoSearchPath({.terminfo = variable("TERMINFO"),
                               .home = variable("HOME"),
                               .terminfoDirs = variable("TERMINFO_DIRS")});
}

}  // namespace fkmenu::host::terminal
