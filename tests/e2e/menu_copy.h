// A fresh copy of the fkmenu executable in a private temporary directory, with a
// drive C:, a home and runtime directories of its own, and plain access to the menu
// data block that the copy carries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/tmux_terminal.h"
#include "store/block_layout.h"

namespace fkmenu::e2e {

// The executable under test: $FKMENU_BINARY, else the one this build made.
std::filesystem::path BinaryUnderTest();

// Offsets within the menu data block.
inline constexpr uint32_t kTitlesOffset = store::layout::kTitles.offset;
inline constexpr uint32_t kTitleBytes = store::layout::kTextBytes;
inline constexpr uint32_t kStepBytes = store::layout::kStepBytes;
constexpr uint32_t KeyRecordOffset(int keyNumber) {
    return static_cast<uint32_t>(store::layout::KeyRecordOffset(keyNumber));
}
// Key numbers of a few keys.
inline constexpr int kF1 = 0;
inline constexpr int kAltF3 = 14;
inline constexpr int kShiftF12 = 47;

class MenuCopy {
public:
    MenuCopy();
    ~MenuCopy();
    MenuCopy(const MenuCopy&) = delete;
    MenuCopy& operator=(const MenuCopy&) = delete;

    // Empty when the copy is usable, else what went wrong.
    const std::string& Error() const { return error_; }

    const std::filesystem::path& Dir() const { return dir_; }  // the working directory
    std::filesystem::path BinDir() const { return root_ / "bin"; }
    std::filesystem::path Binary() const { return BinDir() / "fkmenu"; }
    std::filesystem::path Home() const { return root_ / "home"; }
    std::filesystem::path DriveC() const { return root_ / "drive-c"; }

    // The environment the programs under test get: PATH with the copy's directory
    // first, HOME, the XDG directories and FKMENU_DRIVE_C inside the temporary
    // directory, a UTF-8 locale and /bin/sh as the shell.
    std::vector<std::string> Environment() const;
    TmuxTerminal::Options TerminalOptions() const { return {dir_, Environment()}; }

    std::string ReadBinary() const;
    // The block's file offset in the copy, found by the default titles when the copy
    // was made; empty (and a reason in `why`) when they were not there exactly once.
    std::optional<uint32_t> MenuDataBase(std::string& why) const;
    // Writes steps 1.. of a key straight into the copy, as plain bytes.
    bool WriteSteps(int keyNumber, const std::vector<std::string>& steps, std::string& why) const;
    // Writes one slot of a field (a title, a description) straight into the copy,
    // padded with blanks.
    bool WriteField(const store::layout::Field& field, int slot, std::string_view text,
                    std::string& why) const;
    // The 28-character title of page 1 to 4 as the copy stores it.
    std::string StoredTitle(int page) const;
    // Step 1 to 12 of a key as the copy stores it: 40 characters.
    std::string StoredStep(int keyNumber, int step) const;
    // The bytes of a field (or one slot of it) of the block as the copy stores them.
    std::string StoredField(const store::layout::Field& field) const;

    // A file below the working directory once it exists and ends in a line feed
    // (polled), else empty.
    std::optional<std::string> WaitForFile(const std::filesystem::path& relative) const;

private:
    std::filesystem::path root_;
    std::filesystem::path dir_;
    std::string error_;
    std::optional<uint32_t> base_;
    std::string baseError_;
};

// The 28-character slot of a text.
std::string Padded(std::string_view text, size_t width);

}  // namespace fkmenu::e2e
