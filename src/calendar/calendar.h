// Calendar services: day numbers of the form YY * 1000 + day of the year, date
// texts and day numbers turned into each other, and dates written in nine forms
// chosen by a one-letter code. Two-digit years stand for 2000-2079 below 80 and
// for 1980-1999 otherwise; day numbers keep their two-digit year.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/machine.h"

namespace fkmenu::calendar {

class Calendar {
public:
    explicit Calendar(pc::Machine& machine) : machine_(machine) {}

    // Mode 4 (and any mode other than 2 and 3): today. Mode 2: "day,month,year".
    // Mode 3: "dd mon yy" with a three-letter month. Missing parts come from today.
    int32_t DayNumber(int mode, std::string_view text);
    // Form 1: the weekday name. Any other form: "dd Mon yy".
    std::string DayText(int form, int32_t dayNumber);
    // Code "J": date text mm/dd/yy to day-number text yyddd. Code "G": back.
    static std::string ConvertDate(std::string_view text, std::string_view code);
    // Today in one of the forms W M D J N U E O S.
    std::string TodayText(std::string_view code);
    // A date text mm/dd/yy or mm/dd/yyyy in one of the forms W M D J N U E O S.
    static std::string FormatDate(std::string_view dateText, std::string_view code);

private:
    // mm-dd-yyyy, as DOS gives the system date.
    std::string SystemDateText();

    pc::Machine& machine_;
};

// Field n (from 1) of a comma-separated text; blanks inside a field are kept.
std::string CommaField(std::string_view text, int n);
// Word n (from 1) of a blank-separated text.
std::string WordField(std::string_view text, int n);

}  // namespace fkmenu::calendar
