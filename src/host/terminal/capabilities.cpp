/*
 * Works out what the terminal can do from environment variables, the locale and an optional
 * terminal description. ProcessEnvironment gathers these facts into a TerminalEnvironment, and
 * DetectTraits decides from that struct alone, so equal input gives equal traits. A fact that the
 * description did not supply stays an empty optional, for which DetectTraits falls back on the
 * terminal's name or a default.
 */
#include "host/terminal/capabilities.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/locale_codeset.h"

namespace fkmenu::host::terminal {

namespace {

bool EndsWith(std::string_view text, std::string_view end) {
    // The size test must come first: with a shorter text the subtraction would wrap round and
    // substr would throw.
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Without a description, names that say so are taken to have no colours.
bool NamedMonochrome(std::string_view term) {
    return term.empty() || term == "dumb" || term.starts_with("vt") || EndsWith(term, "-m") ||
           EndsWith(term, "-mono");
}

// Terminal types that take xterm's private modes; others (vt100, the Linux console,
// dumb) are sent none.
bool XtermCompatible(std::string_view term) {
    static constexpr std::string_view kFamilies[] = {
        "xterm", "kitty", "tmux",  "screen",  "rxvt",   "alacritty", "foot",  "wezterm",
        "st",    "vte",   "gnome", "konsole", "mintty", "contour",   "iterm", "ghostty"};
    for (const std::string_view family : kFamilies) {
        // Indexing is in range because a term that starts with the family without equalling it is
        // longer. The '-' keeps short names such as "st" from matching unrelated words:
        // "xterm-256color" passes, "stx" does not.
        if (term == family || (term.starts_with(family) && term[family.size()] == '-')) return true;
    }
    return false;
}

bool Kitty(std::string_view term) {
    return term == "xterm-kitty" || term.starts_with("kitty");
}

}  // namespace

TerminalTraits DetectTraits(const TerminalEnvironment& environment) {
    const std::string_view term = environment.term;
    TerminalTraits traits;
    traits.linuxConsole = term == "linux" || term.starts_with("linux-");
    traits.cursorAddressing =
        !term.empty() && term != "dumb" && environment.cursorAddressing.value_or(true);
    traits.xtermModes = !traits.linuxConsole && (environment.xtermFlag || XtermCompatible(term));
    // The description's answer wins over the name: an xterm whose entry lacks smcup gets no
    // alternate screen.
    traits.alternateScreen =
        !traits.linuxConsole && environment.alternateScreen.value_or(traits.xtermModes);
    traits.mouse = traits.xtermModes && !environment.screenWindow;
    // Synchronized output is a private mode as well.
    traits.synchronizedUpdate = traits.xtermModes;
    // In kitty, $TERM may name xterm; a multiplexer inside it takes 1036 itself.
    const bool multiplexer = term.starts_with("tmux") || term.starts_with("screen");
    // With $KITTY_WINDOW_ID set, "xterm-256color" gives false, but "tmux-256color" gives true.
    traits.altSendsEscape =
        traits.xtermModes && !Kitty(term) && !(environment.kittyWindow && !multiplexer);

    traits.utf8 = environment.utf8;

    // A known colour count overrules the name, so a "vt" type described with 8 colours is not
    // monochrome. NO_COLOR overrules both.
    const bool monochrome = environment.noColor || (environment.colours ? *environment.colours < 8
                                                                        : NamedMonochrome(term));
    if (monochrome) {
        traits.colours = ColourMode::Monochrome;
    } else if (traits.linuxConsole) {
        // Tested before COLORTERM, so that variable cannot raise the console above 16 colours.
        traits.colours = ColourMode::Ansi16;
    } else if (environment.colorTerm == "truecolor" || environment.colorTerm == "24bit") {
        traits.colours = ColourMode::TrueColour;
    } else if (term.find("256color") != std::string_view::npos ||
               (environment.colours && *environment.colours >= 256)) {
        traits.colours = ColourMode::Indexed256;
    } else {
        traits.colours = ColourMode::Ansi16;
    }
    return traits;
}

bool UsedCapability(std::string_view name) {
    // Those ProcessEnvironment reads.
    static constexpr std::array<std::string_view, 5> kTraits = {"colors", "cup", "smcup", "rmcup",
                                                                "XT"};
    // Keep the list in step with the description values that ProcessEnvironment copies.
    return name.starts_with('k') ||
           std::find(kTraits.begin(), kTraits.end(), name) != kTraits.end();
}

TerminalEnvironment ProcessEnvironment(const std::optional<TerminalDescription>& description) {
    auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        // Building a string from a null pointer is undefined, so an unset variable becomes an
        // empty one.
        return std::string(value != nullptr ? value : "");
    };
    TerminalEnvironment environment;
    environment.term = variable("TERM");
    environment.colorTerm = variable("COLORTERM");
    environment.noColor = !variable("NO_COLOR").empty();
    // Being set is enough here, even to an empty value, unlike NO_COLOR.
    environment.kittyWindow = std::getenv("KITTY_WINDOW_ID") != nullptr;
    // When both variables are set this is false, and DetectTraits then leaves the mouse on for
    // xterm-like types.
    environment.screenWindow = std::getenv("STY") != nullptr && std::getenv("TMUX") == nullptr;
    if (description) {
        environment.colours = description->Colours();
        environment.cursorAddressing = description->CursorAddressing();
        environment.alternateScreen = description->AlternateScreen();
        environment.xtermFlag = description->XtermFlag();
    }
    environment.utf8 = IsUtf8Codeset(LocaleCodeset());
    return environment;
}

bool TerminalPlacesCursor(const std::optional<TerminalDescription>& description) {
    return DetectTraits(ProcessEnvironment(description)).cursorAddressing;
}

TerminalEnvironment ProcessEnvironment(const std::optional<TerminfoEntry>& entry) {
    // The empty optional is typed to pick the other overload; a bare std::nullopt would fit both
    // and not compile.
    if (!entry) return ProcessEnvironment(std::optional<TerminalDescription>());
    return ProcessEnvironment(TerminalDescription::Of(*entry));
}

}  // namespace fkmenu::host::terminal
