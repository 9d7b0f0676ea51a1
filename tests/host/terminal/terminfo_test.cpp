/*
 * Tests the reading of compiled terminal descriptions: parsing the bytes, finding the file,
 * keeping a subset of the capabilities and reading a description in place. EntryWriter builds
 * entries byte by byte, so that the tests can choose number width, missing values and an extended
 * section, and then damage the result at known offsets. Written entries go through ParseTerminfo
 * directly, or through LoadTerminfo from temporary directories. The later tests compare two ways
 * of reading the same entry, using installed descriptions where there are some.
 */
#include "host/terminal/terminfo.h"

#include "host/terminal/capabilities.h"
#include "host/terminal/terminal_description.h"
#include "host/terminal/terminfo_keys.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace fkmenu::host::terminal {
namespace {

// Index of a few standard capabilities in the compiled order.
constexpr int kAm = 1;
// Flags, numbers and strings are indexed separately, so this 0 and the 1 above point into
// different sections of an entry.
constexpr int kCols = 0;
constexpr int kColors = 13;
// The standard order of the keys is not numeric: the slot after kf1 belongs to kf10, which the
// first test relies on.
constexpr int kKf1 = 66;
constexpr int kKhome = 76;
constexpr int kKcuu1 = 87;
// The highest string index the tests fill, so it also sets the length of the string list.
constexpr int kKf63 = 268;

// Lists of pairs rather than maps, because the order is written out as given and a name may come
// twice, which the last test needs.
struct Extended {
    std::vector<std::pair<std::string, bool>> flags;
    std::vector<std::pair<std::string, int>> numbers;
    std::vector<std::pair<std::string, std::string>> strings;
};

// Builds a compiled entry as the terminal description compiler lays it out.
class EntryWriter {
public:
    explicit EntryWriter(bool wide) : wide_(wide) {}

    // Lays out six 16-bit header fields (12 bytes), the names, the flag bytes, a padding byte if
    // needed, the numbers, the string offsets and the string table, then the extended section if
    // one is given. The lists may be shorter than the full standard ones, since the header carries
    // their lengths; a capability past the end is simply absent.
    std::string Build(std::string_view names, const std::vector<int>& flags,
                      const std::vector<int>& numbers,
                      const std::vector<std::optional<std::string>>& strings,
                      const std::optional<Extended>& extended = std::nullopt) {
        out_.clear();
        std::string table;
        std::vector<int> offsets;
        for (const auto& s : strings) {
            // An absent string gets the offset -1 and takes no room in the table. A present but
            // empty string would still get a real offset and its closing zero byte.
            offsets.push_back(s ? static_cast<int>(table.size()) : -1);
            if (s) table += *s + '\0';
        }
        // The magic number tells the reader how wide the numbers are: octal 0432 (0x11A) stands
        // for 16 bits and octal 01036 (0x21E) for 32 bits. It must agree with what Number writes.
        Short(wide_ ? 01036 : 0432);
        // The length of the names includes their closing zero byte, so "xt" counts as 3.
        Short(static_cast<int>(names.size() + 1));
        Short(static_cast<int>(flags.size()));
        Short(static_cast<int>(numbers.size()));
        Short(static_cast<int>(strings.size()));
        Short(static_cast<int>(table.size()));
        out_ += std::string(names) + '\0';
        for (const int f : flags) out_ += static_cast<char>(f);
        // The numbers have to start at an even position. With the names "xt" and two flags, 12 + 3
        // + 2 is 17, so one zero byte is added and the numbers start at 18.
        Align();
        for (const int n : numbers) Number(n);
        for (const int o : offsets) Short(o);
        out_ += table;
        if (extended) WriteExtended(*extended);
        return out_;
    }

private:
    // Writes the low byte first, whatever the byte order of the machine. A value of -1 becomes FF
    // FF, the mark for an absent number or string.
    void Short(int value) {
        out_ += static_cast<char>(value & 0xFF);
        out_ += static_cast<char>((value >> 8) & 0xFF);
    }
    // Writes the low half before the high half. In a narrow entry the high half is dropped, so a
    // number such as 0x1000000 would come out as 0 and needs a wide entry; -1 stays all ones in
    // both widths.
    void Number(int value) {
        Short(value & 0xFFFF);
        if (wide_) Short((value >> 16) & 0xFFFF);
    }
    void Align() {
        if (out_.size() % 2 != 0) out_ += '\0';
    }
    // Writes the section for capabilities outside the standard lists. Such a capability has no
    // fixed index, so the section carries names too, and a name belongs to a value by position
    // alone: flags first, then numbers, then strings.
    void WriteExtended(const Extended& e) {
        Align();
        std::string values, names;
        std::vector<int> valueOffsets, nameOffsets;
        for (const auto& [name, value] : e.strings) {
            valueOffsets.push_back(static_cast<int>(values.size()));
            values += value + '\0';
        }
        auto addName = [&](const std::string& name) {
            // Name offsets count from the start of the names, not from the start of the table that
            // holds the values and the names together. They therefore begin again at 0, although
            // the names are written behind the values.
            nameOffsets.push_back(static_cast<int>(names.size()));
            names += name + '\0';
        };
        // This order has to match the order in which the values are written below, or each name
        // would be tied to the wrong value.
        for (const auto& f : e.flags) addName(f.first);
        for (const auto& n : e.numbers) addName(n.first);
        for (const auto& s : e.strings) addName(s.first);
        Short(static_cast<int>(e.flags.size()));
        Short(static_cast<int>(e.numbers.size()));
        Short(static_cast<int>(e.strings.size()));
        // Counts the offsets in the table, one for each string value and one for each name. Two
        // flags, one number and two strings give 2 + 5 = 7.
        Short(static_cast<int>(e.strings.size() + nameOffsets.size()));
        Short(static_cast<int>(values.size() + names.size()));
        for (const auto& f : e.flags) out_ += static_cast<char>(f.second ? 1 : 0);
        // The flag bytes may end on an odd position again, and the numbers after them need an even
        // one.
        Align();
        for (const auto& n : e.numbers) Number(n.second);
        for (const int o : valueOffsets) Short(o);
        for (const int o : nameOffsets) Short(o);
        out_ += values + names;
    }

    bool wide_;
    std::string out_;
};

// Gives 269 slots with just four filled, so nearly every lookup by index meets an absent entry.
// The four strings take 4 + 4 + 4 + 6 = 18 bytes of table.
std::vector<std::optional<std::string>> KeyStrings() {
    std::vector<std::optional<std::string>> strings(kKf63 + 1);
    strings[kKf1] = "\x1bOP";
    strings[kKhome] = "\x1b[H";
    strings[kKcuu1] = "\x1bOA";
    strings[kKf63] = "\x1b[63~";
    return strings;
}

TEST(TerminfoTest, LegacyEntryWithFlagsNumbersAndStrings) {
    std::vector<int> flags(2, 0);
    flags[kAm] = 1;
    // Filling with -1 marks each number as absent until it is set, so "lines", which lies between
    // the two set here, has to come back empty rather than as 0 or -1.
    std::vector<int> numbers(kColors + 1, -1);
    numbers[kCols] = 80;
    numbers[kColors] = 8;
    auto strings = KeyStrings();
    strings[kKf1 + 1] = std::nullopt;  // kf10 absent
    const auto entry = ParseTerminfo(
        EntryWriter(false).Build("xt|xt-mono|a test terminal", flags, numbers, strings));
    ASSERT_TRUE(entry);
    // The names field is one string split at the bars, and its last part is the description, which
    // may contain spaces.
    EXPECT_EQ(entry->names, (std::vector<std::string>{"xt", "xt-mono", "a test terminal"}));
    EXPECT_TRUE(entry->Flag("am"));
    EXPECT_FALSE(entry->Flag("bw"));
    EXPECT_EQ(entry->Number("cols"), 80);
    EXPECT_EQ(entry->Number("colors"), 8);
    EXPECT_EQ(entry->Number("lines"), std::nullopt);
    EXPECT_EQ(entry->String("kf1"), "\x1bOP");
    EXPECT_EQ(entry->String("khome"), "\x1b[H");
    EXPECT_EQ(entry->String("kcuu1"), "\x1bOA");
    EXPECT_EQ(entry->String("kf63"), "\x1b[63~");
    EXPECT_EQ(entry->String("kf10"), std::nullopt);
}

TEST(TerminfoTest, WideNumbersAndExtendedCapabilities) {
    std::vector<int> numbers(kColors + 1, -1);
    // This value needs 25 bits, so it survives only if the reader takes four bytes for each number
    // and moves the later sections along accordingly.
    numbers[kColors] = 0x1000000;
    const Extended extended{{{"XT", true}, {"AX", false}},
                            {{"U8", 1}},
                            {{"kUP5", "\x1b[1;5A"}, {"Smulx", "\x1b[4:%p1%dm"}}};
    // The names take 17 bytes with their closing zero and the flags 2, so the numbers begin after
    // a padding byte, and the extended section has an alignment of its own after the string table.
    const auto entry = ParseTerminfo(
        EntryWriter(true).Build("kt|wide terminal", {0, 1}, numbers, KeyStrings(), extended));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->Number("colors"), 0x1000000);
    EXPECT_TRUE(entry->Flag("am"));
    EXPECT_TRUE(entry->Flag("XT"));
    EXPECT_FALSE(entry->Flag("AX"));
    EXPECT_EQ(entry->Number("U8"), 1);
    EXPECT_EQ(entry->String("kUP5"), "\x1b[1;5A");
    EXPECT_EQ(entry->String("Smulx"), "\x1b[4:%p1%dm");
    EXPECT_EQ(entry->String("kf1"), "\x1bOP");
}

TEST(TerminfoTest, BrokenEntriesAreRejectedOrSkipped) {
    const std::string good = EntryWriter(false).Build("xt", {0, 1}, {80}, KeyStrings());
    std::string badMagic = good;
    // The first byte of a narrow entry is 0x1A, so this changes the magic number by one and leaves
    // the rest of the entry valid.
    badMagic[0] = 0x1B;
    std::string hugeCount = good;
    // Byte 9 is the high byte of the string count. The count goes from 269 (0x010D) to 0x400D, or
    // 16397, whose offsets alone would need 32794 bytes.
    hugeCount[9] = 0x40;  // string count far beyond the data
    const struct {
        const char* what;
        std::string bytes;
    } rejected[] = {
        {"empty", ""},
        {"header cut short", good.substr(0, 7)},
        {"wrong magic", badMagic},
        {"string table cut short", good.substr(0, good.size() - 3)},
        {"counts beyond the data", hugeCount},
    };
    for (const auto& c : rejected) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(ParseTerminfo(c.bytes));
    }

    // A string offset beyond its table names no string, but the rest is kept.
    std::string wildOffset = good;
    // The sum is 20, the position of the first string offset. It holds only for the names, flags
    // and number passed to Build above and has to change with them.
    const size_t offsets = 12 + 3 + 2 + 1 + 2;  // header, "xt\0", flags, padding, one number
    // Each offset takes two bytes, so the low byte of kf1 is at 20 + 132 = 152. Its offset turns
    // from 0 into 127, well past the 18 bytes of the table, while the other offsets stay as they
    // were.
    wildOffset[offsets + 2 * kKf1] = 0x7F;
    const auto entry = ParseTerminfo(wildOffset);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->String("kf1"), std::nullopt);
    EXPECT_EQ(entry->String("kcuu1"), "\x1bOA");
}

TEST(TerminfoTest, SearchPathOrder) {
    // The order is the single directory, the one under the home directory, then the list. An empty
    // list counts as the system directories.
    EXPECT_EQ(TerminfoSearchPath({.terminfo = "/opt/ti", .home = "/home/u", .terminfoDirs = ""}),
              (std::vector<std::string>{"/opt/ti", "/home/u/.terminfo", "/etc/terminfo",
                                        "/lib/terminfo", "/usr/share/terminfo"}));
    // An empty item of the list stands for the system directories at that place.
    EXPECT_EQ(TerminfoSearchPath({.terminfo = "", .home = "", .terminfoDirs = "/a::/b"}),
              (std::vector<std::string>{"/a", "/etc/terminfo", "/lib/terminfo",
                                        "/usr/share/terminfo", "/b"}));
}

TEST(TerminfoTest, LoadsFromLetterAndHexDirectories) {
    const auto root =
        std::filesystem::temp_directory_path() /
        ("terminfo_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    // An earlier run that stopped at an ASSERT never reached its own cleanup, so leftovers under
    // the same name are removed first.
    std::filesystem::remove_all(root);
    const auto write = [](const std::filesystem::path& path, const std::string& bytes) {
        std::filesystem::create_directories(path.parent_path());
        // The stream is a temporary, so the file is flushed and closed by the end of this
        // statement and can be read at once.
        std::ofstream(path, std::ios::binary) << bytes;
    };
    write(root / "one" / "x" / "xt", EntryWriter(false).Build("xt|letter", {}, {}, KeyStrings()));
    // 6b is the hex code of the letter k, the other way of naming the directory for a first
    // letter. The search has to try both forms.
    write(root / "two" / "6b" / "kt", EntryWriter(true).Build("kt|hex", {}, {}, KeyStrings()));
    write(root / "one" / "b" / "bad", "not an entry");
    // Larger than the piece a file is read in: its end comes in a later read.
    auto longStrings = KeyStrings();
    // kcuu1 and kf63 lie behind this string in the table, at offsets 20005 and 20009. Finding kf63
    // shows that the later part of the file was read and that the offsets still fit in a signed
    // 16-bit value.
    longStrings[kKhome] = std::string(20000, 'h');
    write(root / "one" / "l" / "long", EntryWriter(false).Build("long|big", {}, {}, longStrings));
    // The missing directory comes first on purpose: the search has to go past it and still find
    // the entries in the later ones.
    const std::vector<std::string> dirs = {(root / "missing").string(), (root / "one").string(),
                                           (root / "two").string()};

    const auto letter = LoadTerminfo("xt", dirs);
    ASSERT_TRUE(letter);
    EXPECT_EQ(letter->names.back(), "letter");
    const auto hex = LoadTerminfo("kt", dirs);
    ASSERT_TRUE(hex);
    EXPECT_EQ(hex->names.back(), "hex");
    const auto big = LoadTerminfo("long", dirs);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->strings.at("khome"), std::string(20000, 'h'));
    EXPECT_EQ(big->strings.at("kf63"), "\x1b[63~");
    EXPECT_FALSE(LoadTerminfo("bad", dirs));
    EXPECT_FALSE(LoadTerminfo("none", dirs));
    EXPECT_FALSE(LoadTerminfo("", dirs));
    // Joined to the path as it stands, this name would lead back out of "two" to the real entry
    // under "one", so an empty result shows that a name with a slash is refused and not merely not
    // found.
    EXPECT_FALSE(LoadTerminfo("../one/x/xt", {(root / "two").string()}));
    std::filesystem::remove_all(root);
}

// A FIFO or a directory where an entry would be is passed over: opening a FIFO to
// read would wait for a writer that never comes.
TEST(TerminfoTest, SkipsWhatIsNotARegularFile) {
    const auto root =
        std::filesystem::temp_directory_path() /
        ("terminfo_fifo_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "fifo" / "x");
    // Here the name xt itself is a directory, so opening it may work but it cannot be read as an
    // entry.
    std::filesystem::create_directories(root / "directory" / "x" / "xt");
    std::filesystem::create_directories(root / "entry" / "x");
    const std::string fifo = (root / "fifo" / "x" / "xt").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(root / "entry" / "x" / "xt", std::ios::binary)
        << EntryWriter(false).Build("xt|regular", {}, {}, KeyStrings());
    // The two unusable places come before the good one, so the search must pass both to reach the
    // entry whose description is "regular".
    const std::vector<std::string> dirs = {(root / "fifo").string(), (root / "directory").string(),
                                           (root / "entry").string()};

    // The search runs on a thread of its own so that the test can limit the wait; a call made here
    // directly would hang the whole run if it blocked on the FIFO.
    auto load = std::async(std::launch::async, [&dirs] { return LoadTerminfo("xt", dirs); });
    const bool finished = load.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!finished) {
        // Let a reader that waits in its open go on, so that the test ends.
        const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) close(writer);
    }
    EXPECT_TRUE(finished) << "the FIFO held up the search";
    // get() waits without a limit, so it has to come after the writer above has freed a blocked
    // reader.
    const auto entry = load.get();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->names.back(), "regular");
    std::filesystem::remove_all(root);
}

TEST(TerminfoTest, ReadsTheSystemXtermEntry) {
    // Empty settings leave just the system directories, so a private entry in the user's home
    // directory cannot change the result.
    const auto entry = LoadTerminfo("xterm", TerminfoSearchPath({}));
    if (!entry) GTEST_SKIP() << "no xterm entry installed";
    EXPECT_EQ(entry->names.front(), "xterm");
    EXPECT_EQ(entry->String("kf1"), "\x1bOP");
    EXPECT_EQ(entry->String("kf13"), "\x1b[1;2P");
    EXPECT_EQ(entry->String("kdch1"), "\x1b[3~");
    EXPECT_EQ(entry->Number("cols"), 80);
}

// The host keeps only the capabilities it uses of its terminal's entry; what it
// makes of them (its traits and its key sequences) is what the whole entry gives.
TEST(TerminfoTest, KeptCapabilitiesGiveWhatTheWholeEntryGives) {
    int compared = 0;
    for (const char* term : {"xterm", "xterm-256color", "linux", "rxvt-unicode", "screen-256color",
                             "tmux-256color", "vt100", "vt52", "dumb", "putty", "st-256color"}) {
        SCOPED_TRACE(term);
        const auto whole = LoadTerminfo(term, TerminfoSearchPath({}));
        // An entry that is not installed is passed over, and the count below tells whether at
        // least one was compared.
        if (!whole) continue;
        const auto kept = LoadTerminfo(term, TerminfoSearchPath({}), UsedCapability);
        ASSERT_TRUE(kept);
        EXPECT_EQ(TerminfoKeySequences(*kept), TerminfoKeySequences(*whole));
        const TerminalEnvironment fromKept = ProcessEnvironment(kept);
        const TerminalEnvironment fromWhole = ProcessEnvironment(whole);
        // The fields are compared one by one as well as through DetectTraits, because two
        // different environments can lead to the same traits, and a failure here names the field
        // at fault.
        EXPECT_EQ(fromKept.colours, fromWhole.colours);
        EXPECT_EQ(fromKept.cursorAddressing, fromWhole.cursorAddressing);
        EXPECT_EQ(fromKept.alternateScreen, fromWhole.alternateScreen);
        EXPECT_EQ(fromKept.xtermFlag, fromWhole.xtermFlag);
        EXPECT_EQ(DetectTraits(fromKept), DetectTraits(fromWhole));
        EXPECT_EQ(kept->names, whole->names);
        // Shows that the filter really dropped something; without it, a filter that kept
        // everything would pass all the comparisons above.
        EXPECT_LT(kept->strings.size(), whole->strings.size());
        for (const auto& [name, value] : kept->flags) EXPECT_TRUE(UsedCapability(name)) << name;
        for (const auto& [name, value] : kept->numbers) EXPECT_TRUE(UsedCapability(name)) << name;
        for (const auto& [name, value] : kept->strings) EXPECT_TRUE(UsedCapability(name)) << name;
        ++compared;
    }
    // Without this, a machine with no entries at all would report success although nothing had
    // been compared.
    if (compared == 0) GTEST_SKIP() << "no terminal entries installed";
}

// The host reads its description straight from the compiled bytes; what it finds is
// what the entry read whole gives, for odd entries and for every one installed.
TEST(TerminfoTest, DescriptionReadInPlaceIsWhatTheWholeEntryGives) {
    auto strings = KeyStrings();
    strings.resize(kKf63 + 1);
    strings[10] = "\x1b[%i%p1%d;%p2%dH";  // cup
    strings[28] = "\x1b[?1049h";          // smcup
    strings[218] = "\x1b[1;2P";           // kf13 in the modifier style
    strings[219] = "\x1b[1;2Q";           // kf14
    std::vector<int> numbers(kColors + 1, -1);
    numbers[kColors] = 8;
    // Names of the extended section that the standard ones have as well, and twice.
    const Extended overriding{{{"XT", true}, {"XT", false}, {"AX", true}},
                              {{"colors", 256}, {"U8", 1}},
                              {{"kUP5", "\x1b[1;5A"},
                               {"kf1", "\x1b[11~"},
                               {"rmcup", "\x1b[?1049l"},
                               {"kDC3", ""},
                               {"kUP5", "\x1b[5A"}}};
    const std::string wide = EntryWriter(true).Build("kt", {0, 1}, numbers, strings, overriding);
    // The table does not say which entries are valid. Each one is given to both readers, which
    // have to agree on accepting it and, if they do, on its content.
    std::vector<std::pair<std::string, std::string>> entries = {
        {"legacy", EntryWriter(false).Build("xt", {0, 1}, {80}, KeyStrings())},
        {"wide with an extended section", wide},
        {"extended section cut short", wide.substr(0, wide.size() - 3)},
        {"no extended section after all", wide.substr(0, wide.size() - 1)},
        {"no string table", EntryWriter(false).Build("xt", {}, {}, {})},
        {"wrong magic", "\x1b" + wide.substr(1)},
    };
    for (const auto& directory : TerminfoSearchPath({})) {
        std::error_code error;
        // With the error code passed in, a system directory that does not exist gives an empty
        // loop instead of an exception.
        for (const auto& file : std::filesystem::recursive_directory_iterator(directory, error)) {
            // is_regular_file follows symbolic links, so links need the second check to be left
            // out.
            if (!file.is_regular_file() || file.is_symlink()) continue;
            std::ifstream in(file.path(), std::ios::binary);
            entries.emplace_back(file.path().string(),
                                 std::string(std::istreambuf_iterator(in), {}));
        }
    }
    for (const auto& [what, bytes] : entries) {
        SCOPED_TRACE(what);
        const auto whole = ParseTerminfo(bytes);
        const auto read = TerminalDescription::Read(bytes);
        // Both must accept or both must refuse. As an ASSERT it also guards the lines below, where
        // whole is dereferenced after checking read alone.
        ASSERT_EQ(read.has_value(), whole.has_value());
        if (!read) continue;
        EXPECT_TRUE(*read == TerminalDescription::Of(*whole));
        EXPECT_EQ(TerminfoKeySequences(*read), TerminfoKeySequences(*whole));
    }
    // The loop shows just that the two readers agree, and they could agree on a wrong answer, so
    // the results for the wide entry are also checked against fixed values.
    const auto read = TerminalDescription::Read(wide);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Colours(), 256);
    EXPECT_FALSE(read->XtermFlag());
    EXPECT_TRUE(read->CursorAddressing());
    EXPECT_TRUE(read->AlternateScreen());
    // kf13 is read as 13 - 12 = F1 with Shift, and kf14 as F2 with Shift. The 5 in kUP5 stands for
    // Ctrl. kf63 is in the entry but yields no key word, so it is missing here. The lists are
    // compared in order, so a change in the order of the results fails too.
    EXPECT_EQ(TerminfoKeySequences(*read),
              (std::vector<std::pair<std::string, pc::KeyWord>>{
                  {"\x1b[11~", pc::keys::FunctionKey(1)},
                  {"\x1b[1;2P", pc::keys::FunctionKey(1, pc::keys::Modifier::Shift)},
                  {"\x1b[1;2Q", pc::keys::FunctionKey(2, pc::keys::Modifier::Shift)},
                  {"\x1b[H", pc::keys::Navigation(pc::keys::NavigationKey::Home)},
                  {"\x1bOA", pc::keys::Navigation(pc::keys::NavigationKey::Up)},
                  {"\x1b[5A",
                   pc::keys::Navigation(pc::keys::NavigationKey::Up, pc::keys::Modifier::Ctrl)},
              }));
}

}  // namespace
}  // namespace fkmenu::host::terminal
