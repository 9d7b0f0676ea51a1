#include "host/locale_codeset.h"

#include <langinfo.h>
#include <locale.h>

namespace fkmenu::host {

std::string LocaleCodeset() {
    // The character type category is the user's only while it is read, so that
    // the rest of the program keeps the C locale's rules.
    const char* current = ::setlocale(LC_CTYPE, nullptr);
    const std::string previous = current != nullptr ? current : "C";
    std::string codeset = "ANSI_X3.4-1968";
    if (::setlocale(LC_CTYPE, "") != nullptr) codeset = ::nl_langinfo(CODESET);
    ::setlocale(LC_CTYPE, previous.c_str());
    return codeset;
}

namespace {

// A character set's name in lower case without its dashes and underscores, the
// differences its spellings have.
std::string FoldedName(std::string_view codeset) {
    std::string folded;
    for (const char c : codeset) {
        if (c == '-' || c == '_') continue;
        folded += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return folded;
}

}  // namespace

bool IsUtf8Codeset(std::string_view codeset) {
    return FoldedName(codeset) == "utf8";
}

bool IsLatin1Codeset(std::string_view codeset) {
    const std::string folded = FoldedName(codeset);
    return folded == "iso88591" || folded == "latin1" || folded == "l1";
}

bool IsAsciiCodeset(std::string_view codeset) {
    const std::string folded = FoldedName(codeset);
    return folded == "ansix3.41968" || folded == "ascii" || folded == "usascii";
}

}  // namespace fkmenu::host
