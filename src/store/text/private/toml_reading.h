// The TOML parser (toml++, read in whole as headers) as this library configures it,
// and the one way the library calls it: a parse that keeps from the parser what it
// cannot take.
//
// Why the parser is spared: toml++ up to and including 3.3.0, the version Debian 12
// ships, asks of every character beyond ASCII whether it is a blank, and its answer
// (is_non_ascii_horizontal_whitespace, generated code) reaches a point it declares
// unreachable for the characters U+00A1 to U+0499, U+2C8E to U+3087 (but U+3000) and
// U+FC26 to U+FEFE: undefined behaviour, which a sanitizer reports and an optimiser
// may turn into anything. It asks wherever it looks at a character that is not the
// text of a string or a comment: at the start of a line, around keys and values, after
// a number (which it reads on over "[" and '"', so that no string opens there:
// t=1["ћ), after a backslash in a multi-line string. Upstream (marzer/tomlplusplus):
// issue 190, the backslash's case, is closed; issue 295, the same fault anywhere,
// reported in March 2026 against the sources of then (so 3.4.0, of 2023, has it too),
// is mended by pull request 305, merged in July 2026, which makes the test answer no.
// Once Debian's toml++ carries that mend, this reader can go and toml::parse be called
// as it is; the menu text fuzz target's seed unreachable-whitespace and the test
// MenuText.CharactersBeyondAsciiAreTextInStringsAndFaultsElsewhere tell whether it may.
//
// How: TOML gives no character beyond ASCII a meaning. The parser tells them apart
// only to ask whether one is a blank or a line break, where TOML's answer is always no
// (toml++ takes U+00A0, U+2028 and a few others for blanks, against TOML), and whether
// one is a surrogate, which it refuses. So it is shown each one but a surrogate as
// U+FFFD, for which every such test answers no without harm, with the character's own
// bytes, which are all it copies into strings, keys and its messages. Where a string, a
// comment or a fault lies stays the parser's own finding.
#pragma once

#include <string_view>

// The parser's own checks are neither assertions in a debug build nor assumptions in
// a release build (one of those does not hold for every input: a table header that
// does not begin with a key, "[$"), so that it reports every fault itself. NDEBUG
// would turn them into assumptions, so it is put aside while the parser is read in.
// Without exceptions a parse gives its error as a value.
#ifdef NDEBUG
#undef NDEBUG
#define FKMENU_RESTORE_NDEBUG
#endif
#define TOML_ASSERT(expr) static_cast<void>(0)
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#define TOML_ENABLE_FORMATTERS 0
#define TOML_FLOAT_CHARCONV 1
#include <toml++/toml.h>
#ifdef FKMENU_RESTORE_NDEBUG
#define NDEBUG
#undef FKMENU_RESTORE_NDEBUG
#endif

namespace fkmenu::store {

// `text` parsed as TOML, with every character beyond ASCII kept from the parser's
// whitespace test.
toml::parse_result ParseToml(std::string_view text);

}  // namespace fkmenu::store
