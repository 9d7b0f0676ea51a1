// Locales compiled for the tests into a directory of the build, so that no test
// depends on the locales a machine has installed; LOCPATH makes the C library
// (of this process and of every program it starts) look there first.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fkmenu::testing {

// Compiles `source` (a locale's sources, "fr_FR") with the character map
// `charmap` ("ISO-8859-1") as the locale "<source>.<charmap>", once per build, and
// returns the value for LOCPATH under which it and the system's locales are
// found; nullopt with `why` set when it cannot be made (no localedef, no sources).
std::optional<std::string> CompiledLocalePath(std::string_view source, std::string_view charmap,
                                              std::string& why);

// "LSAN_OPTIONS=..." for a sanitizer build of the program run under LOCPATH: the
// C library's newlocale leaks a copy of LOCPATH, which is not the program's fault.
std::string LeakCheckUnderLocalePath();

// Sets LOCPATH for the length of a test, and puts back what was there.
class ScopedLocalePath {
public:
    explicit ScopedLocalePath(const std::string& path);
    ~ScopedLocalePath();
    ScopedLocalePath(const ScopedLocalePath&) = delete;
    ScopedLocalePath& operator=(const ScopedLocalePath&) = delete;

private:
    std::optional<std::string> previous_;
};

}  // namespace fkmenu::testing
