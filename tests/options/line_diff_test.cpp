/*
 * Feeds pairs of texts to UnifiedDiff and compares the result, byte for byte, with the expected
 * unified diff.
 */
#include "options/line_diff.h"

#include <gtest/gtest.h>

#include <string>

namespace fkmenu::options {
namespace {

TEST(LineDiff, HunksAsDiffWritesThem) {
    struct Case {
        const char* name;
        std::string before;
        std::string after;
        std::string hunks;  // what follows the two headers
    };
    const std::string ten = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n";
    const Case cases[] = {
        {"the same", ten, ten, ""},
        {"one line changed, context on both sides", ten, "1\n2\n3\n4\nfive\n6\n7\n8\n9\n10\n",
         "@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+five\n 6\n 7\n 8\n"},
        {"a line added at the end", "a\nb\n", "a\nb\nc\n", "@@ -1,2 +1,3 @@\n a\n b\n+c\n"},
        {"everything removed", "a\nb\n", "", "@@ -1,2 +0,0 @@\n-a\n-b\n"},
        {"into an empty text", "", "a\n", "@@ -0,0 +1 @@\n+a\n"},
        // Changes six lines apart share their context; seven apart they do not.
        {"two changes in one hunk", ten, "one\n2\n3\n4\n5\n6\n7\neight\n9\n10\n",
         "@@ -1,10 +1,10 @@\n-1\n+one\n 2\n 3\n 4\n 5\n 6\n 7\n-8\n+eight\n 9\n 10\n"},
        {"two hunks", ten, "one\n2\n3\n4\n5\n6\n7\n8\nnine\n10\n",
         "@@ -1,4 +1,4 @@\n-1\n+one\n 2\n 3\n 4\n@@ -6,5 +6,5 @@\n 6\n 7\n 8\n-9\n+nine\n 10\n"},
        {"a last line without a line feed", "a\nb", "a\nc",
         "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+c\n"
         "\\ No newline at end of file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string diff = UnifiedDiff(c.before, c.after, "old (current)", "new (imported)");
        // Equal texts must give an empty string, without the headers; otherwise the same two
        // headers precede the hunks of the case.
        EXPECT_EQ(diff, c.hunks.empty() ? "" : "--- old (current)\n+++ new (imported)\n" + c.hunks);
    }
}

}  // namespace
}  // namespace fkmenu::options
