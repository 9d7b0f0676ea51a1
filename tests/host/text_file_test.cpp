/*
 * Checks how SplitOn, LinesOf and WordsOf cut up the same inputs, then what ReadTextFile gives for
 * a temporary file while it exists and once it is gone.
 */
#include "host/text_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace fkmenu::host {
namespace {

using Pieces = std::vector<std::string_view>;

TEST(TextFile, PiecesLinesAndWords) {
    struct Case {
        std::string_view text;
        Pieces split, lines, words;
    };
    const Case cases[] = {
        {"", {""}, {}, {}},
        {"a:b", {"a:b"}, {"a:b"}, {"a:b"}},
        // A group line with no members still has its fourth field.
        {"adm:x:4:", {"adm:x:4:"}, {"adm:x:4:"}, {"adm:x:4:"}},
        {"one\ntwo\n", {"one\ntwo\n"}, {"one", "two"}, {"one", "two"}},
        {"one\n\nthree", {"one\n\nthree"}, {"one", "", "three"}, {"one", "three"}},
        {"\n", {"\n"}, {""}, {}},
        {"  Match\tUser  kiosk \r",
         {"  Match\tUser  kiosk \r"},
         {"  Match\tUser  kiosk \r"},
         {"Match", "User", "kiosk"}},
    };
    // None of the texts holds a comma, so the split column is the whole text as one piece. Empty
    // text still gives one empty piece there, but no line and no word.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(SplitOn(c.text, ','), c.split);
        EXPECT_EQ(LinesOf(c.text), c.lines);
        EXPECT_EQ(WordsOf(c.text), c.words);
    }
    EXPECT_EQ(SplitOn("adm:x:4:", ':'), (Pieces{"adm", "x", "4", ""}));
    EXPECT_EQ(SplitOn("a,,b,", ','), (Pieces{"a", "", "b", ""}));
}

TEST(TextFile, ReadsTheWholeFileLargerThanOneRead) {
    char pattern[] = "/tmp/fkmenu-text-file-XXXXXX";
    const int fd = ::mkstemp(pattern);
    ASSERT_GE(fd, 0);
    ::close(fd);
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + "\n";
    std::ofstream(pattern, std::ios::binary) << text;
    EXPECT_EQ(ReadTextFile(pattern), text);
    ::unlink(pattern);
    // A file that can't be opened gives nullopt, which keeps it apart from an empty one.
    EXPECT_EQ(ReadTextFile(pattern), std::nullopt);
}

}  // namespace
}  // namespace fkmenu::host
