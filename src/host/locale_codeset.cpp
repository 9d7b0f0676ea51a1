#include "host/locale_codeset.h"

#include <langinfo.h>
#include <locale.h>

namespace fkmenu::host {

std::string LocaleCodeset() {
    // A locale object of its own rather than setlocale, so that the rest of the
    // program keeps the C locale's rules.
    const locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) return "ANSI_X3.4-1968";
    std::string codeset = ::nl_langinfo_l(CODESET, locale);
    ::freelocale(locale);
    return codeset;
}

bool IsUtf8Codeset(std::string_view codeset) {
    std::string folded;
    for (const char c : codeset) {
        if (c == '-' || c == '_') continue;
        folded += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return folded == "utf8";
}

}  // namespace fkmenu::host
