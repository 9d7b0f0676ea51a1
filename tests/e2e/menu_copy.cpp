/*
 * Gives a test its own fkmenu executable in a temporary directory and reads or patches the menu
 * inside that file directly, without going through the program. The constructor copies the
 * executable, resets its menu and then searches the bytes for the default titles; the offset it
 * derives from them is what the later reads and writes of titles, steps and fields add their own
 * offsets to. A failed set-up is kept in one message and a menu block that could not be placed in
 * another, so a copy can still be run when its block was not found. The directory goes away with
 * the object.
 */
#include "e2e/menu_copy.h"

#include "e2e/process.h"

#include <elf.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace fkmenu::e2e {

namespace fs = std::filesystem;

namespace {

// The titles field as first built: the four default titles, blank-padded.
std::string DefaultTitles() {
    // The search compares this as one run of bytes, so the order, the spelling and the padding
    // must all match a reset menu.
    std::string titles;
    for (const char* title : {"Primary Menu", "Alternate Menu", "Control Menu", "Shift Menu"}) {
        titles += Padded(title, kTitleBytes);
    }
    return titles;
}

std::string ReadAll(const fs::path& path) {
    // In one read: a sanitised build reads an executable byte by byte slowly.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    // Opened at its end, the stream's position is the file's size. A file that cannot be opened
    // gives an empty string.
    std::string bytes(in ? static_cast<size_t>(in.tellg()) : 0, '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// The file ranges that the program loader maps: only there is the block that the
// running program reads (a debug build holds another copy among its debug data).
std::vector<std::pair<size_t, size_t>> LoadedRanges(const std::string& bytes) {
    std::vector<std::pair<size_t, size_t>> ranges;
    Elf64_Ehdr header{};
    // Anything but a 64-bit ELF file yields no ranges; the constructor then counts no titles and
    // reports that.
    if (bytes.size() < sizeof header) return ranges;
    std::memcpy(&header, bytes.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64) {
        return ranges;
    }
    for (size_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        const size_t at = header.e_phoff + i * header.e_phentsize;
        if (at + sizeof segment > bytes.size()) break;
        std::memcpy(&segment, bytes.data() + at, sizeof segment);
        // The range ends at the size in the file, not in memory: zero-filled data past it has no
        // bytes to find or patch.
        if (segment.p_type == PT_LOAD)
            ranges.emplace_back(segment.p_offset, segment.p_offset + segment.p_filesz);
    }
    return ranges;
}

}  // namespace

// Cuts as well as pads, so a write never runs into the next slot: width 4 makes "ab" into "ab" and
// two blanks, and "abcdef" into "abcd".
std::string Padded(std::string_view text, size_t width) {
    std::string padded(text.substr(0, width));
    padded.resize(width, ' ');
    return padded;
}

fs::path BinaryUnderTest() {
    // A variable that is set but empty counts as unset.
    if (const char* path = std::getenv("FKMENU_BINARY"); path != nullptr && *path != '\0') {
        return path;
    }
    return FKMENU_BUILT_BINARY;
}

MenuCopy::MenuCopy() {
    std::string pattern = (fs::temp_directory_path() / "fkmenu-e2e-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        // root_ is still empty here, which keeps the destructor from removing anything.
        error_ = "cannot make a temporary directory";
        return;
    }
    root_ = pattern;  // mkdtemp makes it with mode 0700
    dir_ = root_ / "work";
    std::error_code failed;
    for (const fs::path& sub : {BinDir(), Home(), dir_, DriveC(), root_ / "run"}) {
        fs::create_directories(sub, failed);
        fs::permissions(sub, fs::perms::owner_all, failed);
    }
    const fs::path binary = BinaryUnderTest();
    if (!fs::is_regular_file(binary)) {
        error_ = "no fkmenu executable at " + binary.string() + " (set FKMENU_BINARY)";
        return;
    }
    fs::copy_file(binary, Binary(), failed);
    if (failed) {
        error_ = "cannot copy " + binary.string() + ": " + failed.message();
        return;
    }
    fs::permissions(Binary(),
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    failed);
    // The build tree's file may hold a programmed menu (a rebuild keeps it): every
    // test starts from the menu of a new build.
    if (const ProcessResult reset = RunProcess({Binary().string(), "--reset"}, Environment());
        reset.status != 0) {
        error_ = "cannot reset the menu of " + Binary().string() + ": " + reset.output;
        return;
    }

    // Read only after the reset, since a programmed menu may have other titles than the ones
    // searched for.
    const std::string bytes = ReadBinary();
    const std::string titles = DefaultTitles();
    const auto ranges = LoadedRanges(bytes);
    std::vector<size_t> found;
    for (size_t at = bytes.find(titles); at != std::string::npos; at = bytes.find(titles, at + 1)) {
        for (const auto& [begin, end] : ranges) {
            // The part of the block before the titles must lie in the same segment too, so the
            // subtraction below cannot go under the segment's start.
            if (at >= begin + kTitlesOffset && at + titles.size() <= end) found.push_back(at);
        }
    }
    // With several matches there is no telling which one the program reads, so none is taken.
    if (found.size() == 1) {
        base_ = static_cast<uint32_t>(found.front() - kTitlesOffset);
    } else {
        baseError_ = "the default titles are in the loaded part of " + binary.string() + " " +
                     std::to_string(found.size()) + " times, not once";
    }
}

MenuCopy::~MenuCopy() {
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
}

std::vector<std::string> MenuCopy::Environment() const {
    // BinDir comes first in PATH, so a shell that looks up fkmenu finds this copy before an
    // installed one.
    return {
        "PATH=" + BinDir().string() + ":/usr/local/bin:/usr/bin:/bin",
        "HOME=" + Home().string(),
        "LANG=C.UTF-8",
        "SHELL=/bin/sh",
        "TERM=xterm-256color",  // the tmux client's; the pane gets tmux's own
        "XDG_RUNTIME_DIR=" + (root_ / "run").string(),
        "XDG_STATE_HOME=" + (Home() / ".local/state").string(),
        "XDG_CONFIG_HOME=" + (Home() / ".config").string(),
        "FKMENU_DRIVE_C=" + DriveC().string(),
    };
}

std::string MenuCopy::ReadBinary() const {
    return ReadAll(Binary());
}

std::optional<uint32_t> MenuCopy::MenuDataBase(std::string& why) const {
    if (!base_) why = baseError_;
    return base_;
}

namespace {

// Where step `index` (0-based) of a key lies in its record: steps 7 to 12 follow the
// first half's 240 bytes and a 4-byte gap.
uint32_t StepOffset(int keyNumber, size_t index) {
    // Index 5 starts at 200, index 6 at 244 and index 11 at 444.
    return KeyRecordOffset(keyNumber) +
           static_cast<uint32_t>(index < 6 ? 40 * index : 244 + 40 * (index - 6));
}

}  // namespace

// Patches the file in place. Steps past the twelfth are ignored, and a shorter list leaves the
// remaining steps as they were.
bool MenuCopy::WriteSteps(int keyNumber, const std::vector<std::string>& steps,
                          std::string& why) const {
    const std::optional<uint32_t> base = MenuDataBase(why);
    if (!base) return false;
    std::fstream file(Binary(), std::ios::binary | std::ios::in | std::ios::out);
    for (size_t i = 0; i < steps.size() && i < 12; ++i) {
        file.seekp(*base + StepOffset(keyNumber, i));
        const std::string slot = Padded(steps[i], kStepBytes);
        file.write(slot.data(), static_cast<std::streamsize>(slot.size()));
    }
    // A failed open or seek leaves the stream failed, so one test after the loop covers them.
    if (!file) why = "cannot write the steps into " + Binary().string();
    return static_cast<bool>(file);
}

bool MenuCopy::WriteField(const store::layout::Field& field, int slot, std::string_view text,
                          std::string& why) const {
    const std::optional<uint32_t> base = MenuDataBase(why);
    if (!base) return false;
    std::fstream file(Binary(), std::ios::binary | std::ios::in | std::ios::out);
    // Slots count from 0 and lie slotBytes apart.
    file.seekp(*base + field.offset + static_cast<uint32_t>(slot) * field.slotBytes);
    const std::string bytes = Padded(text, field.slotBytes);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) why = "cannot write the field into " + Binary().string();
    return static_cast<bool>(file);
}

std::string MenuCopy::StoredTitle(int page) const {
    const std::string bytes = ReadBinary();
    // Room for all four titles is required, whichever page is asked for. Pages count from 1.
    if (!base_ || bytes.size() < *base_ + kTitlesOffset + 4 * kTitleBytes) return {};
    return bytes.substr(*base_ + kTitlesOffset + kTitleBytes * static_cast<uint32_t>(page - 1),
                        kTitleBytes);
}

std::string MenuCopy::StoredStep(int keyNumber, int step) const {
    const std::string bytes = ReadBinary();
    // Steps count from 1 here but from 0 in StepOffset: step 7 is index 6. The 0 for a missing
    // base is never read from, as the next line returns first.
    const uint32_t at = base_.value_or(0) + StepOffset(keyNumber, static_cast<size_t>(step - 1));
    if (!base_ || bytes.size() < at + kStepBytes) return {};
    return bytes.substr(at, kStepBytes);
}

std::string MenuCopy::StoredField(const store::layout::Field& field) const {
    const std::string bytes = ReadBinary();
    const uint32_t at = base_.value_or(0) + field.offset;
    if (!base_ || bytes.size() < at + field.length) return {};
    // Returns field.length bytes from the field's start, padding included, not a single slot.
    return bytes.substr(at, field.length);
}

// Empty if the file never appeared; if it never ended in a line feed, the last content read is
// still returned.
std::optional<std::string> MenuCopy::WaitForFile(const fs::path& relative) const {
    const fs::path path = dir_ / relative;
    std::optional<std::string> content;
    Eventually([&] {
        std::error_code failed;
        if (!fs::exists(path, failed)) return false;
        content = ReadAll(path);
        // A file still being written ends without its line feed.
        return !content->empty() && content->back() == '\n';
    });
    return content;
}

}  // namespace fkmenu::e2e
