/*
 * Turns dates between day numbers, date texts and written forms. Date texts are read at fixed
 * positions into numbers, gathered in a Date and written by WriteForm, which TodayText and
 * FormatDate share. DayNumber builds an mm/dd/yy text and passes it through ConvertDate; DayText
 * runs the other way, through ConvertDate and then FormatDate. Malformed input raises no error: it
 * still yields numbers, and an unknown code gives an empty text.
 */
#include "calendar/calendar.h"

#include <algorithm>
#include <array>

#include "common/text.h"

namespace fkmenu::calendar {
namespace {

using common::IsBlank;
using common::LeftOf;
using common::MidOf;
using common::RightOf;
using common::Trim;

struct Name {
    std::string_view text;
    int length;
};

// clang-format off
static constexpr std::array<std::array<int, 12>, 2> kDaysBefore = {{
    //  Jan Feb Mar Apr  May  Jun  Jul  Aug  Sep  Oct  Nov  Dec
    {{   0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334 }},  // common year
    {{   0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335 }},  // leap year
}};
static_assert(kDaysBefore.size() == 2 && kDaysBefore[0].size() == 12);

// The index is the weekday number that Weekday returns, so Sunday must stay first.
static constexpr std::array<Name, 7> kWeekdays = {{
    { "Sunday",    6 },
    { "Monday",    6 },
    { "Tuesday",   7 },
    { "Wednesday", 9 },
    { "Thursday",  8 },
    { "Friday",    6 },
    { "Saturday",  8 },
}};
static_assert(kWeekdays.size() == 7);

static constexpr std::array<Name, 12> kMonths = {{
    { "January",   7 },
    { "February",  8 },
    { "March",     5 },
    { "April",     5 },
    { "May",       3 },
    { "June",      4 },
    { "July",      4 },
    { "August",    6 },
    { "September", 9 },
    { "October",   7 },
    { "November",  8 },
    { "December",  8 },
}};
static_assert(kMonths.size() == 12);

struct Abbreviation {
    std::string_view word;
    std::string_view month;
};
// Words are in capitals because DayNumber upper-cases its text before it compares them.
static constexpr std::array<Abbreviation, 12> kAbbreviations = {{
    { "JAN", "01" }, { "FEB", "02" }, { "MAR", "03" }, { "APR", "04" },
    { "MAY", "05" }, { "JUN", "06" }, { "JUL", "07" }, { "AUG", "08" },
    { "SEP", "09" }, { "OCT", "10" }, { "NOV", "11" }, { "DEC", "12" },
}};
static_assert(kAbbreviations.size() == 12);
// clang-format on

constexpr bool NamesMatchTheirLengths() {
    for (const Name& n : kWeekdays) {
        if (static_cast<int>(n.text.size()) != n.length) return false;
    }
    for (const Name& n : kMonths) {
        if (static_cast<int>(n.text.size()) != n.length) return false;
    }
    return true;
}
// Stops the build when a name is edited without its length.
static_assert(NamesMatchTheirLengths());

// Dates are read from fixed positions without checking for digits: each
// character adds its low four bits, so a blank adds 0 and ":" adds 10.
// Positions beyond the end of a short text add no digit.
int ReadNumber(std::string_view text, int position, int count) {
    // In "12/05/24", position 4 and count 2 read "05" as 0 * 10 + 5 = 5; a blank-padded " 5" gives
    // 5 as well.
    int value = 0;
    for (char c : MidOf(text, position, count)) {
        value = value * 10 + (static_cast<unsigned char>(c) & 15);
    }
    return value;
}

// `width` digits with leading zeros; a larger value keeps its last digits.
std::string Digits(int value, int width) {
    int modulus = 1;
    for (int i = 0; i < width; ++i) modulus *= 10;
    // The second modulus brings a negative value into range: -5 at width 3 becomes 995. Without it
    // the digit characters below would come out wrong.
    value = ((value % modulus) + modulus) % modulus;
    std::string result = common::Spaces(width);
    for (int i = width - 1; i >= 0; --i) {
        result[static_cast<size_t>(i)] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return result;
}

// Every year divisible by 4 is a leap year, the centuries included.
bool IsLeap(int year) {
    return year % 4 == 0;
}

// Month numbers outside 1 to 12 are taken as the nearest month.
int MonthIndex(int month) {
    return month < 1 ? 0 : (month > 12 ? 11 : month - 1);
}

// Adding the day of the month gives the day of the year: 1 March is 60 + 1 = 61 in a leap year. A
// two-digit year picks the same row as its full year, since 1900 and 2000 are both multiples of 4.
int DaysBefore(int year, int month) {
    return kDaysBefore[IsLeap(year) ? 1 : 0][static_cast<size_t>(MonthIndex(month))];
}

// A two-digit year as a full year: 00-79 are 2000-2079, 80-99 are 1980-1999.
int FullYear(int yy) {
    return yy < 80 ? 2000 + yy : 1900 + yy;
}

// Days since 1 March of year 0 in the Gregorian calendar; a day beyond its
// month's length simply counts on into the next month.
int64_t GregorianDays(int64_t year, int month, int day) {
    month = MonthIndex(month) + 1;
    // January and February count as the end of the year before, so that a leap day comes last and
    // needs no case of its own.
    if (month <= 2) --year;
    // Rounds downwards for negative years too, which keeps yearOfEra within 0 to 399.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    // Days before a month, counted from March as month 0: April gives (153 + 2) / 5 = 31, May (306
    // + 2) / 5 = 61, January (1530 + 2) / 5 = 306.
    const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra;
}

// 0 Sunday to 6 Saturday.
int Weekday(int year, int month, int day) {
    // Day 0 of the count, 1 March of year 0, was a Wednesday.
    const int64_t w = (GregorianDays(year, month, day) + 3) % 7;
    // A negative count leaves a negative remainder, so 7 is added to keep the result usable as an
    // index. For 1 January 2000 the count is 730425, and 730428 % 7 = 6, a Saturday.
    return static_cast<int>(w < 0 ? w + 7 : w);
}

// Only the first character of a code counts, in either case. An empty code gives NUL, which
// matches no form.
char CodeLetter(std::string_view code) {
    if (code.empty()) return '\0';
    const char c = code.front();
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Holds the numbers as read, without range checks. The weekday must already be 0 to 6, because
// WriteForm indexes the names with it directly.
struct Date {
    int year = 0;  // in full
    int month = 0;
    int day = 0;
    int dayOfYear = 0;
    int weekday = 0;
};

// For 5 March 2024: W "Tuesday", M "March", D "065", J "24065", N "05 Mar 2024", U "03/05/24", E
// "05/03/24", O "24/03/05", S "20240305".
std::string WriteForm(const Date& d, std::string_view code) {
    const std::string yy = Digits(d.year % 100, 2);
    const std::string mm = Digits(d.month, 2);
    const std::string dd = Digits(d.day, 2);
    const Name& month = kMonths[static_cast<size_t>(MonthIndex(d.month))];
    switch (CodeLetter(code)) {
        case 'W':
            return std::string(kWeekdays[static_cast<size_t>(d.weekday)].text);
        case 'M':
            return std::string(month.text);
        case 'D':
            return Digits(d.dayOfYear, 3);
        case 'J':
            return yy + Digits(d.dayOfYear, 3);
        case 'N':
            return dd + " " + std::string(month.text.substr(0, 3)) + " " + Digits(d.year, 4);
        case 'U':
            return mm + "/" + dd + "/" + yy;
        case 'E':
            return dd + "/" + mm + "/" + yy;
        case 'O':
            return yy + "/" + mm + "/" + dd;
        case 'S':
            return Digits(d.year, 4) + mm + dd;
        default:
            return {};
    }
}

}  // namespace

// In mode 2, "5,3,24" becomes "03/05/24", then "24065", and returns 24065.
int32_t Calendar::DayNumber(int mode, std::string_view text) {
    if (mode != 2 && mode != 3) return common::TextToInt(TodayText("J"));
    std::string month;
    std::string day;
    std::string year;
    if (mode == 2) {
        month = Trim(CommaField(text, 2));
        day = Trim(CommaField(text, 1));
        year = Trim(CommaField(text, 3));
    } else {
        std::string upper(text);
        common::UpperCase(upper);
        const std::string word = Trim(WordField(upper, 2));
        // An unknown word leaves the month blank, so today's month is filled in below.
        for (const Abbreviation& a : kAbbreviations) {
            if (word == a.word) month = a.month;
        }
        // Day and year are taken from the two ends of the text by position; only the month is
        // looked up as a word.
        day = LeftOf(upper, 2);
        year = RightOf(upper, 2);
    }
    const std::string today = SystemDateText();
    // Each part is replaced on its own, so "5,,24" keeps its day and year and takes only the month
    // from today. Positions 1, 4 and 9 fit the mm-dd-yyyy text.
    if (IsBlank(month)) month = MidOf(today, 1, 2);
    if (IsBlank(day)) day = MidOf(today, 4, 2);
    if (IsBlank(year)) year = MidOf(today, 9, 2);
    // Padding to two digits puts every part where ConvertDate expects it: "3" becomes "03", while
    // "012" is cut back to "12".
    const std::string date =
        RightOf("0" + month, 2) + "/" + RightOf("0" + day, 2) + "/" + RightOf("0" + year, 2);
    return common::TextToInt(ConvertDate(date, "J"));
}

std::string Calendar::DayText(int form, int32_t dayNumber) {
    // The leading zeros matter, because ConvertDate reads by position: 5001 must become "05001" to
    // mean day 1 of year 05.
    const std::string date = ConvertDate(Digits(static_cast<int>(dayNumber % 100000), 5), "G");
    if (form == 1) return FormatDate(date, "W");
    const std::string full = FormatDate(date, "N");
    // Drops the century: "01 Jan 2005" gives "01 Jan " and "05".
    return LeftOf(full, 7) + RightOf(full, 2);
}

std::string Calendar::ConvertDate(std::string_view text, std::string_view code) {
    switch (CodeLetter(code)) {
        case 'J': {
            const int month = ReadNumber(text, 1, 2);
            const int day = ReadNumber(text, 4, 2);
            const int yy = ReadNumber(text, 7, 2);
            return Digits(yy, 2) + Digits(DaysBefore(yy, month) + day, 3);
        }
        case 'G': {
            const int yy = ReadNumber(text, 1, 2);
            const int dayOfYear = ReadNumber(text, 3, 3);
            // The last month that starts before the day; a day past the end of
            // the year stays in December, a day 0 or less in January.
            int month = 12;
            while (month > 1 && DaysBefore(yy, month) >= dayOfYear) --month;
            // "24065" stops at March, with 60 days before it, and gives day 5. Day 60 of that year
            // is not past those 60 days, so it stays in February as the 29th.
            const int day = dayOfYear - DaysBefore(yy, month);
            return Digits(month, 2) + "/" + Digits(day, 2) + "/" + Digits(yy, 2);
        }
        default:
            return {};
    }
}

std::string Calendar::TodayText(std::string_view code) {
    const pc::Machine::DosDate today = machine_.GetDate();
    Date d;
    d.year = today.year;
    d.month = today.month;
    d.day = today.day;
    d.dayOfYear = DaysBefore(d.year, d.month) + d.day;
    // The weekday comes from the machine rather than from Weekday; the remainder keeps it within
    // the seven names.
    d.weekday = today.weekday % 7;
    return WriteForm(d, code);
}

std::string Calendar::FormatDate(std::string_view dateText, std::string_view code) {
    Date d;
    d.month = ReadNumber(dateText, 1, 2);
    d.day = ReadNumber(dateText, 4, 2);
    // Exactly ten characters mean a four-digit year; any other length is read as two digits from
    // position 7.
    d.year =
        dateText.size() == 10 ? ReadNumber(dateText, 7, 4) : FullYear(ReadNumber(dateText, 7, 2));
    d.dayOfYear = DaysBefore(d.year, d.month) + d.day;
    d.weekday = Weekday(d.year, d.month, d.day);
    return WriteForm(d, code);
}

std::string Calendar::SystemDateText() {
    const pc::Machine::DosDate today = machine_.GetDate();
    return Digits(today.month, 2) + "-" + Digits(today.day, 2) + "-" + Digits(today.year, 4);
}

std::string CommaField(std::string_view text, int n) {
    // A text of fewer than two characters has no fields at all, so in DayNumber it stands for
    // today.
    if (text.size() < 2 || n < 1) return {};
    size_t start = 0;
    for (int field = 1;; ++field) {
        const size_t comma = text.find(',', start);
        if (field == n)
            return std::string(text.substr(
                start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) return {};
        // After a trailing comma, start equals the text's size; the next field is then empty.
        start = comma + 1;
    }
}

std::string WordField(std::string_view text, int n) {
    if (n < 1) return {};
    size_t position = 0;
    for (int word = 1;; ++word) {
        position = text.find_first_not_of(' ', position);
        if (position == std::string_view::npos) return {};
        // The last word has no blank after it, so its end is the end of the text. Runs of blanks
        // count as one separator.
        const size_t end = std::min(text.find(' ', position), text.size());
        if (word == n) return std::string(text.substr(position, end - position));
        position = end;
    }
}

}  // namespace fkmenu::calendar
