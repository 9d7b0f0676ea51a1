/*
 * Compiles C library locales into a cache directory with localedef and tells the caller where they
 * lie. A locale already in the cache is returned at once, so only a missing one costs a compiler
 * run. The scoped class changes LOCPATH for the whole process, not for one thread.
 */
#include "support/locales.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fkmenu::testing {
namespace {

namespace fs = std::filesystem;

// A quote cannot stand inside a single-quoted shell string, so it closes the string, comes escaped
// and opens it again: a'b becomes 'a'\''b'.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

std::optional<std::string> CompiledLocalePath(std::string_view source, std::string_view charmap,
                                              std::string& why) {
    const fs::path cache = FKMENU_TEST_LOCALE_DIR;
    const std::string name = std::string(source) + "." + std::string(charmap);
    const std::string path = cache.string() + ":/usr/lib/locale";
    std::error_code ec;
    if (fs::exists(cache / name / "LC_CTYPE", ec)) return path;

    // Made aside and renamed into place, so that tests running at once never see a
    // half-written locale.
    fs::create_directories(cache, ec);
    // mkdtemp writes the chosen name over the X's in place. The directory lies inside the cache so
    // that the later rename stays on one file system.
    std::string pattern = (cache / ".new-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        why = "cannot make a directory in " + cache.string();
        return std::nullopt;
    }
    const fs::path made = fs::path(pattern) / name;
    // -c: the sources' warnings (none matter here) would fail the run.
    const std::string command = "localedef -c -i " + Quoted(std::string(source)) + " -f " +
                                Quoted(std::string(charmap)) + " " + Quoted(made.string()) +
                                " >/dev/null 2>&1";
    (void)std::system(command.c_str());
    // If another run has put the same locale in place first, this rename fails on its filled
    // directory; the error is passed over and the check below finds that copy.
    if (fs::exists(made / "LC_CTYPE", ec)) fs::rename(made, cache / name, ec);
    fs::remove_all(pattern, ec);
    if (fs::exists(cache / name / "LC_CTYPE", ec)) return path;
    why = "cannot compile the locale " + name +
          " (needs localedef and the locale sources of the \"locales\" package)";
    return std::nullopt;
}

std::string LeakCheckUnderLocalePath() {
    return std::string("LSAN_OPTIONS=suppressions=") + FKMENU_TEST_LSAN_LOCALE_PATH;
}

ScopedLocalePath::ScopedLocalePath(const std::string& path) {
    // Copied, because setenv may invalidate what getenv returned.
    if (const char* old = std::getenv("LOCPATH")) previous_ = old;
    ::setenv("LOCPATH", path.c_str(), 1);
}

ScopedLocalePath::~ScopedLocalePath() {
    if (previous_) {
        ::setenv("LOCPATH", previous_->c_str(), 1);
    } else {
        ::unsetenv("LOCPATH");
    }
}

}  // namespace fkmenu::testing
