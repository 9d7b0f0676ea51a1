// Whole screens in tests: an 80 x 25 screen taken from the machine, compared with
// a golden screen written down as 25 rows of text and 25 rows of attribute keys,
// or with another screen, and on a mismatch a diff of the rows that differ.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/types.h"

namespace fkmenu::testing {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

struct ScreenShot {
    std::array<pc::Cell, kScreenRows * kScreenColumns> cells{};

    static ScreenShot Of(const pc::Machine& machine);
    // 1-based.
    const pc::Cell& At(int row, int column) const;
    bool operator==(const ScreenShot&) const = default;
};

// A screen as a test writes it down. A text row holds the characters as they
// stand; a character listed in `characters` stands for its byte (for the line
// drawing characters and other bytes above 7Eh). An attribute row holds one key
// of `colours` per cell.
struct GoldenScreen {
    std::vector<std::string> text;
    std::map<char, uint8_t> characters;
    std::vector<std::string> attributes;
    std::map<char, uint8_t> colours;
};

// Success when every cell has the golden character and attribute; otherwise the
// rows that differ, golden above actual, with the columns marked.
::testing::AssertionResult ScreenIs(const ScreenShot& actual, const GoldenScreen& golden);
// The same for two screens taken from machines, with the cells that differ.
::testing::AssertionResult SameScreen(const ScreenShot& actual, const ScreenShot& expected);

}  // namespace fkmenu::testing
