/*
 * Copies the machine's screen into a ScreenShot and compares it cell by cell, with a GoldenScreen
 * or with another ScreenShot, giving the verdict as a gtest result that carries its own diff. A
 * golden row is decoded to byte values through its legends and those values decide. The legends
 * are then read backwards, from value to key, just to print the actual rows in the golden
 * notation. Malformed golden screens end the comparison at once with a message about the golden
 * screen itself.
 */
#include "support/golden_screen.h"

#include <cstdio>
#include <sstream>

namespace fkmenu::testing {

namespace {

// A wholly different screen has 2000 differing cells; the cap keeps the report short while the
// total is still counted.
constexpr size_t kMostCellsListed = 12;

// Two digits and the terminator fill the buffer exactly, since a byte is at most FFh; 0Ah gives
// "0A".
std::string Hex(uint8_t value) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

// The key that stands for `value` in `legend`, else `fallback`.
char KeyOf(const std::map<char, uint8_t>& legend, uint8_t value, char fallback) {
    // The map runs in key order, so when two keys stand for the same value the lower key is the
    // one printed.
    for (const auto& [key, standsFor] : legend) {
        if (standsFor == value) return key;
    }
    return fallback;
}

// The row as the golden screen would write it.
std::string TextRow(const ScreenShot& shot, int row, const std::map<char, uint8_t>& characters) {
    std::string text;
    for (int column = 1; column <= kScreenColumns; ++column) {
        const uint8_t c = shot.At(row, column).character;
        // The zero character serves as "not in the legend". Such a byte prints as itself from 20h
        // to 7Eh and as '?' otherwise, so C9h without a key shows as '?'.
        const char key = KeyOf(characters, c, '\0');
        if (key != '\0') {
            text.push_back(key);
        } else {
            text.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
        }
    }
    return text;
}

// Unlike characters, attributes have no readable form of their own, so one without a key becomes
// '?'; ScreenIs looks for that mark to add the value in hex.
std::string AttributeRow(const ScreenShot& shot, int row, const std::map<char, uint8_t>& colours) {
    std::string keys;
    for (int column = 1; column <= kScreenColumns; ++column) {
        keys.push_back(KeyOf(colours, shot.At(row, column).attribute, '?'));
    }
    return keys;
}

// A line of carets to print under two rows. It is always 80 wide, and a position past the end of
// either string counts as different.
std::string Marks(const std::string& a, const std::string& b) {
    std::string marks(static_cast<size_t>(kScreenColumns), ' ');
    for (size_t i = 0; i < marks.size(); ++i) {
        if (i >= a.size() || i >= b.size() || a[i] != b[i]) marks[i] = '^';
    }
    return marks;
}

}  // namespace

ScreenShot ScreenShot::Of(const pc::Machine& machine) {
    ScreenShot shot;
    for (int row = 0; row < kScreenRows; ++row) {
        for (int column = 0; column < kScreenColumns; ++column) {
            // Cells are stored row after row, and ScreenCell counts from 0 where At counts from 1.
            shot.cells[static_cast<size_t>(row * kScreenColumns + column)] =
                machine.ScreenCell(row, column);
        }
    }
    return shot;
}

const pc::Cell& ScreenShot::At(int row, int column) const {
    // Row 2, column 1 is index 80 and row 25, column 80 is index 1999. The bounds check covers the
    // index alone, so the caller must keep the column within 1 to 80: column 81 of row 1 is also
    // index 80.
    return cells.at(static_cast<size_t>((row - 1) * kScreenColumns + column - 1));
}

::testing::AssertionResult ScreenIs(const ScreenShot& actual, const GoldenScreen& golden) {
    // Checked first because the loop below indexes both lists by row without a check.
    if (golden.text.size() != kScreenRows || golden.attributes.size() != kScreenRows) {
        return ::testing::AssertionFailure() << "a golden screen has 25 text and 25 attribute rows";
    }
    std::ostringstream diff;
    int rowsDiffering = 0;
    for (int row = 1; row <= kScreenRows; ++row) {
        const std::string& text = golden.text[static_cast<size_t>(row - 1)];
        const std::string& keys = golden.attributes[static_cast<size_t>(row - 1)];
        // The width has to be known before the cells are read, as text[at] and keys[at] are
        // unchecked too.
        if (text.size() != kScreenColumns || keys.size() != kScreenColumns) {
            return ::testing::AssertionFailure()
                   << "golden row " << row << " is not 80 columns wide";
        }
        const std::string shownText = TextRow(actual, row, golden.characters);
        const std::string shownKeys = AttributeRow(actual, row, golden.colours);
        bool differs = false;
        for (int column = 1; column <= kScreenColumns; ++column) {
            const auto at = static_cast<size_t>(column - 1);
            const auto character = golden.characters.find(text[at]);
            // A character outside the legend means its own byte. The cast keeps bytes above 7Fh
            // positive where char is signed.
            const uint8_t wanted = character != golden.characters.end()
                                       ? character->second
                                       : static_cast<uint8_t>(text[at]);
            const auto colour = golden.colours.find(keys[at]);
            // An attribute key has no literal meaning to fall back on, so an unlisted one is an
            // error in the golden screen. Returning here also drops the diff gathered from earlier
            // rows.
            if (colour == golden.colours.end()) {
                return ::testing::AssertionFailure() << "golden row " << row << " column " << column
                                                     << ": no colour for key '" << keys[at] << "'";
            }
            const pc::Cell& cell = actual.At(row, column);
            // Bytes are compared, not the printed rows: if '=' stands for CDh, a cell that really
            // holds 3Dh prints as '=' as well, yet it differs.
            if (cell.character != wanted || cell.attribute != colour->second) differs = true;
        }
        if (!differs) continue;
        ++rowsDiffering;
        diff << "row " << row << ":\n"
             << "  golden text |" << text << "|\n"
             << "  actual text |" << shownText << "|\n"
             << "               " << Marks(text, shownText) << "\n"
             << "  golden attr |" << keys << "|\n"
             << "  actual attr |" << shownKeys << "|\n"
             << "               " << Marks(keys, shownKeys) << "\n";
        for (int column = 1; column <= kScreenColumns; ++column) {
            // Only the first '?' of the row is spelled out, to keep the diff to one extra line.
            if (shownKeys[static_cast<size_t>(column - 1)] == '?') {
                diff << "  '?' at column " << column << " is "
                     << Hex(actual.At(row, column).attribute) << "h\n";
                break;
            }
        }
    }
    if (rowsDiffering == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << rowsDiffering << " rows differ from the golden screen\n"
                                         << diff.str();
}

::testing::AssertionResult SameScreen(const ScreenShot& actual, const ScreenShot& expected) {
    std::ostringstream diff;
    size_t differing = 0;
    for (int row = 1; row <= kScreenRows; ++row) {
        for (int column = 1; column <= kScreenColumns; ++column) {
            const pc::Cell& a = actual.At(row, column);
            const pc::Cell& e = expected.At(row, column);
            if (a == e) continue;
            // The count goes up for every differing cell but only the first 12 are listed; the
            // 13th finds differing at 12 and is just counted.
            if (differing++ < kMostCellsListed) {
                diff << "  row " << row << ", column " << column << ": expected "
                     << Hex(e.character) << "h/" << Hex(e.attribute) << "h, actual "
                     << Hex(a.character) << "h/" << Hex(a.attribute) << "h\n";
            }
        }
    }
    if (differing == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " cells differ (character/attribute)\n"
                                         << diff.str();
}

}  // namespace fkmenu::testing
