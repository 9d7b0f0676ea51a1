/*
 * Fixes the day-number form YYDDD and the text forms of a date by running tables of inputs against
 * expected results. Conversions that start from today need a Calendar on an emulated machine whose
 * clock is set by CalendarOn, while ConvertDate and FormatDate are static and work from their
 * arguments alone. The same day appears in several tables, so a change to year or leap-year
 * handling usually shows in more than one test. The comma and word splitters used for typed dates
 * are checked at the end.
 */
#include "calendar/calendar.h"

#include <gtest/gtest.h>

#include <string>

#include "support/headless_pc.h"

namespace fkmenu::calendar {
namespace {

// A calendar on a machine whose clock starts on the given day.
struct CalendarOn {
    // The fourth value of the start time, the weekday, is 0 for whatever date is given. The tests
    // still expect the true weekday, such as Monday for 21 December 1992, so the names cannot rest
    // on this field.
    explicit CalendarOn(int year = 1991, int month = 5, int day = 5)
        : pc({}, {year, month, day, 0, 10, 0, 0, 0}), calendar(*pc.machine) {}
    // Must stay declared before calendar: members are built in this order, and the calendar is
    // constructed from the machine that pc holds.
    testing::HeadlessPc pc;
    Calendar calendar;
};

// Mode 4 takes today and leaves the text alone. 5 May 1991 is day 31 + 28 + 31 + 30 + 5 = 125, so
// the number is 91 * 1000 + 125 = 91125, which DayText then turns back into words.
TEST(Calendar, TodayOnFiveMayNinetyOne) {
    CalendarOn on;
    Calendar& c = on.calendar;
    EXPECT_EQ(c.DayNumber(4, "ignored"), 91125);
    EXPECT_EQ(c.DayText(1, 91125), "Sunday");
    EXPECT_EQ(c.DayText(2, 91125), "05 May 91");
}

// Only the first letter of the code counts, in either case: "Wxyz" works as "W" and "s" as "S". J
// puts the two-digit year before the three-digit day that D gives, so 21 December 1992, day 356 of
// a leap year, reads 92356.
TEST(Calendar, TodayTextInEveryForm) {
    struct Case {
        int year, month, day;
        std::string code;
        std::string text;
    };
    const Case cases[] = {
        {1992, 12, 21, "W", "Monday"},
        {1992, 12, 21, "M", "December"},
        {1992, 12, 21, "D", "356"},
        {1992, 12, 21, "J", "92356"},
        {1992, 12, 21, "N", "21 Dec 1992"},
        {1992, 12, 21, "U", "12/21/92"},
        {1992, 12, 21, "E", "21/12/92"},
        {1992, 12, 21, "O", "92/12/21"},
        {1992, 12, 21, "S", "19921221"},
        {1992, 12, 21, "s", "19921221"},
        {1992, 12, 21, "Wxyz", "Monday"},
        {1992, 12, 21, "X", ""},
        {1992, 12, 21, "", ""},
        {2026, 12, 22, "W", "Tuesday"},
        {2026, 12, 22, "J", "26356"},
        {2026, 12, 22, "N", "22 Dec 2026"},
        {2026, 12, 22, "S", "20261222"},
        {2005, 3, 7, "O", "05/03/07"},
        {2005, 3, 7, "M", "March"},  // leading zeros
        {2000, 3, 1, "D", "061"},    // 2000 is a leap year
        {2001, 3, 1, "D", "060"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                     std::to_string(c.day) + " code " + c.code);
        // A new machine for each case, since the date is set when the clock starts.
        CalendarOn on(c.year, c.month, c.day);
        EXPECT_EQ(on.calendar.TodayText(c.code), c.text);
    }
}

// J turns MM/DD/YY into YYDDD and G turns it back. Days before the month are added without
// checking the day: 02/31/91 gives 31 + 31 = 62, and 91062 comes back as 03/03/91. A digit is its
// character's distance from "0", so ":" counts 10. In 91400, the 334 days before December leave 66
// as the day.
TEST(Calendar, ConvertDateBothWays) {
    struct Case {
        std::string text;
        std::string code;
        std::string result;
    };
    const Case cases[] = {
        {"05/05/91", "J", "91125"}, {"02/29/92", "J", "92060"}, {"12/31/92", "J", "92366"},
        {"12/31/91", "J", "91365"}, {"01/01/01", "j", "01001"}, {"12/31/00", "J", "00366"},
        {"02/31/91", "J", "91062"},  // the day is not checked against its month
        {"05-05-91", "J", "91125"},  // any separator
        {"0:/05/91", "J", "91278"},  // ":" reads as 10: the 5th of October
        {"92060", "G", "02/29/92"}, {"91060", "G", "03/01/91"}, {"91062", "G", "03/03/91"},
        {"92366", "G", "12/31/92"}, {"01001", "G", "01/01/01"}, {"00366", "G", "12/31/00"},
        {"91400", "G", "12/66/91"},  // past the year's end stays in December
        {"05/05/91", "X", ""},      {"05/05/91", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " " + c.code);
        EXPECT_EQ(Calendar::ConvertDate(c.text, c.code), c.result);
    }
}

// Two-digit years stand for 2000-2079 below 80 and 1980-1999 from 80 on, and
// the weekday is the true Gregorian one for the full year.
TEST(Calendar, FormatDateReadsTwoAndFourDigitYears) {
    // The day of the year and the weekday follow different leap rules. For 03/01/1900 the D form
    // counts 31 + 29 + 1 = 61, as if 1900 had a 29 February, yet the W form gives the true
    // Thursday. Numeric forms repeat an impossible day as it stands, while the weekday runs on
    // into the next month.
    struct Case {
        std::string text;
        std::string code;
        std::string result;
    };
    const Case cases[] = {
        {"12/21/1992", "w", "Monday"},
        {"12/21/92", "Weekday", "Monday"},
        {"12/21/92", "N", "21 Dec 1992"},
        {"12/31/00", "W", "Sunday"},
        {"12/31/00", "N", "31 Dec 2000"},
        {"01/01/01", "W", "Monday"},
        {"01/01/01", "N", "01 Jan 2001"},
        {"12/22/26", "W", "Tuesday"},
        {"12/31/79", "N", "31 Dec 2079"},
        {"12/31/79", "W", "Sunday"},
        {"01/01/80", "N", "01 Jan 1980"},
        {"01/01/80", "W", "Tuesday"},
        {"02/29/24", "W", "Thursday"},
        {"02/29/24", "D", "060"},
        {"03/01/1900", "W", "Thursday"},
        {"03/01/1900", "D", "061"},  // every fourth year is a leap year, 1900 too
        {"01/01/1901", "W", "Tuesday"},
        {"02/31/91", "U", "02/31/91"},
        {"02/31/91", "W", "Sunday"},  // as 3 March 1991
        {"05/05/91", "S", "19910505"},
        {"05/05/91", "E", "05/05/91"},
        {"12/21/92", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " " + c.code);
        EXPECT_EQ(Calendar::FormatDate(c.text, c.code), c.result);
    }
}

// Day numbers are plain integers, so the years 2000 to 2009 lose their leading zeros: 1001 is year
// 01, day 1, and 366 is year 00, day 366. The year must be split off by dividing by 1000, not by
// taking the first two digits.
TEST(Calendar, DayTextWritesWeekdayOrShortDate) {
    CalendarOn on;
    struct Case {
        int32_t dayNumber;
        std::string weekday;
        std::string shortDate;
    };
    const Case cases[] = {
        {91125, "Sunday", "05 May 91"},  {92060, "Saturday", "29 Feb 92"},
        {1001, "Monday", "01 Jan 01"},  // 2001
        {366, "Sunday", "31 Dec 00"},   // 2000
        {26356, "Tuesday", "22 Dec 26"}, {80001, "Tuesday", "01 Jan 80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dayNumber);
        EXPECT_EQ(on.calendar.DayText(1, c.dayNumber), c.weekday);
        EXPECT_EQ(on.calendar.DayText(2, c.dayNumber), c.shortDate);
        // Mode 0 gives the short date too; of the modes tried here, 1 alone gives the weekday.
        EXPECT_EQ(on.calendar.DayText(0, c.dayNumber), c.shortDate);
    }
}

// Mode 2 reads day, month, year between commas, and mode 3 reads them as words; modes 0, 1 and 4
// give today whatever the text. A missing part is filled from today: ",,91" becomes 22 December
// 1991, 334 + 22 = 356, so 91356. In "05-MAY-91" the month falls back to December, which makes day
// 334 + 5 = 339.
TEST(Calendar, DayNumberFromTextsAndToday) {
    struct Case {
        int mode;
        std::string text;
        int32_t dayNumber;
    };
    // Today is 22 December 2026, day 356.
    const Case cases[] = {
        {2, "5,5,91", 91125},      {2, " 5 , 5 , 1991 ", 91125},
        {2, "29,2,92", 92060},     {2, "", 26356},
        {2, ",,91", 91356},  // month and day from today
        {2, "1,,", 26335},   // 1 December 2026
        {3, "05 may 91", 91125},   {3, "05 MAY 91", 91125},
        {3, "05-MAY-91", 91339},  // no second word: today's month, day 05, year 91
        {3, "05 XYZ 91", 91339},  // unknown month: today's
        {3, "01  JAN  99", 99001}, {4, "5,5,91", 26356},
        {0, "5,5,91", 26356},      {1, "05 may 91", 26356},
    };
    // One calendar serves all rows, so a call must not leave anything behind that changes the next
    // one.
    CalendarOn on(2026, 12, 22);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " \"" + c.text + "\"");
        EXPECT_EQ(on.calendar.DayNumber(c.mode, c.text), c.dayNumber);
    }
}

// Fields and words count from 1, and a number outside the text yields an empty string. Each comma
// ends a field, so two in a row enclose an empty one, whereas a run of blanks is a single break
// between words and leading blanks are skipped.
TEST(Calendar, FieldSplitters) {
    struct Case {
        std::string result;
        std::string expected;
    };
    const Case cases[] = {
        {CommaField("12,05,91", 2), "05"},
        {CommaField("12,,91", 2), ""},
        {CommaField(",05,91", 1), ""},
        {CommaField(",05,91", 2), "05"},
        {CommaField("12,05", 3), ""},
        {CommaField("1,5", 2), "5"},
        {CommaField("12,05,91", 3), "91"},
        {CommaField(" 1 , 2 ", 2), " 2 "},  // blanks inside a field are kept
        {CommaField("5", 1), ""},           // under two characters: no fields
        {CommaField("12,05,91", 0), ""},
        {WordField("05  MAY 91", 2), "MAY"},
        {WordField("05  MAY 91", 3), "91"},
        {WordField("05  MAY 91", 4), ""},
        {WordField("  MAY", 1), "MAY"},
        {WordField("x", 1), "x"},
        {WordField(" ", 1), ""},
        {WordField("", 1), ""},
        {WordField("05-MAY-91", 2), ""},
    };
    // The splitters already ran while the table was being filled; the loop compares the stored
    // results, and the traced index tells which row failed.
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cases[i].result, cases[i].expected);
    }
}

}  // namespace
}  // namespace fkmenu::calendar
