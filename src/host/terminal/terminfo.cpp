#include "host/terminal/terminfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <iterator>

namespace fkmenu::host::terminal {
namespace {

// The standard capabilities in the order the compiled format stores them.
// clang-format off
static constexpr std::array<std::string_view, 44> kFlagNames = {
    "bw", "am", "xsb", "xhp", "xenl", "eo", "gn", "hc", "km", "hs", "in", "da", "db", "mir",
    "msgr", "os", "eslok", "xt", "hz", "ul", "xon", "nxon", "mc5i", "chts", "nrrmc", "npc",
    "ndscr", "ccc", "bce", "hls", "xhpa", "crxm", "daisy", "xvpa", "sam", "cpix", "lpix", "OTbs",
    "OTns", "OTnc", "OTMT", "OTNL", "OTpt", "OTxr",
};
static constexpr std::array<std::string_view, 39> kNumberNames = {
    "cols", "it", "lines", "lm", "xmc", "pb", "vt", "wsl", "nlab", "lh", "lw", "ma", "wnum",
    "colors", "pairs", "ncv", "bufsz", "spinv", "spinh", "maddr", "mjump", "mcs", "mls", "npins",
    "orc", "orl", "orhi", "orvi", "cps", "widcs", "btns", "bitwin", "bitype", "OTug", "OTdC",
    "OTdN", "OTdB", "OTdT", "OTkn",
};
static constexpr std::array<std::string_view, 414> kStringNames = {
    "cbt", "bel", "cr", "csr", "tbc", "clear", "el", "ed", "hpa", "cmdch", "cup", "cud1", "home",
    "civis", "cub1", "mrcup", "cnorm", "cuf1", "ll", "cuu1", "cvvis", "dch1", "dl1", "dsl", "hd",
    "smacs", "blink", "bold", "smcup", "smdc", "dim", "smir", "invis", "prot", "rev", "smso",
    "smul", "ech", "rmacs", "sgr0", "rmcup", "rmdc", "rmir", "rmso", "rmul", "flash", "ff", "fsl",
    "is1", "is2", "is3", "if", "ich1", "il1", "ip", "kbs", "ktbc", "kclr", "kctab", "kdch1",
    "kdl1", "kcud1", "krmir", "kel", "ked", "kf0", "kf1", "kf10", "kf2", "kf3", "kf4", "kf5",
    "kf6", "kf7", "kf8", "kf9", "khome", "kich1", "kil1", "kcub1", "kll", "knp", "kpp", "kcuf1",
    "kind", "kri", "khts", "kcuu1", "rmkx", "smkx", "lf0", "lf1", "lf10", "lf2", "lf3", "lf4",
    "lf5", "lf6", "lf7", "lf8", "lf9", "rmm", "smm", "nel", "pad", "dch", "dl", "cud", "ich",
    "indn", "il", "cub", "cuf", "rin", "cuu", "pfkey", "pfloc", "pfx", "mc0", "mc4", "mc5", "rep",
    "rs1", "rs2", "rs3", "rf", "rc", "vpa", "sc", "ind", "ri", "sgr", "hts", "wind", "ht", "tsl",
    "uc", "hu", "iprog", "ka1", "ka3", "kb2", "kc1", "kc3", "mc5p", "rmp", "acsc", "pln", "kcbt",
    "smxon", "rmxon", "smam", "rmam", "xonc", "xoffc", "enacs", "smln", "rmln", "kbeg", "kcan",
    "kclo", "kcmd", "kcpy", "kcrt", "kend", "kent", "kext", "kfnd", "khlp", "kmrk", "kmsg",
    "kmov", "knxt", "kopn", "kopt", "kprv", "kprt", "krdo", "kref", "krfr", "krpl", "krst",
    "kres", "ksav", "kspd", "kund", "kBEG", "kCAN", "kCMD", "kCPY", "kCRT", "kDC", "kDL", "kslt",
    "kEND", "kEOL", "kEXT", "kFND", "kHLP", "kHOM", "kIC", "kLFT", "kMSG", "kMOV", "kNXT", "kOPT",
    "kPRV", "kPRT", "kRDO", "kRPL", "kRIT", "kRES", "kSAV", "kSPD", "kUND", "rfi", "kf11", "kf12",
    "kf13", "kf14", "kf15", "kf16", "kf17", "kf18", "kf19", "kf20", "kf21", "kf22", "kf23",
    "kf24", "kf25", "kf26", "kf27", "kf28", "kf29", "kf30", "kf31", "kf32", "kf33", "kf34",
    "kf35", "kf36", "kf37", "kf38", "kf39", "kf40", "kf41", "kf42", "kf43", "kf44", "kf45",
    "kf46", "kf47", "kf48", "kf49", "kf50", "kf51", "kf52", "kf53", "kf54", "kf55", "kf56",
    "kf57", "kf58", "kf59", "kf60", "kf61", "kf62", "kf63", "el1", "mgc", "smgl", "smgr", "fln",
    "sclk", "dclk", "rmclk", "cwin", "wingo", "hup", "dial", "qdial", "tone", "pulse", "hook",
    "pause", "wait", "u0", "u1", "u2", "u3", "u4", "u5", "u6", "u7", "u8", "u9", "op", "oc",
    "initc", "initp", "scp", "setf", "setb", "cpi", "lpi", "chr", "cvr", "defc", "swidm", "sdrfq",
    "sitm", "slm", "smicm", "snlq", "snrmq", "sshm", "ssubm", "ssupm", "sum", "rwidm", "ritm",
    "rlm", "rmicm", "rshm", "rsubm", "rsupm", "rum", "mhpa", "mcud1", "mcub1", "mcuf1", "mvpa",
    "mcuu1", "porder", "mcud", "mcub", "mcuf", "mcuu", "scs", "smgb", "smgbp", "smglp", "smgrp",
    "smgt", "smgtp", "sbim", "scsd", "rbim", "rcsd", "subcs", "supcs", "docr", "zerom", "csnm",
    "kmous", "minfo", "reqmp", "getm", "setaf", "setab", "pfxl", "devt", "csin", "s0ds", "s1ds",
    "s2ds", "s3ds", "smglr", "smgtb", "birep", "binel", "bicr", "colornm", "defbi", "endbi",
    "setcolor", "slines", "dispc", "smpch", "rmpch", "smsc", "rmsc", "pctrm", "scesc", "scesa",
    "ehhlm", "elhlm", "elohlm", "erhlm", "ethlm", "evhlm", "sgr1", "slength", "OTi2", "OTrs",
    "OTnl", "OTbc", "OTko", "OTma", "OTG2", "OTG3", "OTG1", "OTG4", "OTGR", "OTGL", "OTGU",
    "OTGD", "OTGH", "OTGV", "OTGC", "meml", "memu", "box1",
};
// clang-format on
static_assert(kFlagNames.size() == 44 && kNumberNames.size() == 39 && kStringNames.size() == 414);

constexpr int kLegacyMagic = 0432;     // numbers as 16-bit words
constexpr int kExtendedMagic = 01036;  // numbers as 32-bit words
constexpr size_t kMaxEntryBytes = 1 << 20;

// Bounds-checked little-endian reads over the compiled bytes.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    bool Has(size_t count) const { return ok_ && count <= bytes_.size() - position_; }
    size_t Position() const { return position_; }
    bool Ok() const { return ok_; }

    int Short() {
        if (!Has(2)) return Fail();
        const auto low = static_cast<uint8_t>(bytes_[position_]);
        const auto high = static_cast<uint8_t>(bytes_[position_ + 1]);
        position_ += 2;
        return static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
    }
    int Number(bool wide) {
        if (!wide) return Short();
        if (!Has(4)) return Fail();
        uint32_t value = 0;
        for (int i = 3; i >= 0; --i) {
            value = (value << 8) | static_cast<uint8_t>(bytes_[position_ + static_cast<size_t>(i)]);
        }
        position_ += 4;
        return static_cast<int32_t>(value);
    }
    int Byte() {
        if (!Has(1)) return Fail();
        return static_cast<int8_t>(bytes_[position_++]);
    }
    std::string_view Take(size_t count) {
        if (!Has(count)) {
            Fail();
            return {};
        }
        const auto taken = bytes_.substr(position_, count);
        position_ += count;
        return taken;
    }
    void AlignEven() {
        if (position_ % 2 != 0) Take(1);
    }

private:
    int Fail() {
        ok_ = false;
        return 0;
    }

    std::string_view bytes_;
    size_t position_ = 0;
    bool ok_ = true;
};

// The NUL-terminated string at `offset` of a string table; empty when out of range.
std::optional<std::string_view> TableView(std::string_view table, int offset) {
    if (offset < 0 || static_cast<size_t>(offset) >= table.size()) return std::nullopt;
    const auto rest = table.substr(static_cast<size_t>(offset));
    const auto end = rest.find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    return rest.substr(0, end);
}

std::optional<std::string> TableString(std::string_view table, int offset) {
    const auto view = TableView(table, offset);
    if (!view) return std::nullopt;
    return std::string(*view);
}

bool ValidCount(int count) {
    return count >= 0 && count < 4096;
}

// The extended section: capabilities named in the entry itself.
bool ParseExtended(Reader& reader, bool wide, CapabilityFilter keep, TerminfoEntry& entry) {
    const int flagCount = reader.Short();
    const int numberCount = reader.Short();
    const int stringCount = reader.Short();
    reader.Short();  // items in the string table
    const int tableBytes = reader.Short();
    if (!reader.Ok() || !ValidCount(flagCount) || !ValidCount(numberCount) ||
        !ValidCount(stringCount) || tableBytes < 0) {
        return false;
    }
    std::vector<int> flags, numbers, valueOffsets, nameOffsets;
    for (int i = 0; i < flagCount; ++i) flags.push_back(reader.Byte());
    reader.AlignEven();
    for (int i = 0; i < numberCount; ++i) numbers.push_back(reader.Number(wide));
    for (int i = 0; i < stringCount; ++i) valueOffsets.push_back(reader.Short());
    for (int i = 0; i < flagCount + numberCount + stringCount; ++i) {
        nameOffsets.push_back(reader.Short());
    }
    const auto table = reader.Take(static_cast<size_t>(tableBytes));
    if (!reader.Ok()) return false;

    // The names follow the last value string.
    size_t namesStart = 0;
    for (const int offset : valueOffsets) {
        if (const auto value = TableView(table, offset)) {
            namesStart = std::max(namesStart, static_cast<size_t>(offset) + value->size() + 1);
        }
    }
    const auto names = table.substr(std::min(namesStart, table.size()));
    auto nameAt = [&](int index) -> std::optional<std::string> {
        const auto name = TableView(names, nameOffsets[static_cast<size_t>(index)]);
        if (!name || (keep != nullptr && !keep(*name))) return std::nullopt;
        return std::string(*name);
    };

    for (int i = 0; i < flagCount; ++i) {
        if (auto name = nameAt(i)) entry.flags[*name] = flags[static_cast<size_t>(i)] == 1;
    }
    for (int i = 0; i < numberCount; ++i) {
        const int value = numbers[static_cast<size_t>(i)];
        if (auto name = nameAt(flagCount + i); name && value >= 0) entry.numbers[*name] = value;
    }
    for (int i = 0; i < stringCount; ++i) {
        auto name = nameAt(flagCount + numberCount + i);
        if (!name) continue;
        auto value = TableString(table, valueOffsets[static_cast<size_t>(i)]);
        if (value) entry.strings[*name] = *value;
    }
    return true;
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

std::optional<TerminfoEntry> ParseTerminfo(std::string_view compiled, CapabilityFilter keep) {
    auto kept = [keep](std::string_view name) { return keep == nullptr || keep(name); };
    if (compiled.size() > kMaxEntryBytes) return std::nullopt;
    Reader reader(compiled);
    const int magic = reader.Short();
    if (magic != kLegacyMagic && magic != kExtendedMagic) return std::nullopt;
    const bool wide = magic == kExtendedMagic;
    const int namesBytes = reader.Short();
    const int flagCount = reader.Short();
    const int numberCount = reader.Short();
    const int stringCount = reader.Short();
    const int tableBytes = reader.Short();
    if (!reader.Ok() || namesBytes <= 0 || !ValidCount(flagCount) || !ValidCount(numberCount) ||
        !ValidCount(stringCount) || tableBytes < 0) {
        return std::nullopt;
    }

    TerminfoEntry entry;
    auto names = reader.Take(static_cast<size_t>(namesBytes));
    if (const auto end = names.find('\0'); end != std::string_view::npos) {
        names = names.substr(0, end);
    }
    for (size_t start = 0; start <= names.size();) {
        const size_t bar = std::min(names.find('|', start), names.size());
        entry.names.emplace_back(names.substr(start, bar - start));
        start = bar + 1;
    }
    for (int i = 0; i < flagCount; ++i) {
        const int value = reader.Byte();
        if (i < static_cast<int>(kFlagNames.size()) && value == 1 &&
            kept(kFlagNames[static_cast<size_t>(i)])) {
            entry.flags[std::string(kFlagNames[static_cast<size_t>(i)])] = true;
        }
    }
    reader.AlignEven();
    for (int i = 0; i < numberCount; ++i) {
        const int value = reader.Number(wide);
        if (i < static_cast<int>(kNumberNames.size()) && value >= 0 &&
            kept(kNumberNames[static_cast<size_t>(i)])) {
            entry.numbers[std::string(kNumberNames[static_cast<size_t>(i)])] = value;
        }
    }
    std::vector<int> offsets;
    offsets.reserve(static_cast<size_t>(std::max(stringCount, 0)));
    for (int i = 0; i < stringCount; ++i) offsets.push_back(reader.Short());
    const auto table = reader.Take(static_cast<size_t>(tableBytes));
    if (!reader.Ok()) return std::nullopt;
    for (int i = 0; i < stringCount && i < static_cast<int>(kStringNames.size()); ++i) {
        if (!kept(kStringNames[static_cast<size_t>(i)])) continue;
        if (auto value = TableString(table, offsets[static_cast<size_t>(i)])) {
            entry.strings[std::string(kStringNames[static_cast<size_t>(i)])] = *value;
        }
    }

    // An extended section, when present, follows on an even offset.
    reader.AlignEven();
    if (reader.Has(10) && !ParseExtended(reader, wide, keep, entry)) return std::nullopt;
    return entry;
}

namespace {

// The bytes of a compiled entry, read by the size the file has; at most one byte
// more than an entry may have, so that an oversized file fails to parse. Opened
// without blocking: a FIFO in the search path would otherwise wait for a writer.
std::optional<std::string> ReadEntryFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes;
    bytes.resize(std::min(static_cast<size_t>(status.st_size), kMaxEntryBytes + 1));
    size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        filled += static_cast<size_t>(got);
    }
    ::close(fd);
    bytes.resize(filled);
    return bytes;
}

}  // namespace

std::vector<std::string> TerminfoSearchPath(const TerminfoEnvironment& environment) {
    static constexpr std::array<std::string_view, 3> kSystem = {"/etc/terminfo", "/lib/terminfo",
                                                                "/usr/share/terminfo"};
    std::vector<std::string> directories;
    auto add = [&directories](std::string_view directory) {
        if (directory.empty()) return;
        for (const auto& known : directories) {
            if (known == directory) return;
        }
        directories.emplace_back(directory);
    };
    add(environment.terminfo);
    if (!environment.home.empty()) add(environment.home + "/.terminfo");
    std::string_view dirs = environment.terminfoDirs;
    while (!dirs.empty()) {
        const size_t colon = std::min(dirs.find(':'), dirs.size());
        const auto item = dirs.substr(0, colon);
        if (item.empty()) {
            for (const auto system : kSystem) add(system);
        } else {
            add(item);
        }
        dirs.remove_prefix(std::min(colon + 1, dirs.size()));
    }
    for (const auto system : kSystem) add(system);
    return directories;
}

std::optional<TerminfoEntry> LoadTerminfo(std::string_view term,
                                          const std::vector<std::string>& directories,
                                          CapabilityFilter keep) {
    if (term.empty() || term.find('/') != std::string_view::npos || term == "." || term == "..") {
        return std::nullopt;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    const auto first = static_cast<uint8_t>(term[0]);
    const std::string letter(1, term[0]);
    const std::string hex{kHex[first >> 4], kHex[first & 0xF]};
    for (const auto& directory : directories) {
        for (const auto& bucket : {letter, hex}) {
            std::string path = directory;
            path.append("/").append(bucket).append("/").append(term);
            const std::optional<std::string> bytes = ReadEntryFile(path);
            if (!bytes) continue;
            if (auto entry = ParseTerminfo(*bytes, keep)) return entry;
        }
    }
    return std::nullopt;
}

std::optional<TerminfoEntry> LoadTerminfoFromEnvironment(CapabilityFilter keep) {
    auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value != nullptr ? value : "");
    };
    return LoadTerminfo(variable("TERM"),
                        TerminfoSearchPath({.terminfo = variable("TERMINFO"),
                                            .home = variable("HOME"),
                                            .terminfoDirs = variable("TERMINFO_DIRS")}),
                        keep);
}

}  // namespace fkmenu::host::terminal
